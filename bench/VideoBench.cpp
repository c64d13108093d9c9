#include "bench/Bench.h"
#include "foundation/Prefs.h"
#include "platform/FFmpegVideoPlayer.h"
#include "video/FrameImage.h"
#include "video/VideoEngine.h"

#include <algorithm>
#include <cmath>
#include <sched.h>
#include <thread>

double videoMessageThreadMaxStallMs (const juce::File& clip); // VideoStallBench.cpp

namespace
{
using kvo::bench::percentile;

/** A 10 s 1080p30 H.264 clip with moving detail, made once per run. */
juce::File benchClip()
{
    const auto file = kvo::bench::scratchFolder().getChildFile ("clip1080.mp4");
    if (file.existsAsFile())
        return file;
    juce::ChildProcess p;
    const juce::StringArray args{ "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                                  "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libx264", "-preset", "fast",
                                  "-pix_fmt", "yuv420p", file.getFullPathName() };
    if (!p.start (args) || !p.waitForProcessToFinish (300000) || p.getExitCode() != 0)
        return {};
    return file;
}

/** One player whose threads share one core with the composing thread: frames decoded,
    converted and composed onto the 1280 x 720 canvas as fast as they come. */
kvo::bench::Figure decodeCompositeFps (const juce::File& clip, int cpu)
{
    cpu_set_t previous, one;
    CPU_ZERO (&one);
    CPU_SET ((size_t)cpu, &one);
    sched_getaffinity (0, sizeof (previous), &previous);
    sched_setaffinity (0, sizeof (one), &one); // threads made from here on inherit it

    auto clock = std::make_shared<kvo::ManualClock>();
    kvo::bench::Figure fps;
    {
        kvo::VideoDecodeOptions options;
        options.decodeThreads = 1;
        kvo::FFmpegVideoPlayer player (clip, clock, options);
        player.setCanvasSize (1280, 720);
        player.setRate (1.0f);
        player.seek (0.0, 0.0, 0.0);
        juce::Image frame, canvas (juce::Image::ARGB, 1280, 720, true);
        std::vector<int> columns;
        const double start = kvo::bench::nowMs();
        int frames = 0;
        const double limit = start + 60000.0;
        while (frames < 299 && kvo::bench::nowMs() < limit && !player.hasFailed())
        {
            // The clock a millisecond past frame k's time: frame k is due.
            clock->ms.store (1.0 + frames * 1000.0 / 30.0);
            const double t = player.itemTimeForHostTime (clock->nowMs() * 0.001);
            if (!player.hasNewFrameForItemTime (t))
            {
                // The player decodes up to four frames ahead, so looking once a millisecond
                // never holds it up; looking more often would take the shared core from it
                // (each wake-up preempts the decoder), which the program's 33 ms tick never does.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            kvo::takeFrame (player, t, frame); // as the engine's tick takes it
            // Composed as the engine's render step does: straight into the canvas when it can.
            if (!kvo::Compositor::composeCover (canvas, frame, canvas.getBounds().toFloat(), 1.0f, canvas.getBounds(), false, columns))
            {
                juce::Graphics g (canvas);
                kvo::Compositor::drawCover (g, frame, canvas.getBounds().toFloat(), 1.0f);
            }
            ++frames;
        }
        // A player that failed or ran out of time before the clip's end measured something else.
        if (frames == 299)
            fps = frames * 1000.0 / (kvo::bench::nowMs() - start);
    }
    sched_setaffinity (0, sizeof (previous), &previous);
    return fps;
}

/** Two clips playing on decks A and B for 600 ticks: the message thread's time per tick
    to fetch the frames (the canvas is left black: mode off). */
kvo::bench::Figure tickHandoverP99 (const juce::File& clip)
{
    DJEngine dj;
    VideoEngine video (dj);
    video.stopTimer();
    video.mode = 2;
    for (int d = 0; d < 2; ++d)
    {
        auto track = std::make_shared<kvo::Track>();
        track->path = clip.getFullPathName().toStdString();
        track->isVideo = true;
        track->length = 10.0;
        dj.decks[d].setTrack (track);
        dj.decks[d].playing.store (true);
    }
    std::vector<double> times, processor;
    const double start = kvo::bench::nowMs();
    for (int tick = 0; tick < 600; ++tick)
    {
        const double next = start + tick * 33.0;
        while (kvo::bench::nowMs() < next)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        // The decks loop over the first 9 s, B half a second behind A.
        const double elapsed = (kvo::bench::nowMs() - start) / 1000.0;
        dj.decks[0].position.store (std::fmod (elapsed, 9.0));
        dj.decks[1].position.store (std::fmod (elapsed + 8.5, 9.0));
        const double cpu0 = kvo::bench::threadCpuMs();
        const double t0 = kvo::bench::nowMs();
        video.timerCallback();
        times.push_back (kvo::bench::nowMs() - t0);
        processor.push_back (kvo::bench::threadCpuMs() - cpu0);
    }
    // Ticks without pictures cost nothing: both players must have handed frames over.
    const bool handedOver = video.frames[0].isValid() && video.frames[1].isValid();
    for (auto& d : dj.decks)
        d.setTrack (nullptr);
    times.erase (times.begin(), times.begin() + 10); // the players opening
    processor.erase (processor.begin(), processor.begin() + 10);
    // Whether the slow ticks worked or waited (for another thread, or a core of a busy machine).
    std::fprintf (stderr, "video_tick_handover: processor time p99 %.2f ms\n", percentile (processor, 0.99).value_or (-1.0));
    return handedOver ? percentile (times, 0.99) : std::nullopt;
}

/** The output rendered at a recording size during a wipe and a zoom transition. */
kvo::bench::Figure renderP99 (int width, int height, int renders, std::initializer_list<int> styles = { 2, 4 })
{
    DJEngine dj;
    VideoEngine video (dj, [] (const juce::String&) { return std::unique_ptr<kvo::VideoPlayer>(); },
                       kvo::systemClock());
    video.stopTimer();
    video.output = juce::Image (juce::Image::ARGB, width, height, true);
    for (int d = 0; d < 2; ++d)
    {
        video.paths[d] = d == 0 ? "a.mp4" : "b.mp4";
        video.frames[d] = juce::Image (juce::Image::ARGB, width, height, false);
        juce::Graphics g (video.frames[d]);
        g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, (float)width, (float)height, false));
        g.fillAll();
    }
    const int savedStyle = prefs().videoTransition;
    // As in the running engine, the canvas has been drawn before: its first drawing maps
    // its memory, a one-time cost of tens of milliseconds at these sizes.
    video.renderCanvas (0.0);
    std::vector<double> times;
    for (const int style : styles)
    {
        prefs().videoTransition = style;
        for (int i = 0; i < renders; ++i)
        {
            video.mix = 0.05f + 0.9f * (float)i / (float)renders;
            const double t0 = kvo::bench::nowMs();
            video.renderCanvas (i / 30.0);
            times.push_back (kvo::bench::nowMs() - t0);
        }
    }
    prefs().videoTransition = savedStyle;
    return percentile (times, 0.99);
}
} // namespace

