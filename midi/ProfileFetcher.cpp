#include "midi/ProfileFetcher.h"

#include "foundation/Texts.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace ctl
{
namespace
{
struct Unavailable final : ProfileFetcher
{
    // A default Result has ok false and empty text, so every request fails without any network
    // work.
    Result fetch (const juce::String&, int, size_t, const std::atomic<bool>&) override { return {}; }
};

// The host part of an address after "scheme://": up to the first '/', '?' or '#', without
// any user information, and with its port removed.
juce::String hostOf (const juce::String& url)
{
    auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    for (auto stop : { "/", "?", "#" })
        if (rest.contains (stop))
            rest = rest.upToFirstOccurrenceOf (stop, false, false);
    if (rest.contains ("@"))
        return {}; // user information in a service address is no address of ours
    // A bracketed IPv6 literal keeps its brackets, so "[::1]" compares as written in loopback;
    // cutting at ':' would stop inside it.
    if (rest.startsWithChar ('['))
        return rest.upToFirstOccurrenceOf ("]", true, false);
    return rest.upToFirstOccurrenceOf (":", false, false);
}

bool plainAscii (const juce::String& url)
{
    for (auto p = url.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c <= 0x20 || c >= 0x7f)
            return false;
    return true;
}

bool loopback (const juce::String& url)
{
    const auto host = hostOf (url).toLowerCase();
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// State shared by onData and onProgress through their user pointer; it lives on fetch's stack for
// the one perform call.
struct Transfer
{
    std::string body;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t onData (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const size_t n = size * count;
    // The cap is checked before appending, so body never grows past maxBytes: at 250 KiB of a 256
    // KiB cap, an 8 KiB chunk is refused.
    if (t.body.size() + n > t.maxBytes)
    {
        t.tooLarge = true;
        return 0; // ends the transfer with an error
    }
    t.body.append (data, n);
    return n;
}

int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return aborts the transfer; fetch sets cancel before performing, so the pointer is
    // set here.
    return static_cast<Transfer*> (user)->cancel->load() ? 1 : 0;
}

class CurlFetcher final : public ProfileFetcher
{
public:
    explicit CurlFetcher (FetchLimits l) : limits (l)
    {
        static std::once_flag once;
        // libcurl's global setup runs once per process, however many fetchers are built.
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    Result fetch (const juce::String& url, int timeoutMs, size_t maxBytes, const std::atomic<bool>& cancel) override
    {
        if (! fetchableUrl (url) || cancel.load())
            return {};
        CURL* curl = curl_easy_init();
        if (curl == nullptr)
            return {};

        Transfer t;
        t.maxBytes = maxBytes;
        t.cancel = &cancel;
        // fetchableUrl already confines plain http to loopback, so local means a loopback request.
        const bool local = url.startsWithIgnoreCase ("http://");
        const std::string address = url.toStdString();
        curl_easy_setopt (curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, local ? "http" : "https");
        curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
        // The connect limit is the smaller of the two, at least 1 ms: 5000 and 20000 give 5000; a
        // timeout of 0 would mean no limit to libcurl.
        curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, juce::jmin (limits.connectMs, timeoutMs)));
        curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, (long) juce::jmax (1, timeoutMs));
        curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, (long) juce::jmax (1, limits.stallSeconds));
        // A server that announces a larger size is refused early; onData still enforces the cap
        // when no size is announced.
        curl_easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) maxBytes);
        curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, onData);
        curl_easy_setopt (curl, CURLOPT_WRITEDATA, &t);
        // The transfer-info callback is only called while progress is enabled.
        curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt (curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (local)
            curl_easy_setopt (curl, CURLOPT_PROXY, ""); // a loopback request never leaves the machine

        const CURLcode code = curl_easy_perform (curl);
        long status = 0;
        // The status is read before cleanup frees the handle.
        curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup (curl);

        // Cancel is checked again, since a transfer can finish just as the flag is set.
        if (code != CURLE_OK || status != 200 || t.tooLarge || cancel.load())
            return {};
        return { true, juce::String::fromUTF8 (t.body.data(), (int) t.body.size()) };
    }

private:
    const FetchLimits limits;
};
} // namespace

juce::String serviceBaseUrl() { return "https://" + juce::String (lang::profileHost) + "/profiles/"; }

std::shared_ptr<ProfileFetcher> unavailableFetcher() { return std::make_shared<Unavailable>(); }

std::shared_ptr<ProfileFetcher> serviceFetcher (FetchLimits limits) { return std::make_shared<CurlFetcher> (limits); }

bool fetchableUrl (const juce::String& url)
{
    if (! plainAscii (url))
        return false;
    if (url.startsWithIgnoreCase ("https://"))
        return hostOf (url).isNotEmpty();
    return url.startsWithIgnoreCase ("http://") && loopback (url);
}
} // namespace ctl
