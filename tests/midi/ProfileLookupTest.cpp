// The online profile lookup: the index walk and the stored download (against a table of
// answers), the once-per-run rule and the store's end while a request hangs, the mail
// link, and the service fetcher's limits against a loopback HTTP server in the test.
#include "midi/ProfileStore.h"

#include "support/FakeFetcher.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <thread>

namespace
{
// Base address passed to lookUp. As the asked lists show, index.json and the profile files are
// requested relative to it.
const juce::String base { "https://service.test/profiles/" };

// Builds a minimal valid profile text with one binding. device and match are pasted in unescaped,
// so callers pass plain text without quotes.
juce::String profileJson (const juce::String& device, const juce::String& match)
{
    return R"({"device":")" + device + R"(","match":")" + match + R"(","bindings":[{"fn":1,"st":144,"n":11,"enc":0}]})";
}

// Each test gets its own temporary folder and a fetcher that answers from a table. cancel stays
// false, so lookups run to their end.
struct LookupTest : ::testing::Test
{
    kvo::test::TempFolder dir { "lookup" };
    kvo::test::TableFetcher service;
    std::atomic<bool> cancel { false };

    bool lookUp (const juce::String& port) { return ctl::ProfileStore::lookUp (service, base, port, dir.get(), cancel); }
    // Lists the folder's file names in case-sensitive sorted order, so whole arrays can be
    // compared.
    juce::StringArray files() const
    {
        juce::StringArray names;
        for (const auto& f : dir.get().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (LookupTest, IndexWalk)
{
    struct Case
    {
        const char* name;
        juce::String index; // empty: the index request fails
        bool ok;
        juce::StringArray asked; // after the index
    };
    // Each case gives the index text, whether lookUp succeeds, and which profile files it requests
    // after the index. Only the first usable match is fetched; when that profile is broken,
    // missing or for another port, the lookup fails without trying later entries.
    const Case cases[] = {
        { "no answer", "", false, {} },
        { "not JSON", "{ profiles", false, {} },
        { "no profiles array", R"({"profiles":{"match":"Acme","file":"a.json"}})", false, {} },
        { "empty array", R"({"profiles":[]})", false, {} },
        { "nothing matches", R"({"profiles":[{"match":"Other","file":"a.json"}]})", false, {} },
        { "match ignores case", R"({"profiles":[{"match":"acme mix","file":"a.json"}]})", true, { base + "a.json" } },
        { "empty file or match skipped", R"({"profiles":[{"match":"Acme","file":""},{"match":"","file":"b.json"},{"match":"Acme","file":"a.json"}]})",
          true, { base + "a.json" } },
        { "only the first match is tried, even broken", R"({"profiles":[{"match":"Acme","file":"broken.json"},{"match":"Acme","file":"a.json"}]})",
          false, { base + "broken.json" } },
        { "a missing profile ends the walk", R"({"profiles":[{"match":"Acme","file":"gone.json"},{"match":"Acme","file":"a.json"}]})",
          false, { base + "gone.json" } },
        { "a profile for another port is no answer", R"({"profiles":[{"match":"Acme","file":"other.json"}]})", false,
          { base + "other.json" } },
    };
    for (const auto& c : cases)
    {
        // A fresh fetcher per case, so asked() holds only this case's requests.
        kvo::test::TableFetcher fresh;
        // An empty index is left unset, so the request for index.json fails.
        if (c.index.isNotEmpty())
            fresh.set (base + "index.json", c.index);
        fresh.set (base + "a.json", profileJson ("Acme Mix 4", "Acme Mix"));
        // broken.json lacks the device key, so it is not a valid profile.
        fresh.set (base + "broken.json", R"({"match":"Acme"})");
        // other.json is valid, but its match "Other Box" does not occur in the port name, so it is
        // no answer.
        fresh.set (base + "other.json", profileJson ("Other Box", "Other Box"));
        // Empties the folder so a file stored by an earlier case cannot count.
        dir.get().deleteRecursively();

        EXPECT_EQ (ctl::ProfileStore::lookUp (fresh, base, "Acme Mix 4 MIDI 1", dir.get(), cancel), c.ok) << c.name;
        auto asked = fresh.asked();
        // index.json is always the first request, even when it has no answer.
        ASSERT_GE (asked.size(), 1) << c.name;
        EXPECT_EQ (asked[0], base + "index.json") << c.name;
        asked.remove (0);
        EXPECT_EQ (asked, c.asked) << c.name;
        // A successful lookup stores exactly one file, and a failed one stores none.
        EXPECT_EQ (files().size(), c.ok ? 1 : 0) << c.name;
    }
}

// The file name comes from the downloaded profile's device, not from the index path. "Acme: Mix/4"
// loses ':' and '/' to give "Acme Mix4.json", and the text is stored byte for byte, trailing
// newline included.
TEST_F (LookupTest, StoresTheTextUnderTheDownloadedDevicesName)
{
    const auto text = profileJson ("Acme: Mix/4", "Acme Mix") + "\n";
    service.set (base + "index.json", R"({"profiles":[{"match":"Acme","file":"vendor/acme-v2.json"}]})");
    service.set (base + "vendor/acme-v2.json", text);
    ASSERT_TRUE (lookUp ("Acme Mix 4 MIDI 1"));
    EXPECT_EQ (files(), juce::StringArray { "Acme Mix4.json" });
    EXPECT_EQ (dir.file ("Acme Mix4.json").loadFileAsString(), text);
}

// A file already holding the target name is moved aside before the download takes its place. A
// valid file becomes .bak, and an unreadable one becomes .bad.
TEST_F (LookupTest, AReplacedFileIsKeptAside)
{
    service.set (base + "index.json", R"({"profiles":[{"match":"Acme","file":"a.json"}]})");
    service.set (base + "a.json", profileJson ("Acme Mix 4", "Acme Mix"));

    // The DJ's own mapping of that name (for another port) goes aside as .bak.
    const auto own = profileJson ("Acme Mix 4", "Acme Mix 4 USB");
    ASSERT_TRUE (dir.file ("Acme Mix 4.json").replaceWithText (own));
    ASSERT_TRUE (lookUp ("Acme Mix 4 MIDI 1"));
    EXPECT_EQ (dir.file ("Acme Mix 4.json.bak").loadFileAsString(), own);

    // A damaged file goes aside as .bad.
    ASSERT_TRUE (dir.file ("Acme Mix 4.json").replaceWithText ("{ damaged"));
    ASSERT_TRUE (lookUp ("Acme Mix 4 MIDI 1"));
    EXPECT_EQ (dir.file ("Acme Mix 4.json.bad").loadFileAsString(), "{ damaged");
    // After both lookups the name holds the downloaded profile.
    EXPECT_EQ (dir.file ("Acme Mix 4.json").loadFileAsString(), profileJson ("Acme Mix 4", "Acme Mix"));
}

// Subject and body are percent-encoded: a space becomes %20, '/' becomes %2F, and non-ASCII
// characters become their UTF-8 bytes, as ñ becomes %C3%B1. Parentheses and '.' stay as they are.
// The subject uses the device name and the body uses the file name.
TEST (MailLink, SubjectAndBodyEscaped)
{
    const juce::File file ("/tmp/Profiles/DDJ X1.json");
    EXPECT_EQ (ctl::mailLink ("DDJ X/1", file),
               juce::String ("mailto:") + ctl::makerContact
                   + "?subject=Perfil%20MIDI%20DDJ%20X%2F1"
                     "&body=Adjunto%20el%20perfil%20de%20mi%20controladora%20(DDJ%20X1.json).");
    EXPECT_TRUE (ctl::mailLink (juce::String::fromUTF8 ("Señal"), file).contains ("Se%C3%B1al"));
}

//==============================================================================
namespace
{
// The store uses the real profiles folder, so the folder is deleted before and after each test.
// The fetcher is held by shared_ptr because the store is constructed from one.
struct StoreLookupTest : ::testing::Test
{
    void SetUp() override { ctl::folder().deleteRecursively(); }
    void TearDown() override { ctl::folder().deleteRecursively(); }
    std::shared_ptr<kvo::test::TableFetcher> service = std::make_shared<kvo::test::TableFetcher>();
};
} // namespace

// Two fetchOnline calls for one port. Only the first one fetches and completes, and the port is
// recorded in tried.
TEST_F (StoreLookupTest, OncePerPortPerRunAndReloadedBeforeTheCompletion)
{
    service->set (ctl::serviceBaseUrl() + "index.json", R"({"profiles":[{"match":"Acme","file":"a.json"}]})");
    service->set (ctl::serviceBaseUrl() + "a.json", profileJson ("Acme Mix 4", "Acme Mix"));
    ctl::ProfileStore store (service);
    std::vector<bool> results;
    bool foundAtCompletion = false;
    store.fetchOnline ("Acme Mix 4 MIDI 1", [&] (bool ok) {
        results.push_back (ok);
        // Records whether the store can already find the downloaded profile when the completion
        // runs.
        foundAtCompletion = store.find ("Acme Mix 4 MIDI 1") != nullptr;
    });
    store.fetchOnline ("Acme Mix 4 MIDI 1", [&] (bool ok) { results.push_back (ok); });
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return ! results.empty(); }));
    EXPECT_TRUE (results[0]);
    EXPECT_TRUE (foundAtCompletion);
    EXPECT_EQ (store.tried, juce::StringArray { "Acme Mix 4 MIDI 1" });
    // The second call neither asked nor answers.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (results.size(), 1u);
    // Two requests in all, index.json and a.json, both made by the first call.
    EXPECT_EQ (service->asked().size(), 2);
}

// TableFetcher::hang makes the index request block. Destroying the store must end that request,
// and the completion must never be called.
TEST_F (StoreLookupTest, EndingTheStoreCancelsAHangingRequest)
{
    service->set (ctl::serviceBaseUrl() + "index.json", kvo::test::TableFetcher::hang);
    bool called = false;
    {
        ctl::ProfileStore store (service);
        store.fetchOnline ("Acme", [&called] (bool) { called = true; });
        // Waits until the fetcher reports that it is blocked inside the request.
        ASSERT_TRUE (kvo::test::pumpUntil ([&] { return service->hanging.load(); }));
    } // returns once the request saw its cancel flag (not after the pool's kill time-out)
    // hanging is false again, so the request had returned before the store's destruction finished.
    EXPECT_FALSE (service->hanging);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (called);
}

// The job finishes and posts its result, but the store is destroyed before the message loop runs.
// The posted result must then not call the callback.
TEST_F (StoreLookupTest, AResultPostedJustBeforeTheStoreEndsDoesNothing)
{
    service->set (ctl::serviceBaseUrl() + "index.json", R"({"profiles":[{"match":"Acme","file":"a.json"}]})");
    service->set (ctl::serviceBaseUrl() + "a.json", profileJson ("Acme Mix 4", "Acme Mix"));
    bool called = false;
    {
        ctl::ProfileStore store (service);
        store.fetchOnline ("Acme Mix 4", [&called] (bool) { called = true; });
        // The job finishes and posts; the message loop does not run before the store goes.
        for (int i = 0; i < 2000 && store.pool.getNumJobs() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // No job is left, so the result has been posted while the loop still has not run.
        ASSERT_EQ (store.pool.getNumJobs(), 0);
    }
    // Running the loop now dispatches the posted result, which must do nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (called);
}

//==============================================================================
// The service fetcher against a one-connection HTTP server on 127.0.0.1.
namespace
{
// Serves one fixed response per accepted connection, on its own thread, from a port on the
// loopback address.
class LoopbackServer : private juce::Thread
{
public:
    /** response: the raw bytes sent after reading the request; stallAfter: keep the
        connection open without a byte more until stopped. */
    explicit LoopbackServer (std::string responseBytes, bool stallAfter = false)
        : juce::Thread ("loopback"), response (std::move (responseBytes)), stall (stallAfter)
    {
        // Port 0 lets the system choose a free port, and url() reads it back through getBoundPort.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }
    // Closing the listener lets waitForNextConnection return, so run can end within stopThread's
    // limit.
    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }
    juce::String url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
    }
    // Counts accepted connections.
    std::atomic<int> requests { 0 };

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            // Null once the listener is closed, which ends the thread.
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                return;
            ++requests;
            char buffer[4096];
            std::string request;
            // Reads until the blank line that ends the headers, giving up after 2 s without data
            // or on a read error. A request body is not read.
            while (request.find ("\r\n\r\n") == std::string::npos && client->waitUntilReady (true, 2000) == 1)
            {
                const int n = client->read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                request.append (buffer, (size_t) n);
            }
            int failures = 0; // a client that hung up makes every write fail at once
            // Loops because a write may send only part of the response. It gives up after 50
            // failed writes, or when the socket is not writable within 2 s.
            for (size_t sent = 0; sent < response.size();)
            {
                const int n = client->write (response.data() + sent, (int) (response.size() - sent));
                if (n > 0)
                    sent += (size_t) n;
                else if (++failures > 50 || client->waitUntilReady (false, 2000) != 1)
                    break;
            }
            // With stall set, the connection stays open and silent until the server is stopped, so
            // the client never sees the end of the response.
            while (stall && ! threadShouldExit())
                sleep (5);
        }
    }

