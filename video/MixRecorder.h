#pragma once

/*  The recording of the master mix, as an audio file or as a movie of the video output.

    Audio only: the audio thread appends every master block to a threaded writer through the engine's
    tap (DJEngine.h); this class names the file, opens it, publishes and retires the writer,
    and watches the recording from the main timer. Nothing here needs a window: the alert,
    the toast, the reveal and the delay are hooks, the time comes from a clock.

    Losing audio is never silent: frames the writer's buffer refused are counted by the
    tap and told at the stop; a failed write (a full disk) is remembered by the file's
    stream and stops the recording at the next poll; so does a change of the device rate,
    which would otherwise record the rest at the wrong speed. A stop never waits for the
    disk: what the writer still buffers (up to ten seconds) is written out on a thread of
    this recorder's, and a write failing then is told when it happens. An existing file is never
    replaced: a second recording in the same second gets " (2)".

    Movies: the video engine writes them (VideoEngine::startRecording); this class names
    them, says what the stop lost, stops one whose writer failed or fell a minute behind,
    and reveals them like the audio files.

    Message thread only.
*/

#include "engine/DJEngine.h"
#include "platform/Clock.h"
#include "platform/JobThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

class VideoEngine;

namespace kvo
{
/** The file format of an audio-only recording, from the preferences. */
struct AudioRecordingFormat
{
    int bits = 24;                     ///< 16 when recBits is 16, else 24
    bool aiff = false;                 ///< AIFF instead of WAV
    juce::String extension { ".wav" }; ///< ".wav" or ".aif"

    static AudioRecordingFormat from (int recBits, bool recAiff);
};

namespace recording
{
/** The start's local time as "%Y-%m-%d %H-%M-%S" (2024-05-31 22-04-09). */
juce::String stamp (juce::Time start);
/** folder/base + extension, or the first of "base (2)", "base (3)"... that does not exist. */
juce::File firstFreeFile (const juce::File& folder, const juce::String& base, const juce::String& extension);
/** Frames the threaded writer buffers: ten seconds at the rate, never fewer than 32768. */
int bufferFrames (double sampleRate);
/** A duration for the DJ: "0.25 s", "12.5 s". */
juce::String secondsText (double seconds);
} // namespace recording

/** An output stream that remembers its first failure. JUCE's writer thread drops the result
    of every write, so the recording learns of a full disk here. Any thread. */
class WatchedStream final : public juce::OutputStream
{
public:
    WatchedStream (std::unique_ptr<juce::OutputStream> inner, std::shared_ptr<std::atomic<bool>> failed);

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t bytes) override;

private:
    bool note (bool ok);

    std::unique_ptr<juce::OutputStream> inner;
    std::shared_ptr<std::atomic<bool>> failed;
};

/** What the recorder asks of the application around it. Empty hooks do nothing, but for
    `later` (Timer::callAfterDelay) and `openStream` (a buffered file stream). */
struct RecorderHooks
{
    std::function<void (const juce::String&)> alert;                                   ///< a start failed, the device was lost
    std::function<void (const juce::String&)> toast;                                   ///< what the DJ must learn at a stop
    std::function<void (const juce::File&)> reveal;                                    ///< shows the recording's folder
    std::function<void (int, std::function<void()>)> later;                           ///< runs after ms on the message thread
    std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStream; ///< the file's stream, or null
};

/** Starts, watches and stops the recording of the engine's master: audio only, or a movie
    through the video engine. */
class MixRecorder
{
public:
    /** `video` writes the movies; without it only audio can be recorded. */
    MixRecorder (DJEngine& engine, std::shared_ptr<Clock> clock, RecorderHooks hooks, VideoEngine* video = nullptr);
    /** Completes a running recording without telling or revealing (shutdown). */
    ~MixRecorder();

    /** Starts a recording in the music folder; false (and the alert) when the file cannot be
        made. A running recording is stopped first. */
    bool startAudio (int recBits, bool recAiff);
    /** Starts a movie ("Mezcla video " + stamp) in the music folder by the preferences
        videoRes, videoFps and videoCodec; false (and the alert, capture off) on failure.
        A running recording is stopped first. */
    bool startMovie (int videoRes, int videoFps, int videoCodec);
    /** Stops the running recording: completes the file (a movie in the background), tells
        what was lost, and reveals the folder 1.5 s later. Does nothing when none runs. */
    void stop();
    /** Main timer: stops the recording when its file could not be written, the device rate
        has changed or the movie writer fell a minute behind, and says why. */
    void poll();
    /** The audio device stopped or failed: nothing renders the master any more. Ends the
        recording this recorder started as stop() does and alerts that the device was lost;
        false (and nothing done) when none of its own runs. */
    bool deviceLost();
    /** Completes the files at once, telling nothing; waits for movies still finishing
        (shutdown). */
    void finish();
    /** Returns once every stopped recording, audio or movie, is complete on disk. */
    void waitUntilWritten();

    /** True while the engine's tap has a writer or a movie is being written. */
    bool isRecording() const { return engine.writer != nullptr || isRecordingMovie(); }
    /** True while a movie is being written. */
    bool isRecordingMovie() const;
    /** The file of the last started (or attempted) recording. */
    juce::File file() const { return recordFile; }
    /** The clock's time at the last start, in ms. */
    double startMs() const { return recordStartMs; }

    /** Shows a recording's folder unless the path is missing or is a folder. */
    static void revealIfFile (const juce::File& file, const std::function<void (const juce::File&)>& reveal);

private:
    void stopSaying (juce::StringArray reasons);
    /** Unpublishes the audio writer and completes its file in the background; a write that
        fails there is told unless `failureTold`. */
    void finishAudio (bool failureTold = true);
    void fail();

    DJEngine& engine;
    VideoEngine* video = nullptr;
    std::shared_ptr<Clock> clock;
    RecorderHooks hooks;
    juce::File recordFile;
    double recordStartMs = 0.0;
    double recordRate = 0.0;
    std::shared_ptr<std::atomic<bool>> writeFailed;
    const void* ownWriter = nullptr; ///< the writer this recorder published (compared, never used)
    bool ownMovie = false;           ///< the running movie was started here
    /** hooks.toast for closures posted from the file closer: gone with this recorder. */
    std::shared_ptr<std::function<void (const juce::String&)>> lateToast;
    JobThread fileCloser { "ZI KARVELO recording close" }; ///< writes out stopped audio files

    JUCE_DECLARE_NON_COPYABLE (MixRecorder)
};
} // namespace kvo
