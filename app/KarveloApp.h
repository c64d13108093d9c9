#pragma once

#include "app/InstanceLock.h"
#include "app/SystemQuit.h"
#include "platform/InputPump.h"
#include "settings/BuildInfo.h"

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
    const juce::String getApplicationVersion() override { return kvo::build::version(); }
    /** The framework's single-instance lock is machine-wide (/var/tmp): one user's running
        program would stop every other user's. One instance per user is kept by
        InstanceLock in initialise instead. */
    bool moreThanOneInstanceAllowed() override { return true; }
    /** Refuses a second instance of this user (the new process ends without a window),
        routes the system's quit signals, then opens the main window. */
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    /** A quit the system asked for (SIGTERM at logout, shutdown or kill; SIGINT; SIGHUP):
        the orderly shutdown at once, without the confirmation overlay. Nobody is there to
        answer it at a logout, and a program that waits is killed by the session manager
        after its time-out, which is the unclean exit this avoids. */
    void systemSignalledQuit();

    /** The plain document window whose content is the main component. It opens fitted,
        with its frame, into the user area of the primary screen; the window manager tells
        the frame (title bar and borders) only once the window is mapped, so the window fits
        again when it learns it. */
    class MainWindow : public juce::DocumentWindow, private juce::Timer
    {
    public:
        MainWindow();
        /** Opens fitted into the given user area (tests give a small screen's). */
        explicit MainWindow (juce::Rectangle<int> userArea);
        void closeButtonPressed() override;

    private:
        void timerCallback() override;
        /** Sizes and centres the window, `frame` around it, in the user area. */
        void fitInto (juce::BorderSize<int> frame);

        juce::Rectangle<int> userArea;
        juce::BorderSize<int> fittedFrame; ///< the frame counted by the last fit
        int framePolls = 0;
    };

    /** Window size rules. */
    static constexpr int minWidth = 1200, minHeight = 760, maxWidth = 4000, maxHeight = 3000;

    /** Fits a window whose content has the given size, with the frame the window manager
        puts around it (title bar and borders), into the screen's user area: on a screen
        smaller than that (a small laptop) the content shrinks, and the minimum size with it,
        so no part of the window lies off screen. Returns {width, height, minWidth,
        minHeight} of the content. */
    struct Fit
    {
        int width, height, minWidth, minHeight;
    };
    static Fit fitToArea (int width, int height, juce::Rectangle<int> userArea, juce::BorderSize<int> frame = {});
    /** Where content of the given size goes so that it and its frame sit centred in the user
        area (the frame's top-left corner kept inside the area). */
    static juce::Rectangle<int> placeInArea (int width, int height, juce::Rectangle<int> userArea, juce::BorderSize<int> frame);

    std::unique_ptr<InstanceLock> instanceLock; ///< held from initialise to the process end
    std::unique_ptr<SystemQuit> systemQuit;     ///< the quit signals, while the window may exist
    std::unique_ptr<kvo::InputPump> inputPump;  ///< mouse and keys keep moving while timers overrun
    std::unique_ptr<MainWindow> mainWindow;
};
