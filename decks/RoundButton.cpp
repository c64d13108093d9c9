/*
 * Paints a circular button centred in its bounds. The disc's alpha follows the pressed, toggled or
 * hover state, with a ring in the accent colour, then either a play-and-pause glyph or the button
 * text. Click and toggle behaviour stay the text button's own.
 */
#include "decks/RoundButton.h"

#include "foundation/LookAndFeel.h"

RoundButton::RoundButton (const juce::String& buttonText, juce::Colour c, bool icon)
    : juce::TextButton (buttonText), colour (c), playIcon (icon)
{
}

RoundButton::~RoundButton() = default;

void RoundButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    // The diameter leaves 4 px so the ring fits; a button too small for that draws nothing.
    const float d = std::min (w, h) - 4.0f;
    if (d <= 0.0f)
        return;
    const float x0 = (w - d) / 2.0f, y0 = (h - d) / 2.0f;
    const float cx = x0 + d / 2.0f, cy = y0 + d / 2.0f;
    // A toggled-on button looks the same as a pressed one.
    const bool active = down || getToggleState();
    const juce::Rectangle<float> square (x0, y0, d, d);

    g.setColour (colour.withAlpha ((juce::uint8) (active ? 0x59 : highlighted ? 0x29 : 0x14)));
    g.fillEllipse (square);
    g.setColour (colour);
    g.drawEllipse (square, active ? 2.6f : 2.0f);

    if (playIcon)
    {
        // The glyph scales with s: at d = 50, s = 8, the triangle spans cx − 12.8 to cx − 0.8 and
        // the bars sit to its right.
        const float s = 0.16f * d;
        juce::Path tri;
        tri.addTriangle (cx - 1.6f * s, cy - s, cx - 1.6f * s, cy + s, cx - 0.1f * s, cy);
        g.fillPath (tri);
        g.fillRect (juce::Rectangle<float> (cx + 0.35f * s, cy - s, 0.42f * s, 2.0f * s));
        g.fillRect (juce::Rectangle<float> (cx + 1.05f * s, cy - s, 0.42f * s, 2.0f * s));
    }
    else
    {
        // Text size follows the diameter but stays within 10–15.
        g.setFont (theme::font (juce::jlimit (10.0f, 15.0f, 0.22f * d), true));
        g.drawText (getButtonText(), square, juce::Justification::centred, true);
    }
}
