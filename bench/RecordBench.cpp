// Mix recording: the CPU the WAV path costs (tap and writer thread), how much faster than
// real time the FFmpeg movie writer takes a moving picture with sound, and how well a movie
// recorded through the real engine, players, compositor and writer keeps its pictures in
// step with its sound, measured from the written file.
#include "bench/Bench.h"
#include "engine/DJEngine.h"
#include "platform/MovieWriter.h"
#include "tracks/TrackLoader.h"
#include "video/MovieSettings.h"
#include "video/RecordingHeader.h"
#include "video/VideoEngine.h"
#include "video/VideoRecorder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace
{
double wavCpuMsPerAudioSecond()
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, seconds = 60;
    const auto file = kvo::bench::scratchFolder().getChildFile ("record.wav");
    juce::TimeSliceThread thread ("bench recorder");
    thread.startThread();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return 0.0;
    stream.release();
    std::vector<float> left (block), right (block);
    const std::clock_t start = std::clock();
    {
        juce::AudioFormatWriter::ThreadedWriter threaded (writer.release(), thread, (int)rate * 10);
        threaded.setFlushInterval ((int)(rate * kvo::recording::headerSeconds)); // as the recorder does
        const float* channels[] = { left.data(), right.data() };
        for (int b = 0; b < (int)rate * seconds / block; ++b)
        {
            for (int i = 0; i < block; ++i)
                left[(size_t)i] = right[(size_t)i] = 0.5f * (float)std::sin (0.05 * (double)(b * block + i));
            while (! threaded.write (channels, block))
                juce::Thread::yield();
        }
    } // the destructor writes out the rest
    const double cpuMs = 1000.0 * (double)(std::clock() - start) / CLOCKS_PER_SEC;
    thread.stopThread (2000);
    file.deleteFile();
    // The sine is made here too; what it costs is small beside the conversion and the writes.
    return cpuMs / seconds;
}

double movieRealTime (int width, int height, double seconds)
{
    kvo::MovieFormat f;
    f.width = width;
    f.height = height;
    f.fps = 30;
    f.videoBitRate = (juce::int64)(30.0 * width * height * 0.12);
    const auto file = kvo::bench::scratchFolder().getChildFile ("movie.mp4");
    auto w = kvo::makeFFmpegMovieWriter();
    if (! w->open (file, f))
        return 0.0;
    std::vector<juce::uint8> canvas ((size_t)width * 4 * (size_t)height);
    std::vector<float> sound (1600 * 2);
    const int frames = (int)(seconds * 30.0);
    const double start = kvo::bench::nowMs();
    for (int n = 0; n < frames; ++n)
    {
        for (int i = 0; i < 1600; ++i)
            sound[(size_t)(2 * i)] = sound[(size_t)(2 * i + 1)] = 0.3f * (float)std::sin (0.06 * (double)(n * 1600 + i));
        w->appendAudio (sound.data(), 1600, (juce::int64)n * 1600);
        for (int y = 0; y < height; ++y) // a moving gradient
        {
            auto* row = canvas.data() + (size_t)y * (size_t)width * 4;
            for (int x = 0; x < width; ++x)
            {
                row[4 * x] = (juce::uint8)(x + 3 * n);
                row[4 * x + 1] = (juce::uint8)(y + n);
                row[4 * x + 2] = (juce::uint8)(x ^ y);
                row[4 * x + 3] = 255;
            }
        }
        while (! w->readyForVideo())
            juce::Thread::sleep (1); // no frame skipped
        w->appendFrame (canvas.data(), width * 4, height, n);
    }
    w->finishAndWait();
    const double wallSeconds = (kvo::bench::nowMs() - start) / 1000.0;
    file.deleteFile();
    return w->failed() || wallSeconds <= 0.0 ? 0.0 : seconds / wallSeconds;
}
/** A paused "player" of a 30 fps clip whose frame n is a picture of the canvas's size with n
    in its first pixel: what the recorder's players are, without decoding. */
