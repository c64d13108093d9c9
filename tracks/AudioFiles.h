#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** The front of decoding: which formats read an audio file, in which order, and the checks
    that every header passes before a single frame is read. The track loader (decks,
    sampler pads, the library's analysis) and the stem conversion read through here, so
    a file sounds the same, sample for sample, wherever it is read.

    Headers are outside input: a rate, channel count, sample size or length that no real
    file has makes the file unreadable instead of reaching a division, a conversion or an
    allocation. */
namespace kvo::audiofile
{
/** The longest audio file accepted, in seconds (four hours). */
constexpr double longestSeconds = 14400.0;
/** Files are read in blocks of this many frames. */
constexpr int blockFrames = 65536;
/** The highest sample rate taken for real (768 kHz is the highest PCM rate in use). */
constexpr double highestRate = 768000.0;
/** The most channels a file may have (a frame of them must fit JUCE's copy buffers). */
constexpr int mostChannels = 64;

/** Registers the formats in the order every reader of audio files uses: WAV (".wav .bwf"),
    AIFF, FLAC, Ogg Vorbis and the platform's own decoders (FFmpeg: mp3, m4a, the sound of
    video files). JUCE's MP3 reader is left out: it is reached only by what FFmpeg refuses,
    and on such input it writes out of bounds. */
void registerFormats (juce::AudioFormatManager& manager);

/** One audio file opened for reading front to back. */
class Source
{
public:
    enum class Status
    {
        ok,
        unreadable, ///< no format reads it, or its header holds impossible values
        tooLong     ///< its header states more than four hours
    };

    enum class End
    {
        finished,  ///< every frame was delivered
        tooLong,   ///< the file holds more than the frames asked for; those were delivered
        cancelled  ///< the running pool job or thread was asked to stop
    };

    /** (left, right, frames): right is left again for a mono file. */
    using Block = std::function<void (const float* left, const float* right, int frames)>;

    /** Opens a file through the formats that handle its extension, in their order. */
    Source (juce::AudioFormatManager& formats, const juce::File& file);
    /** Opens a stream through every format in order (whatever its name would say). */
    Source (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream);
    ~Source();

    Status status() const noexcept { return state; }
    double sampleRate() const noexcept { return rate; }
    /** The file's own channel count (the blocks carry its first two). */
    int channels() const noexcept { return numChannels; }
    /** The length the header states, in frames (-1: none; then only reading tells). */
    juce::int64 statedFrames() const noexcept { return stated; }
    /** How far the frames read may lie from statedFrames (0: the header is exact). */
    juce::int64 tolerance() const noexcept { return slack; }
    /** The stated length, or else a guess of the decoder; -1 when nothing is known. */
    juce::int64 expectedFrames() const noexcept { return expected; }
    /** Four hours of frames at the file's rate. */
    juce::int64 limitFrames() const noexcept { return limit; }
    /** The reader's metadata (empty unless ok). */
    const juce::StringPairArray& metadata() const;

    /** Reads front to back in blocks of up to blockFrames frames and hands each to block.
        Delivers at most maxFrames frames (negative: limitFrames()) and ends with tooLong
        when the file holds more. Checks for cancellation between blocks. */
    End read (const Block& block, juce::int64 maxFrames = -1);
    /** The frames delivered by read. */
    juce::int64 framesRead() const noexcept { return delivered; }

    Source (const Source&) = delete;
    Source& operator= (const Source&) = delete;

private:
    void check (juce::int64 byteSize);

    std::unique_ptr<juce::AudioFormatReader> reader;
    Status state = Status::unreadable;
    double rate = 0.0;
    int numChannels = 0;
    juce::int64 stated = -1, slack = 0, expected = -1, limit = 0, delivered = 0;
};
} // namespace kvo::audiofile
