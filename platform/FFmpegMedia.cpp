/*
 * Wraps FFmpeg's demuxer, decoder and resampler for the rest of the program. MediaInput opens a
 * file by path or a juce::InputStream, which StreamIO feeds to FFmpeg through read and seek
 * callbacks, then probes its streams. openDecoder builds a codec context for one stream.
 * AudioDecoder reads packets from its MediaInput, decodes them and passes every frame through a
 * Converter to planar float at a fixed rate and channel count, cutting mov-family audio to the
 * container's stated length. AudioDecoder keeps a reference to its MediaInput, so the input must
 * outlive it, and it creates its decode State on the first step.
 */
#include "platform/FFmpegMedia.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace kvo::ffmpeg
{
void quietLogs()
{
    // call_once sets the level exactly once, even when several threads open media at the same
    // moment.
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
}

namespace
{
// The end of the time limit of this thread's work; 0 when it has none.
thread_local double limitEndMs = 0.0;
} // namespace

// previousEndMs saves the enclosing limit of this thread, so the destructor can put it back.
TimeLimit::TimeLimit (double milliseconds)
    : endMs (juce::Time::getMillisecondCounterHiRes() + milliseconds), previousEndMs (limitEndMs)
{
    // Nested limits keep the earlier end: an outer limit ending at 1000 and an inner one ending at
    // 1500 leave limitEndMs at 1000. With no outer limit (0), the new end is used.
    limitEndMs = previousEndMs > 0.0 ? std::min (previousEndMs, endMs) : endMs;
}

// Restoring instead of clearing assumes limits are destroyed in the reverse order of creation, as
// stack objects are.
TimeLimit::~TimeLimit() { limitEndMs = previousEndMs; }

// Checks only this object's own end, not the combined limit of the thread.
bool TimeLimit::passed() const { return juce::Time::getMillisecondCounterHiRes() >= endMs; }

// Three checks in order: the thread's combined deadline, the current pool job's shouldExit, then
// the thread's exit flag. Any one of them makes the result true.
bool cancelRequested()
{
    if (limitEndMs > 0.0 && juce::Time::getMillisecondCounterHiRes() >= limitEndMs)
        return true;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        if (job->shouldExit())
            return true;
    return juce::Thread::currentThreadShouldExit();
}

//==============================================================================
// FFmpeg reads a juce::InputStream through a custom AVIOContext.
struct MediaInput::StreamIO
{
    // The buffer comes from av_malloc because the AVIOContext takes it over and may replace it
    // with another buffer.
    static constexpr int bufferSize = 65536;

    explicit StreamIO (std::unique_ptr<juce::InputStream> s) : stream (std::move (s)) {}

    ~StreamIO()
    {
        if (context != nullptr)
        {
            // The buffer is freed through context->buffer, not the pointer handed in at creation,
            // because FFmpeg may have reallocated it.
            av_freep (&context->buffer);
            avio_context_free (&context);
        }
    }

    bool create()
    {
        auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
        if (buffer == nullptr)
            return false;
        // A write flag of 0 and no write callback make the context read-only. this is the opaque
        // pointer that read and seek receive.
        context = avio_alloc_context (buffer, bufferSize, 0, this, &read, nullptr, &seek);
        if (context == nullptr)
        {
            // The context was never created, so it did not take the buffer, and the buffer is
            // freed here.
            av_free (buffer);
            return false;
        }
        return true;
    }

    static int read (void* opaque, uint8_t* buffer, int size)
    {
        auto& self = *static_cast<StreamIO*> (opaque);
        const int got = self.stream->read (buffer, size);
        // JUCE reports the end of a stream as 0 bytes, while FFmpeg expects AVERROR_EOF, so any
        // count of 0 or less becomes the end.
        return got > 0 ? got : AVERROR_EOF;
    }

    static int64_t seek (void* opaque, int64_t offset, int whence)
    {
        auto& self = *static_cast<StreamIO*> (opaque);
        auto& s = *self.stream;
        // AVSEEK_FORCE is masked off, so a forced seek is handled like a normal one.
        switch (whence & ~AVSEEK_FORCE)
        {
        case AVSEEK_SIZE:
            // AVSEEK_SIZE asks only for the length. A negative length means it is unknown, and
            // FFmpeg treats that as unsupported.
            return s.getTotalLength();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            // A relative seek becomes absolute: an offset of 100 at position 4000 targets 4100.
            offset += s.getPosition();
            break;
        case SEEK_END:
        {
            const auto total = s.getTotalLength();
            if (total < 0)
                return -1;
            offset += total;
            break;
        }
        default:
            return -1;
        }
        // A position past the end is refused (JUCE's streams would clamp it silently,
        // and a demuxer probing random bytes would then read from the wrong place).
        const auto total = s.getTotalLength();
        if (offset < 0 || (total >= 0 && offset > total) || !s.setPosition (offset))
            return -1;
        // Returns the position actually reached, which FFmpeg takes as its new offset.
        return s.getPosition();
    }

    std::unique_ptr<juce::InputStream> stream;
    AVIOContext* context = nullptr;
};

std::unique_ptr<MediaInput> MediaInput::openFile (const juce::File& file)
{
    quietLogs();
    std::unique_ptr<MediaInput> input (new MediaInput());
    if (avformat_open_input (&input->format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
    {
        input->format = nullptr;
        return nullptr;
    }
    // An input that opens but fails the probe is dropped, and its destructor closes the format
    // context.
    return input->probe() ? std::move (input) : nullptr;
}

std::unique_ptr<MediaInput> MediaInput::openStream (std::unique_ptr<juce::InputStream> stream)
{
    quietLogs();
    if (stream == nullptr)
        return nullptr;
    std::unique_ptr<MediaInput> input (new MediaInput());
    // The stream moves into StreamIO before any check can fail, so every early return below
    // deletes it together with input.
    input->io = std::make_unique<StreamIO> (std::move (stream));
    if (!input->io->create())
        return nullptr;
    input->format = avformat_alloc_context();
    if (input->format == nullptr)
        return nullptr;
    input->format->pb = input->io->context;
    // With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves pb alone, and StreamIO frees it
    // instead.
    input->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context and leaves the pointer null.
    if (avformat_open_input (&input->format, nullptr, nullptr, nullptr) < 0)
        return nullptr;
    return input->probe() ? std::move (input) : nullptr;
}

namespace
{
int stopRequested (void* opaque)
{
    // FFmpeg polls this during blocking work. A nonzero return aborts the operation with an error.
    return static_cast<const std::atomic<bool>*> (opaque)->load() ? 1 : 0;
}
} // namespace

std::unique_ptr<MediaInput> MediaInput::openFile (const juce::File& file, const std::atomic<bool>* stop)
{
    // A null stop falls back to the plain open, with no callback installed.
    if (stop == nullptr)
        return openFile (file);
    quietLogs();
    std::unique_ptr<MediaInput> input (new MediaInput());
    input->format = avformat_alloc_context();
    if (input->format == nullptr)
        return nullptr;
    input->format->interrupt_callback.callback = &stopRequested;
    // The const_cast only fits FFmpeg's void* opaque; stopRequested only loads the flag.
    input->format->interrupt_callback.opaque = const_cast<std::atomic<bool>*> (stop);
    // On failure avformat_open_input frees the context and leaves the pointer null.
    if (avformat_open_input (&input->format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return nullptr;
    return input->probe() ? std::move (input) : nullptr;
}

bool MediaInput::probe()
{
    // Reads packets as needed to fill in stream parameters such as codec, rate and duration. A
    // negative result fails the open.
    return avformat_find_stream_info (format, nullptr) >= 0;
}

MediaInput::~MediaInput()
{
    if (format != nullptr)
        avformat_close_input (&format);
}

int MediaInput::bestStream (int mediaType) const
{
    const int index = av_find_best_stream (format, (AVMediaType)mediaType, -1, -1, nullptr, 0);
    // av_find_best_stream returns negative AVERROR codes, and all of them collapse to -1.
    return index >= 0 ? index : -1;
}

AVStream* MediaInput::stream (int index) const
{
    // Turns away the default index of -1 from metadata, as well as any index out of range.
    if (index < 0 || (unsigned)index >= format->nb_streams)
        return nullptr;
    return format->streams[index];
}

juce::String MediaInput::metadata (const char* key, int streamIndex) const
{
    // Container tags win: a title set on both the container and the stream returns the
    // container's.
    if (auto* entry = av_dict_get (format->metadata, key, nullptr, 0))
        return juce::String::fromUTF8 (entry->value);
    if (auto* s = stream (streamIndex))
        if (auto* entry = av_dict_get (s->metadata, key, nullptr, 0))
            return juce::String::fromUTF8 (entry->value);
    return {};
}

double MediaInput::durationSeconds() const
{
    if (format->duration == AV_NOPTS_VALUE || format->duration <= 0)
        return 0.0;
    // The duration is counted in AV_TIME_BASE units (microseconds): 90000000 gives 90 seconds.
    return (double)format->duration / AV_TIME_BASE;
}

//==============================================================================
void CodecContextDeleter::operator() (AVCodecContext* c) const
{
    avcodec_free_context (&c);
}

CodecContextPtr openDecoder (const MediaInput& input, int streamIndex)
{
    return openDecoder (input, streamIndex, 0);
}

CodecContextPtr openDecoder (const MediaInput& input, int streamIndex, int threads)
{
    auto* s = input.stream (streamIndex);
    if (s == nullptr)
        return nullptr;
    const auto* decoder = avcodec_find_decoder (s->codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    // The owning pointer holds the context from the moment it is allocated, so each failing step
    // below frees it.
    CodecContextPtr context (avcodec_alloc_context3 (decoder));
    if (context == nullptr || avcodec_parameters_to_context (context.get(), s->codecpar) < 0)
        return nullptr;
    // Lets the decoder read packet timestamps in the stream's own time base.
    context->pkt_timebase = s->time_base;
    // threads of 0 leaves FFmpeg's default thread_count in place.
    if (threads > 0)
        context->thread_count = threads;
    if (avcodec_open2 (context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

//==============================================================================
namespace
{
struct PacketDeleter
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};
struct FrameDeleter
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};
struct SwrDeleter
{
    void operator() (SwrContext* s) const { swr_free (&s); }
};

/** Converts decoded frames of any sample format and layout to planar float. */
class Converter
{
public:
    Converter (int outRate, int outChannels) : rate (outRate), channels (outChannels)
    {
        // The output uses the default layout for the count: 2 gives stereo.
        av_channel_layout_default (&outLayout, channels);
    }

    ~Converter()
    {
        av_channel_layout_uninit (&outLayout);
        av_channel_layout_uninit (&inLayout);
    }

    /** Converts one frame (or flushes when frame is null); false on a conversion error. */
    bool convert (const AVFrame* frame, const AudioDecoder::Sink& sink, bool& keepGoing)
    {
        // A frame whose format, rate or layout differs from the current resampler's input needs a
        // new resampler. The old one is drained first, so samples it still holds from the earlier
        // format reach the sink.
        if (frame != nullptr && !matches (*frame))
        {
            if (swr != nullptr && !drain (sink, keepGoing))
                return false;
            if (!setUp (*frame))
                return false;
        }
        // With no resampler yet, for example a flush before the first frame, there is nothing to
        // convert.
        if (swr == nullptr)
            return true;

        const int inFrames = frame != nullptr ? frame->nb_samples : 0;
        // swr_get_out_samples bounds the output for inFrames of input plus any buffered delay. The
        // 16 extra frames are slack.
        const int capacity = swr_get_out_samples (swr.get(), inFrames) + 16;
        if (capacity <= 0)
            return true;
        reserve (capacity);
        const int got = swr_convert (swr.get(), pointers.data(), capacity,
                                     frame != nullptr ? (const uint8_t**)frame->extended_data : nullptr, inFrames);
        if (got < 0)
            return false;
        // Once the sink has asked to stop, converted frames are discarded, yet the call still
        // reports success.
        if (got > 0 && keepGoing)
            keepGoing = sink (floatPointers.data(), got);
        return true;
    }

    /** Pulls what the resampler still holds. */
    bool drain (const AudioDecoder::Sink& sink, bool& keepGoing)
    {
        // The guard caps a drain at 64 calls of 4096 frames, 262144 frames in all.
        for (int guard = 0; swr != nullptr && keepGoing && guard < 64; ++guard)
        {
            const int capacity = 4096;
            reserve (capacity);
            const int got = swr_convert (swr.get(), pointers.data(), capacity, nullptr, 0);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            keepGoing = sink (floatPointers.data(), got);
        }
        return true;
    }

private:
    bool matches (const AVFrame& f) const
    {
        // With no resampler nothing matches, which forces setUp on the first frame.
        return swr != nullptr && f.format == inFormat && f.sample_rate == inRate &&
               av_channel_layout_compare (&f.ch_layout, &inLayout) == 0;
    }

    bool setUp (const AVFrame& f)
    {
        swr.reset();
        av_channel_layout_uninit (&inLayout);
        if (f.ch_layout.nb_channels <= 0 || f.sample_rate <= 0)
            return false;
        // A layout with unspecified order is replaced, for the conversion only, by the default
        // layout of the same channel count.
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default (&inLayout, f.ch_layout.nb_channels);
        else if (av_channel_layout_copy (&inLayout, &f.ch_layout) < 0)
            return false;
        inFormat = f.format;
        inRate = f.sample_rate;

        SwrContext* context = nullptr;
        if (swr_alloc_set_opts2 (&context, &outLayout, AV_SAMPLE_FMT_FLTP, rate, &inLayout, (AVSampleFormat)inFormat, inRate, 0,
                                 nullptr) < 0 ||
            context == nullptr)
            return false;
        swr.reset (context);
        if (swr_init (swr.get()) < 0)
        {
            swr.reset();
            return false;
        }
        // The frame's layout may have been unspecified; compare against the frame next time.
        av_channel_layout_uninit (&inLayout);
        av_channel_layout_copy (&inLayout, &f.ch_layout);
        return true;
    }

    // Buffers only grow. pointers and floatPointers are refreshed on every call because a resize
    // may move the data.
    void reserve (int frames)
    {
        if ((int)buffers.size() != channels)
            buffers.resize ((size_t)channels);
        pointers.resize ((size_t)channels);
        floatPointers.resize ((size_t)channels);
        for (int c = 0; c < channels; ++c)
        {
            auto& b = buffers[(size_t)c];
            if ((int)b.size() < frames)
                b.resize ((size_t)frames);
            pointers[(size_t)c] = reinterpret_cast<uint8_t*> (b.data());
            floatPointers[(size_t)c] = b.data();
        }
    }

    int rate, channels;
    AVChannelLayout outLayout{}, inLayout{};
    int inFormat = -1, inRate = 0;
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    std::vector<std::vector<float>> buffers;
    std::vector<uint8_t*> pointers;
    std::vector<const float*> floatPointers;
};
} // namespace

AudioDecoder::AudioDecoder (const MediaInput& in, int outRate, int outChannels) : input (in)
{
    streamIndex = input.bestStream (AVMEDIA_TYPE_AUDIO);
    if (streamIndex < 0)
        return;
    codec = openDecoder (input, streamIndex);
    if (codec == nullptr)
        return;
    // An outRate or outChannels of 0 or less takes the codec's own value.
    rate = outRate > 0 ? outRate : codec->sample_rate;
    channels = outChannels > 0 ? outChannels : codec->ch_layout.nb_channels;
    // Rejects a stream without a rate or channels, and caps channels at 64. Resetting codec makes
    // isOpen() false.
    if (rate <= 0 || channels <= 0 || channels > 64)
    {
        codec.reset();
        return;
    }
    // The QuickTime family states the exact playing length (its edit list), while the
    // AAC decoder removes only the priming at the start: the end padding is cut here.
    const auto* s = input.stream (streamIndex);
    const auto* format = input.context()->iformat;
    // The test matches the demuxer name containing "mov", which FFmpeg's mov/mp4/m4a demuxer
    // carries. Example: a duration of 441000 in a time base of 1/44100 with rate 48000 gives
    // 480000 frames.
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0 && format != nullptr && std::strstr (format->name, "mov") != nullptr)
        frameLimit = av_rescale_q_rnd (s->duration, s->time_base, AVRational{ 1, rate }, AV_ROUND_NEAR_INF);
}

/** Everything a decode in progress keeps between steps. */
struct AudioDecoder::State
{
    State (int rate, int channels) : converter (rate, channels) {}

    std::unique_ptr<AVPacket, PacketDeleter> packet{ av_packet_alloc() };
    std::unique_ptr<AVFrame, FrameDeleter> frame{ av_frame_alloc() };
    Converter converter;
    // keepGoing turns false once the sink stops; delivered is set once any frame went out; errors
    // records any decode or conversion failure; ended means nothing more will come.
    bool keepGoing = true, delivered = false, errors = false, ended = false;
    // The frames that frameLimit still allows; -1 means no limit.
    int64_t remaining = -1;
};

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::failed() const noexcept
{
    // A stream that had errors but still delivered at least one frame does not count as failed.
    return codec == nullptr || (state != nullptr && state->ended && state->errors && !state->delivered);
}

int64_t AudioDecoder::headerFrames (bool& estimated) const
{
    estimated = false;
    if (codec == nullptr)
        return -1;
    // The exact length from the container wins over any duration derived from timestamps.
    if (frameLimit >= 0)
        return frameLimit;
    const auto* format = input.context();
    const auto* s = input.stream (streamIndex);
    double seconds = 0.0;
    // The stream's own duration, converted through its time base, comes first; otherwise the
    // container's duration in microseconds.
    if (s != nullptr && s->duration != AV_NOPTS_VALUE && s->duration > 0 && s->time_base.num > 0 && s->time_base.den > 0)
        seconds = (double)s->duration * av_q2d (s->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = (double)format->duration / AV_TIME_BASE;
    if (!(seconds > 0.0))
        return -1;
    estimated = format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    // Years of audio are as good as infinite; the clamp keeps the product in range.
    const double frames = std::min (seconds, 1.0e9) * rate;
    return (int64_t)std::llround (frames);
}

AudioDecoder::Step AudioDecoder::step (const Sink& sink)
{
    if (codec == nullptr)
        return Step::ended;
    if (state == nullptr)
    {
        // State is built on the first step, so a decoder that is never stepped allocates no
        // packet, frame or resampler.
        state = std::make_unique<State> (rate, channels);
        state->remaining = frameLimit;
        if (state->packet == nullptr || state->frame == nullptr)
        {
            state->errors = true;
            state->ended = true;
        }
    }
    auto& st = *state;
    if (st.ended)
        return Step::ended;

    bool gave = false;
    // Wraps the caller's sink: trims each block to what remains, records delivery, and asks to
    // stop at the limit. Example: with 100 remaining, a block of 1024 passes 100 frames, remaining
    // becomes 0, and the false return ends the decode.
    const AudioDecoder::Sink countingSink = [&] (const float* const* data, int frames)
    {
        if (st.remaining >= 0)
        {
            frames = (int)std::min<int64_t> (frames, st.remaining);
            st.remaining -= frames;
        }
        st.delivered = st.delivered || frames > 0;
        gave = gave || frames > 0;
        // A block trimmed to zero frames is not passed to the sink.
        const bool more = frames <= 0 || sink (data, frames);
        return more && st.remaining != 0;
    };

    // Takes every frame the decoder has ready. EAGAIN means it needs another packet; EOF means it
    // has been flushed.
    auto receive = [&]
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec.get(), st.frame.get());
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
            {
                st.errors = true;
                return;
            }
            if (!st.converter.convert (st.frame.get(), countingSink, st.keepGoing))
                st.errors = true;
            av_frame_unref (st.frame.get());
            if (!st.keepGoing)
                return;
        }
    };

    auto* format = input.context();
    // A step keeps reading packets until a block has reached the sink, so a packet that yields no
    // output costs no extra step.
    while (!gave && !st.ended)
    {
        if (cancelRequested())
            return Step::cancelled;
        // Any read error, not only the end of the file, is treated as the end of the stream.
        const int r = av_read_frame (format, st.packet.get());
        if (r < 0)
        {
            // The end: what the decoder and the resampler still hold comes out.
            avcodec_send_packet (codec.get(), nullptr);
            receive();
            if (st.keepGoing && !st.converter.drain (countingSink, st.keepGoing))
                st.errors = true;
            st.ended = true;
            break;
        }
        if (st.packet->stream_index == streamIndex)
        {
            // A damaged packet is skipped; the decode goes on with the next one.
            if (avcodec_send_packet (codec.get(), st.packet.get()) < 0)
                st.errors = true;
            receive();
        }
        // Packets of other streams are released without being decoded.
        av_packet_unref (st.packet.get());
        if (!st.keepGoing)
            st.ended = true;
    }
    // A step that delivered and then reached the end still returns more. The next call returns
    // ended at once because st.ended is set.
    return gave ? Step::more : Step::ended;
}

DecodeResult AudioDecoder::run (const Sink& sink)
{
    if (codec == nullptr)
        return DecodeResult::failed;
    for (;;)
    {
        const auto r = step (sink);
        if (r == Step::cancelled)
            return DecodeResult::cancelled;
        if (r == Step::ended)
            break;
    }
    // A cancellation that arrives after the last read still reports cancelled rather than
    // finished.
    if (cancelRequested())
        return DecodeResult::cancelled;
    return failed() ? DecodeResult::failed : DecodeResult::finished;
}
} // namespace kvo::ffmpeg
