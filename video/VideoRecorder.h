#pragma once

/*  The movie recording's steps: the capture ring drained into the movie writer on the
    message thread, and the picture following the sound's clock.

    The writer takes all the sound (a hole in it would be heard); only pictures are skipped
    when the writer is not ready, or when more than eight are due in one tick. Losses are
    never silent: frames the capture ring refused (the message thread stalled for ten
    seconds) are told at the stop, and a writer that fails or falls a minute behind asks
    for the stop. A stopped movie finishes in the background; finishAndWait() (shutdown)
    waits for it, and for one left from an earlier stop.

    Message thread only.
*/

#include "engine/DJEngine.h"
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
        what the DJ must learn (lost sound), empty when nothing was lost. */
    juce::StringArray stop();
    /** Shutdown: stops and waits until every movie is complete on disk. */
    void finishAndWait();

    /** Moves the captured sound to the writer, in chunks of at most 4096 frames. */
    void drainAudio();
    /** The picture step of the tick (after drainAudio): appends the frames the sound's clock
        has reached from a canvas of `rows` rows `stride` bytes apart, at most 8 a tick. */
    void frameStep (const juce::uint8* bgra, int stride, int rows);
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

    DJEngine& engine;
    WriterFactory makeWriter;
    std::unique_ptr<MovieWriter> writer;    ///< the running movie
    std::unique_ptr<MovieWriter> finishing; ///< a stopped movie completing in the background
    std::vector<float> chunk;               ///< one chunk of interleaved stereo sound

    JUCE_DECLARE_NON_COPYABLE (VideoRecorder)
};
} // namespace kvo
