/*
 * Two header buttons drawn entirely from paths. SunButton never changes the brightness itself: it
 * asks through onLevel, and reads theme::brightnessLevel both to choose the next level and to draw
 * its dots, so the picture follows once the level has been applied. GearButton only draws; its
 * click goes through Button's onClick.
 */
#include "app/HeaderButtons.h"

#include "foundation/Texts.h"
#include "foundation/Theme.h"

#include <cmath>

SunButton::SunButton() : juce::Button ("brightness") {}

SunButton::~SunButton() = default;

void SunButton::clicked (const juce::ModifierKeys& mods)
{
    // The right button or Ctrl opens the menu instead of stepping the level.
    if (mods.isPopupMenu() || mods.isCtrlDown())
    {
        const int level = theme::brightnessLevel();
        juce::PopupMenu menu;
        menu.addSectionHeader (tr ("brightness"));
        // Item ids are the level plus one, because a result of 0 means the menu was dismissed; r -
        // 1 maps the id back to a level.
        menu.addItem (1, tr ("brightNormal"), true, level == 0);
        for (int i = 1; i <= 4; ++i)
            menu.addItem (i + 1, "+" + juce::String (i), true, level == i);
        // The menu answers asynchronously, so the button may already be gone when it does.
        juce::Component::SafePointer<SunButton> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int r) {
            if (r > 0 && safe != nullptr && safe->onLevel)
                safe->onLevel (r - 1);
        });
        return;
    }
    if (onLevel)
        onLevel ((theme::brightnessLevel() + 1) % 5);
}

void SunButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const int level = theme::brightnessLevel();
    const auto colour = down ? theme::mint : highlighted ? juce::Colours::white : level > 0 ? juce::Colour (0xffffd34d) : theme::text;
    g.setColour (colour);
    // The bottom 6 pixels hold the four level dots, and the sun is drawn in the area above them.
    const float inner = juce::jmax (h - 6.0f, 0.0f);
    const float cx = w / 2, cy = inner / 2;
    const float r = juce::jmin (inner - 4.0f, juce::jmax (w - 4.0f, 0.0f)) / 2;
    if (r > 0)
    {
        g.fillEllipse (cx - 0.42f * r, cy - 0.42f * r, 0.84f * r, 0.84f * r);
        for (int i = 0; i < 8; ++i)
        {
            const float a = juce::MathConstants<float>::pi / 4 * (float) i;
            // Eight rays at 45-degree steps, each running from 0.62 r out to r.
            g.drawLine (cx + 0.62f * r * std::cos (a), cy + 0.62f * r * std::sin (a), cx + r * std::cos (a),
                        cy + r * std::sin (a), 1.8f);
        }
    }
    const auto line = theme::line;
    // The unlit dot colour is the line colour moved toward white: each channel's distance from 255
    // is divided by 1.4, so 64 becomes 255 - 191 / 1.4 ≈ 118.
    const auto unlit = juce::Colour::fromRGBA ((juce::uint8) (255 - (255 - line.getRed()) / 1.4),
                                               (juce::uint8) (255 - (255 - line.getGreen()) / 1.4),
                                               (juce::uint8) (255 - (255 - line.getBlue()) / 1.4), line.getAlpha());
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (level > i ? juce::Colour (0xffffd34d) : unlit);
        // The dots are spaced 5.5 apart, spanning from w/2 - 9.75 to w/2 + 9.75, centred under the
        // sun.
        g.fillEllipse (w / 2 - 9.75f + 5.5f * (float) i, h - 3.5f, 3.0f, 3.0f);
    }
}

GearButton::GearButton() : juce::Button ("settings") {}

GearButton::~GearButton() = default;

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (down ? theme::mint : highlighted ? juce::Colours::white : theme::text);
    const float r = juce::jmin (w - 6.0f, h - 6.0f) / 2;
    if (r <= 0)
        return;
    const float cx = w / 2, cy = h / 2;
    juce::Path gear;
    const float step = juce::MathConstants<float>::pi / 8; // 22.5 degrees
    // Sixteen arcs of 22.5 degrees alternate between radius r (the teeth) and 0.74 r. Each arc has
    // five points, and the straight joins between arcs form the tooth flanks.
    for (int arc = 0; arc < 16; ++arc)
    {
        const float radius = arc % 2 == 0 ? r : 0.74f * r;
        for (int k = 0; k <= 4; ++k)
        {
            const float a = step * ((float) arc + (float) k / 4.0f);
            const juce::Point<float> p (cx + radius * std::cos (a), cy + radius * std::sin (a));
            if (arc == 0 && k == 0)
                gear.startNewSubPath (p);
            else
                gear.lineTo (p);
        }
    }
    gear.closeSubPath();
    gear.addEllipse (cx - 0.33f * r, cy - 0.33f * r, 0.66f * r, 0.66f * r);
    // The even-odd fill turns the inner circle into a hole.
    gear.setUsingNonZeroWinding (false);
    g.fillPath (gear);
}
