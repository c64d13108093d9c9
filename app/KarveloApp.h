#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: names the program, refuses a second instance, opens
    the one main window at start-up and deletes it at shutdown. Everything of
    substance starts in MainComponent's constructor and ends in its destructor. */
class KarveloApp : public juce::JUCEApplication
{
public:
    KarveloApp() = default;
    ~KarveloApp() override;

    const juce::String getApplicationName() override { return "ZI KARVELO"; }
    const juce::String getApplicationVersion() override { return "0.9.1"; }
    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The plain document window whose content is the main component. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow();
        void closeButtonPressed() override;
    };

    /** Window size rules. */
    static constexpr int minWidth = 1200, minHeight = 760, maxWidth = 4000, maxHeight = 3000;

    /** Fits a window of the given size into the screen's user area: on a screen
        smaller than the window (a small laptop) the window shrinks to the area, and
        the minimum size with it, so no part of the window lies off screen.
        Returns {width, height, minWidth, minHeight}. */
    struct Fit
    {
        int width, height, minWidth, minHeight;
    };
    static Fit fitToArea (int width, int height, juce::Rectangle<int> userArea);

    std::unique_ptr<MainWindow> mainWindow;
};
