#pragma once

/*  The movie recording's steps: the capture ring drained into the movie writer on the
    message thread, and the pictures placed on the sound's clock.

    Each picture carries the sound time of what it shows: the capture frame at which the
    deck played the video frame it was composed from (DJEngine::capturedFrameAt), or, when
    no playing deck's frame is shown, the slot the capture had reached as it was composed
    (VideoEngine::soundShown). Each slot
    gets the picture whose time is the nearest at or before its own, so a picture never
    leads its sound. A slot is filled once the sound has reached it and a picture of its
    time or later exists (nothing nearer can come then), or a quarter second after its time
    at the latest. Pictures are shared with the writer, never copied: the canvas of each
    tick is a free picture of a small pool.

    The writer takes all the sound (a hole in it would be heard); only pictures are skipped
    when the writer is not ready, or when more than eight are due in one tick, and a slot
    that gets a picture again because the ticks fell behind counts as skipped too. Losses
    are never silent: frames the capture ring refused (the message thread stalled for ten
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
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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
    /** A picture the tick composed, showing the sound at frame `shownAt` of the movie. */
    void addPicture (MoviePicture composed, juce::int64 shownAt);
    /** The picture step of the tick (after drainAudio): appends the slots that the sound has
        reached and that are settled, at most 8 a tick, each with the picture whose time is
        the nearest at or before its own. */
    void frameStep();
    /** Both: the tick composed `composed`, showing the sound at `shownAt`. */
    void frameStep (MoviePicture composed, juce::int64 shownAt)
    {
        addPicture (std::move (composed), shownAt);
        frameStep();
    }

    /** The sound time of the latest picture slot at or before the sound frame `frame`. */
    juce::int64 slotAtOrBefore (juce::int64 frame) const;
    /** The movie frame (of the sound) the capture has reached, also what is not drained yet. */
    juce::int64 capturedNow() const;
    /** The movie frame at which deck 0 or 1 played `seconds`, rounded up; empty when no
        recent captured block played it (DJEngine::capturedFrameAt). */
    std::optional<juce::int64> soundFrameOf (int deck, double seconds) const;
    /** A picture of the size that neither the recorder nor the writer holds, to compose the
        next tick's canvas into (its pixels are left as they were). */
    std::shared_ptr<VideoFrameBuffer> freePicture (int width, int height);
    /** Why the running movie must stop now (writer failed or a minute behind), or empty. */
    juce::String stopReason() const;

    bool isRecording() const { return writer != nullptr; }

    static constexpr int chunkFrames = 4096;
    static constexpr int maxFramesPerTick = 8;
    static constexpr double tickSeconds = 0.033; ///< the video engine's tick
    static constexpr double settleSeconds = 0.25; ///< the longest a slot waits for a picture of its time
    static constexpr size_t maxWaiting = 8;       ///< pictures kept for slots not filled yet

    MovieFormat format;            ///< of the running movie
    juce::int64 audioSamples = 0;  ///< stereo frames appended: the movie's clock
    juce::int64 nextFrame = 0;     ///< the next picture due
    juce::int64 lastFrame = -1;    ///< the last picture appended
    juce::int64 skippedFrames = 0; ///< pictures skipped (writer busy, too many due, or repeated)

private:
    bool running() const { return writer != nullptr && ! writer->failed(); }
    /** A composed picture waiting for its slots. */
    struct Waiting
    {
        MoviePicture picture;
        juce::int64 at = 0;     ///< the movie frame of the sound it shows
        juce::int64 order = 0;  ///< composed after those of smaller order
    };
    /** At or before slot f on the sound's clock. */
    bool notAfterSlot (juce::int64 at, juce::int64 f) const;

    DJEngine& engine;
    WriterFactory makeWriter;
    std::unique_ptr<MovieWriter> writer; ///< the running movie
    std::shared_ptr<MovieWriter> finishing; ///< the movie stopped last (its finish may still run)
    std::vector<float> chunk;            ///< one chunk of interleaved stereo sound
    static constexpr juce::int64 noPicture = std::numeric_limits<juce::int64>::min();
    std::vector<Waiting> waiting;        ///< pictures composed for slots not filled yet
    juce::int64 composedCount = 0;       ///< pictures composed in this movie
    MoviePicture current;                ///< the picture of the last slot filled (null: black)
    juce::int64 currentAt = noPicture;   ///< the sound time it shows
    int currentSlots = 0;                ///< the slots it filled
    juce::int64 captureBase = 0;         ///< DJEngine::capturedFrames when the movie started
    std::vector<std::shared_ptr<VideoFrameBuffer>> pool; ///< canvases, free when only the pool holds them
    JobThread finisher { "ZI KARVELO movie finish" };   ///< completes stopped movies

    JUCE_DECLARE_NON_COPYABLE (VideoRecorder)
};
} // namespace kvo
