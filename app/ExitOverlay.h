#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The full-window quit confirmation: names what would be lost and swallows every
    click and key behind it. Yes (or Return) stops the message loop; No (or Escape)
    asks the owner to remove it. */
class ExitOverlay : public juce::Component
{
public:
    /** Builds both buttons; the reason line is what the owner found at the request. */
    explicit ExitOverlay (juce::String reason);
    ~ExitOverlay() override;

    /** Set by the owner: removes the overlay, asynchronously. */
    std::function<void()> onCancel;

    /** Sets the button texts in the current language and repaints. */
    void refresh();

    /** What is at risk ("" when nothing is). */
    const juce::String& getReason() const { return reason; }

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    juce::TextButton yesButton; ///< quits
    juce::TextButton noButton;  ///< cancels

private:
    juce::String reason;
    juce::Rectangle<int> box;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExitOverlay)
};
