#include "video/RecordingHeader.h"

namespace kvo::recording
{
namespace
{
class AiffHeaderKeeper final : public juce::AudioFormatWriter
{
public:
    AiffHeaderKeeper (std::unique_ptr<juce::AudioFormatWriter> w, juce::OutputStream& s)
        : juce::AudioFormatWriter (nullptr, w->getFormatName(), w->getSampleRate(), (unsigned int)w->getNumChannels(),
                                   (unsigned int)w->getBitsPerSample()),
          inner (std::move (w)), stream (s), start (s.getPosition() - headerBytes)
    {
    }

    bool write (const int** samples, int numSamples) override
    {
        if (!inner->write (samples, numSamples))
            return false;
        frames += (juce::uint64)juce::jmax (numSamples, 0);
        return true;
    }

    bool flush() override
    {
        // JUCE's AIFF header without metadata: FORM size at 4, COMM's frame count at 22,
        // SSND's size at 42, the samples from byte 54.
        const auto end = stream.getPosition();
        const auto audioBytes = frames * getNumChannels() * getBitsPerSample() / 8;
        if (audioBytes + headerBytes > 0xffffffffULL)
            return false; // the writer itself stops short of this (sizes are 32 bits, as JUCE writes them)
        const bool ok = patch (4, (juce::uint64)headerBytes + audioBytes - 8) && patch (22, frames) && patch (42, audioBytes + 8);
        return stream.setPosition (end) && ok;
    }

private:
    static constexpr juce::int64 headerBytes = 54;

    bool patch (juce::int64 at, juce::uint64 value)
    {
        return stream.setPosition (start + at) && stream.writeIntBigEndian ((int)(juce::uint32)value);
    }

    std::unique_ptr<juce::AudioFormatWriter> inner; // owns the stream; closes the file
    juce::OutputStream& stream;
    const juce::int64 start;
    juce::uint64 frames = 0;
};
} // namespace

std::unique_ptr<juce::AudioFormatWriter> keepingHeaderTrue (std::unique_ptr<juce::AudioFormatWriter> writer,
                                                            juce::OutputStream& stream, bool aiff)
{
    if (!aiff || writer == nullptr)
        return writer; // JUCE's WAV writer rewrites its header at every flush
    return std::make_unique<AiffHeaderKeeper> (std::move (writer), stream);
}
} // namespace kvo::recording
