#include "bench/MovieCases.h"

#include "bench/Bench.h"
#include "engine/DJEngine.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "tracks/TrackLoader.h"
#include "video/MixRecorder.h"
#include "video/VideoEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

namespace kvo::bench::movie
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockFrames = 512;
constexpr double warmUpSeconds = 1.0;            ///< the deck plays, the players open, then REC
constexpr double deckStart = 1.0;                ///< where the deck starts (source seconds)
constexpr int bits = 12;                         ///< the frame number's boxes; box 12 is always lit
constexpr int readWidth = 192, readHeight = 108; ///< the movie is read at this size, grey

/** Runs a program to its end (no shell); true when it exited with code 0. */
bool run (const juce::StringArray& args, int timeoutMs = 300000)
{
    kvo::process::Child child;
    if (!child.start (args))
        return false;
    child.readAllOutput (64 * 1024, timeoutMs);
    if (!child.waitForExit (timeoutMs))
    {
        child.kill();
        return false;
    }
    const auto ending = child.ending();
    return ending.has_value() && ending->succeeded();
}

/** The device: renders the engine in 512-frame blocks at a 48 kHz device's pace and notes,
    for each block, where deck A's playhead was at its start and end, and the master it made
    (mono). Nothing is allocated while it runs. */
class Device
{
public:
    Device (DJEngine& e, double seconds) : dj (e)
    {
        master.resize ((size_t)(seconds * rate));
        blocks.resize (master.size() / blockFrames + 1);
        thread = std::thread ([this] { run(); });
    }
    ~Device() { stop(); }

    void stop()
    {
        quit.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** Samples rendered so far (any thread). */
    juce::int64 rendered() const { return renderedSamples.load(); }

    /** After stop(): the blocks and the master. */
    std::vector<Block> renderedBlocks() const { return { blocks.begin(), blocks.begin() + (long)blockCount }; }
    const std::vector<float>& renderedMaster() const { return master; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockFrames);
        const auto start = std::chrono::steady_clock::now();
        for (juce::int64 b = 0; !quit.load(); ++b)
        {
            buffer.clear();
            dj.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockFrames));
            const auto first = b * blockFrames;
            const auto& deck = dj.decks[0];
            if (blockCount < blocks.size() && (size_t)first + blockFrames <= master.size())
            {
                auto& k = blocks[blockCount++];
                k.first = first;
                k.frames = blockFrames;
                k.to = deck.position.load();
                k.loop = deck.loopActive.load();
                k.loopIn = deck.loopIn.load();
                k.loopOut = deck.loopOut.load();
                for (int i = 0; i < blockFrames; ++i)
                    master[(size_t)(first + i)] = 0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i));
            }
            renderedSamples.store (first + blockFrames);
            const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                         std::chrono::duration<double> ((double)(b + 1) * blockFrames / rate));
            std::this_thread::sleep_until (due);
        }
    }

    DJEngine& dj;
    std::vector<float> master;
    std::vector<Block> blocks;
    size_t blockCount = 0;
    std::atomic<juce::int64> renderedSamples{ 0 };
    std::atomic<bool> quit{ false };
    std::thread thread;
};

/** The video engine as the program runs it, with the time of each tick while a movie runs. */
class TimedVideoEngine final : public VideoEngine
{
public:
    using VideoEngine::VideoEngine;
    void timerCallback() override
    {
        const double t0 = nowMs();
        VideoEngine::timerCallback();
        if (timing)
            tickMs.push_back (nowMs() - t0);
    }
    bool timing = false;
    std::vector<double> tickMs;
};

/** The DJ's side: REC, the steps and the stalls at their times, and the main timer's poll of
    the recorder, all on the message thread. */
class Script final : public juce::Timer
{
public:
    Script (const Case& c, DJEngine& e, TimedVideoEngine& v, kvo::MixRecorder& r, Device& d)
        : spec (c), dj (e), video (v), recorder (r), device (d), start (kvo::bench::nowMs())
    {
        startTimer (5);
    }