KARVELO_BENCH (video, "video: 1080p decode + compose fps on one core, tick hand-over p99 with two clips, 1080p/2160p render p99")
{
    const auto clip = benchClip();
    if (clip == juce::File())
    {
        std::fprintf (stderr, "video: could not make the clip with ffmpeg\n");
        return;
    }
    // The cores of a virtual machine differ in speed by the load on their neighbours:
    // the median of passes on three of them (the last ones, which serve fewer interrupts).
    cpu_set_t allowed;
    sched_getaffinity (0, sizeof (allowed), &allowed);
    std::vector<int> cpus;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus.size() < 3; --cpu)
        if (CPU_ISSET ((size_t)cpu, &allowed))
            cpus.push_back (cpu);
    std::vector<kvo::bench::Figure> passes;
    for (int pass = 0; pass < 3; ++pass)
        passes.push_back (decodeCompositeFps (clip, cpus[(size_t)pass % cpus.size()]));
    std::vector<double> fps;
    for (const auto& f : passes)
        if (f.has_value())
            fps.push_back (*f);
    kvo::bench::report ("video_decode_composite_fps", fps.size() == passes.size() ? percentile (fps, 0.5) : std::nullopt, "fps");
    kvo::bench::report ("video_tick_handover_ms_p99", tickHandoverP99 (clip), "ms");
    kvo::bench::report ("video_message_thread_max_stall_ms", videoMessageThreadMaxStallMs (clip), "ms");
    kvo::bench::report ("video_render_1080p_ms_p99", renderP99 (1920, 1080, 150), "ms");
    kvo::bench::report ("video_render_2160p_ms_p99", renderP99 (3840, 2160, 40), "ms");
    for (int style = 0; style < 8; ++style)
        kvo::bench::report ("video_render_1080p_style" + juce::String (style) + "_ms_p99", renderP99 (1920, 1080, 40, { style }), "ms");
}
