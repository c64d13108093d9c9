#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kvo
{
/** The asynchronous boxes and menus the application puts in front of the DJ. All return at
    once; answers arrive later on the message thread. Tests put a RecordingDialogs in
    desktopDialogs() so that no modal loop and no window is needed. Message thread. */
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    /** An information box with one OK button. */
    virtual void info (const juce::String& title, const juce::String& text) = 0;
    /** A question with two buttons; answer gets true for the first (yes) button. A box closed
        any other way answers false. */
    virtual void ask (const juce::String& title, const juce::String& question, const juce::String& yes, const juce::String& no,
                      std::function<void (bool)> answer) = 0;
    /** A pop-up menu at the mouse; chosen gets the item id, 0 when dismissed. */
    virtual void menu (const juce::PopupMenu& menu, std::function<void (int)> chosen) = 0;
};

/** Dialogs that only record what they were asked (tests). Questions and menus wait until
    the test answers them. Message thread. */
class RecordingDialogs final : public Dialogs
{
public:
    struct Box
    {
        juce::String title, text;
    };
    struct Question
    {
        juce::String title, text, yes, no;
        std::function<void (bool)> answer;
    };
    struct Menu
    {
        juce::PopupMenu menu;
        std::function<void (int)> chosen;
    };

    void info (const juce::String& title, const juce::String& text) override { infos.push_back ({ title, text }); }
    void ask (const juce::String& title, const juce::String& question, const juce::String& yes, const juce::String& no,
              std::function<void (bool)> answer) override
    {
        questions.push_back ({ title, question, yes, no, std::move (answer) });
    }
    void menu (const juce::PopupMenu& m, std::function<void (int)> chosen) override
    {
        menus.push_back ({ m, std::move (chosen) });
    }

    std::vector<Box> infos;          ///< every information box, in order
    std::vector<Question> questions; ///< every question, in order (answer through its callback)
    std::vector<Menu> menus;         ///< every menu, in order (choose through its callback)
};

/** The framework's forms: AlertWindow::showAsync and PopupMenu::showMenuAsync. */
std::shared_ptr<Dialogs> alertDialogs();

/** The dialogs every part of the application uses (alertDialogs() until a test replaces it
    before building what asks). Message thread. */
std::shared_ptr<Dialogs>& desktopDialogs();
} // namespace kvo