struct ClipPlayer final : kvo::VideoPlayer
{
    float rate() const override { return 0.0f; }
    void setRate (float) override {}
    double currentTime() const override { return at; }
    void seek (double t, double, double) override { at = t, handed = -1; }
    void advanceTo (double t) override { at = t; }
    double itemTimeForHostTime (double) const override { return at; }
    bool hasNewFrameForItemTime (double t) const override { return frameAt (t) != handed; }
    bool copyFrameForItemTime (double t, const std::function<void (const kvo::VideoFrameView&)>& use) override
    {
        handed = frameAt (t);
        pixels.assign ((size_t)width * 4 * (size_t)height, 60);
        const auto n = (juce::uint32)handed;
        std::memcpy (pixels.data(), &n, 3);
        pixels[3] = 255;
        use ({ pixels.data(), width, height, width * 4, handed / 30.0 });
        return true;
    }
    void setCanvasSize (int w, int h) override { width = w, height = h; }
    bool hasFailed() const override { return false; }
    void close() override {}
    static int frameAt (double t) { return std::max (0, (int)std::floor (t * 30.0 + 1.0e-9)); }

    double at = 0.0;
    int handed = -1, width = 16, height = 9;
    std::vector<juce::uint8> pixels;
};

/** The FFmpeg writer, with the lead of each picture of the clip over its sound (the deck
    plays the clip from 0 at rate 1 as the capture starts: slot k's sound is clip time k / fps). */
struct LeadWatch final : kvo::MovieWriter
{
    LeadWatch (std::unique_ptr<kvo::MovieWriter> w, double& lead) : inner (std::move (w)), maxLeadMs (lead) {}
    bool open (const juce::File& file, const kvo::MovieFormat& f) override { return format = f, inner->open (file, f); }
    bool readyForVideo() const override { return inner->readyForVideo(); }
    bool appendPicture (kvo::MoviePicture picture, juce::int64 frame) override
    {
        if (picture != nullptr && picture->pixels.size() >= 4)
        {
            const auto* p = picture->pixels.data();
            const int n = p[0] | p[1] << 8 | p[2] << 16;
            maxLeadMs = std::max (maxLeadMs, 1000.0 * ((double)n / 30.0 - (double)frame / format.fps));
        }
        return inner->appendPicture (std::move (picture), frame);
    }
    bool appendAudio (const float* a, int n, juce::int64 p) override { return inner->appendAudio (a, n, p); }
    double queuedAudioSeconds() const override { return inner->queuedAudioSeconds(); }
    void finish() override { inner->finish(); }
    void finishAndWait() override { inner->finishAndWait(); }
    bool failed() const override { return inner->failed(); }

    std::unique_ptr<kvo::MovieWriter> inner;
    kvo::MovieFormat format;
    double& maxLeadMs; ///< written on the recorder's thread, read once the movie is done
};

/** A 20 s 1080p30 movie recorded in real time by the recorder on the FFmpeg writer, from a
    clip on deck A, with a message thread that now and then comes 60 to 200 ms late (the
    scenes it publishes stall). Returns the largest lead of a picture over its sound (ms)
    and the share of picture slots skipped (%). */