    juce::StreamingSocket listener;
    std::string response;
    bool stall;
};

// Builds a response whose Content-Length matches the body and that carries Connection: close.
// Extra headers go before the blank line.
std::string reply (const char* statusLine, const std::string& body, const std::string& extraHeaders = {})
{
    return std::string ("HTTP/1.1 ") + statusLine + "\r\nContent-Length: " + std::to_string (body.size())
           + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}
} // namespace

TEST (ServiceFetcher, AnswersOnly200WithinTheLimits)
{
    signal (SIGPIPE, SIG_IGN); // the server writes on after the client hung up
    auto fetcher = ctl::serviceFetcher ({ 5000, 1 });
    std::atomic<bool> cancel { false };
    const std::string body = R"({"profiles":[]})";

    struct Case
    {
        const char* name;
        std::string response;
        size_t cap;
        bool ok;
    };
    // Only a 200 whose body fits the cap succeeds. A redirect is not followed. A body of exactly
    // the cap passes, while a larger one fails with or without Content-Length.
    const Case cases[] = {
        { "200", reply ("200 OK", body), 1024, true },
        { "404", reply ("404 Not Found", body), 1024, false },
        { "500", reply ("500 Server Error", body), 1024, false },
        { "redirect not followed", reply ("302 Found", "", "Location: /elsewhere\r\n"), 1024, false },
        { "larger than the cap", reply ("200 OK", std::string (2048, 'x')), 1024, false },
        { "larger than the cap, no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string (300000, 'x'),
          ctl::ProfileStore::maxDocumentBytes, false },
        { "exactly the cap", reply ("200 OK", std::string (1024, 'y')), 1024, true },
        { "not HTTP", "hello\r\n\r\n", 1024, false },
    };
    for (const auto& c : cases)
    {
        LoopbackServer server (c.response);
        const auto r = fetcher->fetch (server.url ("/profiles/index.json"), 10000, c.cap, cancel);
        EXPECT_EQ (r.ok, c.ok) << c.name;
        // On success the text length must equal the body length: the response size minus the
        // header block and its 4-byte blank line. For example, that is 15 bytes for the "200"
        // case.
        if (c.ok)
            EXPECT_EQ ((size_t) r.text.getNumBytesAsUTF8(), c.response.size() - c.response.find ("\r\n\r\n") - 4) << c.name;
        else
            EXPECT_TRUE (r.text.isEmpty()) << c.name << " got " << r.text.getNumBytesAsUTF8();
    }

    LoopbackServer ok (reply ("200 OK", body));
    // A last fetch compares the text itself, not only its length.
    EXPECT_EQ (fetcher->fetch (ok.url ("/x"), 10000, 1024, cancel).text, juce::String (body));
}