    void timerCallback() override
    {
        const double now = kvo::bench::nowMs();
        if (now - lastPoll >= 33.0)
        {
            lastPoll = now;
            recorder.poll();
        }
        if (movieStart < 0.0)
        {
            if (now - start < warmUpSeconds * 1000.0)
                return;
            startSample = device.rendered();
            if (!recorder.startMovie (1, 30, 0)) // 1080p, 30 fps, H.264
            {
                failed = true;
                finish();
                return;
            }
            movieStart = now;
            video.timing = true;
            return;
        }
        const double at = (now - movieStart) / 1000.0;
        while (next < spec.steps.size() && spec.steps[next].at <= at)
            spec.steps[next++].act (dj.decks[0]);
        if (spec.stalls && at >= nextStall)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (60 + (int)(random() % 141)));
            nextStall += 2.0;
        }
        if (at >= spec.seconds || !recorder.isRecordingMovie())
        {
            video.timing = false;
            recorder.stop();
            finish();
        }
    }

    bool done = false, failed = false;
    juce::int64 startSample = 0; ///< rendered samples when REC was pressed

private:
    void finish()
    {
        stopTimer();
        done = true;
    }

    const Case& spec;
    DJEngine& dj;
    TimedVideoEngine& video;
    kvo::MixRecorder& recorder;
    Device& device;
    const double start;
    double movieStart = -1.0, lastPoll = 0.0, nextStall = 1.5;
    size_t next = 0;
    std::mt19937 random{ 7 };
};

/** The pictures of a movie, read at 192 x 108 in grey, each at its time. */
struct Pictures
{
    std::vector<juce::uint8> pixels;
    std::vector<double> times;
    std::vector<float> sound; ///< mono at 48 kHz
    double soundStart = 0.0;  ///< movie seconds of the first sample
};

std::optional<Pictures> readMovie (const juce::File& movie)
{
    const auto folder = kvo::bench::scratchFolder();
    const auto raw = folder.getChildFile ("movie.gray"), pcm = folder.getChildFile ("movie.f32"),
               times = folder.getChildFile ("movie-times.csv"), start = folder.getChildFile ("movie-sound.csv");
    const auto path = movie.getFullPathName();
    Pictures p;
    const bool read = run ({ "ffmpeg", "-y", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                             "-vf", "scale=" + juce::String (readWidth) + ":" + juce::String (readHeight) + ",format=gray", "-f",
                             "rawvideo", raw.getFullPathName() }) &&
                      run ({ "ffmpeg", "-y", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000",
                             "-f", "f32le", pcm.getFullPathName() }) &&
                      run ({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                             "csv=p=0", "-o", times.getFullPathName(), path }) &&
                      run ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=start_time", "-of",
                             "csv=p=0", "-o", start.getFullPathName(), path });
    if (read)
    {
        juce::MemoryBlock block;
        raw.loadFileAsData (block);
        p.pixels.assign ((const juce::uint8*)block.getData(), (const juce::uint8*)block.getData() + block.getSize());
        block.reset();
        pcm.loadFileAsData (block);
        p.sound.resize (block.getSize() / sizeof (float));
        std::memcpy (p.sound.data(), block.getData(), p.sound.size() * sizeof (float));
        auto lines = juce::StringArray::fromLines (times.loadFileAsString());
        lines.removeEmptyStrings(); // one line a frame ("0.033333,"), blank lines between some
        for (const auto& line : lines)
            p.times.push_back (line.getDoubleValue());
        p.soundStart = start.loadFileAsString().trim().getDoubleValue();
    }
    for (const auto& f : { raw, pcm, times, start })
        f.deleteFile();
    if (!read)
        return std::nullopt;
    return p;
}

/** What one stored picture shows. */
Slot slotOf (const juce::uint8* f)
{
    // The boxes' centres, from the source's 1280-wide layout scaled to the movie's width.
    const auto lit = [f] (int bit) { return f[7 * readWidth + (int)((bit * 96 + 48) * 0.15)] > 128; };
    Slot s;
    long sum = 0, below = 0;
    for (int i = 0; i < readWidth * readHeight; ++i)
        sum += f[i];
    for (int y = 40; y < 100; ++y)
        for (int x = 10; x < readWidth - 10; ++x)
            below += f[y * readWidth + x];
    s.black = !lit (bits) && sum < 20L * readWidth * readHeight;
    s.flash = below > 200L * 60 * (readWidth - 20);
    if (lit (bits))
    {
        s.frame = 0;
        for (int bit = 0; bit < bits; ++bit)
            if (lit (bit))
                s.frame |= 1 << bit;
    }
    return s;
}

} // namespace

