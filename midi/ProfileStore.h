#pragma once

#include "midi/Profile.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace ctl
{
/** The loaded controller profiles and the one-thread pool of the online lookup.
    Message thread only. */
class ProfileStore
{
public:
    /** Builds the pool and reloads the profiles at once. */
    ProfileStore();

    /** Rebuilds `profiles` from the profiles folder, in file-name order (a directory listing
        has no order on Linux, and the first match wins). Files over 1 MB, unreadable, not
        JSON or without a device name are left out silently. */
    void reload();

    /** Writes the profile's file (replacing one of the same name; a damaged one is kept aside
        as ".bad" first) and reloads. Returns the file, or an empty File when the write failed. */
    juce::File save (const Profile& profile);

    /** The first profile whose match occurs in the port name, or null. */
    const Profile* find (const juce::String& port) const;

    std::vector<Profile> profiles; ///< every valid profile, in load order
    juce::StringArray tried;       ///< ports already looked up online in this run
    juce::ThreadPool pool { 1 };   ///< online lookups; JUCE names its threads "Pool"

private:
    JUCE_DECLARE_NON_COPYABLE (ProfileStore)
};
} // namespace ctl
