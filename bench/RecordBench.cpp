// Mix recording: the CPU the WAV path costs (tap and writer thread) and how much faster than
// real time the FFmpeg movie writer takes a moving picture with sound.
#include "bench/Bench.h"
#include "platform/MovieWriter.h"
#include "video/RecordingHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <ctime>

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
} // namespace

KARVELO_BENCH (record, "mix recording: WAV CPU cost and movie writing speed")
{
    kvo::bench::report ("record_wav_cpu_ms_per_audio_s", wavCpuMsPerAudioSecond(), "ms");
    kvo::bench::report ("record_movie_1080p30_h264_rt", movieRealTime (1920, 1080, 4.0), "x");
    kvo::bench::report ("record_movie_720p30_h264_rt", movieRealTime (1280, 720, 4.0), "x");
    kvo::bench::report ("cores", (double)juce::SystemStats::getNumCpus(), "count");
}
