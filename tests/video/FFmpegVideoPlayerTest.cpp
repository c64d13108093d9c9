// The FFmpeg video player on small clips made here with the ffmpeg command. Every
// picture carries its frame index as grey levels (left half: index mod 100, right half:
// hundreds), so a test reads which frame it got.
#include "platform/FFmpegMedia.h"
#include "platform/FFmpegVideoPlayer.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"
#include "video/VideoEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double fps = 25.0;

/** The filter that writes the frame index into the picture (limited-range grey). */
juce::String indexFilter (const juce::String& whiteFrames = {})
{
    juce::String lum = "if(lt(X,80),16+2*mod(N,100),16+40*floor(N/100))";
    if (whiteFrames.isNotEmpty())
        lum = "if(" + whiteFrames + ",235," + lum + ")";
    return "format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128";
}

/** Makes a clip of the index pictures: 160 x 90 at 25 fps. */
bool makeClip (const juce::File& file, double seconds, const juce::StringArray& codec, juce::String size = "160x90")
{
    juce::StringArray args{ "-f", "lavfi", "-i", "color=c=black:s=" + size + ":r=25:d=" + juce::String (seconds),
                            "-vf", indexFilter() };
    args.addArray (codec);
    args.add (file.getFullPathName());
    return kvo::test::runFfmpeg (args);
}

struct Grabbed
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // packed BGRA rows
    const uint8_t* at (int x, int y) const { return pixels.data() + ((size_t)y * (size_t)width + (size_t)x) * 4; }
};

bool waitFor (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

/** The player and its clock, stepped by hand. */
struct PlayerRig
{
    explicit PlayerRig (const juce::File& file, kvo::VideoDecodeOptions options = {})
    {
        clock->ms.store (50000.0);
        player = std::make_unique<kvo::FFmpegVideoPlayer> (file, clock, options);
        player->setCanvasSize (160, 90);
    }

    bool waitReady() { return waitFor ([this] { return player->isReady() || player->hasFailed(); }) && player->isReady(); }

    double host() const { return clock->nowMs() * 0.001; }

    /** Waits for the frame due now and copies it. */
    std::optional<Grabbed> grab()
    {
        const double t = player->itemTimeForHostTime (host());
        if (!waitFor ([&] { return player->hasNewFrameForItemTime (t); }))
            return std::nullopt;
        Grabbed g;
        player->copyFrameForItemTime (t,
                                      [&] (const kvo::VideoFrameView& f)
                                      {
                                          g.width = f.width;
                                          g.height = f.height;
                                          for (int y = 0; y < f.height; ++y)
                                              g.pixels.insert (g.pixels.end(), f.pixels + (size_t)y * (size_t)f.stride,
                                                               f.pixels + (size_t)y * (size_t)f.stride + (size_t)f.width * 4);
                                      });
        return g;
    }

    /** The frame at t on a canvas of this size, once the file is ready. */
    std::optional<Grabbed> frameOnCanvas (int width, int height, double t)
    {
        player->setCanvasSize (width, height);
        if (!waitReady())
            return std::nullopt;
        player->seek (t, 0.0, 0.0);
        return grab();
    }

    /** The frame index written into a grabbed picture (fractional: how far off a lossy codec is). */
    static double indexOf (const Grabbed& g)
    {
        auto level = [&] (int x) { return (double)g.at (x, g.height / 2)[2] * 219.0 / 255.0; }; // back to Y - 16
        return level (g.width / 4) / 2.0 + std::round (level (g.width * 3 / 4) / 40.0) * 100.0;
    }

    std::optional<double> indexAfterSeek (double t)
    {
        player->seek (t, 0.0, 0.0);
        auto g = grab();
        if (!g)
            return std::nullopt;
        return indexOf (*g);
    }

    std::shared_ptr<kvo::ManualClock> clock = std::make_shared<kvo::ManualClock>();
    std::unique_ptr<kvo::FFmpegVideoPlayer> player;
};

struct CodecCase
{
    const char* name;
    const char* file;
    juce::StringArray codec;
    double tolerance; // of the index read back (lossy codecs move grey levels a little)
};
} // namespace

