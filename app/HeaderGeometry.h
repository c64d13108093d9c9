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

/** Lit segments (0..24) of one master-meter row for a held linear peak: 2 dB per segment from -48 dBFS. */
int meterLit (float hold);

/** The box of the recording's label and running time ("REC AV 12:34.5") in a window w
    wide: 230 pixels past the stats area's start, up to 6 pixels before the master meter's
    label (84 pixels wide on every window up to 1580 pixels, wider beyond). */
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
