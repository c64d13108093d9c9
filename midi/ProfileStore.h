#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ctl
{
/** One controller profile as the store keeps it (the file format comes with the profile work). */
struct Profile
{
    juce::String device; ///< the controller's name; names the profile file
    juce::String match;  ///< text searched, ignoring case, in port names
};

/** The loaded controller profiles and the one-thread pool of the online lookup. */
class ProfileStore
{
public:
    /** Builds the pool and reloads the profiles at once. */
    ProfileStore();

    /** Rebuilds `profiles` from the profile folder. */
    void reload();

    std::vector<Profile> profiles; ///< every valid profile, in load order
    juce::StringArray tried;       ///< ports already looked up online in this run
    juce::ThreadPool pool { 1 };   ///< online lookups; JUCE names its threads "Pool"

private:
    JUCE_DECLARE_NON_COPYABLE (ProfileStore)
};
} // namespace ctl
