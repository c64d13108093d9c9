#include "video/VideoEngine.h"

VideoEngine::VideoEngine (DJEngine& e) : engine (e) { startTimer (33); }

VideoEngine::~VideoEngine()
{
    stopTimer();
    if (recording)
    {
        recording = false;
        engine.captureEnabled.store (false);
        drainAudio();
        recorder.stop();
    }
}

void VideoEngine::startRecording()
{
    engine.captureFifo.writeIndex.store (0);
    engine.captureFifo.readIndex.store (0);
    engine.captureEnabled.store (true);
}

void VideoEngine::drainAudio()
{
    // With no movie input open yet the frames are only taken off the ring, at most 4096
    // at a time, so the audio thread never finds it full.
    const int capacity = engine.captureFifo.capacity;
    for (;;)
    {
        const int read = engine.captureFifo.readIndex.load();
        const int write = engine.captureFifo.writeIndex.load();
        const int available = (write - read + capacity) % capacity;
        if (available <= 0)
            return;
        const int n = juce::jmin (available, 4096);
        drainedFrames += n;
        engine.captureFifo.readIndex.store ((read + n) % capacity);
    }
}

// Nothing to decode or compose yet.
void VideoEngine::timerCallback() {}
