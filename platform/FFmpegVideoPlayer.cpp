#include "platform/FFmpegVideoPlayer.h"
#include "platform/FFmpegMedia.h"
#include "platform/ThreadPriority.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <condition_variable>
#include <utility>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>


namespace kvo
{
namespace
{
std::atomic<int> threadsRunning{ 0 };
std::atomic<int64_t> picturesConverted{ 0 };

constexpr int maxSide = 8192;
} // namespace

//==============================================================================
// What the player object and its thread share. The thread holds it too, so a player
// closed while its thread is stuck in a slow read can go at once: the thread ends on
// its own when the read returns and sees the stop flag.
struct FFmpegVideoPlayer::Shared
{
    Shared (const juce::File& f, std::shared_ptr<const Clock> c, Options o) : file (f), clock (std::move (c)), options (o) {}

    double hostNow() const { return clock->nowMs() * 0.001; }

    struct Frame
    {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0, stride = 0;
        double pts = 0.0;
        bool landing = false; // the frame a seek landed on: shown whatever its time
    };

    double mediaTimeAt (double host) const { return anchorMedia + (host - anchorHost) * rate; }

    void reanchor (double media, double host)
    {
        anchorMedia = media;
        anchorHost = host;
    }

    /** Moves the frames of the queue to the spare list (lock held). */
    void recycle (size_t count)
    {
        for (size_t i = 0; i < count && !queue.empty(); ++i)
        {
            spare.push_back (std::move (queue.front()));
            queue.pop_front();
        }
    }

    const juce::File file;
    const std::shared_ptr<const Clock> clock;
    const Options options;

    std::atomic<bool> stop{ false };
    std::atomic<bool> failed{ false };

    mutable std::mutex lock;
    std::condition_variable wake;   // the thread: work to do
    std::condition_variable ended;  // close: the thread has ended
    bool finished = false;

    // Under lock.
    bool ready = false;
    double zero = 0.0;
    float rate = 0.0f;
    double anchorMedia = 0.0, anchorHost = 0.0;
    bool seekPending = false;
    bool streamEnded = false; // the stream's last frame is decoded (since the last seek)
    double seekTarget = 0.0, toleranceBefore = 0.0, toleranceAfter = 0.0;
    int canvasWidth = 1280, canvasHeight = 720;
    std::deque<Frame> queue;
    std::vector<Frame> spare;
};

namespace
{
struct PacketFree
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};
struct FrameFree
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};
struct ScalerFree
{
    void operator() (SwsContext* s) const { sws_freeContext (s); }
};

/** The smallest size that covers the canvas, aspect kept: the picture the canvas shows
    at zoom 1, so the message thread only copies rows. A picture whose aspect is far from
    the canvas's would cover it only at a huge size: no side grows past twice the canvas's
    (the engine then scales the rest of the way). Without a canvas, the picture's own size. */
std::pair<int, int> coverSize (int width, int height, int canvasWidth, int canvasHeight)
{
    if (canvasWidth <= 0 || canvasHeight <= 0 || width <= 0 || height <= 0)
        return { width, height };
    double s = juce::jmax ((double)canvasWidth / width, (double)canvasHeight / height);
    s = juce::jmin (s, 2.0 * canvasWidth / width, 2.0 * canvasHeight / height);
    const auto side = [s] (int n) { return juce::jlimit (1, maxSide, (int)std::ceil (n * s - 1.0e-6)); };
    return { side (width), side (height) };
}

/** The player's thread: open, then decode ahead of the clock until stopped. */
class Decoder
{
public:
    using Shared = FFmpegVideoPlayer::Shared;
    using Frame = Shared::Frame;

    explicit Decoder (Shared& s) : shared (s) {}

