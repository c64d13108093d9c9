#include "app/HeaderGeometry.h"

#include "foundation/LookAndFeel.h"

#include <cmath>

namespace kvo::header
{
Pill pill (int w)
{
    Pill p;
    p.right = juce::jmin (w - 590, w / 2 + 200);
    p.x = juce::jmax (p.right - 500, 370);
    p.width = p.right - p.x;
    p.statsWidth = juce::jmin (p.width, 200);
    p.stats = p.x + p.width - p.statsWidth;
    return p;
}

int meterLit (float hold)
{
    if (!(hold > 0.0f))
        return 0;
    const double db = juce::jmax (20.0 * std::log10 ((double)hold), -48.0);
    return juce::jlimit (0, 24, (int)(24.0 * (db + 48.0) / 48.0));
}

juce::Rectangle<int> recordingBox (int w)
{
    const int x = pill (w).stats + 230;
    const int masterLabel = w - 470;
    return { x, 8, juce::jmax (0, masterLabel - 6 - x), 26 };
}

float recordingTextHeight (const juce::String& text, int boxWidth)
{
    juce::String measured;
    for (auto c : text)
        measured += juce::CharacterFunctions::isDigit (c) ? juce::juce_wchar ('0') : c;
    float h = 13.0f;
    while (h > 7.0f && theme::font (h, true).getStringWidthFloat (measured) > (float) boxWidth - 1.0f)
        h -= 0.5f;
    return h;
}

ToastPlace toastPlace (int w, int h, float textWidth)
{
    const auto p = pill (w);
    ToastPlace t;
    const int inGap = p.x - 370;
    const int needed = (int)std::ceil (textWidth) + 2;
    if (needed <= inGap)
    {
        t.box = { 360, 0, inGap, h };
        return t;
    }
    // Padding of 12 on both sides inside the bubble; the bubble never passes the pill.
    constexpr int pad = 12;
    const int most = juce::jmax (p.right - 360, 0);
    const int bubble = juce::jmin (needed + 2 * pad, most);
    t.bubble = true;
    t.lines = needed + 2 * pad > most ? 2 : 1;
    const int top = t.lines == 1 ? 8 : 5;
    t.box = { 360 + pad, top, juce::jmax (bubble - 2 * pad, 0), juce::jmax (juce::jmin (h, 42) - 2 * top, 0) };
    return t;
}
} // namespace kvo::header
