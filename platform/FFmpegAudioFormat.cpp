#include "platform/FFmpegAudioFormat.h"

#include "platform/FFmpegMedia.h"

#include <algorithm>
#include <vector>

namespace kvo
{
namespace
{
/** Decodes as it is read: a small queue holds the frames between what was asked last
    and the end of the decoder's last block. Reading backwards starts the decode again. */
class StreamingReader final : public FFmpegAudioFormat::Reader
{
public:
    explicit StreamingReader (juce::InputStream* source) : Reader (source, "FFmpeg"), start (source->getPosition()) {}

    ~StreamingReader() override
    {
        // The demuxer reads the stream that the base class deletes: it goes first.
        decoder.reset();
        media.reset();
    }

    /** Opens the stream from its start and decodes the first block; false on failure. */
    bool open()
    {
        decoder.reset();
        media.reset();
        queue.clear();
        head = 0;
        queueStart = 0;
        cursor = 0;
        ended = false;
        cancelled = false;

        media = ffmpeg::MediaInput::openStream (std::make_unique<juce::SubregionStream> (input, start, -1, false));
        if (media == nullptr)
            return false;
        decoder = std::make_unique<ffmpeg::AudioDecoder> (*media);
        if (!decoder->isOpen())
            return false;

        sampleRate = decoder->sampleRate();
        numChannels = (unsigned int)decoder->numChannels();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        bool estimated = false;
        const auto frames = decoder->headerFrames (estimated);
        statedFrames = estimated ? -1 : frames;
        estimatedFrames = estimated ? frames : -1;
        lengthInSamples = std::max<juce::int64> (statedFrames, 0);
        metadataValues.clear();
        const auto title = media->metadata ("title"), artist = media->metadata ("artist");
        if (title.isNotEmpty())
            metadataValues.set ("title", title);
        if (artist.isNotEmpty())
            metadataValues.set ("artist", artist);

        queue.assign (numChannels, {});
        pull();
        return !cancelled && !decoder->failed();
    }

    int readNext (float* const* dest, int numDest, int maxFrames) override
    {
        const int got = fetch (dest, numDest, cursor, std::max (maxFrames, 0));
        cursor += got;
        return got;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        std::vector<float*> dest ((size_t)std::max (numDestChannels, 0));
        for (size_t c = 0; c < dest.size(); ++c)
            if (destChannels[c] != nullptr)
                dest[c] = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        if (startSampleInFile < 0)
        {
            // Before the start: silence, then the file from its first frame.
            const int silent = (int)std::min<juce::int64> (-startSampleInFile, numSamples);
            for (auto* d : dest)
                if (d != nullptr)
                    std::fill_n (d, silent, 0.0f);
            for (auto& d : dest)
                if (d != nullptr)
                    d += silent;
            numSamples -= silent;
            startSampleInFile = 0;
        }
        fetch (dest.data(), (int)dest.size(), startSampleInFile, numSamples);
        return true;
    }

    /** Lets go of the stream without deleting it (a failed opening that keeps it). */
    void releaseStream()
    {
        decoder.reset();
        media.reset();
        input = nullptr;
    }

private:
    juce::int64 available() const { return queue.empty() ? 0 : (juce::int64)(queue[0].size() - head); }
    juce::int64 decodedEnd() const { return queueStart + available(); }

    /** One decoder step into the queue; false once nothing more comes. */
    bool pull()
    {
        if (ended || decoder == nullptr)
            return false;
        const auto r = decoder->step (
            [this] (const float* const* data, int frames)
            {
                for (size_t c = 0; c < queue.size(); ++c)
                    queue[c].insert (queue[c].end(), data[c], data[c] + frames);
                return true;
            });
        if (r == ffmpeg::AudioDecoder::Step::more)
            return true;
        ended = true;
        cancelled = r == ffmpeg::AudioDecoder::Step::cancelled;
        if (!cancelled)
            lengthInSamples = decodedEnd(); // the exact length is known now
        return false;
    }

    /** Forgets the frames before a position. */
    void drop (juce::int64 upTo)
    {
        const auto n = std::min (available(), std::max<juce::int64> (0, upTo - queueStart));
        head += (size_t)n;
        queueStart += n;
        if (head > 0 && (available() == 0 || head >= 65536))
        {
            for (auto& q : queue)
                q.erase (q.begin(), q.begin() + (std::ptrdiff_t)head);
            head = 0;
        }
    }

    /** Copies the frames from a position into dest, silence past the end; returns how
        many frames the file has there. */
    int fetch (float* const* dest, int numDest, juce::int64 from, int frames)
    {
        if (from < queueStart && !open())
            ended = true; // cannot start again: silence from here
        drop (from);
        while (decodedEnd() < from + frames && pull())
            drop (from);
        const int got = queueStart == from ? (int)std::clamp<juce::int64> (decodedEnd() - from, 0, frames) : 0;
        for (int c = 0; c < numDest; ++c)
        {
            auto* d = dest[c];
            if (d == nullptr)
                continue;
            const size_t source = (size_t)c < queue.size() ? (size_t)c : 0;
            if (got > 0 && source < queue.size())
                std::copy_n (queue[source].data() + head, got, d);
            else if (got > 0)
                std::fill_n (d, got, 0.0f);
            std::fill (d + got, d + frames, 0.0f);
        }
        drop (from + got);
        return got;
    }

    const juce::int64 start;
    std::unique_ptr<ffmpeg::MediaInput> media;
    std::unique_ptr<ffmpeg::AudioDecoder> decoder;
    std::vector<std::vector<float>> queue; // one per channel
    size_t head = 0;                        // frames of the queue already read
    juce::int64 queueStart = 0;             // file position of the queue's first unread frame
    juce::int64 cursor = 0;                 // readNext's position
    bool ended = false;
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
    std::unique_ptr<StreamingReader> reader;
    try
    {
        reader = std::make_unique<StreamingReader> (source); // owns the stream from here on
    }
    catch (const std::bad_alloc&)
    {
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    }
    bool opened = false;
    try
    {
        opened = reader->open();
    }
    catch (const std::bad_alloc&)
    {
    }
    if (opened)
        return reader.release();
    // JUCE's contract: a failed opening deletes the stream only when asked to.
    if (!deleteStreamIfOpeningFails)
        reader->releaseStream();
    return nullptr;
}

juce::AudioFormatWriter* FFmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace kvo
