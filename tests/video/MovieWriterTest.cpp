// The FFmpeg movie writer alone: a short movie per codec, probed back with libavformat.
#include "platform/FFmpegMedia.h"
#include "platform/MovieWriter.h"
#include "support/TestHome.h"

extern "C"
{
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>

using namespace kvo;

namespace
{
/** Feeds `seconds` of a moving picture and a sine, as the recorder would: audio in chunks of
    at most 4096 frames at continuous positions, then the frames the audio clock has reached. */
juce::int64 feed (MovieWriter& w, const MovieFormat& f, double seconds)
{
    // The canvas is 16 columns wider than the movie, so the row stride passed to appendFrame
    // (canvasW * 4) differs from width * 4 and the writer must step rows by the stride it is
    // given.
    const int canvasW = f.width + 16, canvasH = f.height; // a canvas wider than the movie
    std::vector<juce::uint8> canvas ((size_t)canvasW * 4 * (size_t)canvasH);
    std::vector<float> chunk (4096 * 2);
    // Total sample frames to feed: 1.5 s at 48000 Hz gives 72000.
    const auto total = (juce::int64)(seconds * f.sampleRate);
    juce::int64 position = 0, nextFrame = 0;
    while (position < total)
    {
        // Every chunk but the last is a full 4096; with 72000 samples that is 17 full chunks
        // (69632) and a last one of 2368.
        const int n = (int)std::min<juce::int64> (4096, total - position);
        // Interleaved stereo with the same value in both channels; the phase comes from the
        // absolute position, so consecutive chunks join without a jump.
        for (int i = 0; i < n; ++i)
            chunk[(size_t)(2 * i)] = chunk[(size_t)(2 * i + 1)] =
                0.5f * (float)std::sin (2.0 * M_PI * 440.0 * (double)(position + i) / f.sampleRate);
        // The position passed is where this chunk starts, so the writer sees audio with no gaps or
        // overlaps.
        EXPECT_TRUE (w.appendAudio (chunk.data(), n, position));
        position += n;
        // The last frame index the audio has reached: after the first chunk, 30 * 4096 / 48000 =
        // 2.56 truncates to 2, so frames 0, 1 and 2 go out.
        const auto due = (juce::int64)((double)f.fps * (double)position / f.sampleRate);
        // The bound stops at seconds * fps (45 frames for 1.5 s at 30 fps), even though the final
        // audio position would allow frame 45.
        for (; nextFrame <= due && nextFrame < (juce::int64)(seconds * f.fps); ++nextFrame)
        {
            for (int y = 0; y < canvasH; ++y)
                for (int x = 0; x < canvasW; ++x)
                {
                    auto* p = canvas.data() + (size_t)y * (size_t)canvasW * 4 + (size_t)x * 4;
                    // Values depend on the frame index, so each frame differs from the last; the
                    // casts wrap modulo 256.
                    p[0] = (juce::uint8)(x + nextFrame * 4);
                    p[1] = (juce::uint8)y;
                    p[2] = (juce::uint8)(128 + nextFrame);
                    p[3] = 255;
                }
            // Polls until the writer will take a picture rather than skipping it, so the video
            // stream ends up with all frames.
            while (! w.readyForVideo())
                juce::Thread::sleep (1); // the worker catches up; the test wants every frame
            EXPECT_TRUE (w.appendFrame (canvas.data(), canvasW * 4, canvasH, nextFrame));
        }
    }
    // Returned so the caller can compare the audio stream's length with what was fed.
    return total;
}

double streamSeconds (const AVStream* s)
{
    // Stream duration is counted in time_base units; av_q2d turns it into seconds.
    return (double)s->duration * av_q2d (s->time_base);
}
} // namespace

TEST (FFmpegMovieWriter, WritesAPlayableMoviePerCodec)
{
    struct Case
    {
        MovieFormat::Codec codec;
        const char* extension;
        AVCodecID video;
        const char* brand;
    };
    test::TempFolder temp;
    for (auto c : { Case { MovieFormat::Codec::h264, ".mp4", AV_CODEC_ID_H264, "isom" },
                    Case { MovieFormat::Codec::hevc, ".mp4", AV_CODEC_ID_HEVC, "isom" },
                    Case { MovieFormat::Codec::prores422, ".mov", AV_CODEC_ID_PRORES, "qt  " } })
    {
        // Labels any failure with the extension and codec number, since all three cases share this
        // loop.
        SCOPED_TRACE (c.extension + juce::String ((int)c.codec));
        MovieFormat f;
        f.width = 320;
        f.height = 180;
        f.fps = 30;
        f.codec = c.codec;
        // About 0.12 bits per pixel per frame: 30 * 320 * 180 * 0.12 = 207360 bits per second.
        f.videoBitRate = (juce::int64)(30.0 * 320.0 * 180.0 * 0.12);
        f.sampleRate = 48000.0;
        const auto file = temp.file ("movie" + juce::String ((int)c.codec) + c.extension);
        auto w = makeFFmpegMovieWriter();
        ASSERT_TRUE (w->open (file, f));
        const auto samples = feed (*w, f, 1.5);
        w->finishAndWait();
        EXPECT_FALSE (w->failed());

        auto in = ffmpeg::MediaInput::openFile (file);
        ASSERT_NE (in, nullptr);
        // The container's major brand tells MP4 output ("isom") from QuickTime output ("qt  ") for
        // the codec chosen.
        EXPECT_EQ (in->metadata ("major_brand"), juce::String (c.brand));
        const int vi = in->bestStream (AVMEDIA_TYPE_VIDEO), ai = in->bestStream (AVMEDIA_TYPE_AUDIO);
        ASSERT_GE (vi, 0);
        ASSERT_GE (ai, 0);
        const auto* v = in->stream (vi);
        const auto* a = in->stream (ai);
        EXPECT_EQ (v->codecpar->codec_id, c.video);
        EXPECT_EQ (v->codecpar->width, 320);
        EXPECT_EQ (v->codecpar->height, 180);
        if (c.codec == MovieFormat::Codec::hevc)
        {
            // HEVC in MP4 must carry the hvc1 sample entry tag, not the default one.
            EXPECT_EQ (v->codecpar->codec_tag, (unsigned)MKTAG ('h', 'v', 'c', '1'));
        }
        EXPECT_EQ (a->codecpar->codec_id, AV_CODEC_ID_AAC);
        EXPECT_EQ (a->codecpar->ch_layout.nb_channels, 2);
        EXPECT_EQ (a->codecpar->sample_rate, 48000);
        // The sound is the fed length within one AAC frame; the picture within one frame of it.
        EXPECT_NEAR (streamSeconds (a), (double)samples / 48000.0, 1024.0 / 48000.0);
        // The picture may differ from the sound by up to one video frame plus the sound's own
        // one-AAC-frame slack.
        EXPECT_NEAR (streamSeconds (v), streamSeconds (a), 1.0 / 30.0 + 1024.0 / 48000.0);
    }
}

TEST (FFmpegMovieWriter, RefusesWhatItCannotWrite)
{
    test::TempFolder temp;
    struct Case
    {
        double rate;
        juce::String path;
    };
    for (auto c : { Case { 22050.0 * 0.5 + 1.0, "odd.mp4" }, // 11026 Hz: not a rate AAC lists
                    Case { 200000.0, "high.mp4" },
                    Case { 48000.0, "missing/folder/x.mp4" } })
    {
        MovieFormat f;
        f.width = 320;
        f.height = 180;
        f.sampleRate = c.rate;
        auto w = makeFFmpegMovieWriter();
        // Each case must be refused at open: a rate AAC does not list, a rate far above the usual
        // ones, and a folder that does not exist.
        EXPECT_FALSE (w->open (temp.file (c.path), f)) << c.path;
        // A writer that failed to open must not ask for pictures.
        EXPECT_FALSE (w->readyForVideo());
        w->finishAndWait(); // nothing open: returns at once
    }
}

TEST (FFmpegMovieWriter, DestroyedMidMovieLeavesACompleteFile)
{
    test::TempFolder temp;
    MovieFormat f;
    f.width = 320;
    f.height = 180;
    f.videoBitRate = 800000;
    const auto file = temp.file ("cut.mp4");
    {
        auto w = makeFFmpegMovieWriter();
        ASSERT_TRUE (w->open (file, f));
        feed (*w, f, 0.5);
        // Leaving the block destroys the writer right after the non-blocking finish; the file must
        // still open with nearly all of the 0.5 s fed.
        w->finish(); // the asynchronous finish, then the writer goes at once
    }
    auto in = ffmpeg::MediaInput::openFile (file);
    ASSERT_NE (in, nullptr);
    EXPECT_GT (in->durationSeconds(), 0.4);
}

TEST (FFmpegMovieWriter, QueuesAboutASecondOfPicturesWithinItsMemory)
{
    struct Case
    {
        int width, height, fps, want;
    };
    for (auto c : { Case { 1280, 720, 30, 30 }, Case { 1920, 1080, 30, 30 }, Case { 1920, 1080, 60, 60 },
                    Case { 3840, 2160, 30, 16 }, Case { 3840, 2160, 60, 16 }, Case { 20000, 20000, 30, 2 } })
    {
        MovieFormat f;
        f.width = c.width;
        f.height = c.height;
        f.fps = c.fps;
        // Up to 1080p the queue holds one second of pictures (fps); larger frames are capped by
        // memory, down to 2 for 20000 x 20000.
        EXPECT_EQ (movieQueuePictures (f), c.want) << c.width << "x" << c.height << "@" << c.fps;
    }

    // A second of pictures appended at once (the encoder stalled for that long, as it is
    // here) is taken whole, each shared rather than copied: none is refused.
    test::TempFolder temp;
    MovieFormat f;
    f.width = 320;
    f.height = 180;
    f.fps = 30;
    f.videoBitRate = 800000;
    auto w = makeFFmpegMovieWriter();
    ASSERT_TRUE (w->open (temp.file ("burst.mp4"), f));
    // One buffer appended 30 times; the writer shares it instead of copying.
    auto picture = std::make_shared<VideoFrameBuffer>();
    picture->width = 320;
    picture->height = 180;
    picture->stride = 320 * 4;
    picture->pixels.assign ((size_t)picture->stride * 180, 200);
    int taken = 0;
    for (int n = 0; n < 30; ++n)
        taken += w->readyForVideo() && w->appendPicture (picture, n) ? 1 : 0;
    EXPECT_EQ (taken, 30);
    w->finishAndWait();
    EXPECT_FALSE (w->failed());
    // After finishAndWait the writer must hold no reference to the shared picture.
    EXPECT_EQ (picture.use_count(), 1) << "the writer let every picture go";
}
