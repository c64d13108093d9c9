#include "bench/Bench.h"
#include "bench/BenchAudio.h"
#include "platform/Process.h"
#include "tracks/Analysis.h"
#include "tracks/TrackLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
// A 5-minute stereo mix at 44.1 kHz: clicks at 124 BPM over a chord, so that the
// tempo and key sections do their full work.
juce::AudioBuffer<float> benchAudio()
{
    constexpr double rate = 44100.0, seconds = 300.0;
    juce::AudioBuffer<float> b (2, (int)(rate * seconds));
    const double beat = 60.0 / 124.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double sinceBeat = std::fmod (t, beat);
        double v = 0.1 * (std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t) +
                          std::sin (2 * juce::MathConstants<double>::pi * 277.18 * t) +
                          std::sin (2 * juce::MathConstants<double>::pi * 329.63 * t));
        if (sinceBeat < 0.01)
            v += 0.6 * (1.0 - sinceBeat / 0.01) * std::sin (2 * juce::MathConstants<double>::pi * 60.0 * t);
        b.setSample (0, i, (float)v);
        b.setSample (1, i, (float)v);
    }
    return b;
}

bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits, int quality)
{
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), 44100.0, 2, bits, {}, quality));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool ffmpegEncode (const juce::File& wav, const juce::File& out, const juce::StringArray& codec)
{
    juce::StringArray args{ "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-i", wav.getFullPathName() };
    args.addArray (codec);
    args.add (out.getFullPathName());
    juce::ChildProcess p;
    return p.start (args) && p.waitForProcessToFinish (300000) && p.getExitCode() == 0;
}
} // namespace

namespace
{
/** The child's side of decodeInFreshProcess: one decode of each file given, then the
    high-water mark of the whole process. */
void decodeAsChild (bool analysisOnly)
{
    TrackLoader loader;
    kvo::bench::report ("decode_child.baseline_rss_mb", kvo::bench::memoryMb ("VmRSS"), "MB");
    for (const auto& path : kvo::bench::arguments())
    {
        juce::String error;
        const auto start = kvo::bench::nowMs();
        auto track = loader.decode (juce::File (path), error, analysisOnly);
        kvo::bench::report ("decode_child.ms", kvo::bench::nowMs() - start, "ms");
        if (track == nullptr)
            std::printf ("decode_child.error %s\n", error.toRawUTF8());
    }
    kvo::bench::report ("decode_child.peak_rss_mb", kvo::bench::memoryMb ("VmHWM"), "MB");
}

struct ChildFigures
{
    kvo::bench::Figure peakMb, baselineMb, ms; ///< empty when the child did not say
    juce::String error;
};

/** One decode in a fresh process of this program: its peak resident memory is what a
    program that only decodes this file needs, with nothing of this run's own files and
    buffers counted in (the baseline is what the fresh process held before decoding). */
ChildFigures decodeInFreshProcess (const juce::File& file, bool analysisOnly)
{
    ChildFigures figures;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    kvo::process::Child child;
    if (!child.start ({ "/usr/bin/env", juce::String ("KARVELO_BENCH_DECODE=") + (analysisOnly ? "analysis" : "deck"),
                        self.getFullPathName(), "decode", file.getFullPathName() }))
        return figures;
    const auto output = child.readAllOutput();
    child.waitForExit (600000);
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto value = line.fromFirstOccurrenceOf (" ", false, false);
        if (line.startsWith ("decode_child.peak_rss_mb "))
            figures.peakMb = value.getDoubleValue();
        else if (line.startsWith ("decode_child.baseline_rss_mb "))
            figures.baselineMb = value.getDoubleValue();
        else if (line.startsWith ("decode_child.ms "))
            figures.ms = value.getDoubleValue();
        else if (line.startsWith ("decode_child.error "))
            figures.error = value;
    }
    return figures;
}

/** An MP3 of the given length made by repeating the five-minute bench MP3, re-encoded at
    the bit rate given first (stream copies are quick; the Info header counts the frames). */
juce::File longMp3 (const juce::String& name, int minutes, const juce::String& bitRate)
{
    const auto five = kvo::bench::fiveMinuteMp3();
    if (five == juce::File())
        return {};
    const auto folder = kvo::bench::scratchFolder();
    const auto piece = folder.getChildFile (name + "-piece.mp3"), out = folder.getChildFile (name + ".mp3");
    if (!kvo::bench::runQuietly ({ "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-i", five.getFullPathName(), "-c:a",
                                   "libmp3lame", "-b:a", bitRate, piece.getFullPathName() }))
        return {};
    if (!kvo::bench::runQuietly ({ "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-stream_loop", juce::String (minutes / 5 - 1),
                                   "-i", piece.getFullPathName(), "-c", "copy", out.getFullPathName() }))
        return {};
    piece.deleteFile();
    return out;
}

/** The memory figures: the library's analysis of a 45-minute mix, and the refusal of a
    five-hour set, each in a fresh process. */
