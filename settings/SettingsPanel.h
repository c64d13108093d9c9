#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The modal settings overlay over the whole main window. Its tabs come with the
    settings work; today it offers the close button and its hooks. */
class SettingsPanel : public juce::Component
{
public:
    SettingsPanel();
    ~SettingsPanel() override;

    /** The panel asks to be closed; the owner removes it asynchronously. */
    std::function<void()> onClose;
    /** Asks the library to choose the music folder. */
    std::function<void()> onChooseMusicFolder;
    /** Opens, shows or hides the big-screen window. */
    std::function<void()> onOpenBigScreen;
    /** Chooses a MIDI port and opens the mapping wizard. */
    std::function<void()> onOpenWizard;
    /** The full path of the library's music folder. */
    std::function<juce::String()> getMusicFolder;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override {}

private:
    juce::TextButton closeButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
