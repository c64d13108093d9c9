// The longest the message thread is held by the video and recording work around it: a video
// loaded and unloaded, movies and an audio recording started and stopped (also a stop while
// the movie before is still finishing), with a device thread rendering the engine meanwhile.
#include "bench/Bench.h"
#include "engine/DJEngine.h"
#include "video/MixRecorder.h"
#include "video/VideoEngine.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

double videoMessageThreadMaxStallMs (const juce::File& clip)
{
    DJEngine dj;
    dj.prepareToPlay (512, 48000.0);
    VideoEngine video (dj);
    video.stopTimer(); // this thread is the message thread: it ticks by hand
    // The canvas stays black (mode off): what the render itself costs is what the
    // video_render_* figures measure; this one is the binding, release and recording work.
    video.mode = 2;
    kvo::RecorderHooks hooks;
    hooks.later = [] (int, std::function<void()>) {}; // no reveal
    kvo::MixRecorder rec (dj, kvo::systemClock(), hooks, &video);

    std::atomic<bool> running { true };
    std::thread device ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        const double start = kvo::bench::nowMs();
        for (juce::int64 block = 0; running.load(); ++block)
        {
            buffer.clear();
            dj.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            const double due = start + (double)(block + 1) * 512.0 * 1000.0 / 48000.0;
            while (kvo::bench::nowMs() < due && running.load())
                std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    auto videoTrack = [&] {
        auto t = std::make_shared<kvo::Track>();
        t->path = clip.getFullPathName().toStdString();
        t->isVideo = true;
        t->left.assign (48000 * 10, 0.0f);
        t->right.assign (48000 * 10, 0.0f);
        t->length = 10.0;
        return t;
    };
    double worst = 0.0;
    std::map<std::string, std::pair<double, double>> worstOf; // the longest, and the processor time it took
    std::string lastStep;                                     // the step the next tick follows
    auto timedAs = [&] (const std::string& name, const std::function<void()>& step) {
        const double cpu0 = kvo::bench::threadCpuMs();
        const double t0 = kvo::bench::nowMs();
        step();
        const double ms = kvo::bench::nowMs() - t0;
        const double cpu = kvo::bench::threadCpuMs() - cpu0;
        // Every tick counts: the one after a step does that step's deferred work (a canvas
        // of a new size, a player bound or let go).
        worst = std::max (worst, ms);
        auto& w = worstOf[name];
        if (ms > w.first)
            w = { ms, cpu };
        if (name[0] != '(')
            lastStep = name;
    };
    double nextTick = kvo::bench::nowMs();
    auto ticks = [&] (int n) {
        for (int i = 0; i < n; ++i)
        {
            nextTick += 33.0;
            while (kvo::bench::nowMs() < nextTick)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            timedAs (lastStep.empty() ? "(an ordinary tick)" : "(the tick after " + lastStep + ")",
                     [&] { video.timerCallback(); });
            lastStep.clear();
        }
    };
    auto load = [&] (int deck) {
        dj.decks[deck].setTrack (videoTrack());
        dj.decks[deck].playing.store (true);
        timedAs ("load", [&] { video.timerCallback(); });
    };
    auto unload = [&] (int deck) {
        dj.decks[deck].setTrack (nullptr);
        timedAs ("unload", [&] { video.timerCallback(); });
    };

    // The engine ticks while its screen shows, before any video is loaded: the canvas it
    // composes into exists by the time a DJ loads one.
    ticks (15);
    for (int round = 0; round < 3; ++round)
    {
        load (0);
        load (1);
        ticks (15);
        timedAs ("movie start", [&] { rec.startMovie (1, 30, 0); });
        ticks (30);
        unload (0);
        ticks (15);
        load (0);
        ticks (15);
        timedAs ("movie stop", [&] { rec.stop(); });
        // A second movie stopped while the first may still be finishing.
        timedAs ("movie start", [&] { rec.startMovie (1, 30, 0); });
        ticks (10);
        timedAs ("movie stop, the one before finishing", [&] { rec.stop(); });
        unload (0);
        unload (1);
        // An audio recording whose writer holds seconds of sound at the stop.
        timedAs ("audio start", [&] { rec.startAudio (24, false); });
        ticks (60);
        timedAs ("audio stop", [&] { rec.stop(); });
        ticks (5);
    }
    rec.finish();
    running.store (false);
    device.join();
    for (const auto& [name, w] : worstOf) // which step the figure comes from, and whether it worked or waited
        std::fprintf (stderr, "video_message_thread_max_stall: %s %.1f ms (processor %.1f ms)\n", name.c_str(), w.first, w.second);
    return worst;
}