    void run()
    {
        if (!open())
        {
            if (!shared.stop.load())
                shared.failed.store (true);
            return;
        }
        bool atEnd = false;
        while (!shared.stop.load())
        {
            bool seekNow = false;
            {
                std::unique_lock<std::mutex> l (shared.lock);
                shared.wake.wait (l, [&]
                                  { return shared.stop.load() || shared.seekPending ||
                                           (!atEnd && (int)shared.queue.size() < shared.options.queuedFrames); });
                if (shared.stop.load())
                    break;
                if (shared.seekPending)
                {
                    shared.seekPending = false;
                    seekNow = true;
                    toleranceBefore = shared.toleranceBefore;
                    toleranceAfter = shared.toleranceAfter;
                    target = shared.seekTarget;
                    shared.recycle (shared.queue.size());
                    shared.streamEnded = false;
                }
            }
            if (seekNow)
            {
                atEnd = false;
                startSeek();
            }
            atEnd = !step();
            if (atEnd)
            {
                std::lock_guard<std::mutex> l (shared.lock);
                shared.streamEnded = !shared.seekPending;
            }
        }
    }

private:
    bool open()
    {
        input = ffmpeg::MediaInput::openFile (shared.file, &shared.stop);
        if (input == nullptr || shared.stop.load())
            return false;
        streamIndex = input->bestStream (AVMEDIA_TYPE_VIDEO);
        stream = input->stream (streamIndex);
        if (stream == nullptr)
            return false;
        const auto* par = stream->codecpar;
        if (par->width <= 0 || par->height <= 0 || par->width > maxSide || par->height > maxSide)
            return false;
        timeBase = av_q2d (stream->time_base);
        if (!(timeBase > 0.0))
            return false;
        zero = ffmpeg::audioTimeZero (*input);
        if (shared.stop.load())
            return false;
        codec = ffmpeg::openDecoder (*input, streamIndex, juce::jmax (1, shared.options.decodeThreads));
        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        pending.reset (av_frame_alloc());
        if (codec == nullptr || packet == nullptr || frame == nullptr || pending == nullptr)
            return false;
        const auto rateGuess = av_guess_frame_rate (input->context(), stream, nullptr);
        frameStep = rateGuess.num > 0 && rateGuess.den > 0 ? av_q2d (av_inv_q (rateGuess)) : 1.0 / 30.0;
        startTs = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

        std::lock_guard<std::mutex> l (shared.lock);
        shared.zero = zero;
        shared.ready = true;
        // The first picture: the one the clock asks for (a seek made before the file
        // was ready already says where).
        if (!shared.seekPending)
        {
            shared.seekPending = true;
            shared.seekTarget = shared.anchorMedia;
            shared.toleranceBefore = shared.toleranceAfter = 0.0;
        }
        return true;
    }

    double clockNow() const
    {
        std::lock_guard<std::mutex> l (shared.lock);
        return shared.mediaTimeAt (shared.hostNow());
    }

    void startSeek()
    {
        seeking = true;
        retries = 0;
        seekTo (target + zero);
    }

