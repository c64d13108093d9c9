#include "platform/FFmpegAudioFormat.h"

#include "platform/FFmpegMedia.h"
#include "platform/LargeBuffers.h"

#include <vector>

namespace kvo
{
namespace
{
/** Serves the samples that were decoded when it was created. */
class DecodedReader : public juce::AudioFormatReader
{
public:
    DecodedReader (std::vector<std::vector<float>> decoded, double rate, const juce::String& title, const juce::String& artist)
        : juce::AudioFormatReader (nullptr, "FFmpeg"), channels (std::move (decoded))
    {
        sampleRate = rate;
        numChannels = (unsigned int)channels.size();
        lengthInSamples = channels.empty() ? 0 : (juce::int64)channels[0].size();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        if (title.isNotEmpty())
            metadataValues.set ("title", title);
        if (artist.isNotEmpty())
            metadataValues.set ("artist", artist);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;
        for (int c = 0; c < numDestChannels; ++c)
        {
            auto* dest = destChannels[c];
            if (dest == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest) + startOffsetInDestBuffer;
            if ((size_t)c < channels.size())
                std::copy_n (channels[(size_t)c].data() + startSampleInFile, numSamples, out);
            else
                std::fill_n (out, numSamples, 0.0f);
        }
        return true;
    }

    /** Hands the samples over and leaves the reader empty. */
    void take (std::vector<float>& left, std::vector<float>& right)
    {
        if (channels.empty())
            return;
        left = std::move (channels[0]);
        if (channels.size() > 1)
            right = std::move (channels[1]);
        else
            right = left;
        channels.clear();
        numChannels = 0;
        lengthInSamples = 0;
    }

private:
    std::vector<std::vector<float>> channels;
};

const char* const extensions[] = { ".mp3", ".m4a", ".aac", ".caf", ".mp4", ".m4v", ".mov", nullptr };
} // namespace

FFmpegAudioFormat::FFmpegAudioFormat() : juce::AudioFormat ("FFmpeg", juce::StringArray (extensions)) {}
FFmpegAudioFormat::~FFmpegAudioFormat() = default;

juce::Array<int> FFmpegAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> FFmpegAudioFormat::getPossibleBitDepths()
{
    return { 16, 24, 32 };
}
bool FFmpegAudioFormat::canDoStereo()
{
    return true;
}
bool FFmpegAudioFormat::canDoMono()
{
    return true;
}
bool FFmpegAudioFormat::isCompressed()
{
    return true;
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    // The reader never keeps the stream: everything is decoded here. JUCE's contract is
    // that the stream belongs to the reader on success, so it is deleted then too.
    std::unique_ptr<juce::InputStream> owned (source);
    struct Release
    {
        std::unique_ptr<juce::InputStream>& stream;
        bool keep;
        ~Release()
        {
            if (keep)
                stream.release();
        }
    } release{ owned, !deleteStreamIfOpeningFails };

    try
    {
        const auto start = owned->getPosition();
        auto input = ffmpeg::MediaInput::openStream (std::make_unique<juce::SubregionStream> (owned.get(), start, -1, false));
        if (input == nullptr)
            return nullptr;
        ffmpeg::AudioDecoder decoder (*input);
        if (!decoder.isOpen())
            return nullptr;

        std::vector<std::vector<float>> decoded ((size_t)decoder.numChannels());
        const auto expected = (size_t)std::max (0.0, input->durationSeconds() * decoder.sampleRate() + 4096.0);
        if (expected < (size_t)1 << 31)
            for (auto& c : decoded)
                kvo::reserveSamples (c, expected);

        const auto result = decoder.run (
            [&decoded] (const float* const* data, int frames)
            {
                for (size_t c = 0; c < decoded.size(); ++c)
                    decoded[c].insert (decoded[c].end(), data[c], data[c] + frames);
                return true;
            });
        if (result != ffmpeg::DecodeResult::finished)
            return nullptr;

        auto* reader =
            new DecodedReader (std::move (decoded), decoder.sampleRate(), input->metadata ("title"), input->metadata ("artist"));
        release.keep = false; // success: the stream is ours to delete
        return reader;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

bool FFmpegAudioFormat::takeSamples (juce::AudioFormatReader& reader, std::vector<float>& left, std::vector<float>& right)
{
    auto* decoded = dynamic_cast<DecodedReader*> (&reader);
    if (decoded == nullptr)
        return false;
    decoded->take (left, right);
    return true;
}

juce::AudioFormatWriter* FFmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace kvo
