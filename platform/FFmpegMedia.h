#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;

/** The one owner of FFmpeg in the program (libavformat, libavcodec, libswresample).

    It stands where the operating system's media framework stands on macOS: opening a
    media file or stream, finding its audio or video stream, opening a decoder, and
    decoding audio into float PCM at a chosen rate and channel count. The audio format
    of FFmpegAudioFormat.h and the video code build on these helpers; nothing else
    includes FFmpeg's headers. FFmpeg's own logging is silenced once, on first use.
    Each object is used by one thread at a time; different objects may run at once. */
namespace kvo::ffmpeg
{
/** Silences av_log for the whole process (idempotent, thread-safe). */
void quietLogs();

/** True when the pool job or thread running this code has been asked to stop, or its
    time limit (TimeLimit) has passed. Long decodes call it per chunk, so that a pool
    shutting down never has to kill them and no job holds its thread past its limit. */
bool cancelRequested();

/** A time limit for the work of this thread while the object lives: cancelRequested()
    says yes once it has passed. */
class TimeLimit
{
public:
    explicit TimeLimit (double milliseconds);
    ~TimeLimit();
    /** True once the limit has passed. */
    bool passed() const;

    TimeLimit (const TimeLimit&) = delete;
    TimeLimit& operator= (const TimeLimit&) = delete;

private:
    double endMs;
    double previousEndMs;
};

/** One opened container: a file path or a juce::InputStream read through FFmpeg. */
class MediaInput
{
public:
    /** Opens and probes a file; null when FFmpeg cannot read it as media. */
    static std::unique_ptr<MediaInput> openFile (const juce::File& file);

    /** The same, abandoned as soon as *stop becomes true: the open, the probe and every
        later read of this input check it, so another thread can end them promptly. */
    static std::unique_ptr<MediaInput> openFile (const juce::File& file, const std::atomic<bool>* stop);

    /** Opens and probes a stream (taken over, also on failure); null when not media. */
    static std::unique_ptr<MediaInput> openStream (std::unique_ptr<juce::InputStream> stream);

    ~MediaInput();

    /** The demuxer context (valid as long as this object). */
    AVFormatContext* context() const noexcept { return format; }

    /** Index of the best stream of the type (AVMEDIA_TYPE_AUDIO / _VIDEO), or -1. */
    int bestStream (int mediaType) const;

    /** The stream at an index, or null. */
    AVStream* stream (int index) const;

    /** A metadata value of the container (else of the stream), keys compared without case. */
    juce::String metadata (const char* key, int streamIndex = -1) const;

    /** Container duration in seconds, or 0 when unknown. */
    double durationSeconds() const;

    MediaInput (const MediaInput&) = delete;
    MediaInput& operator= (const MediaInput&) = delete;

private:
    struct StreamIO;
    MediaInput() = default;
    bool probe();

    AVFormatContext* format = nullptr;
    std::unique_ptr<StreamIO> io;
};

/** Owning pointer to an opened decoder context. */
struct CodecContextDeleter
{
    void operator() (AVCodecContext*) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

/** Opens a decoder for a stream of the input (threads chosen by FFmpeg); null on failure. */
CodecContextPtr openDecoder (const MediaInput& input, int streamIndex);

/** The same with a given number of decoding threads (1 or more). */
CodecContextPtr openDecoder (const MediaInput& input, int streamIndex, int threads);

/** Container time, in seconds, of the first sample that AudioDecoder delivers for this
    input: the audio stream's start plus the priming its decoder skips. This is second 0
    of a deck, so a picture of the same file is shown at (container time - this). It
    decodes the first audio frame and leaves the input read from an unknown place (seek
    before reading on). Without a decodable audio stream: the start of the best video
    stream, else 0. */
double audioTimeZero (const MediaInput& input);

/** How an audio decode ended. */
enum class DecodeResult
{
    finished, ///< the stream was read to its end (or the sink asked to stop)
    failed,   ///< the stream could not be decoded at all (nothing was delivered)
    cancelled ///< the running job was asked to stop
};

/** Decodes the audio stream of an input into planar float blocks.
    outRate / outChannels of 0 keep the stream's own rate / channel count. The sink gets
    (channel pointers, frames) and returns false to stop early. Encoder delay and padding
    are removed as the container describes them, so the frame total is the exact length.
    Decoding runs either to the end at once (run) or a packet's worth at a time (step),
    so a reader can pull blocks without holding the whole stream. */
class AudioDecoder
{
public:
    using Sink = std::function<bool (const float* const* channels, int frames)>;

    /** What one step did. */
    enum class Step
    {
        more,     ///< blocks were delivered; call again for the next ones
        ended,    ///< nothing more will come (end of stream, or the sink asked to stop)
        cancelled ///< the running job was asked to stop
    };

    /** Prepares a decoder for the best audio stream; check isOpen(). */
    AudioDecoder (const MediaInput& input, int outRate = 0, int outChannels = 0);
    ~AudioDecoder();

    /** True when an audio stream and its decoder were found. */
    bool isOpen() const noexcept { return codec != nullptr; }

    /** Output rate and channel count (valid when open). */
    int sampleRate() const noexcept { return rate; }
    int numChannels() const noexcept { return channels; }

    /** Decodes to the end, or until the sink returns false or the job is cancelled. */
    DecodeResult run (const Sink& sink);

    /** Decodes until at least one block went to the sink, or to the end. After ended,
        failed() tells whether the stream could not be decoded at all. */
    Step step (const Sink& sink);

    /** True when the stream ended without a single decoded frame because of errors. */
    bool failed() const noexcept;

    /** The length the file's headers state, in output frames, or -1 when they state none.
        A length that FFmpeg only guessed from the bit rate is no statement: estimated is
        then set and the guess returned. Hostile values are clamped, never overflow. */
    int64_t headerFrames (bool& estimated) const;

    AudioDecoder (const AudioDecoder&) = delete;
    AudioDecoder& operator= (const AudioDecoder&) = delete;

private:
    struct State;

    const MediaInput& input;
    int streamIndex = -1;
    CodecContextPtr codec;
    int rate = 0, channels = 0;
    int64_t frameLimit = -1; // exact length stated by the container, -1 when none
    std::unique_ptr<State> state;
};
} // namespace kvo::ffmpeg
