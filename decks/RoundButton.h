#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The large round transport button of a deck panel: a disc and ring in its accent
    colour with either the play-and-pause icon or its text. Behaviour is the framework
    text button's. */
class RoundButton : public juce::TextButton
{
public:
    /** A button with this text, accent colour and icon choice. */
    RoundButton (const juce::String& buttonText, juce::Colour colour, bool playIcon);
    ~RoundButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    const juce::Colour colour; ///< accent: ring, icon and text; the disc at reduced alpha
    const bool playIcon;       ///< true: play-and-pause icon; false: the button text

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundButton)
};
