// Part of the FFmpeg layer of FFmpegMedia.h: where deck second 0 lies in a container.
#include "platform/FFmpegMedia.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kvo::ffmpeg
{
double audioTimeZero (const MediaInput& input)
{
    auto startOf = [&input] (int index)
    {
        const auto* s = input.stream (index);
        return s != nullptr && s->start_time != AV_NOPTS_VALUE ? (double)s->start_time * av_q2d (s->time_base) : 0.0;
    };
    const int audio = input.bestStream (AVMEDIA_TYPE_AUDIO);
    if (audio < 0)
        return startOf (input.bestStream (AVMEDIA_TYPE_VIDEO));
    auto codec = openDecoder (input, audio);
    auto packetFree = [] (AVPacket* p) { av_packet_free (&p); };
    auto frameFree = [] (AVFrame* f) { av_frame_free (&f); };
    std::unique_ptr<AVPacket, decltype (packetFree)> packet (av_packet_alloc(), packetFree);
    std::unique_ptr<AVFrame, decltype (frameFree)> frame (av_frame_alloc(), frameFree);
    if (codec == nullptr || packet == nullptr || frame == nullptr)
        return startOf (audio);

    // The decoder drops the priming itself and moves the frame's time past it, so the
    // first frame with samples carries exactly the time of the first delivered sample.
    const double timeBase = av_q2d (input.stream (audio)->time_base);
    auto firstFrameTime = [&] (double& seconds)
    {
        while (avcodec_receive_frame (codec.get(), frame.get()) >= 0)
        {
            const int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            const bool usable = frame->nb_samples > 0 && ts != AV_NOPTS_VALUE;
            av_frame_unref (frame.get());
            if (usable)
            {
                seconds = (double)ts * timeBase;
                return true;
            }
        }
        return false;
    };
    double seconds = 0.0;
    // A bounded look: sound that does not start within this many packets is not sound a
    // deck could play in step with the picture anyway.
    for (int packets = 0; packets < 4096 && !cancelRequested(); ++packets)
    {
        if (av_read_frame (input.context(), packet.get()) < 0)
            break;
        const bool ours = packet->stream_index == audio;
        if (ours)
            avcodec_send_packet (codec.get(), packet.get());
        av_packet_unref (packet.get());
        if (ours && firstFrameTime (seconds))
            return seconds;
    }
    avcodec_send_packet (codec.get(), nullptr);
    return firstFrameTime (seconds) ? seconds : startOf (audio);
}
} // namespace kvo::ffmpeg