TEST (FFmpegVideoPlayer, EachCodecSeeksToTheFrameAtThatTime)
{
    kvo::test::TempFolder tmp ("codecs");
    const CodecCase cases[] = {
        { "H.264", "h264.mp4", { "-c:v", "libx264", "-qp", "4", "-bf", "2", "-g", "25" }, 0.6 },
        { "HEVC", "hevc.mp4", { "-c:v", "libx265", "-x265-params", "log-level=none", "-crf", "8" }, 0.6 },
        { "ProRes", "prores.mov", { "-c:v", "prores_ks" }, 0.6 },
        { "MPEG-4 Part 2", "mpeg4.mp4", { "-c:v", "mpeg4", "-q:v", "2" }, 0.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp.file (c.file);
        ASSERT_TRUE (makeClip (file, 4.0, c.codec));
        PlayerRig rig (file);
        ASSERT_TRUE (rig.waitReady());
        for (const double t : { 1.0, 2.52, 0.0, 3.96 })
        {
            SCOPED_TRACE (t);
            const auto index = rig.indexAfterSeek (t);
            ASSERT_TRUE (index.has_value());
            EXPECT_NEAR (*index, std::floor (t * fps + 1e-6), c.tolerance);
        }
    }
}

TEST (FFmpegVideoPlayer, ExactSeeksInsideALongGopWithBFrames)
{
    kvo::test::TempFolder tmp ("gop");
    const auto file = tmp.file ("gop.mp4");
    ASSERT_TRUE (makeClip (file, 12.0,
                           { "-c:v", "libx264", "-qp", "4", "-g", "300", "-keyint_min", "300", "-sc_threshold", "0", "-bf", "3" }));
    PlayerRig rig (file);
    ASSERT_TRUE (rig.waitReady());
    for (const double t : { 1.0, 8.0, 0.5, 11.0, 1.0 })
    {
        SCOPED_TRACE (t);
        const auto index = rig.indexAfterSeek (t);
        ASSERT_TRUE (index.has_value());
        EXPECT_NEAR (*index, std::floor (t * fps + 1e-6), 0.6);
    }
}

TEST (FFmpegVideoPlayer, ExactSeekWhilePlayingLandsOnTheClocksCurrentTime)
{
    kvo::test::TempFolder tmp ("playing");
    const auto file = tmp.file ("gop.mp4");
    ASSERT_TRUE (makeClip (file, 12.0, { "-c:v", "libx264", "-qp", "4", "-g", "300", "-bf", "3" }));
    PlayerRig rig (file);
    ASSERT_TRUE (rig.waitReady());
    rig.player->setRate (1.0f);
    rig.player->seek (2.0, 0.0, 0.0);
    rig.clock->advance (3000.0); // the clock runs on while the seek decodes
    EXPECT_NEAR (rig.player->currentTime(), 5.0, 1e-9);

    // Frames behind the clock are dropped: what arrives never lies ahead of it, and the
    // picture reaches the clock's frame (5.0 s) without another seek.
    double index = -1.0;
    ASSERT_TRUE (waitFor ([&]
                          {
                              auto g = rig.grab();
                              index = g ? PlayerRig::indexOf (*g) : -1.0;
                              return index < 0.0 || index > 124.6;
                          }));
    EXPECT_NEAR (index, 125.0, 0.6);
}

TEST (FFmpegVideoPlayer, FramesArePackedBgraWithOpaqueAlpha)
{
    kvo::test::TempFolder tmp ("bgra");
    // Red left, blue right; at the video's own size and shrunk to a smaller canvas (4:2:0
    // pictures are shrunk before they are converted, others in one step).
    const struct
    {
        const char* size;
        const char* pixelFormat;
        int canvasWidth, canvasHeight;
    } cases[] = { { "160x90", "yuv444p", 160, 90 }, { "640x360", "yuv420p", 160, 90 }, { "640x360", "yuv444p", 160, 90 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + " " + c.pixelFormat);
        const auto file = tmp.file (juce::String (c.size) + c.pixelFormat + ".mp4");
        ASSERT_TRUE (kvo::test::runFfmpeg ({ "-f", "lavfi", "-i", juce::String ("color=c=red:s=") + c.size + ":r=25:d=1", "-vf",
                                             "drawbox=x=iw/2:y=0:w=iw/2:h=ih:color=blue:t=fill", "-c:v", "libx264", "-qp", "0",
                                             "-pix_fmt", c.pixelFormat, file.getFullPathName() }));
        PlayerRig rig (file);
        const auto g = rig.frameOnCanvas (c.canvasWidth, c.canvasHeight, 0.5);
        ASSERT_TRUE (g.has_value());
        ASSERT_EQ (g->width, c.canvasWidth);
        ASSERT_EQ (g->height, c.canvasHeight);
        const auto* red = g->at (c.canvasWidth / 4, c.canvasHeight / 2);
        EXPECT_LE (red[0], 3);   // blue
        EXPECT_LE (red[1], 3);   // green
        EXPECT_GE (red[2], 250); // red
        EXPECT_EQ (red[3], 255); // alpha
        const auto* blue = g->at (c.canvasWidth * 3 / 4, c.canvasHeight / 2);
        EXPECT_GE (blue[0], 250);
        EXPECT_LE (blue[1], 3);
        EXPECT_LE (blue[2], 3);
        EXPECT_EQ (blue[3], 255);
    }
}

TEST (FFmpegVideoPlayer, ClockRunsAtTheRateAndIsNaNUntilReady)
{
    kvo::test::TempFolder tmp ("clock");
    const auto file = tmp.file ("clip.mp4");
    ASSERT_TRUE (makeClip (file, 2.0, { "-c:v", "libx264" }));

    {
        SCOPED_TRACE ("not ready: a file whose open never ends");
        const auto fifo = tmp.file ("stuck.mp4");
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR);
        ASSERT_GE (writer, 0);
        const int before = kvo::FFmpegVideoPlayer::runningThreads();
        {
            PlayerRig rig (fifo);
            rig.player->setRate (1.0f);
            rig.player->seek (3.0, 0.0, 0.0);
            EXPECT_TRUE (std::isnan (rig.player->currentTime()));
            EXPECT_TRUE (std::isnan (rig.player->itemTimeForHostTime (rig.host())));
            EXPECT_FALSE (rig.player->hasNewFrameForItemTime (3.0));
            // Once the player has taken these bytes it waits in a read for more.
            const char start[] = "\0\0\0\x20" "ftypisom";
            ASSERT_EQ (::write (writer, start, sizeof (start) - 1), (ssize_t)(sizeof (start) - 1));
            ASSERT_TRUE (waitFor ([&]
                                  {
                                      int queued = -1;
                                      return ioctl (writer, FIONREAD, &queued) == 0 && queued == 0;
                                  }));
            // close (through the destructor) returns although the read it interrupts is stuck.
        }
        EXPECT_EQ (kvo::FFmpegVideoPlayer::runningThreads(), before + 1);
        ::close (writer); // the read ends, and the thread with it
        EXPECT_TRUE (waitFor ([&] { return kvo::FFmpegVideoPlayer::runningThreads() == before; }));
    }

    PlayerRig rig (file);
    rig.player->setRate (1.08f); // made before the file is ready: applies when it is
    ASSERT_TRUE (rig.waitReady());
    EXPECT_FLOAT_EQ (rig.player->rate(), 1.08f);
    rig.player->seek (0.5, 0.0, 0.0);
    const double start = rig.player->currentTime();
    EXPECT_NEAR (start, 0.5, 1e-9);
    rig.clock->advance (1000.0);
    EXPECT_NEAR (rig.player->currentTime() - start, 1.08, 1e-6);
    EXPECT_NEAR (rig.player->itemTimeForHostTime (rig.host() + 1.0) - rig.player->currentTime(), 1.08, 1e-6);
    rig.player->setRate (0.0f);
    const double paused = rig.player->currentTime();
    rig.clock->advance (1000.0);
    EXPECT_NEAR (rig.player->currentTime(), paused, 1e-9);
}

