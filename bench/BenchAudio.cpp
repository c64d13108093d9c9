/*
 * Makes the benchmark's test audio: a synthetic five-minute stereo WAV written with JUCE, then
 * encoded to MP3 by an external ffmpeg through runQuietly. An MP3 already present in the scratch
 * folder is returned at once, so only the first caller in a run pays for the synthesis and the
 * encode.
 */
#include "bench/BenchAudio.h"
#include "bench/Bench.h"
#include "platform/Process.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Five minutes of stereo at 44.1 kHz: clicks at 124 BPM over a chord, so that the tempo
// and key analysis do their full work.
bool writeBenchWav (const juce::File& file)
{
    constexpr double rate = 44100.0, seconds = 300.0;
    juce::AudioBuffer<float> b (2, (int)(rate * seconds));
    const double beat = 60.0 / 124.0, twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / rate, sinceBeat = std::fmod (t, beat);
        // Each sine has amplitude 0.1, so the chord peaks at 0.3. With the click's 0.6 added, the
        // sum stays at or below 0.9, inside full scale.
        double v = 0.1 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t) + std::sin (twoPi * 329.63 * t));
        // A beat lasts 60 / 124 ≈ 0.484 s. For its first 10 ms a 60 Hz tone fades linearly from
        // 0.6 to 0.
        if (sinceBeat < 0.01)
            v += 0.6 * (1.0 - sinceBeat / 0.01) * std::sin (twoPi * 60.0 * t);
        b.setSample (0, i, (float)v);
        b.setSample (1, i, (float)v);
    }
    juce::WavAudioFormat wav;
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream. Releasing only here means the earlier return
    // paths still delete the stream through the unique_ptr.
    out.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

} // namespace

namespace kvo::bench
{
bool runQuietly (const juce::StringArray& args)
{
    kvo::process::Child child;
    if (!child.start (args))
        return false;
    // Only the pipe's end matters; the output itself (raw samples for ffmpeg) is dropped.
    child.readAllOutput (4096);
    if (!child.waitForExit (60000))
        return false;
    const auto ending = child.ending();
    return ending.has_value() && ending->succeeded();
}

juce::File fiveMinuteMp3()
{
    const auto folder = scratchFolder();
    const auto wav = folder.getChildFile ("five-minutes.wav"), mp3 = folder.getChildFile ("five-minutes.mp3");
    // The MP3 is reused as it stands; the WAV is written only when the MP3 is absent.
    if (mp3.existsAsFile())
        return mp3;
    if (! writeBenchWav (wav))
        return {};
    const juce::StringArray args { "ffmpeg", "-y", "-loglevel", "error", "-nostdin", "-i", wav.getFullPathName(),
                                   "-c:a", "libmp3lame", "-b:a", "320k", mp3.getFullPathName() };
    return runQuietly (args) ? mp3 : juce::File();
}
} // namespace kvo::bench
