// The header strip, drawn straight onto the main component: stripe, disc and wordmark,
// the device pill with the engine's CPU, latency and xruns, the recording indicator, the
// toast, the master meter, the battery and the clock. It keeps no state: everything is
// read at paint time, which the main timer asks for every third tick when headerKey says
// that something it shows changed.
#include "app/HeaderGeometry.h"
#include "app/MainComponent.h"

#include "foundation/Logos.h"
#include "foundation/Theme.h"

#include <cmath>

// headerKey and paint both read the device through this, so a closed device counts as none in the
// key and in the picture alike.
juce::AudioIODevice* MainComponent::openDevice() const
{
    // A device whose server ended stays the manager's current one, closed: it is no device.
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() ? device : nullptr;
}

// Collects every value the header shows, rounded as paint shows it, so an unchanged key means an
// unchanged header. CPU goes in as whole percent, so 42.3% and 42.4% give the same key and no
// repaint. The clock goes in as hours and minutes only.
kvo::PaintKey MainComponent::headerKey() const
{
    kvo::PaintKey key;
    // The height is capped at 42, the same strip height that paint uses.
    key << getWidth() << juce::jmin (getHeight(), 42) << theme::brightnessLevel();
    const bool toastShown = toastText.isNotEmpty() && juce::Time::getMillisecondCounter() < toastUntil;
    key << toastShown;
    // The toast text goes in only while it shows, so an expired toast no longer affects the key.
    if (toastShown)
        key << toastText;
    auto* device = openDevice();
    key << device;
    if (device != nullptr)
        key << device->getName() << juce::roundToInt (juce::jlimit (0.0, 1.0, deviceManager.getCpuUsage()) * 100.0)
            << device->getCurrentSampleRate() << device->getOutputLatencyInSamples() << device->getCurrentBufferSizeSamples()
            << device->getXRunCount() << device->getActiveOutputChannels().countNumberOfSetBits();
    const bool recording = engine.writer != nullptr || video.recording;
    key << recording;
    if (recording)
        key << video.recording << (juce::Time::getMillisecondCounter() / 500) % 2
            << theme::timeString (juce::jmax ((juce::Time::getMillisecondCounterHiRes() - recordStartMs) / 1000.0, 0.0), false);
    key << battery.percent.load()
        << battery.onMains.load();
    const auto now = juce::Time::getCurrentTime();
    key << now.getHours() << now.getMinutes();
    return key;
}

