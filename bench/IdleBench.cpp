// What the running program costs the machine: the main window on the display, its audio
// callback driven at the pace of a 48 kHz device with 512-sample blocks, the video engine
// as at start, and the process's CPU time over 20 s, in percent of one core. Run under
// xvfb-run (or any display); no audio device is opened.
#include "app/KarveloApp.h"
#include "app/MainComponent.h"
#include "bench/Bench.h"
#include "bench/BenchAudio.h"
#include "midi/ControllerServices.h"
#include "midi/FakeMidiBackend.h"
#include "platform/FFmpegVideoPlayer.h"
#include "platform/InputPump.h"
#include "tests/support/DrawnTrack.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <map>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;
constexpr int measuredMs = 20000, warmUpMs = 2000;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

/** The device's callback thread: one block every 512 / 48000 s on a steady clock, as a
    device would ask for them, into four output channels. */
class FakeDevice
{
public:
    explicit FakeDevice (juce::AudioSourcePlayer& p) : player (p)
    {
        player.prepareToPlay (deviceRate, blockSize);
        thread = std::thread ([this] { run(); });
    }
    ~FakeDevice()
    {
        stop.store (true);
        thread.join();
        player.audioDeviceStopped();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> out (4, blockSize);
        const auto period = std::chrono::duration<double> (blockSize / deviceRate);
        auto next = std::chrono::steady_clock::now();
        while (!stop.load())
        {
            out.clear();
            player.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 4, blockSize, {});
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioSourcePlayer& player;
    std::atomic<bool> stop{ false };
    std::thread thread;
};

/** A minute of 48 kHz stereo (a chord with a kick on every beat) with its waveform and grid. */
std::shared_ptr<kvo::Track> audioTrack (int index)
{
    const double bpm = 124.0 + 2.0 * index;
    auto t = kvo::test::drawnTrack (60.0, bpm, index);
    t->sampleRate = deviceRate;
    t->left.resize ((size_t)(60.0 * deviceRate));
    const double twoPi = juce::MathConstants<double>::twoPi, beat = 60.0 / bpm;
    for (size_t i = 0; i < t->left.size(); ++i)
    {
        const double s = (double)i / deviceRate, sinceBeat = std::fmod (s, beat);
        double v = 0.1 * (std::sin (twoPi * 220.0 * s) + std::sin (twoPi * 329.63 * s));
        if (sinceBeat < 0.02)
            v += 0.5 * (1.0 - sinceBeat / 0.02) * std::sin (twoPi * 60.0 * s);
        t->left[i] = (float)v;
    }
    t->right = t->left;
    return kvo::test::benchNamed (t, index, 0.0);
}

/** A 720p30 H.264 clip with moving detail, longer than the warm-up and the measured time
    together (the decks start it from its beginning), made once per run. */
constexpr int clipSeconds = (warmUpMs + measuredMs) / 1000 + 10;

juce::File clip720 (int index)
{
    const auto file = kvo::bench::scratchFolder().getChildFile ("clip720-" + juce::String (index) + ".mp4");
    if (file.existsAsFile())
        return file;
    const juce::StringArray args{ "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                                  "testsrc2=size=1280x720:rate=30:duration=" + juce::String (clipSeconds),
                                  "-c:v", "libx264", "-preset", "fast",
                                  "-pix_fmt", "yuv420p", file.getFullPathName() };
    return kvo::bench::runQuietly (args) ? file : juce::File();
}

/** The processor seconds each thread of the process has used, by "name (id)". */
std::map<juce::String, double> threadCpuSeconds()
{
    std::map<juce::String, double> used;
    const double tick = (double)sysconf (_SC_CLK_TCK);
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        // After the name: state, then 10 fields before utime and stime.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 12 && tick > 0.0)
            used[name + " (" + task.getFileName() + ")"] = (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / tick;
    }
    return used;
}

/** The process CPU over the measured time, after a warm-up, in percent of one core, and
    the video pictures the players decoded per second meanwhile. */
struct Measured
{
    double cpuPercent, decodedFps;
};

Measured measure (const char* what)
{
    kvo::bench::runMessageLoop (warmUpMs);
    const auto threads0 = threadCpuSeconds();
    const double cpu0 = processCpuSeconds(), wall0 = kvo::bench::nowMs();
    const auto decoded0 = kvo::FFmpegVideoPlayer::picturesDecoded();
    kvo::bench::runMessageLoop (measuredMs);
    const double cpu1 = processCpuSeconds(), wall1 = kvo::bench::nowMs();
    const double seconds = (wall1 - wall0) * 0.001;
    // Which threads the figure comes from (at the kernel's 10 ms accounting).
    for (const auto& [thread, used] : threadCpuSeconds())
    {
        const auto before = threads0.find (thread);
        const double percent = 100.0 * (used - (before != threads0.end() ? before->second : 0.0)) / seconds;
        if (percent >= 0.1)
            std::fprintf (stderr, "%s: thread %s %.1f %%\n", what, thread.toRawUTF8(), percent);
    }
    return { 100.0 * (cpu1 - cpu0) / seconds, (double)(kvo::FFmpegVideoPlayer::picturesDecoded() - decoded0) / seconds };
}

/** Plays a track from one second in. The audio thread owns the playhead: a new track keeps
    the read position of the one before unless the deck is asked to seek. */
void playOn (MainComponent& main, int deck, std::shared_ptr<kvo::Track> track)
{
    auto& d = main.engine.decks[deck];
    d.setTrack (std::move (track));
    d.seekTo.store (1.0);
    d.playing.store (true);
}
} // namespace

