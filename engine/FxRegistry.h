#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kvo::fx
{
/** One entry of the fixed beat-effect registry. */
struct Info
{
    const char* id;   ///< lower-case identifier; the token stored in the myFx preference
    const char* name; ///< display name
    int category;     ///< index into categoryNames()
    int engineFx;     ///< engine effect code for ChannelControls::fxType (0..16), or -1 for none
    int deckAction;   ///< 0 none, 1 brake, 2 backspin, 3 brake echo
};

/** Deck actions a one-shot effect performs instead of (or with) an engine effect. */
enum DeckAction
{
    noAction = 0,
    brake = 1,
    backspin = 2,
    brakeEcho = 3
};

/** The 20 beat effects in picker order; the same vector for the life of the program. */
const std::vector<Info>& all();

/** The seven category names, index 0..6. */
const juce::StringArray& categoryNames();

/** The DJ's effect selection from a comma-separated list of identifiers, in that order;
    unknown tokens are skipped, and an empty result becomes the echo alone. */
std::vector<const Info*> mine (const juce::String& myFx);
} // namespace kvo::fx
