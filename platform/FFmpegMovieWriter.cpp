// The movie writer on FFmpeg. The message thread only queues shared pictures and copies of
// the samples; a worker converts BGRA to YUV (BT.709, limited range), encodes, muxes and, after
// the finish, writes the trailer (the MP4/MOV index without which the file does not play).
#include "platform/FFmpegMedia.h"
#include "platform/MovieWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kvo
{
namespace
{
// The number of samples per frame the AAC encoder is given; drainFifo cuts the FIFO into frames of
// this size, and only the final flush may send a shorter one.
constexpr int aacFrame = 1024;

// One unit of work for the worker. A video job holds a shared picture and its frame number, which
// becomes the pts. An audio job holds its own copy of the samples and the sample position of its
// first sample.
struct Job
{
    bool video = false;
    juce::int64 index = 0;    ///< frame number or sample position
    MoviePicture picture;     ///< video
    std::vector<float> audio; ///< audio: interleaved stereo
};

// The mutex guards jobs, queuedFrames and finishing. queuedAudio and failing are atomics because
// the message thread reads them without the lock. The FFmpeg objects are touched only by the
// worker while it runs, and by open() or tearDown() when no worker exists.
class FFmpegMovieWriter final : public MovieWriter
{
public:
    // Destroying the writer ends the recording properly: the queued jobs are still encoded and the
    // trailer is written before the thread is joined.
    ~FFmpegMovieWriter() override { finishAndWait(); }

    bool open (const juce::File& file, const MovieFormat& f) override
    {
        // Any earlier recording must end and its worker be joined before the fields below are
        // reset for the new one.
        finishAndWait();
        ffmpeg::quietLogs();
        format = f;
        queueCap = (size_t)movieQueuePictures (f);
        failing.store (false);
        finishing = false;
        if (! prepare (file))
        {
            // prepare may fail halfway, with a context allocated or a file opened; tearDown frees
            // whatever exists.
            tearDown();
            return false;
        }
        // Opening the encoders takes tens of milliseconds at 1080p (longer on a busy
        // machine): the worker does it before its first job, and a failure there shows as
        // failed(), which stops the recording.
        worker = std::thread ([this] { run(); });
        return true;
    }

    bool readyForVideo() const override
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Back-pressure: false once queuedFrames reaches queueCap, after finish(), or when no
        // worker exists, so the caller must hold or drop the picture.
        return worker.joinable() && ! finishing && queuedFrames < queueCap;
    }

    // The picture is shared, not copied. frame is used as the pts in units of 1/fps, so frame 60
    // at 30 fps lands at 2.0 s.
    bool appendPicture (MoviePicture shared, juce::int64 frame) override
    {
        if (! readyForVideo())
            return false;
        Job job;
        job.video = true;
        job.index = frame;
        job.picture = std::move (shared);
        push (std::move (job));
        return true;
    }

    bool appendAudio (const float* interleaved, int frames, juce::int64 position) override
    {
        if (interleaved == nullptr || frames <= 0 || ! worker.joinable())
            return false;
        Job job;
        job.index = position;
        // Audio has no cap. The samples are copied (2 floats per frame) because the caller's
        // buffer is not kept.
        job.audio.assign (interleaved, interleaved + 2 * (size_t)frames);
        queuedAudio.fetch_add (frames);
        push (std::move (job));
        return true;
    }

    // queuedAudio counts stereo frames not yet encoded; for example, 96000 queued at 48 kHz gives
    // 2.0 s.
    double queuedAudioSeconds() const override { return (double)queuedAudio.load() / format.sampleRate; }

    // This only raises the flag. The worker still takes every queued job and leaves its loop when
    // the queue is empty.
    void finish() override
    {
        std::lock_guard<std::mutex> lock (mutex);
        finishing = true;
        wake.notify_all();
    }

    void finishAndWait() override
    {
        // Can be called more than once: after the first join the thread is no longer joinable.
        finish();
        if (worker.joinable())
            worker.join();
    }

    // Set by the worker on any encode or mux error and cleared only by the next open().
    bool failed() const override { return failing.load(); }

private:
    void push (Job job)
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Only pictures are counted, and the worker lowers the count after encoding. The cap
        // therefore covers pictures that are waiting and the one being encoded.
        if (job.video)
            ++queuedFrames;
        jobs.push_back (std::move (job));
        wake.notify_all();
    }

    /** What can be checked at once: the container, both encoders, the rate, the file. */
    bool prepare (const juce::File& file)
    {
        // ProRes goes into MOV; H.264 and HEVC go into MP4.
        const bool mov = format.codec == MovieFormat::Codec::prores422;
        const auto path = file.getFullPathName().toStdString();
        if (avformat_alloc_output_context2 (&out, nullptr, mov ? "mov" : "mp4", path.c_str()) < 0 || out == nullptr)
            return false;
        // Any codec other than h264 or hevc falls through to prores_ks.
        const char* name = format.codec == MovieFormat::Codec::h264 ? "libx264"
                           : format.codec == MovieFormat::Codec::hevc ? "libx265"
                                                                      : "prores_ks";
        vcodec = avcodec_find_encoder_by_name (name);
        if (vcodec == nullptr || format.width <= 0 || format.height <= 0 || format.fps <= 0)
            return false;
        // Sound: only a rate the encoder lists.
        acodec = avcodec_find_encoder_by_name ("aac");
        const int rate = (int)format.sampleRate;
        bool listed = false;
        if (acodec != nullptr && acodec->supported_samplerates != nullptr)
            for (const int* r = acodec->supported_samplerates; *r != 0; ++r)
                listed = listed || *r == rate;
        // The rate must be a whole number listed by the encoder; 44100.5, or an encoder with no
        // list, is refused.
        if (! listed || (double)rate != format.sampleRate)
            return false;
        // The file itself is created only after every other check has passed.
        return avio_open (&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    }

    /** The encoders, streams and conversion, and the header (worker). */
    bool openEncoders()
    {
        // Runs on the worker. A false return makes run() mark the writer failed, and tearDown at
        // the end of run() frees the partial state.
        const bool mov = format.codec == MovieFormat::Codec::prores422;
        // Picture.
        video = avcodec_alloc_context3 (vcodec);
        video->width = format.width;
        video->height = format.height;
        // With a time base of 1/fps, a picture's pts is simply its frame number.
        video->time_base = { 1, format.fps };
        video->framerate = { format.fps, 1 };
        // ProRes gets 10-bit 4:2:2, while the MP4 codecs get 8-bit 4:2:0.
        video->pix_fmt = mov ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        video->colorspace = AVCOL_SPC_BT709;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
        video->color_range = AVCOL_RANGE_MPEG;
        // FFmpeg's default is one thread, which leaves libx264 far below real time at 1080p:
        // the encoders pick their own count from the machine's cores.
        video->thread_count = 0;
        AVDictionary* options = nullptr;
        if (mov)
        {
            av_dict_set (&options, "profile", "2", 0);
        }
        else
        {
            video->bit_rate = format.videoBitRate;
            // A key frame at least every two seconds, for example every 60 frames at 30 fps.
            video->gop_size = 2 * format.fps;
            av_dict_set (&options, "preset", "veryfast", 0);
            if (format.codec == MovieFormat::Codec::hevc)
                av_dict_set (&options, "x265-params", "log-level=none", 0);
        }
        // MP4 and MOV keep the codec setup in the stream header rather than in the packets, so the
        // encoder must put it in extradata.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int opened = avcodec_open2 (video, vcodec, &options);
        av_dict_free (&options);
        if (opened < 0)
            return false;
        videoStream = avformat_new_stream (out, nullptr);
        if (videoStream == nullptr || avcodec_parameters_from_context (videoStream->codecpar, video) < 0)
            return false;
        // The muxer may change this time base when the header is written, which is why send()
        // rescales each packet.
        videoStream->time_base = video->time_base;
        if (format.codec == MovieFormat::Codec::hevc)
            videoStream->codecpar->codec_tag = MKTAG ('h', 'v', 'c', '1');

        // Sound.
        const int rate = (int)format.sampleRate;
        audio = avcodec_alloc_context3 (acodec);
        // Planar float, which matches the FIFO and the left/right split done in encodeAudio.
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = rate;
        audio->bit_rate = format.audioBitRate;
        // With a time base of 1/rate, a sound pts is the count of samples already written
        // (audioWritten).
        audio->time_base = { 1, rate };
        av_channel_layout_default (&audio->ch_layout, 2);
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2 (audio, acodec, nullptr) < 0)
            return false;
        audioStream = avformat_new_stream (out, nullptr);
        if (audioStream == nullptr || avcodec_parameters_from_context (audioStream->codecpar, audio) < 0)
            return false;
        audioStream->time_base = audio->time_base;
        // Sized for one second; av_audio_fifo_write grows it as needed.
        fifo = av_audio_fifo_alloc (AV_SAMPLE_FMT_FLTP, 2, rate);

        // Conversion.
        scaler = sws_getContext (format.width, format.height, AV_PIX_FMT_BGRA, format.width, format.height, video->pix_fmt,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler == nullptr || fifo == nullptr)
            return false;
        const int* bt709 = sws_getCoefficients (SWS_CS_ITU709);
        // Source BGRA is full range (1), destination is limited range (0). Brightness is 0, and
        // contrast and saturation are 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails (scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        // picture and sound are allocated once and reused for every job.
        picture = av_frame_alloc();
        picture->format = video->pix_fmt;
        picture->width = format.width;
        picture->height = format.height;
        sound = av_frame_alloc();
        sound->format = AV_SAMPLE_FMT_FLTP;
        // The buffer is sized for a full AAC frame; drainFifo lowers nb_samples only for the last,
        // partial one.
        sound->nb_samples = aacFrame;
        sound->sample_rate = rate;
        av_channel_layout_default (&sound->ch_layout, 2);
        packet = av_packet_alloc();
        if (av_frame_get_buffer (picture, 0) < 0 || av_frame_get_buffer (sound, 0) < 0 || packet == nullptr)
            return false;

        if (avformat_write_header (out, nullptr) < 0)
            return false;
        // complete() checks this, so the encoders are flushed and a trailer is written only after
        // a header.
        headerWritten = true;
        return true;
    }

    void tearDown()
    {
        // Each free step accepts state that was never created, so a partial open or a second call
        // is handled. The fields are reset so the next open() starts from nothing.
        av_packet_free (&packet);
        av_frame_free (&picture);
        av_frame_free (&sound);
        if (fifo != nullptr)
            av_audio_fifo_free (fifo);
        fifo = nullptr;
        sws_freeContext (scaler);
        scaler = nullptr;
        avcodec_free_context (&video);
        avcodec_free_context (&audio);
        if (out != nullptr)
        {
            if (out->pb != nullptr)
                avio_closep (&out->pb);
            avformat_free_context (out);
        }
        out = nullptr;
        videoStream = audioStream = nullptr;
        headerWritten = false;
        audioWritten = 0;
    }

    void run()
    {
        // When opening fails the loop still runs and discards the jobs, so the counters fall and
        // producers waiting on readyForVideo are not stuck.
        const bool ready = openEncoders();
        if (! ready)
            fail();
        for (;;)
        {
            Job job;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return ! jobs.empty() || finishing; });
                // finishing ends the loop only when the queue is empty, so every job queued before
                // the end is handled before complete().
                if (jobs.empty())
                    break;
                job = std::move (jobs.front());
                jobs.pop_front();
            }
            if (ready && job.video) // without encoders the jobs only go
                encodeFrame (job);
            else if (ready)
                encodeAudio (job);
            job.picture = nullptr; // the recorder may compose into it again
            // The counters drop only after the job is done, so the picture being encoded still
            // counts against queueCap.
            std::lock_guard<std::mutex> lock (mutex);
            if (job.video)
                --queuedFrames;
            else
                queuedAudio.fetch_sub ((juce::int64)job.audio.size() / 2);
        }
        // The trailer must be written before tearDown closes the file.
        complete();
        tearDown();
    }

    void fail() { failing.store (true); }

    /** Sends one frame (or the end, for null) and writes what the encoder gives back. */
    void send (AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        // Once failed, later sends do nothing.
        if (failed() || avcodec_send_frame (codec, frame) < 0)
            return fail();
        for (;;)
        {
            const int got = avcodec_receive_packet (codec, packet);
            // EAGAIN means the encoder needs more input; EOF comes after the flush (a null frame).
            if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0)
                return fail();
            // For example, pts 30 in 1/30 becomes 15360 if the muxer chose a time base of 1/15360.
            av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes the packet's data and leaves the packet blank, so the same packet is
            // reused.
            if (av_interleaved_write_frame (out, packet) < 0)
                return fail();
        }
    }

    /** The picture's rows when it has the movie's size, else its top-left part on black. */
    const juce::uint8* rowsOf (const VideoFrameBuffer* p, int& stride)
    {
        const bool whole = p != nullptr && p->width == format.width && p->height == format.height
                           && p->stride >= format.width * 4 && p->pixels.size() >= (size_t)p->stride * (size_t)p->height;
        if (whole)
        {
            stride = p->stride;
            return p->pixels.data();
        }
        const size_t row = (size_t)format.width * 4;
        // Reassigned every time, so the padding is black with zero alpha.
        padded.assign (row * (size_t)format.height, 0);
        if (p != nullptr && p->stride > 0)
        {
            // Rows are also limited by the pixel buffer's length, so a short buffer is never read
            // past its end.
            const int rows = std::min ({ p->height, format.height, (int)(p->pixels.size() / (size_t)p->stride) });
            // For example, a 1280x720 picture in a 1920x1080 movie copies 720 rows of min(7680,
            // stride, 5120) = 5120 bytes.
            const size_t bytes = std::min ({ row, (size_t)p->stride, (size_t)std::max (p->width, 0) * 4 });
            for (int y = 0; y < rows; ++y)
                std::memcpy (padded.data() + row * (size_t)y, p->pixels.data() + (size_t)p->stride * (size_t)y, bytes);
        }
        stride = (int)row;
        return padded.data();
    }

    void encodeFrame (const Job& job)
    {
        // The encoder may still hold a reference to the last picture's buffers; making the frame
        // writable gives sws_scale buffers of its own.
        if (failed() || av_frame_make_writable (picture) < 0)
            return fail();
        int stride = 0;
        const juce::uint8* source[] = { rowsOf (job.picture.get(), stride) };
        const int strides[] = { stride };
        sws_scale (scaler, source, strides, 0, format.height, picture->data, picture->linesize);
        // Skipped frame numbers leave gaps in time; no frame is repeated to fill them.
        picture->pts = job.index;
        send (video, videoStream, picture);
    }

    void encodeAudio (const Job& job)
    {
        const int n = (int)(job.audio.size() / 2);
        // A gap in the positions (never made by the recorder) is filled with silence, so
        // that the sound stays on its time line.
        const juce::int64 expected = audioWritten + av_audio_fifo_size (fifo);
        if (job.index > expected)
            pushSilence ((int)std::min<juce::int64> (job.index - expected, (juce::int64)format.sampleRate * 60));
        // Deinterleave L R L R into the two planes that FLTP needs.
        std::vector<float> left ((size_t)n), right ((size_t)n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t)i] = job.audio[(size_t)(2 * i)];
            right[(size_t)i] = job.audio[(size_t)(2 * i + 1)];
        }
        void* planes[] = { left.data(), right.data() };
        if (av_audio_fifo_write (fifo, planes, n) < n)
            return fail();
        drainFifo (false);
    }

    void pushSilence (int n)
    {
        std::vector<float> zero ((size_t)n, 0.0f);
        // Both planes point to the same zero buffer, which is only read.
        void* planes[] = { zero.data(), zero.data() };
        if (av_audio_fifo_write (fifo, planes, n) < n)
            fail();
    }

    void drainFifo (bool all)
    {
        // Normally only whole frames are sent. With all set, the last shorter remainder goes too.
        while (! failed() && (av_audio_fifo_size (fifo) >= aacFrame || (all && av_audio_fifo_size (fifo) > 0)))
        {
            if (av_frame_make_writable (sound) < 0)
                return fail();
            const int n = std::min (aacFrame, av_audio_fifo_size (fifo));
            sound->nb_samples = n;
            if (av_audio_fifo_read (fifo, (void**)sound->data, n) < n)
                return fail();
            // The pts is the number of samples sent so far; for example, the third frame gets
            // 2048.
            sound->pts = audioWritten;
            audioWritten += n;
            send (audio, audioStream, sound);
        }
    }

    // The FIFO remainder goes first. Then null frames flush each encoder, so delayed packets reach
    // the file before the trailer.
    void complete()
    {
        if (! headerWritten)
            return;
        drainFifo (true);
        send (video, videoStream, nullptr);
        send (audio, audioStream, nullptr);
        if (av_write_trailer (out) < 0)
            fail();
        // A write error on the file may show only here, after the trailer.
        if (out->pb != nullptr && out->pb->error < 0)
            fail();
    }

    MovieFormat format;
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    const AVCodec* vcodec = nullptr; ///< found by open()
    const AVCodec* acodec = nullptr;
    SwsContext* scaler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    // The samples handed to the encoder so far, which is also the next sound pts.
    juce::int64 audioWritten = 0;
    std::vector<juce::uint8> padded; ///< a picture of another size, fitted (worker)
    // Replaced by open(); the queue limit for pictures.
    size_t queueCap = 2;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    size_t queuedFrames = 0;
    bool finishing = false;
    // Read without the lock by queuedAudioSeconds.
    std::atomic<juce::int64> queuedAudio { 0 };
    std::atomic<bool> failing { false };
    std::thread worker;
};
} // namespace

// For example, at 1920x1080 a picture takes 8,294,400 bytes, so 512 MiB holds 64. At 30 fps that
// is clamped to the range 2..30, giving 30.
int movieQueuePictures (const MovieFormat& f)
{
    constexpr double budgetBytes = 512.0 * 1024.0 * 1024.0;
    const double pictureBytes = 4.0 * std::max (f.width, 1) * std::max (f.height, 1);
    return juce::jlimit (2, std::max (f.fps, 2), (int)(budgetBytes / pictureBytes));
}

// The writer is returned unopened; appendAudio and appendPicture refuse until open() has started
// the worker.
std::unique_ptr<MovieWriter> makeFFmpegMovieWriter() { return std::make_unique<FFmpegMovieWriter>(); }
} // namespace kvo
