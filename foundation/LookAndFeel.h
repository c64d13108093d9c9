#pragma once

#include "foundation/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace theme
{
/** The application's look: the palette mapped onto the framework's colour ids, and its
    own text buttons, linear sliders, knobs and combo boxes. Component properties select
    variants: "tint" on a text button (tinted with its on-colour even when off),
    "ownColours" on a text button (filled with its own buttonColourId and labelled in its
    textColourOffId, for a button over a picture) and "thin" on a vertical slider (thin dark
    track, light thumb, no value fill). A combo box narrower than 60 px shrinks its arrow
    area in proportion so that its text keeps room; wider ones keep the framework's layout.

    On Linux JUCE has no font fallback, so this look-and-feel also hands out the
    application's typefaces (see theme::font) for the default sans-serif font, and makes
    itself the default look-and-feel while it exists, through which JUCE resolves the
    typeface of every framework control. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** Copies the current theme colours into the look-and-feel's colour table. */
    void refreshColours();

    /** The bold font height a text button of this size uses for this text: 0.42 of its
        height (at most 14), lowered in 0.5 steps while the text is wider than the
        button minus 8, stopping at the first height not above 7. */
    static float buttonTextHeight (const juce::String& text, int buttonWidth, int buttonHeight);

    /** The width a combo box of this width keeps on its right for the arrow: 30 as the
        framework has it, or 3/8 of the width when the box is narrower than 60. */
    static int comboArrowSpace (int boxWidth);

    /** Marks a combo box of a crowded control bar: its text in a font sized to the bar,
        a small arrow and thin margins, so a name needs little more than its own width. */
    static void makeCompact (juce::ComboBox& box);
    /** The least width at which a combo box of this height shows the text whole. */
    static int comboWidthFor (const juce::String& text, int boxHeight);
    /** The width at which a compact combo box of this height shows the text whole. */
    static int compactComboWidth (const juce::String& text, int boxHeight);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

/** The application's font: its sans-serif typeface (with symbols and emoji taken from
    fallback faces) at this height, bold or plain. */
juce::Font font (float height, bool bold);

/** The application's typeface, plain or bold. */
juce::Typeface::Ptr typeface (bool bold);

/** True when the application's typeface draws this character (from any of its faces). */
bool hasGlyph (juce::juce_wchar character);

/** Minutes, seconds and tenths, "01:23.4"; with a leading "-" when negative is true.
    Negative times count as 0. */
juce::String timeString (double seconds, bool negative);
} // namespace theme
