#include "platform/WindowStack.h"

#include <algorithm>
#include <vector>

namespace kvo::windowstack
{
namespace
{
/** X asks whether one of the windows in others (native handles) is above self and overlaps it. */
bool stackedOver (unsigned long self, const std::vector<unsigned long>& others);
} // namespace

bool isCoveredByOwnWindow (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* peer = window.isShowing() ? window.getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    std::vector<unsigned long> others;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != &window && c->isShowing())
            if (auto* p = c->getPeer())
                others.push_back ((unsigned long)(juce::pointer_sized_uint)p->getNativeHandle());
    if (others.empty())
        return false;
    return stackedOver ((unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle(), others);
}
} // namespace kvo::windowstack

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>

namespace kvo::windowstack
{
namespace
{
/** The child of the root that holds w: the window manager's frame around it, or w itself
    when nobody reparented it. The root's children are what X stacks. */
Window frameOf (Display* d, Window w)
{
    for (int depth = 0; depth < 32 && w != 0; ++depth)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree (d, w, &root, &parent, &children, &n) == 0)
            return 0;
        if (children != nullptr)
            XFree (children);
        if (parent == 0 || parent == root)
            return w;
        w = parent;
    }
    return 0;
}

bool stackedOver (unsigned long self, const std::vector<unsigned long>& others)
{
    // A connection of our own: the framework's is private to it. Errors (a window that
    // went away meanwhile) go to the framework's handler, which only logs them.
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return false;
    bool covered = false;
    const Window selfFrame = frameOf (d, (Window)self);
    std::vector<Window> otherFrames;
    for (auto w : others)
        if (const Window f = frameOf (d, (Window)w); f != 0 && f != selfFrame)
            otherFrames.push_back (f);

    XWindowAttributes mine{};
    Window root = 0, parent = 0, *stack = nullptr;
    unsigned int n = 0;
    if (selfFrame != 0 && XGetWindowAttributes (d, selfFrame, &mine) != 0 && mine.map_state == IsViewable &&
        XQueryTree (d, DefaultRootWindow (d), &root, &parent, &stack, &n) != 0 && stack != nullptr)
    {
        // Bottom to top: only what comes after this window lies over it.
        unsigned int i = 0;
        while (i < n && stack[i] != selfFrame)
            ++i;
        const juce::Rectangle<int> area (mine.x, mine.y, mine.width + 2 * mine.border_width, mine.height + 2 * mine.border_width);
        for (++i; i < n && !covered; ++i)
        {
            if (std::find (otherFrames.begin(), otherFrames.end(), stack[i]) == otherFrames.end())
                continue;
            XWindowAttributes a{};
            if (XGetWindowAttributes (d, stack[i], &a) == 0 || a.map_state != IsViewable)
                continue;
            covered =
                area.intersects (juce::Rectangle<int> (a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width));
        }
    }
    if (stack != nullptr)
        XFree (stack);
    XCloseDisplay (d);
    return covered;
}
} // namespace
} // namespace kvo::windowstack
#else
namespace kvo::windowstack
{
namespace
{
bool stackedOver (unsigned long, const std::vector<unsigned long>&)
{
    return false;
}
} // namespace
} // namespace kvo::windowstack
#endif