// Paints the background, then the header strip in order. Later items draw over earlier ones, so
// the toast bubble covers the device pill.
void MainComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), H = juce::jmin (getHeight(), 42);
    const int level = theme::brightnessLevel();
    const auto left = juce::Justification::centredLeft;

    g.fillAll (theme::bg0);
    // Most repaints lie below the header (behind a turning platter, a meter): only the
    // background is theirs.
    if (!g.clipRegionIntersects ({ 0, 0, w, H }))
        return;
    // Two rows of 24 segments, at y 12 and 23, starting at w - 418 with a 5.2-pixel step, about
    // 124 pixels wide. Segments 0 to 15 are mint, 16 to 20 orange and 21 to 23 red.
    auto drawMeter = [&]
    {
        const auto unlit = theme::brighten (juce::Colour (0xff1e2246), level);
        for (int ch = 0; ch < 2; ++ch)
        {
            // meterLit maps -48..0 dB onto 0..24 segments. For example, a hold of 0.5 is about
            // -6.02 dB, giving 24 * 41.98 / 48 = 20.99, so 20 are lit: 16 mint and 4 orange.
            const int lit = kvo::header::meterLit (masterHold[ch]);
            const float y = ch == 0 ? 12.0f : 23.0f;
            for (int i = 0; i < 24; ++i)
            {
                g.setColour (i >= lit ? unlit : i < 16 ? theme::mint : i < 21 ? theme::orange : theme::red);
                g.fillRect ((float)w - 418.0f + 5.2f * (float)i, y, 4.0f, 8.0f);
            }
        }
    };
    // The strip is filled before the meter-only return, so a meter repaint clears segments that
    // have gone dark.
    g.setColour (theme::brighten (juce::Colour (0xff0c0e1e), level));
    g.fillRect (0, 0, w, H);
    // The meter alone moves with the music: its repaints draw nothing else.
    if (kvo::header::meterArea (w).contains (g.getClipBounds()))
    {
        // The meter area contains the whole clip here, so nothing else in the strip can need
        // drawing.
        drawMeter();
        return;
    }
    g.setColour (theme::blue);
    // Three 3-pixel-high stripes, each a third of the width.
    g.fillRect (0, 0, w / 3, 3);
    g.setColour (juce::Colours::white);
    g.fillRect (w / 3, 0, w / 3, 3);
    g.setColour (theme::red);
    g.fillRect (2 * w / 3, 0, w / 3, 3);

    logo::drawDisc (g, { 14.0f, 7.0f, 28.0f, 28.0f });

    // The wordmark leans right: a shear that is zero at the middle of its box (y = 21).
    {
        juce::Graphics::ScopedSaveState state (g);
        // With shear -0.14 each row moves by -0.14·y, and the 2.94 shift (0.14 · 21) cancels it at
        // y = 21. The top at y = 7 moves 1.96 pixels right, and the bottom at y = 35 moves 1.96
        // pixels left.
        g.addTransform (juce::AffineTransform::shear (-0.14f, 0.0f).translated (2.94f, 0.0f));
        const auto font = theme::font (17.36f, true);
        g.setFont (font);
        g.setColour (theme::red);
        g.drawText ("ZI", 49, 7, 205, 28, left, true);
        // The second word starts after the first word's width, rounded up, plus a 6.16-pixel gap.
        // Its box ends at x = 254 and never gets a negative width.
        const float x2 = 49.0f + std::ceil (font.getStringWidthFloat ("ZI")) + 6.16f;
        g.setColour (theme::text);
        g.drawText ("KARVELO", juce::Rectangle<float> (x2, 7.0f, juce::jmax (254.0f - x2, 0.0f), 28.0f), left, true);
    }

    g.setColour (theme::dim);
    g.setFont (theme::font (10.0f, false));
    g.drawText ("by BV BLOMVARD", 258, 0, 100, H, left, true);

    const bool recording = engine.writer != nullptr || video.recording;
    // While not recording, a narrow window lets the pill grow to the right. While recording, that
    // room holds the dot and the timer.
    const auto pill = kvo::header::shownPill (w, recording);
    auto* device = openDevice();
    const auto toastFont = theme::font (12.0f, true);
    const bool toastShown = toastText.isNotEmpty() && juce::Time::getMillisecondCounter() < toastUntil;
    // The toast width is measured with the same font it is drawn in, and is zero when no toast
    // shows, so it takes no room.
    const auto toastAt = kvo::header::toastPlace (w, H, toastShown ? toastFont.getStringWidthFloat (toastText) : 0.0f);

    // A window too narrow for the pill leaves it with no width, and then none of it is drawn.
    if (pill.width > 0)
    {
        const int x = pill.x, pw = pill.width;
        g.setColour (theme::card);
        g.fillRoundedRectangle ((float)x, 8.0f, (float)pw, 26.0f, 13.0f);
        g.setColour (theme::line);
        g.drawRoundedRectangle ((float)x, 8.0f, (float)pw, 26.0f, 13.0f, 1.0f);

        const auto font = theme::font (12.0f, false);
        kvo::header::PillTexts texts;
        // Without a device the figures stay zero and the texts stay empty, so the colours chosen
        // below stay dim.
        double cpu = 0.0, latencyMs = 0.0;
        int xruns = 0;
        if (device != nullptr)
        {
            cpu = juce::jlimit (0.0, 1.0, deviceManager.getCpuUsage()) * 100.0;
            // The rate is held at 1 or more, so the division below cannot be by zero.
            const double rate = juce::jmax (device->getCurrentSampleRate(), 1.0);
            // The latency is the output latency plus one buffer. For example, 256 + 256 samples at
            // 48000 Hz is 512 * 1000 / 48000 = 10.67 ms, shown as "10.7 ms" and dim, because it is
            // not above 15.
            latencyMs = (device->getOutputLatencyInSamples() + device->getCurrentBufferSizeSamples()) * 1000.0 / rate;
            // A negative xrun count is shown as 0.
            xruns = juce::jmax (device->getXRunCount(), 0);
            texts.name = device->getName();
            texts.rate = juce::String ((int)device->getCurrentSampleRate()) + " Hz";
            texts.outputs = juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " out";
            texts.cpu = "CPU " + juce::String (juce::roundToInt (cpu)) + "%";
            texts.latency = juce::String (latencyMs, 1) + " ms";
            texts.xruns = "xrun " + juce::String (xruns);
        }
        const auto layout = kvo::header::pillLayout (pill, texts, font);
        // The dot is red with no device, mint when the name contains the listed string, and orange
        // for any other open device.
        g.setColour (device == nullptr                               ? theme::red
                     : device->getName().containsIgnoreCase ("GRV6") ? theme::mint
                                                                     : theme::orange);
        g.fillEllipse (layout.dot.toFloat());

        g.setFont (font);
        // pillLayout leaves a figure's box empty when the pill has no room for it, and such a
        // figure is skipped.
        const auto figure = [&] (const juce::String& text, juce::Rectangle<int> box, juce::Colour colour)
        {
            if (box.isEmpty())
                return;
            g.setColour (colour);
            g.drawText (text, box, left, true);
        };
        // CPU is red above 70%, orange above 45%, and dim otherwise.
        figure (texts.cpu, layout.cpu, cpu > 70.0 ? theme::red : cpu > 45.0 ? theme::orange : theme::dim);
        figure (texts.latency, layout.latency, latencyMs > 15.0 ? theme::orange : theme::dim);
        figure (texts.xruns, layout.xruns, xruns > 0 ? theme::red : theme::dim);
        figure (layout.deviceText, layout.device, theme::text);
    }

    if (recording)
    {
        const auto ms = juce::Time::getMillisecondCounter();
        // The dot is fully opaque on odd half-seconds and faint on even ones.
        g.setColour (theme::red.withAlpha ((juce::uint8) ((ms / 500) % 2 == 1 ? 0xff : 0x59)));
        g.fillEllipse (kvo::header::recordingDot (w).toFloat());
        // Elapsed time since recordStartMs, held at zero so the timer never shows a negative
        // value.
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - recordStartMs) / 1000.0;
        const auto text = (video.recording ? "REC AV " : "REC ") + theme::timeString (juce::jmax (seconds, 0.0), false);
        const auto box = kvo::header::recordingBox (w);
        g.setColour (theme::text);
        // recordingTextHeight shrinks the font from 13 in half-point steps, no smaller than 7,
        // until the text fits the box.
        g.setFont (theme::font (kvo::header::recordingTextHeight (text, box.getWidth()), true));
        g.drawText (text, box, left, true);
    }

    if (toastShown && !toastAt.box.isEmpty())
    {
        g.setFont (toastFont);
        if (toastAt.bubble)
        {
            // Over the device pill while it shows: the message matters more for six seconds.
            const auto bubble = toastAt.box.expanded (12, 0).toFloat();
            g.setColour (theme::card);
            // The corner radius is capped at half the bubble's height, so a short bubble still has
            // round ends.
            g.fillRoundedRectangle (bubble, juce::jmin (13.0f, bubble.getHeight() / 2));
            g.setColour (theme::orange.withAlpha ((juce::uint8)0x99));
            g.drawRoundedRectangle (bubble, juce::jmin (13.0f, bubble.getHeight() / 2), 1.0f);
            g.setColour (theme::orange);
            // Two lines are used when the text plus its padding was wider than the bubble could
            // grow.
            if (toastAt.lines == 1)
                g.drawText (toastText, toastAt.box, left, true);
            else
                g.drawFittedText (toastText, toastAt.box, left, 2, 0.9f);
        }
        else
        {
            g.setColour (theme::orange);
            // Without a bubble the toast fits in the gap left of the pill, right-aligned against
            // it.
            g.drawText (toastText, toastAt.box, juce::Justification::centredRight, true);
        }
    }

    g.setColour (theme::dim);
    g.setFont (theme::font (10.0f, true));
    // The label sits at w - 470, just left of the meter's first segment at w - 418.
    g.drawText ("MASTER", w - 470, 12, 52, 20, left, true);
    drawMeter();

    const int p = battery.percent.load();
    // A negative percent draws no battery at all.
    if (p >= 0)
    {
        const bool mains = battery.onMains.load();
        // Mains power is mint. On battery, below 11% is red and below 21% is orange, so 15% on
        // battery is orange.
        const auto c = (mains    ? theme::mint
                        : p < 11 ? theme::red
                        : p < 21 ? theme::orange
                                 : theme::text)
                           .withAlpha ((juce::uint8)0xd9);
        const float cy = (float)H / 2.0f, fw = (float)w;
        g.setColour (c);
        g.drawRoundedRectangle (fw - 282.0f, cy - 6.5f, 24.0f, 13.0f, 2.5f, 1.3f);
        g.fillRoundedRectangle (fw - 257.0f, cy - 2.5f, 2.0f, 5.0f, 1.0f);
        // The fill grows with the charge: 50% gives 19.6 * 0.5 = 9.8 pixels inside the 24-pixel
        // outline.
        g.fillRoundedRectangle (fw - 279.8f, cy - 4.3f, 19.6f * (float)juce::jlimit (0, 100, p) / 100.0f, 8.6f, 1.2f);
        if (mains)
        {
            const float cx = fw - 270.0f;
            juce::Path bolt;
            // The bolt is stroked in the background colour before the white fill, which cuts it
            // out from the battery fill beneath.
            bolt.addTriangle (cx + 1.5f, cy - 6.0f, cx - 3.0f, cy + 1.0f, cx + 0.5f, cy + 1.0f);
            bolt.addTriangle (cx - 1.5f, cy + 6.0f, cx + 3.0f, cy - 1.0f, cx - 0.5f, cy - 1.0f);
            g.setColour (theme::bg0);
            g.strokePath (bolt, juce::PathStrokeType (2.0f));
            g.setColour (juce::Colours::white);
            g.fillPath (bolt);
        }
        g.setColour (c);
        g.setFont (theme::font (11.5f, true));
        g.drawText (juce::String (p) + "%", w - 252, 0, 32, H, left, true);
    }

    const auto now = juce::Time::getCurrentTime();
    g.setColour (theme::text);
    g.setFont (theme::font (15.0f, true));
    // Minutes are padded to two digits and hours are not, giving "9:05".
    g.drawText (juce::String (now.getHours()) + ":" + juce::String (now.getMinutes()).paddedLeft ('0', 2), w - 110, 0, 70, H,
                juce::Justification::centred, true);
}