std::pair<double, double> movieWithStalls()
{
    DJEngine engine;
    double lead = -1.0e9;
    kvo::VideoRecorder rec (
        engine, [&]() -> std::unique_ptr<kvo::MovieWriter> { return std::make_unique<LeadWatch> (kvo::makeFFmpegMovieWriter(), lead); },
        [] (const juce::String&) -> std::unique_ptr<kvo::VideoPlayer> { return std::make_unique<ClipPlayer>(); });
    kvo::MovieFormat f;
    f.width = 1920;
    f.height = 1080;
    f.fps = 30;
    f.videoBitRate = (juce::int64)(30.0 * 1920 * 1080 * 0.12);
    if (! rec.start (kvo::bench::scratchFolder().getChildFile ("stalls.mp4"), f))
        return { 0.0, 100.0 };

    auto& fifo = engine.captureFifo;
    std::mt19937 random (7);
    const double start = kvo::bench::nowMs();
    double nextTick = start;
    juce::int64 produced = 0;
    for (int tick = 0; kvo::bench::nowMs() - start < 20000.0; ++tick)
    {
        nextTick += 33.0 + (tick % 60 == 59 ? 60.0 + (double)(random() % 140) : 0.0);
        while (kvo::bench::nowMs() < nextTick)
        {
            // The device's sound up to now, as the audio thread leaves it in the capture ring,
            // with deck A playing the clip at the capture's pace.
            const auto due = (juce::int64)((kvo::bench::nowMs() - start) * 48.0);
            int w = fifo.writeIndex.load();
            for (; produced < due; ++produced)
            {
                engine.captureBuffer[2 * (size_t)w] = engine.captureBuffer[2 * (size_t)w + 1] = 0.2f * (float)std::sin (0.05 * (double)produced);
                engine.captureHeard[2 * (size_t)w] = (double)produced / 48000.0;
                engine.captureHeard[2 * (size_t)w + 1] = std::numeric_limits<double>::quiet_NaN();
                w = (w + 1) % fifo.capacity;
            }
            fifo.writeIndex.store (w);
            engine.capturedFrames.store (produced);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        // The tick: what the output is made of.
        kvo::MovieScene scene;
        scene.atFrame = rec.capturedNow();
        scene.mix = 0.0f;
        scene.paths[0] = "clip";
        rec.publish (std::move (scene));
    }
    const double slots = (double)rec.nextFrame.load();
    const double skipped = (double)rec.skippedFrames.load();
    rec.finishAndWait();
    kvo::bench::scratchFolder().getChildFile ("stalls.mp4").deleteFile();
    return { lead, slots > 0.0 ? 100.0 * skipped / slots : 100.0 };
}
/** Runs a program (no shell) and returns what it writes on its standard output. */
juce::MemoryBlock runForOutput (const juce::StringArray& args)
{
    juce::MemoryBlock out;
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut))
        return out;
    char chunk[65536];
    for (;;)
    {
        const int n = p.readProcessOutput (chunk, (int)sizeof (chunk));
        if (n <= 0)
            break;
        out.append (chunk, (size_t)n);
    }
    p.waitForProcessToFinish (60000);
    return out;
}

constexpr int sourceBits = 12; ///< the frame number as boxes along the top of each frame

/** A 24 s 720p30 movie in sync to the frame: every frame carries its number as twelve white
    or black boxes along the top; the frame of each whole second is white below them and
    a 40 ms 1 kHz beep starts at each whole second. */
juce::File syncSource()
{
    const auto file = kvo::bench::scratchFolder().getChildFile ("sync720.mp4");
    juce::String video ("color=c=black:s=1280x720:r=30:d=24");
    for (int bit = 0; bit < sourceBits; ++bit)
        video << ",drawbox=x=" << (bit * 100 + 10) << ":y=10:w=80:h=80:color=white:t=fill:enable='eq(mod(floor(n/"
              << (1 << bit) << "),2),1)'";
    video << ",drawbox=x=0:y=160:w=1280:h=560:color=white:t=fill:enable='eq(mod(n,30),0)'";
    const juce::String audio ("aevalsrc=exprs='if(lt(mod(t,1),0.04),0.8*sin(2*PI*1000*t),0)':s=48000:d=24:c=stereo");
    juce::ChildProcess p;
    const juce::StringArray args { "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i", video, "-f", "lavfi",
                                   "-i", audio, "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
                                   "-c:a", "aac", "-b:a", "192k", "-shortest", file.getFullPathName() };
    if (! p.start (args) || ! p.waitForProcessToFinish (300000) || p.getExitCode() != 0)
        return {};
    return file;
}

