#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace ctl
{
/** Reads one document of the maker's profile service (the index or one profile) with an
    HTTP GET. Runs on the profile store's pool thread; never on the message thread. */
class ProfileFetcher
{
public:
    virtual ~ProfileFetcher() = default;

    /** What one request gave. */
    struct Result
    {
        bool ok = false;   ///< the whole document arrived within the limits
        juce::String text; ///< the document (UTF-8), empty unless ok
    };

    /** Fetches url. Gives up (ok false) after timeoutMs, when the document is larger than
        maxBytes, or soon after cancel becomes true. */
    virtual Result fetch (const juce::String& url, int timeoutMs, size_t maxBytes, const std::atomic<bool>& cancel) = 0;
};

/** The base address of the maker's profile service: the index is "index.json" below it. */
juce::String serviceBaseUrl();

/** A fetcher that never reaches the service (every request fails at once). */
std::shared_ptr<ProfileFetcher> unavailableFetcher();

/** The limits of the service fetcher besides the caller's overall time limit. */
struct FetchLimits
{
    int connectMs = 5000; ///< to open the connection
    int stallSeconds = 8; ///< without a single byte arriving, once connected
};

/** The service fetcher: libcurl, HTTPS only (plain HTTP only to a loopback address), no
    redirects, status 200 only, no proxy for loopback, the caller's size cap enforced while
    reading. A request that cannot be made fails quietly. */
std::shared_ptr<ProfileFetcher> serviceFetcher (FetchLimits limits = {});

/** Whether the service fetcher may request this address: "https://" with a host, or
    "http://" to 127.0.0.1, localhost or [::1]. */
bool fetchableUrl (const juce::String& url);
} // namespace ctl
