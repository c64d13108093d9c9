#pragma once

#include "video/VideoScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The borderless, always-on-top big-screen window for a projector or a second display.
    Its picture passes the mouse through to the content, so that a drag anywhere on it
    moves the window and a double-click toggles full screen. Closing only hides it: the
    owner keeps one window and shows it again where it was. Message thread only. */
class VideoWindow : public juce::DocumentWindow
{
public:
    /** What the window shows: the plain video screen, a "×" that hides the window, and
        the dragging of the window by its picture. */
    class Content : public juce::Component
    {
    public:
        explicit Content (VideoEngine& engine);

        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        std::function<void()> onClose; ///< the "×" button; the window hides itself
        VideoScreen screen;            ///< the picture (takes no mouse clicks)
        juce::TextButton closeButton;  ///< "×"
        juce::ComponentDragger dragger;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    /** The window around a new content, 480 x 270, centred, resizable by its corner down
        to 240 x 135, always on top; not yet visible. */
    explicit VideoWindow (VideoEngine& engine);

    /** Hides the window; the owner keeps it for the next opening. */
    void closeButtonPressed() override;

    /** Keys reach this window whenever it holds the focus, which X gives it when it is shown
        or clicked; they are meant for the main window, so they go to these hooks. */
    std::function<bool (const juce::KeyPress&)> onKeyPressed;
    std::function<bool (bool isKeyDown)> onKeyStateChanged;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    /** The big-screen command: creates the window on first use and shows it; afterwards
        hides a window that is seen, or shows one that is hidden (or covered by another
        window of ours) in front with focus, asking again to stay above the others. */
    static void toggle (std::unique_ptr<VideoWindow>& window, VideoEngine& engine);

    /** The content (owned by the window). */
    Content& content() { return *static_cast<Content*> (getContentComponent()); }

private:
    /** Visible, not minimised and not covered by another window of this program. */
    bool isSeen();
    /** Replaces the native window by a new one with the same flags, bounds and full screen. */
    void renewNativeWindow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoWindow)
};
