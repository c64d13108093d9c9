#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Which click opens a context menu. Platforms differ: on macOS Control+click is the
    secondary click; on Linux and Windows Control+click belongs to list selection (it
    toggles a row), so a menu opening on it would fight the multi-select. */
namespace kvo
{
/** The pop-up rules there are. */
enum class ClickPlatform
{
    mac,  ///< right button, or left button with Control held
    other ///< right button only
};

/** The rule of the platform this program was built for. */
constexpr ClickPlatform thisClickPlatform =
#if JUCE_MAC
    ClickPlatform::mac;
#else
    ClickPlatform::other;
#endif

/** True when a click with these modifiers (and buttons) asks for a context menu. */
bool isPopupClick (const juce::ModifierKeys& mods, ClickPlatform platform = thisClickPlatform);
} // namespace kvo
