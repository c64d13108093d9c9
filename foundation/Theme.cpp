/*
 * Keeps the six mutable surface colours in step with a brightness level. surfacesForLevel derives
 * them from the fixed base colours, and applyBrightness stores the level and overwrites the
 * globals. It then has recolour walk component trees, swapping each colour set explicitly to an
 * old surface colour for the new one at the same index.
 */
#include "foundation/Theme.h"

#include "foundation/LookAndFeel.h"

namespace theme
{
int& brightnessLevel()
{
    static int level = 0;
    return level;
}

Surfaces surfaces()
{
    return { bg0, bg1, card, cardHi, line, dim };
}

juce::Colour brighten (juce::Colour colour, int level)
{
    // e runs 0, 0.25 … 1.0; at level 2, e is 0.5, so brightness b becomes min(1, b × 1.95 + 0.03).
    const float e = 0.25f * (float) juce::jlimit (0, 4, level);
    if (e == 0.0f)
        return colour;
    return colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * (1.0f + 1.9f * e) + 0.06f * e));
}

Surfaces surfacesForLevel (int level)
{
    level = juce::jlimit (0, 4, level);
    // dim is not brightened but blended toward text by level × 0.0875, reaching 35% of the way at
    // level 4.
    return { brighten (base::bg0, level),
             brighten (base::bg1, level),
             brighten (base::card, level),
             brighten (base::cardHi, level),
             brighten (base::line, level),
             base::dim.interpolatedWith (text, (float) level * 0.35f * 0.25f) };
}

void recolour (juce::Component& root, const Surfaces& oldColours, const Surfaces& newColours)
{
    const auto& props = root.getProperties();
    juce::Array<std::pair<int, juce::Colour>> changes;
    for (int i = 0; i < props.size(); ++i)
    {
        const auto name = props.getName (i).toString();
        if (! name.startsWith ("jcclr_"))
            continue;
        const int id = name.substring (6).getHexValue32();
        // Passing false asks for this component's own colour only, not one inherited from a
        // parent.
        const auto current = root.findColour (id, false);
        for (size_t k = 0; k < oldColours.size(); ++k)
        {
            if (current.getARGB() == oldColours[k].getARGB())
            {
                changes.add ({ id, newColours[k] });
                break;
            }
        }
    }
    // Applied after the scan: setColour changes the property set being walked.
    for (const auto& [id, colour] : changes)
        root.setColour (id, colour);

    for (auto* child : root.getChildren())
        recolour (*child, oldColours, newColours);
}

bool applyBrightness (int level, LookAndFeel& lookAndFeel, juce::Component& root, juce::Array<juce::Component*> extraWindows)
{
    if (level == brightnessLevel())
        return false;

    // Captured before the globals are overwritten; recolour needs the old values to recognise
    // which colours to swap.
    const auto old = surfaces();
    const auto clamped = juce::jlimit (0, 4, level);
    brightnessLevel() = clamped;
    const auto now = surfacesForLevel (clamped);
    bg0 = now[0];
    bg1 = now[1];
    card = now[2];
    cardHi = now[3];
    line = now[4];
    dim = now[5];

    lookAndFeel.refreshColours();
    recolour (root, old, now);
    for (auto* window : extraWindows)
        if (window != nullptr)
            recolour (*window, old, now);

    root.sendLookAndFeelChange();
    root.repaint();
    return true;
}
} // namespace theme