TEST (FFmpegVideoPlayer, PastTheLastFrameThePictureHolds)
{
    kvo::test::TempFolder tmp ("end");
    const auto file = tmp.file ("clip.mp4");
    ASSERT_TRUE (makeClip (file, 2.0, { "-c:v", "libx264", "-qp", "4" }));
    PlayerRig rig (file);
    ASSERT_TRUE (rig.waitReady());
    const auto last = rig.indexAfterSeek (30.0);
    ASSERT_TRUE (last.has_value());
    EXPECT_NEAR (*last, 49.0, 0.6);
    rig.player->setRate (1.0f);
    rig.clock->advance (2000.0);
    EXPECT_NEAR (rig.player->currentTime(), 32.0, 1e-9);
    EXPECT_FALSE (rig.player->hasNewFrameForItemTime (rig.player->currentTime()));
}

namespace
{
juce::Image toImage (const Grabbed& g)
{
    juce::Image image (juce::Image::ARGB, g.width, g.height, false);
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < g.height; ++y)
        std::memcpy (bits.getLinePointer (y), g.at (0, y), (size_t)g.width * 4); // BGRA is the ARGB image's order
    return image;
}
} // namespace

TEST (FFmpegVideoPlayer, FramesAreScaledToCoverTheCanvas)
{
    // Pictures come at the smallest size that covers the canvas, enlarged as well as shrunk,
    // so the canvas shows them at zoom 1. An enlarged one is compared with the picture
    // decoded at its own size and enlarged by JUCE (a smooth picture: both resamplers
    // agree closely; shrinking, JUCE's resampler skips pixels where FFmpeg's does not).
    kvo::test::TempFolder tmp ("scale");
    const struct
    {
        const char* what;
        const char* size;
        const char* pixelFormat;
        int canvasWidth, canvasHeight, width, height;
    } cases[] = {
        { "shrunk", "640x360", "yuv420p", 160, 90, 160, 90 },
        { "shrunk to cover a square", "640x360", "yuv420p", 100, 100, 178, 100 },
        { "enlarged to the idle canvas", "640x360", "yuv420p", 1280, 720, 1280, 720 },
        { "4:3 enlarged to cover 1080p", "640x480", "yuv420p", 1920, 1080, 1920, 1440 },
        { "4:4:4 enlarged in one step", "640x360", "yuv444p", 1920, 1080, 1920, 1080 },
        { "no side past twice the canvas's", "640x360", "yuv420p", 2000, 100, 356, 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = tmp.file (juce::String (c.size) + c.pixelFormat + ".mp4");
        if (!file.existsAsFile())
        {
            ASSERT_TRUE (kvo::test::runFfmpeg ({ "-f", "lavfi", "-i", juce::String ("testsrc2=s=") + c.size + ":r=25:d=1", "-vf",
                                                 "boxblur=6", "-c:v", "libx264", "-qp", "0", "-pix_fmt", c.pixelFormat,
                                                 file.getFullPathName() }));
        }
        PlayerRig own (file);
        const auto native = own.frameOnCanvas (0, 0, 0.2);
        ASSERT_TRUE (native.has_value());
        PlayerRig rig (file);
        const auto g = rig.frameOnCanvas (c.canvasWidth, c.canvasHeight, 0.2);
        ASSERT_TRUE (g.has_value());
        ASSERT_EQ (g->width, c.width);
        ASSERT_EQ (g->height, c.height);
        if (c.width <= native->width)
            continue;

        const auto reference = toImage (*native).rescaled (c.width, c.height, juce::Graphics::highResamplingQuality);
        double sum = 0.0;
        int samples = 0, far = 0;
        for (int y = 2; y < c.height - 2; y += 3)
            for (int x = 2; x < c.width - 2; x += 3)
            {
                const auto r = reference.getPixelAt (x, y);
                const auto* p = g->at (x, y);
                const int d = std::abs (p[2] - r.getRed()) + std::abs (p[1] - r.getGreen()) + std::abs (p[0] - r.getBlue());
                sum += d / 3.0;
                far += d > 96 ? 1 : 0;
                ++samples;
            }
        EXPECT_LT (sum / samples, 4.0);
        EXPECT_LT (far, samples / 50);
    }
}

TEST (FFmpegVideoPlayer, BrokenAndForeignFilesGiveNoPlayer)
{
    kvo::test::TempFolder tmp ("broken");
    const auto good = tmp.file ("good.mp4");
    ASSERT_TRUE (makeClip (good, 2.0, { "-c:v", "libx264" }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));

    const auto empty = tmp.file ("empty.mp4");
    ASSERT_TRUE (empty.create());
    const auto truncated = tmp.file ("truncated.mp4");
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3));
    const auto noise = tmp.file ("noise.mov");
    {
        juce::Random random (7);
        juce::MemoryBlock junk (20000);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char)random.nextInt (256);
        ASSERT_TRUE (noise.replaceWithData (junk.getData(), junk.getSize()));
    }
    const auto text = tmp.file ("notes.mp4");
    ASSERT_TRUE (text.replaceWithText ("this is no video\n"));
    const auto audioOnly = tmp.file ("sound.m4a");
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (audioOnly, kvo::test::sine (440.0, 1.0, 44100.0), 44100.0));
    const auto huge = tmp.file ("huge.mkv");
    ASSERT_TRUE (kvo::test::runFfmpeg ({ "-f", "lavfi", "-i", "color=c=gray:s=8200x2:r=1:d=1", "-c:v", "rawvideo", "-pix_fmt", "gray",
                                         huge.getFullPathName() }));
    const auto missing = tmp.file ("missing.mp4");

    for (const auto& file : { empty, truncated, noise, text, audioOnly, huge, missing })
    {
        SCOPED_TRACE (file.getFileName());
        PlayerRig rig (file);
        rig.player->seek (1.0, 0.0, 0.0);
        ASSERT_TRUE (waitFor ([&] { return rig.player->hasFailed(); }));
        EXPECT_TRUE (std::isnan (rig.player->currentTime()));
    }

    // Damage inside the picture data: the player opens and shows what it can, no hang.
    const auto damaged = tmp.file ("damaged.mp4");
    {
        juce::MemoryBlock copy (bytes);
        juce::Random random (11);
        for (size_t i = 2000; i + 2000 < copy.getSize(); i += 97)
            copy[i] = (char)random.nextInt (256);
        ASSERT_TRUE (damaged.replaceWithData (copy.getData(), copy.getSize()));
    }
    PlayerRig rig (damaged);
    ASSERT_TRUE (waitFor ([&] { return rig.player->isReady() || rig.player->hasFailed(); }));
    for (const double t : { 0.0, 1.5, 0.7 })
    {
        rig.player->seek (t, 0.0, 0.0);
        waitFor ([&] { return rig.player->hasNewFrameForItemTime (t); }, 2000);
        rig.player->copyFrameForItemTime (t, [] (const kvo::VideoFrameView& f) { EXPECT_GT (f.width, 0); });
    }
}

