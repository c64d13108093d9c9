#pragma once

/*  The movie recording's steps: the capture ring drained into the movie writer on the
    message thread, and the picture following the sound's clock.

    A picture is never ahead of its sound: each slot gets the latest picture composed at or
    before the slot's time on the sound clock (the sound appended so far when it was
    composed). A late tick owes several slots; the earlier ones get the picture of the tick
    before, so the picture lags its sound by at most one tick. Pictures are shared with the
    writer, never copied: the canvas of each tick is a free picture of a small pool.

    The writer takes all the sound (a hole in it would be heard); only pictures are skipped
    when the writer is not ready, or when more than eight are due in one tick. Losses are
    never silent: frames the capture ring refused (the message thread stalled for ten
    seconds) and pictures skipped are told at the stop, and a writer that fails or falls a
    minute behind asks for the stop. A stopped movie finishes in the background, on a thread
    of this recorder's (a stop never waits for an earlier movie); finishAndWait() (shutdown)
    waits for all of them.

    Message thread only.
*/

#include "engine/DJEngine.h"
#include "platform/JobThread.h"
#include "platform/MovieWriter.h"

#include <functional>
#include <memory>

namespace kvo
{
class VideoRecorder
{
public:
    using WriterFactory = std::function<std::unique_ptr<MovieWriter>()>;

    explicit VideoRecorder (DJEngine& engine, WriterFactory makeWriter = makeFFmpegMovieWriter);
    /** Completes every movie still open or finishing. */
    ~VideoRecorder();

    /** Opens the writer and arms the capture; false (capture off, nothing open) on failure. */
    bool start (const juce::File& file, const MovieFormat& format);
    /** Capture off, the last sound appended, the movie finished in the background. Returns
        what the DJ must learn (lost sound, skipped pictures), empty when nothing was lost. */
    juce::StringArray stop();
    /** Shutdown: stops and waits until every movie is complete on disk. */
    void finishAndWait();
    /** Returns once every stopped movie is complete on disk (tests, shutdown). */
    void waitForFinishes() { finisher.waitUntilIdle(); }

    /** Moves the captured sound to the writer, in chunks of at most 4096 frames. */
    void drainAudio();
    /** The picture step of the tick (after drainAudio): `composed` is the picture the tick
        composed; appends the slots the sound's clock has reached, at most 8 a tick, each with
        the latest picture composed at or before its time. */
    void frameStep (MoviePicture composed);
    /** A picture of the size that neither the recorder nor the writer holds, to compose the
        next tick's canvas into (its pixels are left as they were). */
    std::shared_ptr<VideoFrameBuffer> freePicture (int width, int height);
    /** Why the running movie must stop now (writer failed or a minute behind), or empty. */
    juce::String stopReason() const;

    bool isRecording() const { return writer != nullptr; }

    static constexpr int chunkFrames = 4096;
    static constexpr int maxFramesPerTick = 8;

    MovieFormat format;            ///< of the running movie
    juce::int64 audioSamples = 0;  ///< stereo frames appended: the movie's clock
    juce::int64 nextFrame = 0;     ///< the next picture due
    juce::int64 lastFrame = -1;    ///< the last picture appended
    juce::int64 skippedFrames = 0; ///< pictures skipped (writer busy or too many due)

private:
    bool running() const { return writer != nullptr && ! writer->failed(); }
    /** The latest picture composed at or before slot f. */
    MoviePicture pictureFor (juce::int64 f, const MoviePicture& composed) const;

    DJEngine& engine;
    WriterFactory makeWriter;
    std::unique_ptr<MovieWriter> writer; ///< the running movie
    std::shared_ptr<MovieWriter> finishing; ///< the movie stopped last (its finish may still run)
    std::vector<float> chunk;            ///< one chunk of interleaved stereo sound
    MoviePicture held;                   ///< the picture the last tick composed
    juce::int64 heldAt = -1;             ///< the sound clock (audioSamples) when it was composed
    MoviePicture lastAppended;           ///< the picture of the last slot appended
    std::vector<std::shared_ptr<VideoFrameBuffer>> pool; ///< canvases, free when only the pool holds them
    JobThread finisher { "ZI KARVELO movie finish" };   ///< completes stopped movies

    JUCE_DECLARE_NON_COPYABLE (VideoRecorder)
};
} // namespace kvo
