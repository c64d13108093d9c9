#pragma once

#include "platform/VideoPlayer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kvo
{
/** What a movie is written as. */
struct MovieFormat
{
    enum class Codec
    {
        h264,     ///< MPEG-4 container
        hevc,     ///< MPEG-4 container, tagged hvc1
        prores422 ///< QuickTime container
    };
    int width = 1280, height = 720, fps = 30;
    Codec codec = Codec::h264;
    juce::int64 videoBitRate = 0; ///< average bit rate of H.264 and HEVC
    int audioBitRate = 256000;    ///< AAC, stereo
    double sampleRate = 48000.0;  ///< of the appended audio
};

/** One picture of a movie as BGRA rows: shared by the recorder, which composed it, and the
    writer, which encodes it, and never changed once appended, so that neither copies it.
    Null is a black picture. */
using MoviePicture = std::shared_ptr<const VideoFrameBuffer>;

/** How many pictures the writer queues: about a second of them, but no more than 512 MB at
    the movie's size (a 4K picture is 33 MB), and never fewer than two. */
int movieQueuePictures (const MovieFormat& format);

/** The movie file writer the recorder relies on: a picture track fed with BGRA frames and a
    stereo sound track fed with interleaved float audio. Appends come from one thread (the
    message thread); the implementation may encode elsewhere. */
class MovieWriter
{
public:
    virtual ~MovieWriter() = default;
    /** Creates the file and its tracks; false on any failure (nothing is left open). */
    virtual bool open (const juce::File& file, const MovieFormat& format) = 0;
    /** Whether a frame appended now would be taken; when not, the caller skips the frame. */
    virtual bool readyForVideo() const = 0;
    /** Appends frame number `frame` (time frame / fps), keeping the picture until it is
        encoded: its top-left width x height pixels are used (what it lacks is black). The same
        picture may be appended for several frames. False (nothing kept) when not ready. */
    virtual bool appendPicture (MoviePicture picture, juce::int64 frame) = 0;
    /** The same from a canvas of `rows` rows, `stride` bytes apart, copied before this returns. */
    bool appendFrame (const juce::uint8* bgra, int stride, int rows, juce::int64 frame)
    {
        if (bgra == nullptr || stride <= 0 || rows <= 0)
            return false;
        auto copy = std::make_shared<VideoFrameBuffer>();
        copy->width = stride / 4;
        copy->height = rows;
        copy->stride = stride;
        copy->pixels.assign (bgra, bgra + (size_t)stride * (size_t)rows);
        return appendPicture (std::move (copy), frame);
    }
    /** Appends `frames` interleaved stereo frames starting at sample `position`. Always taken. */
    virtual bool appendAudio (const float* interleaved, int frames, juce::int64 position) = 0;
    /** Seconds of appended audio not written yet (a stalled writer shows here). */
    virtual double queuedAudioSeconds() const = 0;
    /** Ends both tracks and completes the file in the background. */
    virtual void finish() = 0;
    /** Ends both tracks and returns once the file is complete (also after an earlier finish). */
    virtual void finishAndWait() = 0;
    /** True once anything failed (encoding, writing): the file is incomplete. */
    virtual bool failed() const = 0;
};

/** A writer that keeps what it was given (tests). */
class FakeMovieWriter : public MovieWriter
{
public:
    bool open (const juce::File& f, const MovieFormat& fm) override
    {
        file = f;
        format = fm;
        opened = ! refuseOpen;
        return opened;
    }
    bool readyForVideo() const override { return ready; }
    bool appendPicture (MoviePicture picture, juce::int64 frame) override
    {
        frames.push_back (frame);
        const auto* p = picture != nullptr && ! picture->pixels.empty() ? picture->pixels.data() : nullptr;
        lastPixel = p != nullptr ? juce::uint32 (p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24) : 0u;
        pixels.push_back (lastPixel);
        storage.push_back (p);
        shares.push_back ((int)picture.use_count());
        return true;
    }
    bool appendAudio (const float* interleaved, int n, juce::int64 position) override
    {
        audioPositions.push_back (position);
        audio.insert (audio.end(), interleaved, interleaved + 2 * n);
        return true;
    }
    double queuedAudioSeconds() const override { return queued; }
    void finish() override { finished = true; }
    void finishAndWait() override { finished = waited = true; }
    bool failed() const override { return failing; }

    juce::File file;
    MovieFormat format;
    bool refuseOpen = false, opened = false, ready = true, failing = false;
    std::atomic<bool> finished { false }, waited { false }; ///< the finish may run on another thread
    double queued = 0.0;
    std::vector<juce::int64> frames, audioPositions;
    std::vector<juce::uint32> pixels; ///< the first pixel of each appended picture (0 for black)
    std::vector<const void*> storage; ///< where each appended picture's pixels are (null for black)
    std::vector<int> shares;          ///< how many held each appended picture as it came (this call's included)
    std::vector<float> audio;
    juce::uint32 lastPixel = 0;
};

/** The writer on FFmpeg: libx264, libx265 or prores_ks with AAC, in MP4 or MOV. Conversion,
    encoding and muxing run on a worker thread of its own. */
std::unique_ptr<MovieWriter> makeFFmpegMovieWriter();
} // namespace kvo