void memoryFigures()
{
    const auto mix = longMp3 ("45-minutes", 45, "320k");
    if (mix != juce::File())
    {
        const auto f = decodeInFreshProcess (mix, true);
        // A decode that failed measured the failure, not the analysis.
        const bool analysed = f.error.isEmpty() && f.peakMb.has_value();
        if (! analysed)
            std::fprintf (stderr, "45-minute analysis: %s\n", f.error.toRawUTF8());
        kvo::bench::report ("decode.analysis_only_peak_rss_mb_45min_mp3", analysed ? f.peakMb : std::nullopt, "MB");
        kvo::bench::report ("decode.analysis_only_ms_45min_mp3", analysed ? f.ms : std::nullopt, "ms");
        kvo::bench::report ("decode.fresh_process_baseline_rss_mb", f.baselineMb, "MB");
        mix.deleteFile();
    }
    const auto set = longMp3 ("5-hours", 300, "64k");
    if (set != juce::File())
    {
        const auto f = decodeInFreshProcess (set, false);
        const bool refused = f.error == "@tooLong";
        if (! refused)
            std::fprintf (stderr, "5-hour file: not refused as too long (%s)\n", f.error.toRawUTF8());
        kvo::bench::report ("decode.too_long_refusal_peak_rss_mb", refused ? f.peakMb : std::nullopt, "MB");
        kvo::bench::report ("decode.too_long_refusal_ms", refused ? f.ms : std::nullopt, "ms");
        set.deleteFile();
    }
}
} // namespace

KARVELO_BENCH (decode, "decode + analysis of a 5-minute 44.1 kHz file per format, or of the files given after it (ms); "
                       "peak memory of a 45-minute analysis and of a 5-hour refusal (MB)")
{
    if (const char* mode = std::getenv ("KARVELO_BENCH_DECODE"))
    {
        decodeAsChild (juce::String (mode) == "analysis");
        return;
    }
    if (!kvo::bench::arguments().isEmpty())
    {
        // Given files: one load each, as a deck does, for profiling one format at a time.
        // Processor time, not wall time: it holds on a loaded machine, and it needs no
        // clock that valgrind cannot follow.
        TrackLoader loader;
        for (const auto& path : kvo::bench::arguments())
        {
            juce::String error;
            const auto start = std::clock();
            auto track = loader.decode (juce::File (path), error, false);
            const double ms = 1000.0 * (double)(std::clock() - start) / CLOCKS_PER_SEC;
            if (track == nullptr)
                std::fprintf (stderr, "%s: %s\n", path.toRawUTF8(), error.toRawUTF8());
            else
                kvo::bench::report ("decode_cpu." + juce::File (path).getFileName(), ms, "ms");
        }
        return;
    }

    const auto folder = kvo::bench::scratchFolder();
    const auto audio = benchAudio();
    const auto wav = folder.getChildFile ("bench.wav");
    juce::WavAudioFormat wavFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    writeWith (wavFormat, wav, audio, 16, 0);
    writeWith (flacFormat, folder.getChildFile ("bench.flac"), audio, 16, 5);
    writeWith (oggFormat, folder.getChildFile ("bench.ogg"), audio, 32, 5);
    ffmpegEncode (wav, folder.getChildFile ("bench.mp3"), { "-c:a", "libmp3lame", "-b:a", "320k" });
    ffmpegEncode (wav, folder.getChildFile ("bench.m4a"), { "-c:a", "aac", "-b:a", "256k" });
    ffmpegEncode (wav, folder.getChildFile ("bench-alac.m4a"), { "-c:a", "alac" });
    ffmpegEncode (wav, folder.getChildFile ("bench.mp4"), { "-c:a", "aac", "-b:a", "192k" });

    TrackLoader loader;
    for (auto name : { "bench.wav", "bench.flac", "bench.ogg", "bench.mp3", "bench.m4a", "bench-alac.m4a", "bench.mp4" })
    {
        const auto file = folder.getChildFile (name);
        juce::String error;
        const auto start = kvo::bench::nowMs();
        auto track = loader.decode (file, error, false);
        const auto ms = kvo::bench::nowMs() - start;
        if (track == nullptr)
        {
            std::fprintf (stderr, "%s: %s\n", name, error.toRawUTF8());
            continue;
        }
        kvo::bench::report (juce::String ("decode.") + name, ms, "ms");

        // The analysis alone on the same mono mix, for the split.
        std::vector<float> mono (track->left.size());
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = (track->left[i] + track->right[i]) * 0.5f;
        const auto analyseStart = kvo::bench::nowMs();
        auto a = kvo::analyse (mono.data(), (int)mono.size(), track->sampleRate);
        kvo::bench::report (juce::String ("decode.") + name + ".analysis_only", kvo::bench::nowMs() - analyseStart, "ms");
        juce::ignoreUnused (a);
    }

    // The reference: ffmpeg's own decode of the mp3 to raw float.
    juce::StringArray args{ "ffmpeg", "-loglevel", "error", "-nostdin", "-i", folder.getChildFile ("bench.mp3").getFullPathName(),
                            "-f",     "f32le",     "-y",    "/dev/null" };
    juce::ChildProcess p;
    const auto start = kvo::bench::nowMs();
    if (p.start (args) && p.waitForProcessToFinish (300000))
        kvo::bench::report ("decode.ffmpeg_cli_mp3_reference", kvo::bench::nowMs() - start, "ms");

    memoryFigures();
}
