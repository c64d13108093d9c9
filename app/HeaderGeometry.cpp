#include "app/HeaderGeometry.h"

#include "foundation/LookAndFeel.h"

#include <cmath>
#include <optional>

namespace kvo::header
{
namespace
{
Pill pillBetween (int x, int right)
{
    Pill p;
    p.x = x;
    p.right = right;
    p.width = p.right - p.x;
    p.statsWidth = juce::jmin (p.width, 200);
    p.stats = p.x + p.width - p.statsWidth;
    return p;
}

constexpr int smallestReckonedWindow = 1200;
} // namespace

Pill pill (int w)
{
    const int right = juce::jmin (w - 590, w / 2 + 200);
    return pillBetween (juce::jmax (right - 500, 370), right);
}

Pill shownPill (int w, bool recording)
{
    const auto p = pill (w);
    if (recording || w >= smallestReckonedWindow)
        return p;
    const int masterLabel = w - 470;
    const int right = juce::jmax (p.right, juce::jmin (masterLabel - 10, pill (smallestReckonedWindow).right));
    return pillBetween (p.x, right);
}

juce::Rectangle<int> recordingDot (int w) { return { pill (w).right + 14, 16, 10, 10 }; }

juce::Array<juce::Rectangle<int>> PillLayout::boxes() const
{
    juce::Array<juce::Rectangle<int>> all { dot };
    for (const auto& box : { device, cpu, latency, xruns })
        if (!box.isEmpty())
            all.add (box);
    return all;
}

namespace
{
constexpr int textY = 8, textH = 26;
constexpr int dotRight = 22;   // the dot spans x + 12 .. x + 22
constexpr int textStart = 30;  // texts start this far into the pill
constexpr int endPad = 12;     // room the rounded right end keeps
constexpr int gap = 10;        // between two texts
constexpr int shortestName = 44; // a name shortened below this says nothing

int widthOf (const juce::Font& font, const juce::String& text) { return (int)std::ceil (font.getStringWidthFloat (text)) + 1; }

juce::String joined (const juce::StringArray& parts) { return parts.joinIntoString ("  |  "); }

// The fixed columns: CPU and latency 64 pixels each, xruns the rest of the 200 at the
// pill's right end, the device text from 30 pixels in to 10 before them. Null unless
// every text fits its box whole, clear of the dot.
std::optional<PillLayout> fixedColumns (const Pill& p, const PillTexts& t, const juce::Font& font, const juce::String& device)
{
    const int x = p.x, pw = p.width, s = p.stats, R = p.statsWidth;
    const int c1 = juce::jmin (R, 64), c2 = juce::jmin (R - c1, 64), c3 = R - c1 - c2;
    PillLayout l;
    l.dot = { x + 12, 16, 10, 10 };
    l.deviceText = device;
    l.device = { x + textStart, textY, juce::jmax (juce::jmax (s - (x + textStart), 0) - gap, 0), textH };
    l.cpu = { s, textY, c1, textH };
    l.latency = { s + c1, textY, c2, textH };
    l.xruns = { s + c1 + c2, textY, c3, textH };
    const bool fits = pw > 0 && s >= x + dotRight && widthOf (font, device) <= l.device.getWidth()
                      && widthOf (font, t.cpu) <= c1 && widthOf (font, t.latency) <= c2 && widthOf (font, t.xruns) <= c3;
    if (!fits)
        return {};
    return l;
}
} // namespace

PillLayout pillLayout (const Pill& p, const PillTexts& t, const juce::Font& font)
{
    PillLayout l;
    l.dot = { p.x + 12, 16, 10, 10 };
    const int left = p.x + textStart, right = p.right - endPad;
    if (!t.hasDevice())
    {
        l.deviceText = "--";
        if (widthOf (font, l.deviceText) <= right - left)
            l.device = { left, textY, right - left, textH };
        return l;
    }

    const juce::String devices[] = { joined ({ t.name, t.rate, t.outputs }), joined ({ t.name, t.rate }), t.name };
    if (auto fixed = fixedColumns (p, t, font, devices[0]))
        return *fixed;

    // The figures, CPU first, then latency and xruns, right-aligned at the pill's end.
    const juce::String figures[] = { t.cpu, t.latency, t.xruns };
    for (int shown = 3; shown >= 0; --shown)
    {
        int figuresWidth = 0;
        for (int i = 0; i < shown; ++i)
            figuresWidth += widthOf (font, figures[i]) + (i > 0 ? gap : 0);
        if (left + figuresWidth > right)
            continue;
        const int deviceRight = right - figuresWidth - (shown > 0 ? gap : 0);
        // The whole device text, then without the outputs, then without the rate; at last the
        // name alone, shortened, while some of it still shows. Figures go only once it is gone.
        const int room = deviceRight - left;
        juce::String device;
        for (const auto& d : devices)
            if (widthOf (font, d) <= room)
            {
                device = d;
                break;
            }
        if (device.isEmpty() && room >= shortestName)
            device = t.name;
        if (device.isNotEmpty())
            l.device = { left, textY, room, textH };
        l.deviceText = device;
        int at = right - figuresWidth;
        juce::Rectangle<int>* boxes[] = { &l.cpu, &l.latency, &l.xruns };
        for (int i = 0; i < shown; ++i)
        {
            const int w = widthOf (font, figures[i]);
            *boxes[i] = { at, textY, w, textH };
            at += w + gap;
        }
        return l;
    }
    return l;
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
    const int x = pill (w).right + 30;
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
