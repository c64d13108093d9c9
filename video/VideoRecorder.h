#pragma once

/*  The movie recording: the capture ring drained into the movie writer and each picture slot
    composed on the movie's own clock, on a thread of the recorder's.

    The audio thread puts the master into the capture ring and, beside each frame, the track
    position of what decks A and B let the listener hear in it (DJEngine::captureHeard). The
    recorder's thread moves the sound to the writer as it comes; slot k of the movie (time
    k / fps) shows the sound at its first frame, so its picture is composed from the frames
    that show the positions heard there. Those frames come from players of the recorder's
    own, paused and stepped to each slot's position (a seek where the deck jumped): what the
    screen's players show, and when the screen's tick runs, never decide a movie picture. A
    slot waits for its frames (at most maxWaitSeconds after its sound came) and then takes
    what there is; only such a slot, and one the writer could not take, counts as skipped:
    a picture repeated because the content asks for it (a paused deck, a slower tempo, a
    source of fewer frames per second) is the right picture of its slot.

    What the frames are mixed with (mode, mix, transition style, the videos bound, the
    visuals) comes from the video engine's tick, which publishes it while a movie runs; each
    slot uses what the tick saw last before its sound.

    The message thread starts and stops movies and publishes scenes: it never waits for the
    recorder's thread. A stop ends the capture; the thread still fills the slots the sound
    reached, then the movie is finished in the background and what the DJ must learn is
    handed over on the message thread. finishAndWait() (shutdown) waits for all of it.

    Threading::caller leaves out the thread: the owner calls service() (tests step the clock
    and the audio by hand, and the video engine's tick calls it).
*/

#include "engine/DJEngine.h"
#include "platform/Clock.h"
#include "platform/JobThread.h"
#include "platform/MovieWriter.h"
#include "platform/VideoPlayer.h"
#include "video/Compositor.h"
#include "video/Visuals.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvo
{
/** What a movie picture is composed from besides the decks' frames, as the video engine's
    tick saw it. */
struct MovieScene
{
    juce::int64 atFrame = 0;           ///< the movie's sound frame the capture had reached
    int mode = 0;                      ///< 0 video, 1 visuals, 2 off
    float mix = 0.5f;                  ///< between A (0) and B (1)
    int style = 0;                     ///< transition style 0..7
    bool visualsWhenNoVideo = true;    ///< visuals where no video shows
    juce::String paths[2];             ///< the video bound to each deck; empty: none
    visuals::Inputs visuals;           ///< the visuals' inputs at the tick (a slot uses its own positions)
    /** The visuals prepared (on the message thread) for the movie's canvas and for the
        stand-by canvas of a transition side; null when none is needed. */
    std::shared_ptr<const visuals::Painter> canvasVisuals, sideVisuals;
};

class VideoRecorder
{
public:
    using WriterFactory = std::function<std::unique_ptr<MovieWriter>()>;
    /** Opens a player for a file; null when none can be made. */
    using PlayerFactory = std::function<std::unique_ptr<VideoPlayer> (const juce::String& path)>;
    /** What the DJ must learn of a movie, handed over when its last slot is written. */
    using Told = std::function<void (juce::StringArray)>;

    enum class Threading
    {
        own,   ///< a thread of the recorder's composes the slots
        caller ///< the owner calls service()
    };

    VideoRecorder (DJEngine& engine, WriterFactory makeWriter = makeFFmpegMovieWriter, PlayerFactory openPlayer = {},
                   std::shared_ptr<const Clock> clock = systemClock(), Threading threading = Threading::own);
    /** Completes every movie still open or finishing. */
    ~VideoRecorder();

    /** Opens the writer and arms the capture; false (capture off, nothing open) on failure. */
    bool start (const juce::File& file, const MovieFormat& format);
    /** Capture off. The slots the sound reached are still filled (waiting for their pictures
        as while recording), then the movie is finished in the background. `told` gets, on
        the message thread once the last slot is written, what the DJ must learn (lost sound,
        skipped pictures, a failed writer), empty when nothing was lost. With
        Threading::caller it is all done before this returns. */
    void stop (Told told = {});
    /** Shutdown: stops and waits until every movie is complete on disk. */
    void finishAndWait();
    /** Returns once every stopped movie is complete on disk (tests, shutdown). */
    void waitForFinishes();

    /** Message thread, while a movie runs: what the pictures are composed from from now on. */
    void publish (MovieScene scene);
    /** The movie's sound frame the capture has reached (also what is not drained yet). */
    juce::int64 capturedNow() const;
    /** Threading::caller: what the recorder's thread does each time it wakes: the captured
        sound to the writer, then every slot whose pictures are ready or waited long enough. */
    void service();

    /** Why the running movie must stop now (writer failed or a minute behind), or empty. */
    juce::String stopReason() const;
    bool isRecording() const { return running != nullptr; }
    Threading threading() const { return threadingMode; }

    static constexpr int chunkFrames = 4096;
    static constexpr double maxWaitSeconds = 2.0; ///< the longest a slot waits for its pictures
    /** A player stepped further ahead than this seeks instead of decoding its way there. */
    static constexpr double seekAheadSeconds = 2.0;
    static constexpr int pollMs = 3; ///< how often the thread looks at the ring and the players

    std::atomic<juce::int64> audioSamples { 0 };  ///< stereo frames appended: the movie's clock
    std::atomic<juce::int64> nextFrame { 0 };     ///< the next slot to fill
    std::atomic<juce::int64> lastFrame { -1 };    ///< the last slot appended
    std::atomic<juce::int64> skippedFrames { 0 }; ///< slots without their own picture: the machine fell behind

    struct Movie;

private:
    void runThread();
    /** One pass over a movie: drain, then fill the slots that can be. True once it is done. */
    bool step (Movie& movie, bool lastPass);
    void drain (Movie& movie);
    bool fillSlot (Movie& movie, bool lastPass);
    void end (Movie& movie);
    void begin (Movie& movie);

    DJEngine& engine;
    WriterFactory makeWriter;
    PlayerFactory openPlayer;
    std::shared_ptr<const Clock> clock;
    const Threading threadingMode;

    std::shared_ptr<Movie> running;      ///< message thread: the movie being recorded
    std::atomic<juce::int64> newestSerial { 0 }; ///< the number of the movie started last
    mutable std::mutex mutex;            ///< guards `queue` and each movie's scenes and stop
    std::condition_variable wake;
    std::deque<std::shared_ptr<Movie>> queue; ///< movies the thread has still to fill, oldest first
    bool quitting = false;
    std::thread thread;
    std::shared_ptr<MovieWriter> lastWriter; ///< the movie ended last (its finish may still run); under `mutex`
    JobThread finisher { "ZI KARVELO movie finish" }; ///< completes stopped movies

    JUCE_DECLARE_NON_COPYABLE (VideoRecorder)
};
} // namespace kvo