TEST (FFmpegVideoPlayer, PictureMeetsSound)
{
    // The sound starts 0.5 s after the picture; a click and a white picture share the
    // container time 2.04 s. Where the project's audio decoder finds the click, the
    // player shows the white picture.
    kvo::test::TempFolder tmp ("sync");
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, (int)(rate * 4.0));
    audio.clear();
    const int clickAt = (int)(1.54 * rate);
    for (int i = 0; i < 200; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, clickAt + i, 0.9f);
    const auto wav = tmp.file ("click.wav");
    ASSERT_TRUE (kvo::test::writeAudioFile (wav, audio, rate, 16));
    const auto clip = tmp.file ("sync.mp4");
    ASSERT_TRUE (kvo::test::runFfmpeg ({ "-f", "lavfi", "-i", "color=c=black:s=160x90:r=25:d=5", "-itsoffset", "0.5", "-i",
                                         wav.getFullPathName(), "-map", "0:v", "-map", "1:a", "-vf",
                                         indexFilter ("between(N,50,51)"), "-c:v", "libx264", "-qp", "4", "-bf", "2", "-c:a", "aac",
                                         "-b:a", "128k", clip.getFullPathName() }));

    double clickSeconds = -1.0;
    {
        auto input = kvo::ffmpeg::MediaInput::openFile (clip);
        ASSERT_NE (input, nullptr);
        kvo::ffmpeg::AudioDecoder decoder (*input, 44100, 2);
        ASSERT_TRUE (decoder.isOpen());
        int64_t position = 0;
        decoder.run ([&] (const float* const* channels, int frames)
                     {
                         for (int i = 0; i < frames && clickSeconds < 0.0; ++i)
                             if (std::abs (channels[0][i]) > 0.3f)
                                 clickSeconds = (double)(position + i) / 44100.0;
                         position += frames;
                         return clickSeconds < 0.0;
                     });
    }
    ASSERT_GT (clickSeconds, 0.0);

    PlayerRig rig (clip);
    ASSERT_TRUE (rig.waitReady());
    EXPECT_NEAR (rig.player->timeZero(), 0.5, 0.03);
    rig.player->seek (clickSeconds, 0.0, 0.0);
    const auto g = rig.grab();
    ASSERT_TRUE (g.has_value());
    EXPECT_GE (g->at (40, 45)[2], 245) << "frame " << PlayerRig::indexOf (*g) << " at deck time " << clickSeconds;
    EXPECT_GE (g->at (120, 45)[2], 245);
}

