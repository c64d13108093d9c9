#pragma once

/*  The header strip's arithmetic, kept apart from the drawing so that the figures the
    DJ relies on (where the device pill sits, how much of the meter is lit, where a toast
    goes) can be checked without pixels. */

#include <juce_graphics/juce_graphics.h>

namespace kvo::header
{
/** The device pill for a window width: its left edge, width and the stats area at its right end. */
struct Pill
{
    int x = 0;          ///< left edge
    int right = 0;      ///< right end
    int width = 0;      ///< right - x (may be 0 or less on a window too narrow for it)
    int stats = 0;      ///< left edge of the stats area (CPU, latency, xruns)
    int statsWidth = 0; ///< width of the stats area
};

/** The pill of a window w pixels wide. */
Pill pill (int w);

/** The pill as drawn. On a window narrower than the smallest one its place is reckoned for
    (1200 pixels), while nothing records, it keeps the width it has there as far as the
    master meter's label allows (10 pixels before it): the recording indicator's room is
    free then. Otherwise the pill of the window's width. */
Pill shownPill (int w, bool recording);

/** The recording indicator's blinking dot: 14 pixels past the pill's right end. */
juce::Rectangle<int> recordingDot (int w);

/** What the device pill says: empty texts for a window without a device. */
struct PillTexts
{
    juce::String name;    ///< the device's name
    juce::String rate;    ///< "48000 Hz"
    juce::String outputs; ///< "4 out"
    juce::String cpu;     ///< "CPU 12%"
    juce::String latency; ///< "10.7 ms"
    juce::String xruns;   ///< "xrun 0"

    bool hasDevice() const { return name.isNotEmpty() || cpu.isNotEmpty(); }
};

/** Where the pill's parts are drawn; an empty box is a part left out for want of room. */
struct PillLayout
{
    juce::Rectangle<int> dot;                 ///< the status dot
    juce::String deviceText;                  ///< what the device box says (all, part or "--")
    juce::Rectangle<int> device;              ///< the device text's box
    juce::Rectangle<int> cpu, latency, xruns; ///< the figures' boxes

    /** The boxes with something in them, the dot first. */
    juce::Array<juce::Rectangle<int>> boxes() const;
};

/** Lays the pill out for its texts in the font they are drawn with. Where everything fits
    whole in the fixed columns (200 pixels of figures at the right end, the device text
    before them), those are used. Otherwise the figures take the width they need and parts
    are left out until the rest fits, never under the dot: first the output count, then the
    sample rate, then the device name (shortened first), then xruns, then latency, and CPU
    last, the order in which the fixed columns themselves give the parts up as the pill
    narrows. */
PillLayout pillLayout (const Pill& pill, const PillTexts& texts, const juce::Font& font);

/** Lit segments (0..24) of one master-meter row for a held linear peak: 2 dB per segment from -48 dBFS. */
int meterLit (float hold);

/** The box of the recording's label and running time ("REC AV 12:34.5") in a window w
    wide: 30 pixels past the pill's right end (230 past its stats area's start, where that
    is 200 wide), up to 6 pixels before the master meter's label (84 pixels wide on every
    window up to 1580 pixels, wider beyond). */
juce::Rectangle<int> recordingBox (int w);

/** The bold font height, 13 at most, at which the recording text fits a box that wide.
    Digits count as zeros, so the size holds still while the time runs. */
float recordingTextHeight (const juce::String& text, int boxWidth);

/** The two rows of the master meter in a header w wide (the "MASTER" label lies left of it). */
inline juce::Rectangle<int> meterArea (int w) { return { w - 418, 12, 125, 19 }; }

/** Where and how a toast is drawn. */
struct ToastPlace
{
    juce::Rectangle<int> box; ///< the text box
    bool bubble = false;      ///< drawn on its own bubble over the device pill
    int lines = 1;            ///< 1, or 2 when even the bubble is too narrow for one line
};

/** The toast's place in a header w wide and h high for a text textWidth pixels wide.
    A text that fits between the maker line and the pill goes there, right-justified and
    ending 10 pixels before the pill; a longer one gets a bubble from the maker line over
    the pill's device text, as wide as it needs and at most to the pill's right end. */
ToastPlace toastPlace (int w, int h, float textWidth);
} // namespace kvo::header