Source makeSource (const juce::String& name, int width, int height, int keyFrameEvery)
{
    Source s;
    const auto file = kvo::bench::scratchFolder().getChildFile (name + ".mp4");
    const double k = width / 1280.0;
    const auto px = [k] (double v) { return juce::String (juce::roundToInt (v * k)); };
    juce::String video ("color=c=black:s=" + juce::String (width) + "x" + juce::String (height) + ":r=30:d=24");
    for (int bit = 0; bit <= bits; ++bit)
    {
        video << ",drawbox=x=" << px (bit * 96 + 8) << ":y=" << px (10) << ":w=" << px (80) << ":h=" << px (80)
              << ":color=white:t=fill";
        if (bit < bits)
            video << ":enable='eq(mod(floor(n/" << (1 << bit) << "),2),1)'";
    }
    video << ",drawbox=x=0:y=" << px (160) << ":w=" << width << ":h=" << (height - juce::roundToInt (160 * k))
          << ":color=white:t=fill:enable='eq(mod(n,30),0)'";
    // The beep of second k: beepHz (k), 500 Hz up by whole tones, round again every 12 s.
    const juce::String audio ("aevalsrc=exprs='if(lt(mod(t,1),0.04),0.8*sin(2*PI*500*pow(2,mod(floor(t),12)/6)*t),0)'"
                              ":s=48000:d=24:c=stereo");
    const juce::String gop (keyFrameEvery);
    if (!run ({ "ffmpeg",
                "-y",
                "-loglevel",
                "error",
                "-nostdin",
                "-f",
                "lavfi",
                "-i",
                video,
                "-f",
                "lavfi",
                "-i",
                audio,
                "-c:v",
                "libx264",
                "-preset",
                "veryfast",
                "-g",
                gop,
                "-keyint_min",
                gop,
                "-sc_threshold",
                "0",
                "-pix_fmt",
                "yuv420p",
                "-c:a",
                "aac",
                "-b:a",
                "192k",
                "-shortest",
                file.getFullPathName() }))
        return s;
    TrackLoader loader;
    juce::String error;
    auto track = loader.decode (file, error, false);
    if (track == nullptr || !track->isVideo)
        return s;
    // Beats on every half second from 0, so that loops and jumps land on the beeps' seconds.
    track->bpm = 120.0;
    track->firstBeat = 0.0;
    s.file = file;
    s.track = std::move (track);
    return s;
}

