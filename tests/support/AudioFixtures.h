#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Test audio made at test time: no binary fixture is committed. */
namespace kvo::test
{
/** A sine of the given frequency and peak gain, the same on every channel. */
juce::AudioBuffer<float> sine (double hz, double seconds, double sampleRate, float gain = 0.5f, int channels = 2);

/** Short clicks (5 ms decaying bursts) on every beat at the given tempo, the first at firstBeat seconds. */
juce::AudioBuffer<float> clicks (double bpm, double seconds, double sampleRate, double firstBeat = 0.0, int channels = 2);

/** Digital silence. */
juce::AudioBuffer<float> silence (double seconds, double sampleRate, int channels = 2);

/** Writes audio with JUCE's own writers, the format chosen by the extension:
    .wav, .aif/.aiff, .flac or .ogg. Returns false on failure. */
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 16);

/** Runs the ffmpeg command with these arguments (no shell) and waits up to 60 s.
    "-y -loglevel error -nostdin" come first. */
bool runFfmpeg (const juce::StringArray& args);

/** Encodes audio with the ffmpeg command into a compressed or video file chosen by
    the extension (.mp3, .m4a, .mp4, .mov, .m4v); video files get a small test
    picture. extraArgs go before the output name (e.g. "-metadata", "title=X"). */
bool encodeWithFfmpeg (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                       const juce::StringArray& extraArgs = {});

/** Reads a whole audio file with JUCE's basic formats. */
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate = nullptr);
} // namespace kvo::test
