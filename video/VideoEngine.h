#pragma once

/*  Video playback in sync with decks A and B and the movie recording, as the shell
    uses them today: the flags the main timer and the quit confirmation read, the
    capture protocol on the engine's recording ring, and the 33 ms timer. Decoding,
    composing and encoding come with the video work. Message thread only; the audio
    thread feeds the capture ring while DJEngine::captureEnabled is set. */

#include "engine/DJEngine.h"
#include "video/VideoRecorder.h"

#include <juce_events/juce_events.h>

/** Shows the videos of decks A and B and records the mix as a movie. */
class VideoEngine : private juce::Timer
{
public:
    /** Starts the 33 ms timer. */
    explicit VideoEngine (DJEngine& engine);
    /** Stops a capture that still runs: flag off, a last drain, the recorder stopped. */
    ~VideoEngine() override;

    /** Set by the main timer: a video screen is showing. */
    bool enabled = false;
    /** True while a movie recording runs. */
    bool recording = false;

    /** Empties the capture indexes and switches the engine's capture on. */
    void startRecording();
    /** The single consumer of the capture ring: moves every available frame on. */
    void drainAudio();

    /** The movie writer. */
    kvo::VideoRecorder recorder;

    /** Frames taken from the capture ring since the engine was built. */
    int64_t drainedFrames = 0;

private:
    void timerCallback() override;

    DJEngine& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoEngine)
};