    /** Positions the demuxer at the key frame at or before a container time. */
    void seekTo (double containerSeconds)
    {
        seekPosition = containerSeconds;
        auto ts = (int64_t)std::floor (containerSeconds / timeBase);
        ts = juce::jmax (ts, startTs);
        if (av_seek_frame (input->context(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame (input->context(), streamIndex, startTs, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers (codec.get());
        av_frame_unref (pending.get());
        havePending = false;
        firstAfterSeek = true;
    }

    /** Reads and decodes one packet; false at the end of the stream (after the flush). */
    bool step()
    {
        const int r = av_read_frame (input->context(), packet.get());
        if (r < 0)
        {
            if (r == AVERROR (EAGAIN) && !shared.stop.load())
                return true;
            avcodec_send_packet (codec.get(), nullptr);
            receive();
            if (havePending)
                deliverPending();
            return false;
        }
        if (packet->stream_index == streamIndex)
        {
            // A damaged packet is skipped; decoding goes on with the next.
            avcodec_send_packet (codec.get(), packet.get());
            av_packet_unref (packet.get());
            receive();
        }
        else
        {
            av_packet_unref (packet.get());
        }
        return true;
    }

    void receive()
    {
        while (!shared.stop.load() && avcodec_receive_frame (codec.get(), frame.get()) >= 0)
        {
            handle();
            av_frame_unref (frame.get());
        }
    }

    double ptsOf (const AVFrame& f)
    {
        int64_t ts = f.best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = f.pts;
        const double pts = ts != AV_NOPTS_VALUE ? (double)ts * timeBase - zero : lastPts + frameStep;
        lastPts = pts;
        return pts;
    }

    void handle()
    {
        if (frame->width <= 0 || frame->height <= 0 || frame->width > maxSide || frame->height > maxSide)
            return;
        const double pts = ptsOf (*frame);
        const double now = clockNow();
        if (seeking && firstAfterSeek)
        {
            firstAfterSeek = false;
            // The key frame found lies after the target (the index counts decode times, or
            // the container's key frames are sparse): start further back.
            if (pts > now + toleranceAfter + 0.001 && retries < 6 &&
                (int64_t)std::floor (seekPosition / timeBase) > startTs)
            {
                ++retries;
                seekTo (seekPosition - (double)retries);
                return;
            }
        }
        if (havePending)
        {
            // Keep the pending frame when it is what the clock shows now: the next frame
            // lies in the future, or a tolerant seek accepts it as it is.
            const bool keep = pts > now || (seeking && pendingPts >= now - toleranceBefore);
            if (keep)
                deliverPending();
            else
                av_frame_unref (pending.get());
        }
        av_frame_move_ref (pending.get(), frame.get());
        pendingPts = pts;
        havePending = true;
    }

    void deliverPending()
    {
        havePending = false;
        Frame out;
        int canvasWidth, canvasHeight;
        {
            std::lock_guard<std::mutex> l (shared.lock);
            if (!shared.spare.empty())
            {
                out = std::move (shared.spare.back());
                shared.spare.pop_back();
            }
            canvasWidth = shared.canvasWidth;
            canvasHeight = shared.canvasHeight;
        }
        const bool converted = convert (*pending, canvasWidth, canvasHeight, out);
        av_frame_unref (pending.get());
        if (!converted)
            return;
        picturesConverted.fetch_add (1, std::memory_order_relaxed);
        out.pts = pendingPts;
        out.landing = seeking;
        seeking = false;
        std::lock_guard<std::mutex> l (shared.lock);
        // A seek made meanwhile has emptied the queue: this frame belongs to the old place.
        if (shared.seekPending)
            shared.spare.push_back (std::move (out));
        else
            shared.queue.push_back (std::move (out));
    }

    bool convert (const AVFrame& f, int canvasWidth, int canvasHeight, Frame& out)
    {
        const auto size = coverSize (f.width, f.height, canvasWidth, canvasHeight);
        const int w = size.first, h = size.second;
        out.width = w;
        out.height = h;
        out.stride = (w * 4 + 63) & ~63;
        out.pixels.resize ((size_t)out.stride * (size_t)h);
        uint8_t* planes[4] = { out.pixels.data(), nullptr, nullptr, nullptr };
        int strides[4] = { out.stride, 0, 0, 0 };

        // A 4:2:0 picture that must change size is scaled within its own format first and
        // then converted at its new size: the converter without scaling has a fast path, and
        // the two steps together take about half the time of one that scales while converting.
        const auto format = (AVPixelFormat)f.format;
        const AVFrame* source = &f;
        if ((w != f.width || h != f.height) && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P))
        {
            if (small == nullptr || small->width != w || small->height != h || small->format != f.format)
            {
                small.reset (av_frame_alloc());
                if (small == nullptr)
                    return false;
                small->width = w;
                small->height = h;
                small->format = f.format;
                if (av_frame_get_buffer (small.get(), 64) < 0)
                {
                    small.reset();
                    return false;
                }
            }
            shrinker.reset (sws_getCachedContext (shrinker.release(), f.width, f.height, format, w, h, format,
                                                  SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
            if (shrinker == nullptr
                || sws_scale (shrinker.get(), f.data, f.linesize, 0, f.height, small->data, small->linesize) != h)
                return false;
            source = small.get();
        }
        scaler.reset (sws_getCachedContext (scaler.release(), source->width, source->height, format, w, h,
                                            AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        if (scaler == nullptr)
            return false;
        return sws_scale (scaler.get(), source->data, source->linesize, 0, source->height, planes, strides) == h;
    }

    Shared& shared;
    std::unique_ptr<ffmpeg::MediaInput> input;
    ffmpeg::CodecContextPtr codec;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::unique_ptr<AVFrame, FrameFree> frame, pending;
    std::unique_ptr<SwsContext, ScalerFree> scaler, shrinker;
    std::unique_ptr<AVFrame, FrameFree> small; // the picture shrunk within its own format
    AVStream* stream = nullptr;
    int streamIndex = -1;
    double timeBase = 0.0, zero = 0.0, frameStep = 1.0 / 30.0;
    int64_t startTs = 0;

    bool seeking = false, firstAfterSeek = false, havePending = false;
    int retries = 0;
    double target = 0.0, toleranceBefore = 0.0, toleranceAfter = 0.0, seekPosition = 0.0;
    double pendingPts = 0.0, lastPts = 0.0;
};
} // namespace

//==============================================================================
FFmpegVideoPlayer::FFmpegVideoPlayer (const juce::File& file, std::shared_ptr<const Clock> clock, Options options)
    : shared (std::make_shared<Shared> (file, std::move (clock), options))
{
    shared->reanchor (0.0, shared->hostNow());
    ++threadsRunning;
    std::thread ([s = shared]
                 {
                     // Pictures are made ahead of time; the message thread that shows them
                     // (and serves the controllers) goes first. As a batch thread, a decoder
                     // woken by the hand-over never preempts the thread that woke it: else
                     // the wake-up lands it on the message thread's core and the tick waits
                     // out a whole frame's decoding. FFmpeg's own decoding threads, started
                     // from this one, inherit both the policy and the lower priority.
                     giveWayToInteractiveThreads();
                     {
                         Decoder decoder (*s);
                         decoder.run();
                     }
                     {
                         std::lock_guard<std::mutex> l (s->lock);
                         s->finished = true;
                     }
                     s->ended.notify_all();
                     --threadsRunning;
                 })
        .detach();
}

FFmpegVideoPlayer::~FFmpegVideoPlayer() { close(); }

void FFmpegVideoPlayer::close()
{
    shared->stop.store (true);
    shared->wake.notify_all();
    // A decode step ends within a frame's time; a read stuck on a dead device does not,
    // and is left to finish on its own (the thread holds what it uses).
    std::unique_lock<std::mutex> l (shared->lock);
    shared->ended.wait_for (l, std::chrono::milliseconds (200), [this] { return shared->finished; });
}

int FFmpegVideoPlayer::runningThreads() { return threadsRunning.load(); }

int64_t FFmpegVideoPlayer::picturesDecoded() { return picturesConverted.load(); }

float FFmpegVideoPlayer::rate() const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->rate;
}

void FFmpegVideoPlayer::setRate (float newRate)
{
    {
        std::lock_guard<std::mutex> l (shared->lock);
        const double host = shared->hostNow();
        shared->reanchor (shared->mediaTimeAt (host), host);
        shared->rate = newRate;
    }
    shared->wake.notify_all();
}

double FFmpegVideoPlayer::currentTime() const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->ready ? shared->mediaTimeAt (shared->hostNow()) : std::numeric_limits<double>::quiet_NaN();
}

void FFmpegVideoPlayer::seek (double t, double toleranceBefore, double toleranceAfter)
{
    if (!std::isfinite (t))
        return;
    {
        std::lock_guard<std::mutex> l (shared->lock);
        shared->reanchor (t, shared->hostNow());
        shared->recycle (shared->queue.size());
        shared->seekPending = true;
        shared->seekTarget = t;
        shared->toleranceBefore = juce::jmax (0.0, toleranceBefore);
        shared->toleranceAfter = juce::jmax (0.0, toleranceAfter);
    }
    shared->wake.notify_all();
}

double FFmpegVideoPlayer::itemTimeForHostTime (double hostSeconds) const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->ready ? shared->mediaTimeAt (hostSeconds) : std::numeric_limits<double>::quiet_NaN();
}

bool FFmpegVideoPlayer::hasNewFrameForItemTime (double t) const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return !shared->queue.empty() && (shared->queue.front().landing || shared->queue.front().pts <= t);
}

namespace
{
/** Gives the newest frame due at t (pts <= t, or the frame a seek landed on) to use under
    the lock, then moves it and the older ones to the spare frames and wakes the decoder. */
template <typename Use>
bool handOverDue (FFmpegVideoPlayer::Shared& shared, double t, Use&& use)
{
    {
        std::lock_guard<std::mutex> l (shared.lock);
        auto& queue = shared.queue;
        size_t due = 0;
        while (due < queue.size() && (queue[due].pts <= t || (due == 0 && queue[due].landing)))
            ++due;
        if (due == 0)
            return false;
        use (queue[due - 1]);
        shared.recycle (due);
    }
    shared.wake.notify_all();
    return true;
}
} // namespace

bool FFmpegVideoPlayer::copyFrameForItemTime (double t, const std::function<void (const VideoFrameView&)>& use)
{
    return handOverDue (*shared, t, [&use] (const Shared::Frame& f) { use (VideoFrameView{ f.pixels.data(), f.width, f.height, f.stride, f.pts }); });
}

bool FFmpegVideoPlayer::takeFrameForItemTime (double t, VideoFrameBuffer& into)
{
    return handOverDue (*shared, t,
                        [&into] (Shared::Frame& f)
                        {
                            std::swap (f.pixels, into.pixels);
                            into.width = f.width;
                            into.height = f.height;
                            into.stride = f.stride;
                            into.time = f.pts;
                        });
}

void FFmpegVideoPlayer::advanceTo (double t)
{
    if (!std::isfinite (t))
        return;
    {
        std::lock_guard<std::mutex> l (shared->lock);
        if (shared->rate != 0.0f)
            return;
        shared->reanchor (t, shared->hostNow());
    }
    shared->wake.notify_all();
}

bool FFmpegVideoPlayer::hasAllFramesUpTo (double t) const
{
    std::lock_guard<std::mutex> l (shared->lock);
    if (!shared->ready || shared->seekPending)
        return false;
    return (!shared->queue.empty() && shared->queue.back().pts > t) || shared->streamEnded;
}

void FFmpegVideoPlayer::setCanvasSize (int width, int height)
{
    std::lock_guard<std::mutex> l (shared->lock);
    shared->canvasWidth = width;
    shared->canvasHeight = height;
}

bool FFmpegVideoPlayer::hasFailed() const { return shared->failed.load(); }

bool FFmpegVideoPlayer::isReady() const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->ready;
}

double FFmpegVideoPlayer::timeZero() const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->zero;
}
} // namespace kvo