TEST (ServiceFetcher, AStalledAnswerAndACancelEndTheRequest)
{
    auto fetcher = ctl::serviceFetcher ({ 5000, 1 });
    std::atomic<bool> cancel { false };
    {
        // Headers, then silence: the stall limit ends it (well before the overall limit).
        LoopbackServer server ("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", true);
        // The server promises 100 bytes but sends one, and the overall limit is far off, so only
        // the stall limit can end this fetch.
        EXPECT_FALSE (fetcher->fetch (server.url ("/i"), 600000, 1024, cancel).ok);
    }
    {
        // With the second setting raised from 1 to 3600, the stall does not end the fetch soon.
        // The cancel flag, set after 200 ms, must end it.
        auto patient = ctl::serviceFetcher ({ 5000, 3600 });
        LoopbackServer server ("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", true);
        std::thread quit ([&cancel] {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            cancel = true;
        });
        EXPECT_FALSE (patient->fetch (server.url ("/i"), 600000, 1024, cancel).ok);
        quit.join();
        // Once cancelled, nothing more is asked.
        EXPECT_FALSE (patient->fetch (server.url ("/i"), 600000, 1024, cancel).ok);
    }
}

TEST (ServiceFetcher, OnlyHttpsOrLoopbackAddresses)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://profiles.example.com/profiles/index.json", true },
        { "HTTPS://profiles.example.com/x", true },
        { "https:///x", false },
        { "http://127.0.0.1:8080/profiles/index.json", true },
        { "http://localhost/x", true },
        { "http://[::1]:99/x", true },
        { "http://example.com/profiles/index.json", false },
        { "http://127.0.0.1.example.com/x", false },
        { "http://127.0.0.1@example.com/x", false },
        { "http://localhost:80@example.com/x", false },
        { "ftp://127.0.0.1/x", false },
        { "file:///etc/passwd", false },
        { "https://host/a b", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ctl::fetchableUrl (c.url), c.allowed) << c.url;

    // A refused address is not even tried.
    std::atomic<bool> cancel { false };
    // serviceFetcher() with no arguments refuses an http address to a host that is not loopback.
    EXPECT_FALSE (ctl::serviceFetcher()->fetch ("http://example.com/x", 1000, 1024, cancel).ok);
    // The built-in base address is https and ends in /profiles/, the layout the lookup tests use.
    EXPECT_TRUE (ctl::serviceBaseUrl().startsWith ("https://"));
    EXPECT_TRUE (ctl::serviceBaseUrl().endsWith ("/profiles/"));
}
