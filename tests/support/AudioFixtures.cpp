/*
 * Builds test signals as JUCE buffers (sines, decaying 1 kHz clicks on a beat grid, silence),
 * writes them with JUCE's basic formats and reads files back. Compressed and video files are made
 * by writing a 24-bit WAV beside the target and passing it to the ffmpeg command. That command
 * runs as a child process with a 60 s limit. The temporary WAV is deleted whether ffmpeg succeeds
 * or not. A non-zero ffmpeg exit both returns false and records a non-fatal gtest failure carrying
 * its error output.
 */
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace kvo::test
{
juce::AudioBuffer<float> sine (double hz, double seconds, double sampleRate, float gain, int channels)
{
    // Length is rounded to the nearest sample, e.g. 0.5 s at 44100 Hz gives 22050.
    const int n = juce::roundToInt (seconds * sampleRate);
    juce::AudioBuffer<float> b (channels, n);
    for (int i = 0; i < n; ++i)
    {
        // Phase is computed from the sample index rather than accumulated, and the same value goes
        // to every channel.
        const auto v = gain * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

juce::AudioBuffer<float> clicks (double bpm, double seconds, double sampleRate, double firstBeat, int channels)
{
    auto b = silence (seconds, sampleRate, channels);
    // 5 ms at 48 kHz is 240 samples.
    const int clickLength = juce::roundToInt (0.005 * sampleRate);
    // Beats are 60/bpm apart (0.5 s at 120 bpm); a click that starts before the end but runs past
    // it is cut at the buffer's last sample.
    for (double t = firstBeat; t < seconds; t += 60.0 / bpm)
    {
        const int start = juce::roundToInt (t * sampleRate);
        for (int i = 0; i < clickLength && start + i < b.getNumSamples(); ++i)
        {
            // The envelope falls linearly from 1 toward 0 across the click, and overlapping clicks
            // overwrite rather than add.
            const auto env = 1.0f - (float) i / (float) clickLength;
            const auto v = 0.9f * env * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate);
            for (int c = 0; c < channels; ++c)
                b.setSample (c, start + i, v);
        }
    }
    return b;
}

juce::AudioBuffer<float> silence (double seconds, double sampleRate, int channels)
{
    juce::AudioBuffer<float> b (channels, juce::roundToInt (seconds * sampleRate));
    b.clear();
    return b;
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false;
    // An existing file is removed first, since JUCE's file output stream positions at the end of
    // an existing file.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    const bool isOgg = file.hasFileExtension ("ogg");
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        out.get(), sampleRate, (unsigned int) audio.getNumChannels(), isOgg ? 32 : bitsPerSample, {}, isOgg ? 5 : 0));
    // If this fails, out still owns the stream and deletes it on return.
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool runFfmpeg (const juce::StringArray& args)
{
    juce::StringArray command { "ffmpeg", "-y", "-loglevel", "error", "-nostdin" };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    // Draining stderr until it ends, before the wait, keeps ffmpeg from stalling on a full pipe.
    const auto errors = process.readAllProcessOutput();
    // A run past 60000 ms is killed and returns false without recording a gtest failure.
    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        return false;
    }
    if (process.getExitCode() != 0)
        ADD_FAILURE() << "ffmpeg: " << errors;
    return process.getExitCode() == 0;
}

bool encodeWithFfmpeg (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                       const juce::StringArray& extraArgs)
{
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-source.wav");
    if (! writeAudioFile (wav, audio, sampleRate, 24))
        return false;

    const auto ext = file.getFileExtension().toLowerCase();
    // For video, a 160x90 test picture at 25 fps is the first input, lasting the audio's duration
    // to three decimals (96000 samples at 48 kHz gives "2.000"); -shortest ends at the shorter
    // stream.
    const bool video = ext == ".mp4" || ext == ".mov" || ext == ".m4v";
    juce::StringArray args;
    if (video)
        args.addArray ({ "-f", "lavfi", "-i",
                         "testsrc=size=160x90:rate=25:duration=" + juce::String (audio.getNumSamples() / sampleRate, 3) });
    args.addArray ({ "-i", wav.getFullPathName() });
    if (video)
        args.addArray ({ "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-shortest" });
    // WAV and FLAC get no codec arguments; any other extension, including .mov, gets AAC at 192k.
    if (ext == ".mp3")
        args.addArray ({ "-c:a", "libmp3lame", "-b:a", "192k" });
    else if (ext != ".wav" && ext != ".flac")
        args.addArray ({ "-c:a", "aac", "-b:a", "192k" });
    args.addArray (extraArgs);
    args.add (file.getFullPathName());
    const bool ok = runFfmpeg (args);
    wav.deleteFile();
    return ok;
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // With no reader the result is an empty buffer and sampleRate is left untouched.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return b;
}
} // namespace kvo::test
