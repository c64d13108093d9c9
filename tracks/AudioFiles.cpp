#include "tracks/AudioFiles.h"

#include "platform/FFmpegAudioFormat.h"
#include "platform/FFmpegMedia.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvo::audiofile
{
namespace
{
/** How far the decoded length of a compressed file may lie from its header's: the
    encoder's delay and padding, which the headers of the MP3 family count in. */
constexpr double headerSlackSeconds = 5.0;

/** True unless the stream is a RIFF (WAV) or FORM (AIFF) file one of whose chunks, other
    than the sound data, states more bytes than the file has left. JUCE's readers allocate
    what such a chunk states and walk its entries (a "smpl" chunk of a 300-byte file can
    claim a gigabyte of sample loops): they never see such a file. */
bool chunksFit (juce::InputStream& in)
{
    const auto start = in.getPosition(), total = in.getTotalLength();
    uint8_t head[12] = {};
    const bool riff = in.read (head, 12) == 12 && (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0);
    const bool form = !riff && std::memcmp (head, "FORM", 4) == 0;
    bool fits = true;
    if ((riff || form) && total > 0)
    {
        for (int chunk = 0; chunk < 100000; ++chunk)
        {
            uint8_t c[8] = {};
            if (in.read (c, 8) != 8)
                break;
            const juce::int64 size = riff ? (juce::int64)juce::ByteOrder::littleEndianInt (c + 4)
                                          : (juce::int64)juce::ByteOrder::bigEndianInt (c + 4);
            const bool sound = std::memcmp (c, "data", 4) == 0 || std::memcmp (c, "SSND", 4) == 0;
            const auto left = total - in.getPosition();
            if (sound)
                break; // its size is checked against the file by the length guard
            if (size > left)
            {
                fits = false;
                break;
            }
            if (!in.setPosition (in.getPosition() + size + (size & 1)))
                break;
        }
    }
    in.setPosition (start);
    return fits;
}
} // namespace

void registerFormats (juce::AudioFormatManager& manager)
{
    kvo::ffmpeg::quietLogs();
    // The macOS order: JUCE's basic formats, then the system's decoders. JUCE's MP3 reader
    // would come last, for an mp3 that the system decoder refuses; but what FFmpeg refuses
    // is damaged or hostile, and that reader then writes past its frame buffers (found by
    // the fuzz target: index 576 of a 576-value granule in its intensity stereo). Such a
    // file gets the open error instead.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat (new kvo::FFmpegAudioFormat(), false);
}

Source::Source (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (auto in = kvo::safefile::openRegular (file); in != nullptr && chunksFit (*in))
        reader.reset (formats.createReaderFor (file));
    check (file.getSize());
}

Source::Source (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream)
{
    const auto size = stream != nullptr ? stream->getTotalLength() : 0;
    if (stream != nullptr && chunksFit (*stream))
        reader.reset (formats.createReaderFor (std::move (stream)));
    check (size);
}

Source::~Source() = default;

const juce::StringPairArray& Source::metadata() const
{
    static const juce::StringPairArray none;
    return reader != nullptr ? reader->metadataValues : none;
}

void Source::check (juce::int64 byteSize)
{
    state = Status::unreadable;
    if (reader == nullptr)
        return;
    const double r = reader->sampleRate;
    const auto channelCount = reader->numChannels;
    if (!std::isfinite (r) || r < 1.0 || r > highestRate || channelCount < 1 || channelCount > (unsigned)mostChannels)
        return;
    rate = r;
    numChannels = (int)channelCount;

    if (auto* streaming = dynamic_cast<kvo::FFmpegAudioFormat::Reader*> (reader.get()))
    {
        // The headers of compressed files state a length (or FFmpeg guesses one from the
        // bit rate); the decoded length, without the encoder's delay, is what counts.
        stated = streaming->statedFrames;
        slack = stated >= 0 ? (juce::int64)(headerSlackSeconds * rate) : 0;
        expected = stated >= 0 ? stated : streaming->estimatedFrames;
    }
    else
    {
        stated = reader->lengthInSamples;
        if (stated < 0)
            return;
        const auto format = reader->getFormatName();
        if (format == "WAV file" || format == "AIFF file")
        {
            // JUCE's PCM readers convert only these sample sizes (any other leaves the
            // output unwritten), and believe the data chunk's stated size: a damaged or
            // hostile header could make a small file "hold" hours of silence. No more
            // frames than the file's bytes can carry are read.
            const auto bits = reader->bitsPerSample;
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return;
            const auto bytesPerFrame = (juce::int64)numChannels * (juce::int64)(bits / 8);
            stated = std::min (stated, std::max<juce::int64> (byteSize, 0) / bytesPerFrame);
        }
        expected = stated;
    }

    // rate is at most 768 kHz: the product stays far inside 64 bits.
    limit = (juce::int64)(rate * longestSeconds);
    state = stated >= 0 && stated - slack > limit ? Status::tooLong : Status::ok;
}

Source::End Source::read (const Block& block, juce::int64 maxFrames)
{
    delivered = 0;
    if (state != Status::ok)
        return End::finished;
    if (maxFrames < 0)
        maxFrames = limit;

    const int bufferChannels = numChannels < 2 ? 1 : 2;
    juce::AudioBuffer<float> buffer (bufferChannels, blockFrames);
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (bufferChannels - 1);

    if (auto* streaming = dynamic_cast<kvo::FFmpegAudioFormat::Reader*> (reader.get()))
    {
        float* const* dest = buffer.getArrayOfWritePointers();
        for (;;)
        {
            const int got = streaming->readNext (dest, bufferChannels, blockFrames);
            if (streaming->cancelled)
                return End::cancelled;
            if (got <= 0)
                return End::finished;
            const int kept = (int)std::min<juce::int64> (got, maxFrames - delivered);
            if (kept > 0)
                block (left, right, kept);
            delivered += kept;
            if (kept < got)
                return End::tooLong;
        }
    }

    const auto total = std::min (stated, maxFrames);
    for (juce::int64 pos = 0; pos < total; pos += blockFrames)
    {
        if (kvo::ffmpeg::cancelRequested())
            return End::cancelled;
        const int frames = (int)std::min<juce::int64> (blockFrames, total - pos);
        reader->read (&buffer, 0, frames, pos, true, bufferChannels > 1);
        block (left, right, frames);
        delivered += frames;
    }
    return stated > maxFrames ? End::tooLong : End::finished;
}
} // namespace kvo::audiofile