Result record (const Case& c)
{
    Result result;
    if (c.source == nullptr || c.source->track == nullptr)
    {
        result.why = "no source";
        return result;
    }
    juce::File file;
    std::vector<Block> blocks;
    std::vector<float> master;
    juce::int64 startSample = 0;
    {
        DJEngine dj;
        dj.prepareToPlay (blockFrames, rate);
        auto& deck = dj.decks[0];
        deck.setTrack (c.source->track);
        deck.pitch.store (c.pitch);
        deck.keyLock.store (c.keyLock);
        deck.seekTo.store (deckStart);
        dj.crossfader.store (-1.0f);
        deck.playing.store (true);
        TimedVideoEngine video (dj);
        kvo::RecorderHooks hooks;
        hooks.toast = [&result] (const juce::String& text) { result.told = text; };
        hooks.later = [] (int, std::function<void()>) {}; // no reveal
        kvo::MixRecorder recorder (dj, kvo::systemClock(), hooks, &video);
        Device device (dj, warmUpSeconds + c.seconds + 10.0);
        {
            Script script (c, dj, video, recorder, device);
            kvo::bench::runMessageLoopUntil ([&script] { return script.done; });
            startSample = script.startSample;
            if (script.failed)
                result.why = "the movie did not start";
        }
        // The movie complete on disk, and what the stop had to tell delivered.
        recorder.waitUntilWritten();
        kvo::bench::runMessageLoop (300);
        device.stop();
        file = recorder.file();
        blocks = device.renderedBlocks();
        master = device.renderedMaster();
        result.tickMs = video.tickMs;
        deck.setTrack (nullptr);
    }
    if (result.why.isNotEmpty())
        return result;

    const auto pictures = readMovie (file);
    file.deleteFile();
    if (!pictures.has_value())
    {
        result.why = "ffmpeg could not read the movie";
        return result;
    }
    // The slots: each stored picture from its own slot until the next one's.
    auto& m = result.movie;
    const size_t size = (size_t)readWidth * readHeight;
    const auto stored = std::min (pictures->pixels.size() / size, pictures->times.size());
    result.storedPictures = (int)stored;
    for (size_t i = 0; i < stored; ++i)
    {
        const auto slot = slotOf (pictures->pixels.data() + i * size);
        const auto at = (size_t)std::max (0L, std::lround (pictures->times[i] * fps));
        if (m.slots.empty() && at > 0)
            m.slots.resize (at, Slot{ -1, true }); // nothing shown before the first picture
        while (m.slots.size() < at)
            m.slots.push_back (m.slots.back());
        if (m.slots.size() == at)
            m.slots.push_back (slot);
        result.numbered += slot.frame >= 0 ? 1 : 0;
    }
    // A slot that shows the number of the slot before (stored again, or not stored at all).
    for (size_t i = 1; i < m.slots.size(); ++i)
        if (m.slots[i].frame >= 0 && m.slots[i].frame == m.slots[i - 1].frame)
            ++result.repeats;

    // Where the movie's sound lies in what was rendered: its beeps against the rendered ones,
    // near the moment REC was pressed.
    m.path = soundPath (blocks);
    m.sampleRate = rate;
    const auto renderedOnsets = onsets (master.data(), master.size(), rate);
    const auto& sound = pictures->sound;
    const auto movieOnsets = onsets (sound.data(), sound.size(), rate);
    std::vector<double> movieOnsetSeconds;
    for (const double o : movieOnsets)
        movieOnsetSeconds.push_back (pictures->soundStart + o / rate);
    result.beeps = (int)movieOnsets.size();
    const auto offset =
        alignment (movieOnsetSeconds, renderedOnsets, rate, (double)startSample - 0.2 * rate, (double)startSample + 0.7 * rate);
    if (!offset.has_value())
    {
        result.why = "the movie's beeps were not found in what was rendered";
        return result;
    }
    m.offset = *offset;

    // The deck plays its file's sound from the file's second 0, so a rendered beep of second
    // k lies on the path's second k (a few tenths of a millisecond later, where its sine
    // reaches the threshold). Key lock delays what is heard: such a case is not checked.
    if (!c.keyLock)
    {
        std::vector<double> apart;
        for (const double o : renderedOnsets)
            if (const auto h = heardAt (m.path, o, rate); h.known && o >= (double)startSample)
                apart.push_back (h.seconds - std::round (h.seconds));
        const auto on = std::count_if (apart.begin(), apart.end(), [] (double d) { return d > -0.0005 && d < 0.002; });
        if (apart.size() < 3 || (double)on < 0.8 * (double)apart.size())
        {
            result.why = "the rendered beeps do not lie on the deck's whole seconds (" + juce::String ((int)on) + " of " +
                         juce::String ((int)apart.size()) + ")";
            return result;
        }
    }

    // Each heard beep names its second by its pitch: it must be the second the path says.
    std::vector<Event> beeps;
    int named = 0;
    for (size_t i = 0; i < movieOnsets.size(); ++i)
    {
        const auto h = heardAt (m.path, m.offset + movieOnsetSeconds[i] * rate, rate);
        if (!h.known)
            continue;
        const int second = (int)std::lround (h.seconds);
        const double pitch = c.keyLock ? 1.0 : h.rate;
        if (beepPitchIndex (sound.data(), sound.size(), (juce::int64)std::ceil (movieOnsets[i]), rate, pitch) ==
            ((second % 12) + 12) % 12)
            ++named;
        // Where the beep began, not where it grew loud enough to be found (at the sound's pace).
        beeps.push_back ({ movieOnsetSeconds[i] - beepCrossingSeconds (second) / pitch, second });
    }
    if (beeps.size() < 3 || (double)named < 0.8 * (double)beeps.size())
    {
        result.why = "the heard beeps are not those of the seconds the deck played (" + juce::String (named) + " of " +
                     juce::String ((int)beeps.size()) + ")";
        return result;
    }
    const auto flashes = flashesOf (m.slots);
    result.flashes = (int)flashes.size();
    result.lagsMs = flashLagsMs (flashes, beeps);
    result.measured = true;
    return result;
}
} // namespace kvo::bench::movie
