#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvo::windowstack
{
/** True when another window of this program lies over a part of this one, stacked above
    it by the window system: the window is shown but not seen. False for a window that is
    not on screen, and whenever the window system cannot tell. Message thread. */
bool isCoveredByOwnWindow (juce::Component& window);
} // namespace kvo::windowstack
