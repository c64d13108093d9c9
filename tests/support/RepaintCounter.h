#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvo::test
{
/** Counts the repaints a component asks for. Installed as the component's cached image,
    it sees every repaint of the component itself (not of its children) and keeps it from
    going further, so nothing is drawn: a test counts what an idle window would redraw. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    /** Installs a counter on the component (which owns it) and returns it. */
    static RepaintCounter& on (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter);
        return *counter;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++count, false; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count, false; }
    void releaseResources() override {}

    int count = 0; ///< repaints asked for so far
};
} // namespace kvo::test
