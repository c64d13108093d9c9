#pragma once

#include <juce_core/juce_core.h>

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

/** True when the pool job or thread running this code has been asked to stop. Long
    decodes call it per chunk, so that a pool shutting down never has to kill them. */
bool cancelRequested();

/** One opened container: a file path or a juce::InputStream read through FFmpeg. */
class MediaInput
{
public:
    /** Opens and probes a file; null when FFmpeg cannot read it as media. */
    static std::unique_ptr<MediaInput> openFile (const juce::File& file);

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
    are removed as the container describes them, so the frame total is the exact length. */
class AudioDecoder
{
public:
    using Sink = std::function<bool (const float* const* channels, int frames)>;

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

    AudioDecoder (const AudioDecoder&) = delete;
    AudioDecoder& operator= (const AudioDecoder&) = delete;

private:
    const MediaInput& input;
    int streamIndex = -1;
    CodecContextPtr codec;
    int rate = 0, channels = 0;
    int64_t frameLimit = -1; // exact length stated by the container, -1 when none
};
} // namespace kvo::ffmpeg
