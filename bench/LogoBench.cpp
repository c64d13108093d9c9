#include "bench/Bench.h"
#include "foundation/Logos.h"
#include "foundation/Prefs.h"
#include "fuzz/FoundInputs.h"

#include <juce_events/juce_events.h>

// The DJ's logo: what decoding costs for a hostile GIF (a small screen, a picture claiming
// millions of pixels) and for a large real picture, and how long the message thread waits
// for the logo the first time it is painted.
KARVELO_BENCH (logo, "decode time and peak memory of logo files, and the message thread's wait at the first paint")
{
    const auto gif = kvo::found::gifPictureBeyondScreen();
    kvo::bench::resetPeakMemory();
    const auto before = kvo::bench::memoryMb ("VmRSS");
    auto start = kvo::bench::nowMs();
    const auto decoded = theme::decodeLogo (gif.data(), gif.size());
    kvo::bench::report ("logo.found_gif_decode", kvo::bench::nowMs() - start, "ms");
    const auto peak = kvo::bench::memoryMb ("VmHWM");
    kvo::bench::report ("logo.found_gif_peak_growth", before && peak ? kvo::bench::Figure (*peak - *before) : std::nullopt, "MB");
    kvo::bench::report ("logo.found_gif_width", decoded.getWidth(), "px");

    // A 4000 x 3000 photograph-like PNG: a picture the import accepts.
    juce::Image big (juce::Image::RGB, 4000, 3000, false);
    {
        juce::Graphics g (big);
        g.setGradientFill (
            juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::navy, 4000.0f, 3000.0f, false));
        g.fillAll();
        juce::Random random (46);
        for (int i = 0; i < 4000; ++i)
        {
            g.setColour (juce::Colour ((juce::uint32)random.nextInt()).withAlpha (1.0f));
            g.fillEllipse ((float)random.nextInt (4000), (float)random.nextInt (3000), 40.0f, 40.0f);
        }
    }
    const auto file = kvo::bench::scratchFolder().getChildFile ("big-logo.png");
    {
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (big, out);
    }
    start = kvo::bench::nowMs();
    (void)theme::loadLogoFile (file);
    kvo::bench::report ("logo.large_png_decode", kvo::bench::nowMs() - start, "ms");

    // The first paint after a start asks for the logo on the message thread.
    const auto saved = prefs().customLogo;
    prefs().customLogo = file.getFullPathName();
    start = kvo::bench::nowMs();
    (void)theme::customLogo();
    kvo::bench::report ("logo.large_png_message_thread_wait", kvo::bench::nowMs() - start, "ms");
    while (!theme::customLogo().isValid() && kvo::bench::nowMs() - start < 30000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    kvo::bench::report ("logo.large_png_shown_after", kvo::bench::nowMs() - start, "ms");
    prefs().customLogo = saved;
}