KARVELO_BENCH (idle, "CPU of the running window: idle, two decks playing, two 720p videos (needs a display)")
{
    if (!kvo::bench::hasDisplay())
    {
        std::fprintf (stderr, "idle: no display (run under xvfb-run)\n");
        return;
    }
    kvo::InputPump pump; // as the application runs it
    auto window = std::make_unique<KarveloApp::MainWindow>();
    auto* main = dynamic_cast<MainComponent*> (window->getContentComponent());
    if (main == nullptr)
        return;
    {
        FakeDevice device (main->player);
        kvo::bench::report ("idle_cpu_percent", measure ("idle").cpuPercent, "%");

        main->video.mode = 1; // the visuals
        playOn (*main, 0, audioTrack (0));
        playOn (*main, 1, audioTrack (1));
        kvo::bench::report ("two_decks_cpu_percent", measure ("two decks").cpuPercent, "%");

        main->video.mode = 0;
        bool clips = true;
        for (int d = 0; d < 2 && clips; ++d)
        {
            const auto clip = clip720 (d);
            if (clip == juce::File())
            {
                std::fprintf (stderr, "idle: ffmpeg could not make the clips\n");
                clips = false;
                break;
            }
            auto track = audioTrack (d);
            track->path = clip.getFullPathName().toStdString();
            track->isVideo = true;
            playOn (*main, d, track);
        }
        const auto videos = measure ("two videos");
        // Without the clips the window played no video: nothing of it was measured.
        kvo::bench::report ("two_videos_cpu_percent", clips ? kvo::bench::Figure (videos.cpuPercent) : std::nullopt, "%");
        // About 60 when both clips play through the window (two 30 fps videos).
        kvo::bench::report ("two_videos_decoded_fps", clips ? kvo::bench::Figure (videos.decodedFps) : std::nullopt, "fps");

        for (auto& d : main->engine.decks)
            d.playing.store (false);
    }
    window.reset();
}

KARVELO_BENCH (window, "Opens the main window after another component was made, as idle does after collections (needs a display)")
{
    // JUCE's desktop starts with the first component, here one that is never shown, and
    // reads the window manager's atoms then: on a bare X server the window must still open.
    if (!kvo::bench::hasDisplay())
    {
        std::fprintf (stderr, "window: no display (run under xvfb-run)\n");
        return;
    }
    {
        juce::TextEditor first;
    }
    // Run by the test suite: no audio device and no MIDI port of the machine is opened.
    auto& services = ControllerServices::current();
    const auto production = services;
    services.openAudioDevice = nullptr;
    services.backend = std::make_shared<kvo::midi::FakeMidiBackend>();
    {
        kvo::InputPump pump;
        auto window = std::make_unique<KarveloApp::MainWindow>();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        kvo::bench::report ("window_shown", window->isShowing() ? 1.0 : 0.0, "");
    }
    services = production;
}
