/*
 * Decides whether a click's modifiers open a context menu under the given platform rule.
 */
#include "library/PopupClick.h"

namespace kvo
{
bool isPopupClick (const juce::ModifierKeys& mods, ClickPlatform platform)
{
    if (mods.isRightButtonDown())
        return true;
    return platform == ClickPlatform::mac && mods.isLeftButtonDown() && mods.isCtrlDown();
}
} // namespace kvo