struct SyncFigures
{
    std::vector<double> lagMs;  ///< each flash's picture behind its beep
    std::vector<double> tickMs; ///< the message thread's time per recording tick
    int frames = 0, repeats = 0, flashes = 0, beeps = 0, numbered = 0;
};

/** The movie written: its pictures' numbers and flashes against its sound's beeps. */
void measureMovie (const juce::File& movie, SyncFigures& out)
{
    constexpr int w = 192, h = 108;
    const auto pixels = runForOutput ({ "ffmpeg", "-v", "error", "-nostdin", "-i", movie.getFullPathName(), "-map", "0:v:0",
                                        "-fps_mode", "passthrough", "-vf", "scale=192:108,format=gray", "-f", "rawvideo",
                                        "pipe:1" });
    auto times = juce::StringArray::fromLines (
        runForOutput ({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                        "csv=p=0", movie.getFullPathName() })
            .toString());
    times.removeEmptyStrings(); // one line a frame ("0.033333,"), blank lines between some
    const auto sound = runForOutput ({ "ffmpeg", "-v", "error", "-nostdin", "-i", movie.getFullPathName(), "-map", "0:a:0",
                                       "-ac", "1", "-ar", "48000", "-f", "f32le", "pipe:1" });
    const int frames = (int)(pixels.getSize() / (size_t)(w * h));
    std::vector<double> flashAt;
    int previousNumber = -1;
    bool previousFlash = false;
    for (int i = 0; i < frames && i < times.size(); ++i)
    {
        const auto* f = static_cast<const juce::uint8*> (pixels.getData()) + (size_t)i * w * h;
        // The source is scaled to cover the 1920 x 1080 movie: 0.15 of a source pixel here.
        int number = 0;
        for (int bit = 0; bit < sourceBits; ++bit)
            if (f[7 * w + (int)((bit * 100 + 50) * 0.15)] > 128)
                number |= 1 << bit;
        long sum = 0;
        for (int y = 40; y < 100; ++y)
            for (int x = 10; x < w - 10; ++x)
                sum += f[y * w + x];
        const bool flash = sum > 200L * 60 * (w - 20);
        ++out.frames;
        if (number > 0)
            ++out.numbered;
        if (number == previousNumber && number > 0)
            ++out.repeats;
        if (flash && ! previousFlash)
            flashAt.push_back (times[i].getDoubleValue());
        previousNumber = number;
        previousFlash = flash;
    }
    std::vector<double> beepAt;
    const auto* x = static_cast<const float*> (sound.getData());
    const auto samples = sound.getSize() / sizeof (float);
    size_t quietSince = 0;
    for (size_t i = 0; i < samples; ++i)
    {
        if (std::abs (x[i]) < 0.1f)
            continue;
        if (i - quietSince > 14400) // 0.3 s of quiet before: an onset
            beepAt.push_back ((double)i / 48000.0);
        quietSince = i;
    }
    out.flashes = (int)flashAt.size();
    out.beeps = (int)beepAt.size();
    for (const double t : flashAt)
    {
        const auto nearest = std::min_element (beepAt.begin(), beepAt.end(), [t] (double a, double b) { return std::abs (a - t) < std::abs (b - t); });
        if (nearest != beepAt.end() && std::abs (*nearest - t) < 0.5)
            out.lagMs.push_back (1000.0 * (t - *nearest));
    }
}

/** The source played on deck A through the engine on a thread that renders like a device
    (512 frames each 10.7 ms) and the video engine's tick every 33 ms, recorded for 20 s as a
    1080p30 H.264 movie through the FFmpeg writer. */
