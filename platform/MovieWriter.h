#pragma once

#include <juce_core/juce_core.h>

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
    /** Appends frame number `frame` (time frame / fps) from a canvas of `rows` rows, `stride`
        bytes apart: min(rows, height) rows of min(width x 4, stride) bytes are copied (the rest
        stays black) before this returns. */
    virtual bool appendFrame (const juce::uint8* bgra, int stride, int rows, juce::int64 frame) = 0;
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
    bool appendFrame (const juce::uint8* bgra, int stride, int rows, juce::int64 frame) override
    {
        juce::ignoreUnused (rows);
        frames.push_back (frame);
        lastPixel = bgra != nullptr && stride > 0 ? juce::uint32 (bgra[0] | bgra[1] << 8 | bgra[2] << 16 | bgra[3] << 24) : 0u;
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
    bool refuseOpen = false, opened = false, ready = true, failing = false, finished = false, waited = false;
    double queued = 0.0;
    std::vector<juce::int64> frames, audioPositions;
    std::vector<float> audio;
    juce::uint32 lastPixel = 0;
};

/** The writer on FFmpeg: libx264, libx265 or prores_ks with AAC, in MP4 or MOV. Conversion,
    encoding and muxing run on a worker thread of its own. */
std::unique_ptr<MovieWriter> makeFFmpegMovieWriter();
} // namespace kvo