TEST (FFmpegVideoPlayer, EngineShowsTheDeckFrameOfARealClip)
{
    // The engine's own players (FFmpeg) on a clock stepped by hand: a stopped deck cued
    // at 1.0 s shows frame 25 on its side of the canvas.
    kvo::test::TempFolder tmp ("engine");
    const auto file = tmp.file ("clip.mp4");
    ASSERT_TRUE (makeClip (file, 3.0, { "-c:v", "libx264", "-qp", "4" }));
    DJEngine dj;
    auto clock = std::make_shared<kvo::ManualClock>();
    clock->ms.store (20000.0);
    VideoEngine video (dj, {}, clock);
    video.stopTimer();
    auto track = std::make_shared<kvo::Track>();
    track->path = file.getFullPathName().toStdString();
    track->isVideo = true;
    dj.decks[0].setTrack (track);
    dj.decks[0].position.store (1.0);
    dj.crossfader.store (-1.0f);

    ASSERT_TRUE (waitFor ([&]
                          {
                              clock->advance (33.0);
                              video.timerCallback();
                              return video.frames[0].isValid();
                          }));
    // The player decodes straight to the canvas's size: the tick only copies rows.
    ASSERT_EQ (video.frames[0].getBounds(), video.output.getBounds());
    const auto shownIndex = [&video]
    {
        // The two grey levels, at a quarter and three quarters of the picture's width.
        Grabbed g;
        g.width = 4;
        g.height = 1;
        const int w = video.frames[0].getWidth(), h = video.frames[0].getHeight();
        for (int x = 0; x < 4; ++x)
        {
            const auto c = video.frames[0].getPixelAt (x * w / 4, h / 2);
            g.pixels.insert (g.pixels.end(), { c.getBlue(), c.getGreen(), c.getRed(), c.getAlpha() });
        }
        return PlayerRig::indexOf (g);
    };
    EXPECT_NEAR (shownIndex(), 25.0, 0.6);
    // The canvas shows deck A alone (crossfader hard left), covering it.
    EXPECT_EQ (video.output.getPixelAt (320, 360), video.frames[0].getPixelAt (320, 360));
    EXPECT_EQ (video.output.getPixelAt (960, 360), video.frames[0].getPixelAt (960, 360));

    // Cued elsewhere, the deck shows the new frame. Frames are handed over by trading
    // storage with the player: the picture shown is never one of the pictures the player
    // decodes into, and the image keeps its storage object from frame to frame.
    const auto* pixelData = video.frames[0].getPixelData();
    for (const double cue : { 2.0, 0.4, 1.6 })
    {
        SCOPED_TRACE (cue);
        dj.decks[0].position.store (cue);
        EXPECT_TRUE (waitFor ([&]
                              {
                                  clock->advance (33.0);
                                  video.timerCallback();
                                  return std::abs (shownIndex() - cue * fps) < 0.6;
                              }))
            << shownIndex();
        EXPECT_EQ (video.frames[0].getPixelData(), pixelData);
        // Later pictures decoded meanwhile leave the one shown alone.
        const auto shown = shownIndex();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_NEAR (shownIndex(), shown, 1e-9);
    }
    dj.decks[0].setTrack (nullptr);
}
