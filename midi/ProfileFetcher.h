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

/** A fetcher that never reaches the service (every request fails at once): the form in
    use until the application talks to the service. */
std::shared_ptr<ProfileFetcher> unavailableFetcher();
} // namespace ctl
