/*
 * Benchmarks track decoding and analysis. For each file named after the subcommand, the loader
 * decodes it (its analysis runs inside the decode), the analysis is timed again alone over the
 * same mono mix, and one JSON line gives the decode time, the analysis time and the results. With
 * no files, a five-minute MP3 is made, and the loader's decode-plus-analysis is compared against
 * ffmpeg decoding to raw floats, taking the middle of three runs each.
 */
#include "bench/Bench.h"
#include "bench/BenchAudio.h"
#include "foundation/Json.h"
#include "platform/Process.h"
#include "tracks/Analysis.h"
#include "tracks/TrackLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

struct Measured
{
    bool ok = false;
    double totalMs = 0.0;   // the loader's decode, which ends with the analysis
    double analyseMs = 0.0; // the analysis alone, run again on the same mono signal
    double bpm = 0.0, firstBeat = 0.0;
    int key = -1;
    juce::String error;
};

// The loader analyses inside decode(): the analysis is timed again on its own over the
// mono mix the loader feeds it, and the decode is what remains of the loader's time.
Measured measure (TrackLoader& loader, const juce::File& file)
{
    Measured m;
    const auto start = kvo::bench::nowMs();
    const auto track = loader.decode (file, m.error, false);
    m.totalMs = kvo::bench::nowMs() - start;
    if (track == nullptr)
        return m;
    m.ok = true;
    m.bpm = track->bpm;
    m.firstBeat = track->firstBeat;
    m.key = track->key;

    const double rate = track->sampleRate;
    const auto frames = std::min (track->left.size(), track->right.size());
    // The analysis works on a signal decimated by n. Each mono sample averages n stereo frames:
    // with n = 4, frames 0–3 give sample 0, frames 4–7 give sample 1. A tail shorter than n frames
    // is dropped.
    const int n = kvo::analysisDecimation (rate, (double)frames / rate);
    std::vector<float> mono;
    mono.reserve (frames / (size_t)n + 1);
    for (size_t i = 0; i + (size_t)n <= frames; i += (size_t)n)
    {
        double sum = 0.0;
        for (size_t j = i; j < i + (size_t)n; ++j)
            sum += ((double)track->left[j] + (double)track->right[j]) * 0.5;
        mono.push_back ((float)(sum / n));
    }
    const auto analyseStart = kvo::bench::nowMs();
    // The decimated rate is rate / n, for example 44100 / 4 = 11025 Hz. The sample count is capped
    // at INT_MAX because the analysis takes an int.
    const auto analysis = kvo::analyse (mono.data(), (int)std::min<size_t> (mono.size(), (size_t)INT_MAX), rate / n);
    m.analyseMs = kvo::bench::nowMs() - analyseStart;
    juce::ignoreUnused (analysis);
    return m;
}

void printLine (const juce::File& file, const Measured& m)
{
    // The var built from this object holds it by reference count, so the bare new is released with
    // that var.
    auto* line = new juce::DynamicObject();
    line->setProperty ("file", file.getFullPathName());
    if (m.ok)
    {
        // The decode share is the total minus the re-timed analysis. It is clamped at zero because
        // the separate run can take longer than the analysis did inside the loader.
        line->setProperty ("decode_ms", std::max (0.0, m.totalMs - m.analyseMs));
        line->setProperty ("analyse_ms", m.analyseMs);
        line->setProperty ("bpm", m.bpm);
        line->setProperty ("firstBeat", m.firstBeat);
        line->setProperty ("key", m.key);
    }
    else
    {
        line->setProperty ("error", m.error);
    }
    std::printf ("%s\n", kvo::json::toString (juce::var (line)).toRawUTF8());
    std::fflush (stdout);
}
} // namespace

KARVELO_BENCH (
    analyse,
    "decode and analysis per file given after it (one JSON line each); without files, a 5-minute MP3 against ffmpeg's own decode")
{
    TrackLoader loader;
    const auto& files = kvo::bench::arguments();
    for (const auto& path : files)
    {
        const juce::File file (path);
        printLine (file, measure (loader, file));
    }
    if (!files.isEmpty())
        return;

    const auto mp3 = kvo::bench::fiveMinuteMp3();
    if (!mp3.existsAsFile())
    {
        std::fprintf (stderr, "analyse: could not make the 5-minute MP3 (is ffmpeg installed?)\n");
        return;
    }
    // Medians of three runs each, so that one slow run (a cold cache) does not decide.
    std::vector<double> ours, theirs;
    for (int run = 0; run < 3; ++run)
    {
        const auto m = measure (loader, mp3);
        if (!m.ok)
        {
            printLine (mp3, m);
            return;
        }
        // Only the first run's results are printed; later runs only add timings.
        if (run == 0)
            printLine (mp3, m);
        // The loader's figure includes the analysis, while ffmpeg's covers decoding alone, so the
        // ratio shows what the whole load costs against a bare decode.
        ours.push_back (m.totalMs);

        const auto start = kvo::bench::nowMs();
        if (!kvo::bench::runQuietly ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-i", mp3.getFullPathName(), "-f", "f32le", "-" }))
        {
            std::fprintf (stderr, "analyse: ffmpeg could not decode %s\n", mp3.getFullPathName().toRawUTF8());
            return;
        }
        theirs.push_back (kvo::bench::nowMs() - start);
    }
    std::sort (ours.begin(), ours.end());
    std::sort (theirs.begin(), theirs.end());
    // After sorting, index 1 of three values is the median.
    kvo::bench::report ("analyse.decode_and_analysis_ms", ours[1], "ms");
    kvo::bench::report ("analyse.ffmpeg_f32le_ms", theirs[1], "ms");
    kvo::bench::report ("analyse_vs_ffmpeg_ratio", ours[1] / theirs[1], "x");
}
