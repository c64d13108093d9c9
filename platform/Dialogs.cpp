/*
 * Shows the framework's alert boxes and pop-up menus behind the Dialogs interface, and holds the
 * process-wide slot that desktopDialogs() returns and tests overwrite. Each call returns at once;
 * the callbacks moved into the framework's closures run later on the message thread, and an empty
 * callback is skipped.
 */
#include "platform/Dialogs.h"

namespace kvo
{
namespace
{
struct AlertDialogs final : Dialogs
{
    void info (const juce::String& title, const juce::String& text) override
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle (title)
                                          .withMessage (text)
                                          .withButton ("OK"),
                                      nullptr);
    }

    void ask (const juce::String& title, const juce::String& question, const juce::String& yes, const juce::String& no,
              std::function<void (bool)> answer) override
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle (title)
                                          .withMessage (question)
                                          .withButton (yes)
                                          .withButton (no),
                                      juce::ModalCallbackFunction::create (
                                          [answer = std::move (answer)] (int result)
                                          {
                                              // Only a result of 1, the first (yes) button,
                                              // answers true; the other button or closing the box
                                              // gives any other value and answers false.
                                              if (answer)
                                                  answer (result == 1);
                                          }));
    }

    void menu (const juce::PopupMenu& m, std::function<void (int)> chosen) override
    {
        juce::PopupMenu shown (m); // the menu's window keeps its own copy of the items
        shown.showMenuAsync (juce::PopupMenu::Options(),
                             [chosen = std::move (chosen)] (int id)
                             {
                                 if (chosen)
                                     chosen (id);
                             });
    }
};
} // namespace

std::shared_ptr<Dialogs> alertDialogs()
{
    // One instance serves every caller for the whole run.
    static const auto dialogs = std::make_shared<AlertDialogs>();
    return dialogs;
}

std::shared_ptr<Dialogs>& desktopDialogs()
{
    // A reference is returned, so assigning through it replaces the dialogs for every later
    // caller; it starts as the shared alertDialogs() instance on first use.
    static std::shared_ptr<Dialogs> dialogs = alertDialogs();
    return dialogs;
}
} // namespace kvo
