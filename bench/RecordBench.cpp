// Mix recording: the CPU the WAV path costs (tap and writer thread) and how much faster than
// real time the FFmpeg movie writer takes a moving picture with sound.
#include "bench/Bench.h"
#include "engine/DJEngine.h"
#include "platform/MovieWriter.h"
#include "video/RecordingHeader.h"
#include "video/VideoRecorder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <ctime>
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
/** The FFmpeg writer, with the lead over its sound of each picture it is given. */
struct LeadWatch final : kvo::MovieWriter
{
    LeadWatch (std::unique_ptr<kvo::MovieWriter> w, const std::map<const kvo::VideoFrameBuffer*, juce::int64>& c)
        : inner (std::move (w)), composedAt (c)
    {
    }
    bool open (const juce::File& file, const kvo::MovieFormat& f) override { return format = f, inner->open (file, f); }
    bool readyForVideo() const override { return inner->readyForVideo(); }
    bool appendPicture (kvo::MoviePicture picture, juce::int64 frame) override
    {
        if (picture != nullptr)
        {
            const auto it = composedAt.find (picture.get());
            if (it != composedAt.end())
                maxLeadMs = std::max (maxLeadMs, 1000.0 * ((double)it->second / format.sampleRate - (double)frame / format.fps));
        }
        return inner->appendPicture (std::move (picture), frame);
    }
    bool appendAudio (const float* a, int n, juce::int64 p) override { return inner->appendAudio (a, n, p); }
    double queuedAudioSeconds() const override { return inner->queuedAudioSeconds(); }
    void finish() override { inner->finish(); }
    void finishAndWait() override { inner->finishAndWait(); }
    bool failed() const override { return inner->failed(); }

    std::unique_ptr<kvo::MovieWriter> inner;
    const std::map<const kvo::VideoFrameBuffer*, juce::int64>& composedAt;
    kvo::MovieFormat format;
    double maxLeadMs = -1.0e9;
};

/** A 20 s 1080p30 movie recorded in real time by the recorder on the FFmpeg writer, with a
    message thread that now and then comes 60 to 200 ms late (the clock stalls, then several
    picture slots are owed at once). Returns the largest lead of a picture over its sound
    (ms) and the share of picture slots skipped (%). */
std::pair<double, double> movieWithStalls()
{
    DJEngine engine;
    std::map<const kvo::VideoFrameBuffer*, juce::int64> composedAt;
    LeadWatch* watch = nullptr;
    kvo::VideoRecorder rec (engine, [&]() -> std::unique_ptr<kvo::MovieWriter> {
        auto w = std::make_unique<LeadWatch> (kvo::makeFFmpegMovieWriter(), composedAt);
        watch = w.get();
        return w;
    });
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
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        // The device's sound up to now, as the audio thread leaves it in the capture ring.
        const auto due = (juce::int64)((kvo::bench::nowMs() - start) * 48.0);
        int w = fifo.writeIndex.load();
        for (; produced < due; ++produced)
        {
            engine.captureBuffer[2 * (size_t)w] = engine.captureBuffer[2 * (size_t)w + 1] = 0.2f * (float)std::sin (0.05 * (double)produced);
            w = (w + 1) % fifo.capacity;
        }
        fifo.writeIndex.store (w);

        // The tick: a picture composed (a moving bar on grey), then the sound, then the slots.
        auto picture = rec.freePicture (1920, 1080);
        std::fill (picture->pixels.begin(), picture->pixels.end(), (juce::uint8)90);
        const int bar = (tick * 16) % 1920;
        for (int y = 0; y < 1080; ++y)
            std::fill_n (picture->pixels.begin() + (long)y * picture->stride + bar * 4, std::min (64, 1920 - bar) * 4, (juce::uint8)250);
        rec.drainAudio();
        composedAt[picture.get()] = rec.audioSamples;
        rec.frameStep (std::move (picture));
    }
    const double slots = (double)rec.nextFrame;
    const double skipped = (double)rec.skippedFrames;
    const double lead = watch != nullptr ? watch->maxLeadMs : 0.0;
    rec.finishAndWait();
    kvo::bench::scratchFolder().getChildFile ("stalls.mp4").deleteFile();
    return { lead, slots > 0.0 ? 100.0 * skipped / slots : 100.0 };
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
    kvo::bench::report ("cores", (double)juce::SystemStats::getNumCpus(), "count");
}
