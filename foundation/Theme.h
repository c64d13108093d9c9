#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The palette. Six surface colours follow the screen brightness (five levels, 0 the
    darkest); accents, the text colour and the deck colours are fixed. Paint code reads
    the surface colours at paint time, so a brightness change shows at the next paint.
    Message thread only. */
namespace theme
{
namespace base
{
inline const juce::Colour bg0 { 0xff08091a };    ///< darkest background
inline const juce::Colour bg1 { 0xff10122a };    ///< panel and window backgrounds
inline const juce::Colour card { 0xff121530 };   ///< buttons, boxes, lists, menus
inline const juce::Colour cardHi { 0xff1a1e42 }; ///< highlighted cards, knob bodies
inline const juce::Colour line { 0xff272c55 };   ///< outlines, tracks, separators
inline const juce::Colour dim { 0xff8389b4 };    ///< secondary text
} // namespace base

inline juce::Colour bg0 = base::bg0;       ///< darkest background at the current brightness
inline juce::Colour bg1 = base::bg1;       ///< panel background at the current brightness
inline juce::Colour card = base::card;     ///< card fill at the current brightness
inline juce::Colour cardHi = base::cardHi; ///< highlighted card at the current brightness
inline juce::Colour line = base::line;     ///< outline colour at the current brightness
inline juce::Colour dim = base::dim;       ///< secondary text at the current brightness

inline const juce::Colour text { 0xffeef0ff };   ///< main text
inline const juce::Colour blue { 0xff2a5aff };   ///< highlights
inline const juce::Colour red { 0xffff2d55 };    ///< wordmark, alarms
inline const juce::Colour mint { 0xff38e0b0 };   ///< ticks, active states
inline const juce::Colour orange { 0xffff8a3d }; ///< cue button
inline const juce::Colour violet { 0xff8c6bff }; ///< accent
inline const juce::Colour deckA { 0xff2a5aff };  ///< deck A
inline const juce::Colour deckB { 0xffff2d55 };  ///< deck B
inline const juce::Colour deckC { 0xff38e0b0 };  ///< deck C
inline const juce::Colour deckD { 0xffff8a3d };  ///< deck D

/** The colour of deck 0..3 (A to D); other values wrap. */
inline juce::Colour deckColour (int deck)
{
    const juce::Colour colours[4] = { deckA, deckB, deckC, deckD };
    return colours[deck & 3];
}

/** The level (0..4) that the surface colours currently show. */
int& brightnessLevel();

/** The six surface colours in the order bg0, bg1, card, cardHi, line, dim. */
using Surfaces = std::array<juce::Colour, 6>;

/** The surface colours as they are now. */
Surfaces surfaces();

/** The surface colours of a level (clamped to 0..4), without changing anything. */
Surfaces surfacesForLevel (int level);

/** A colour brightened by the rule of a brightness level (for colours that follow the
    screen brightness without being theme colours, such as the header band). */
juce::Colour brighten (juce::Colour colour, int level);

/** Colours that a component set explicitly to one of the old surface colours (exact
    ARGB match) are set to the new colour at the same position, depth-first. */
void recolour (juce::Component& root, const Surfaces& oldColours, const Surfaces& newColours);

class LookAndFeel;

/** Shows a brightness level: does nothing when it is already shown; otherwise sets the
    surface colours and brightnessLevel() (level clamped to 0..4), refreshes the
    look-and-feel's colours, recolours the root's tree and each extra window's tree, and
    tells the root its look-and-feel changed. Returns true when anything changed. */
bool applyBrightness (int level, LookAndFeel& lookAndFeel, juce::Component& root,
                      juce::Array<juce::Component*> extraWindows = {});
} // namespace theme
