// libFuzzer target for the front of decoding: any bytes go through the registered audio
// formats in their order (JUCE's WAV, AIFF, FLAC and Ogg readers, the FFmpeg decoders,
// JUCE's MP3 reader), the header checks and the length limits, and the first blocks are
// read. No crash, hang or undefined behaviour; whatever is accepted has sane figures.
#include "tracks/AudioFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager* formats = []
    {
        auto* m = new juce::AudioFormatManager();
        kvo::audiofile::registerFormats (*m);
        return m;
    }();

    using kvo::audiofile::Source;
    Source source (*formats, std::make_unique<juce::MemoryInputStream> (data, size, false));
    if (source.status() == Source::Status::unreadable)
        return 0;
    const double rate = source.sampleRate();
    if (!(rate >= 1.0 && rate <= kvo::audiofile::highestRate) || source.channels() < 1 ||
        source.channels() > kvo::audiofile::mostChannels || source.limitFrames() != (juce::int64)(rate * 14400.0))
        abort();
    if (source.status() == Source::Status::tooLong)
    {
        if (source.statedFrames() - source.tolerance() <= source.limitFrames())
            abort();
        return 0;
    }

    // A few blocks: enough to pass every reader's first frames and its end on small inputs.
    constexpr juce::int64 most = 4 * kvo::audiofile::blockFrames;
    juce::int64 seen = 0;
    volatile float sink = 0.0f;
    const auto end = source.read (
        [&] (const float* left, const float* right, int frames)
        {
            if (frames <= 0 || frames > kvo::audiofile::blockFrames)
                abort();
            sink = left[0] + right[frames - 1];
            seen += frames;
        },
        most);
    if (seen != source.framesRead() || seen > most || (end == Source::End::tooLong && seen != most))
        abort();
    return 0;
}
