// Reading the separated stems of a file into a copy of the track a deck holds (the stem
// attach's background read).
#include "tracks/StemManager.h"

#include "platform/SafeFile.h"

#include <algorithm>
#include <new>

bool StemManager::convertStem (const float* x, juce::int64 length, double ratio, size_t n, std::vector<int16_t>& out,
                               const std::function<bool()>& shouldStop)
{
    out.resize (n);
    // An hour of audio is about 170 million values a channel: the stop request of a quit is
    // seen between steps, as during the read.
    const auto step = (size_t) readStepFrames;
    for (size_t from = 0; from < n; from += step)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;
        const auto to = std::min (n, from + step);
        for (size_t i = from; i < to; ++i)
        {
            const double p = (double) i * ratio;
            const auto j = (juce::int64) p;
            double v = 0.0;
            if (j + 1 < length)
                v = (x[j] + (x[j + 1] - x[j]) * (p - (double) j)) * 32767.0;
            out[i] = (int16_t) juce::jlimit (-32767.0, 32767.0, v);
        }
    }
    return true;
}

std::shared_ptr<kvo::Track> StemManager::readStems (const kvo::Track& source, const juce::String& path,
                                                    const std::function<bool()>& shouldStop)
{
    if (source.left.empty() || source.sampleRate <= 0.0)
        return nullptr;
    const auto stop = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    const auto folder = stemFolder (path);
    const size_t n = source.left.size();
    try
    {
        if (stop())
            return nullptr;
        auto copy = std::make_shared<kvo::Track> (source);
        juce::WavAudioFormat wav;
        const char* names[] = { "vocals.wav", "bass.wav", "drums.wav" };
        for (int k = 0; k < 3; ++k)
        {
            auto in = kvo::safefile::openRegular (folder.getChildFile (names[k]));
            if (in == nullptr)
                return nullptr;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (in.release(), true));
            if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1 || reader->sampleRate <= 0.0)
                return nullptr;
            const int channels = (int) juce::jmin (reader->numChannels, 2u);
            const auto length = juce::jmin (reader->lengthInSamples, maxFrames);
            juce::AudioBuffer<float> buffer (channels, (int) length);
            // In steps, so that a stop request (quit) is seen within one step, not after
            // up to an hour of audio per stem.
            for (juce::int64 done = 0; done < length; done += readStepFrames)
            {
                if (stop())
                    return nullptr;
                const auto count = (int) juce::jmin (readStepFrames, length - done);
                if (!reader->read (&buffer, (int) done, count, done, true, channels > 1))
                    return nullptr;
            }
            if (stop())
                return nullptr;
            const double ratio = reader->sampleRate / source.sampleRate;
            auto& stem = copy->stems[(size_t) k];
            if (!convertStem (buffer.getReadPointer (0), length, ratio, n, stem.left, shouldStop)
                || !convertStem (buffer.getReadPointer (channels > 1 ? 1 : 0), length, ratio, n, stem.right, shouldStop))
                return nullptr;
        }
        return copy;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
