#pragma once

#include "midi/Profile.h"
#include "midi/ProfileFetcher.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ctl
{
/** The maker's address for controller profiles that DJs send in. */
inline constexpr const char* makerContact = "profiles@bvblomvard.com";

/** The mail link that sends a saved profile to the maker: subject "Perfil MIDI " and the
    device, a body naming the file; both escaped as URL query values. */
juce::String mailLink (const juce::String& device, const juce::File& profileFile);

/** The loaded controller profiles and the one-thread pool of the online lookup.
    Message thread only (the lookup's job runs on the pool and reads only its arguments). */
class ProfileStore
{
public:
    /** Builds the pool and reloads the profiles at once. The fetcher reaches the maker's
        profile service (null: a fetcher that never reaches it). */
    explicit ProfileStore (std::shared_ptr<ProfileFetcher> fetcher = nullptr);
    /** Cancels a running lookup and waits for its job; a pending result is dropped. */
    ~ProfileStore();

    /** Rebuilds `profiles` from the profiles folder, in file-name order (a directory listing
        has no order on Linux, and the first match wins). Files over 1 MB, unreadable, not
        JSON or without a device name are left out silently. */
    void reload();

    /** Writes the profile's file (replacing one of the same name; a damaged one is kept aside
        as ".bad" first) and reloads. Returns the file, or an empty File when the write failed. */
    juce::File save (const Profile& profile);

    /** The first profile whose match occurs in the port name, or null. */
    const Profile* find (const juce::String& port) const;

    /** Looks the port up on the maker's profile service, once per port name in this run.
        done runs later on the message thread with true when a profile for the port was
        stored (the store is reloaded first); it is not called for a port already looked
        up, nor once the store is gone. */
    void fetchOnline (const juce::String& port, std::function<void (bool)> done);

    /** The index and profile documents of the service are read up to this size. */
    static constexpr size_t maxDocumentBytes = 256 * 1024;
    /** Longest a whole request may take. */
    static constexpr int requestTimeoutMs = 20000;

    /** What one lookup did (the pool's job; also run directly by tests). Writes the profile
        into folder and returns true when the service has one that applies to the port. */
    static bool lookUp (ProfileFetcher& fetcher, const juce::String& baseUrl, const juce::String& port,
                        const juce::File& folder, const std::atomic<bool>& cancel);

    std::vector<Profile> profiles; ///< every valid profile, in load order
    juce::StringArray tried;       ///< ports already looked up online in this run
    juce::String baseUrl;          ///< the service's base address (ends in "/profiles/")

private:
    std::shared_ptr<ProfileFetcher> fetcher;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<int> alive = std::make_shared<int> (0); // posted results hold it weakly

public:
    juce::ThreadPool pool { 1 }; ///< online lookups; JUCE names its threads "Pool"

private:
    JUCE_DECLARE_NON_COPYABLE (ProfileStore)
};
} // namespace ctl
