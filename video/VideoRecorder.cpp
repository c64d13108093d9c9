#include "video/VideoRecorder.h"

#include "foundation/Texts.h"
#include "video/MixRecorder.h"

namespace kvo
{
VideoRecorder::VideoRecorder (DJEngine& e, WriterFactory make) : engine (e), makeWriter (std::move (make))
{
    chunk.resize ((size_t)chunkFrames * 2);
}

VideoRecorder::~VideoRecorder() { finishAndWait(); }

bool VideoRecorder::start (const juce::File& file, const MovieFormat& f)
{
    stop();
    auto w = makeWriter != nullptr ? makeWriter() : nullptr;
    if (w == nullptr || ! w->open (file, f))
        return false;
    format = f;
    audioSamples = 0;
    nextFrame = 0;
    lastFrame = -1;
    skippedFrames = 0;
    writer = std::move (w);
    // The audio thread owns the write index: the ring is emptied by moving the read index.
    engine.captureDroppedFrames.store (0);
    engine.captureFifo.readIndex.store (engine.captureFifo.writeIndex.load());
    engine.captureRate.store (f.sampleRate);
    engine.captureEnabled.store (true);
    return true;
}

juce::StringArray VideoRecorder::stop()
{
    juce::StringArray told;
    if (writer == nullptr)
        return told;
    engine.captureEnabled.store (false);
    drainAudio();
    if (writer->failed())
        told.add (tr ("recDiskFailed"));
    const auto lost = engine.captureDroppedFrames.exchange (0);
    if (lost > 0)
        told.add (tr ("recLost").replace ("%s", recording::secondsText ((double)lost / format.sampleRate)));
    if (finishing != nullptr)
        finishing->finishAndWait(); // one finish at a time
    writer->finish();
    finishing = std::move (writer);
    return told;
}

void VideoRecorder::finishAndWait()
{
    stop();
    if (finishing != nullptr)
        finishing->finishAndWait();
    finishing.reset();
}

void VideoRecorder::drainAudio()
{
    auto& fifo = engine.captureFifo;
    const int capacity = fifo.capacity;
    for (;;)
    {
        const int read = fifo.readIndex.load();
        int available = fifo.writeIndex.load() - read;
        if (available < 0)
            available += capacity;
        const int n = std::min (available, chunkFrames);
        if (n <= 0)
            return;
        const int first = std::min (n, capacity - read);
        const float* ring = engine.captureBuffer.data();
        std::copy (ring + 2 * (size_t)read, ring + 2 * (size_t)(read + first), chunk.begin());
        std::copy (ring, ring + 2 * (size_t)(n - first), chunk.begin() + 2 * first);
        fifo.readIndex.store ((read + n) % capacity);

        if (! running())
            continue; // nothing takes it: the clock stands still
        writer->appendAudio (chunk.data(), n, audioSamples);
        audioSamples += n;
    }
}

void VideoRecorder::frameStep (const juce::uint8* bgra, int stride, int rows)
{
    if (writer == nullptr)
        return;
    const auto due = (juce::int64)((double)format.fps * (double)audioSamples / format.sampleRate);
    for (int i = 0; i < maxFramesPerTick && nextFrame <= due; ++i)
    {
        const auto f = nextFrame++;
        if (running() && f > lastFrame && writer->readyForVideo() && writer->appendFrame (bgra, stride, rows, f))
            lastFrame = f;
        else
            ++skippedFrames;
    }
    if (nextFrame <= due)
        skippedFrames += due + 1 - nextFrame;
    nextFrame = std::max (nextFrame, due + 1);
}

juce::String VideoRecorder::stopReason() const
{
    if (writer == nullptr)
        return {};
    if (writer->failed())
        return tr ("recDiskFailed");
    if (writer->queuedAudioSeconds() >= 60.0)
        return tr ("recTooSlow");
    return {};
}
} // namespace kvo
