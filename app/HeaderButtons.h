#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The header's brightness button: a click steps the level, the right button or Ctrl
    picks one from a menu. It only asks for a level; the preferences apply it. */
class SunButton : public juce::Button
{
public:
    SunButton();
    ~SunButton() override;

    /** Asked for a new brightness level 0..4. */
    std::function<void (int level)> onLevel;

protected:
    void clicked (const juce::ModifierKeys&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SunButton)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SunButton)
};

/** The header's settings button (a gear); its click goes through onClick. */
class GearButton : public juce::Button
{
public:
    GearButton();
    ~GearButton() override;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearButton)
};