SyncFigures movieInSync()
{
    SyncFigures figures;
    const auto source = syncSource();
    if (source == juce::File())
        return figures;
    TrackLoader loader;
    juce::String error;
    auto track = loader.decode (source, error, false);
    if (track == nullptr || ! track->isVideo)
        return figures;
    const auto movie = kvo::bench::scratchFolder().getChildFile ("sync1080.mp4");
    {
        DJEngine dj;
        dj.prepareToPlay (512, 48000.0);
        dj.decks[0].setTrack (track);
        dj.crossfader.store (-1.0f);
        dj.decks[0].playing.store (true);
        VideoEngine video (dj);
        video.stopTimer();
        std::atomic<bool> quit { false };
        std::thread device ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            const double start = kvo::bench::nowMs();
            for (juce::int64 block = 0; ! quit.load(); ++block)
            {
                const double due = start + (double)block * 512.0 / 48.0;
                while (kvo::bench::nowMs() < due)
                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                buffer.clear();
                dj.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            }
        });
        const double start = kvo::bench::nowMs();
        bool started = false, stopped = false;
        for (int tick = 0; ! stopped; ++tick)
        {
            const double next = start + tick * 33.0;
            while (kvo::bench::nowMs() < next)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            const double elapsed = kvo::bench::nowMs() - start;
            if (! started && elapsed >= 1000.0)
                started = video.startRecording (movie, kvo::MovieSettings::from (1, 30, 0));
            if (started && elapsed >= 21000.0)
            {
                video.stopRecording();
                stopped = true;
                break;
            }
            if (elapsed > 25000.0)
                break;
            const double t0 = kvo::bench::nowMs();
            video.timerCallback();
            if (started)
                figures.tickMs.push_back (kvo::bench::nowMs() - t0);
        }
        quit.store (true);
        device.join();
        video.recorder.waitForFinishes();
        dj.decks[0].setTrack (nullptr);
    }
    measureMovie (movie, figures);
    movie.deleteFile();
    source.deleteFile();
    return figures;
}
} // namespace

KARVELO_BENCH (record, "mix recording: WAV CPU cost and movie writing speed")
{
    kvo::bench::report ("record_wav_cpu_ms_per_audio_s", wavCpuMsPerAudioSecond(), "ms");
    kvo::bench::report ("record_movie_1080p30_h264_rt", movieRealTime (1920, 1080, 4.0), "x");
    kvo::bench::report ("record_movie_720p30_h264_rt", movieRealTime (1280, 720, 4.0), "x");
    const auto [lead, skipped] = movieWithStalls();
    kvo::bench::report ("record_movie_1080p30_av_lead_ms_max", lead, "ms");
    kvo::bench::report ("record_movie_1080p30_skipped_pct", skipped, "%");
    const auto sync = movieInSync();
    // What the file showed: the frames read, those carrying a number, flashes and beeps found.
    kvo::bench::report ("record_movie_1080p30_sync_frames", sync.frames, "count");
    kvo::bench::report ("record_movie_1080p30_sync_numbered_frames", sync.numbered, "count");
    kvo::bench::report ("record_movie_1080p30_sync_flashes", sync.flashes, "count");
    kvo::bench::report ("record_movie_1080p30_sync_beeps", sync.beeps, "count");
    kvo::bench::report ("record_movie_1080p30_sync_pairs", (double)sync.lagMs.size(), "count");
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_min", sync.lagMs.empty() ? -1.0 : *std::min_element (sync.lagMs.begin(), sync.lagMs.end()), "ms");
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_median", kvo::bench::percentile (sync.lagMs, 0.5), "ms");
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_p99", kvo::bench::percentile (sync.lagMs, 0.99), "ms");
    kvo::bench::report ("record_movie_1080p30_repeat_pct", sync.frames > 0 ? 100.0 * sync.repeats / sync.frames : 100.0, "%");
    kvo::bench::report ("record_movie_1080p30_tick_ms_p99", kvo::bench::percentile (sync.tickMs, 0.99), "ms");
    kvo::bench::report ("cores", (double)juce::SystemStats::getNumCpus(), "count");
}
