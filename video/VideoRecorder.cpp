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
    held = lastAppended = nullptr;
    heldAt = -1;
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
    if (skippedFrames > 0)
        told.add (tr ("recSkipped").replace ("%s", juce::String (skippedFrames)));
    writer->finish();
    // The finish writes out what the writer still queues: it may take seconds, and an
    // earlier movie may still be finishing. Both wait on the finisher's thread, in turn.
    finishing = std::shared_ptr<MovieWriter> (std::move (writer));
    finisher.post ([w = finishing] { w->finishAndWait(); });
    held = lastAppended = nullptr;
    pool.clear(); // each picture goes when the writer is done with it
    return told;
}

void VideoRecorder::finishAndWait()
{
    stop();
    waitForFinishes();
    finishing = nullptr;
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

MoviePicture VideoRecorder::pictureFor (juce::int64 f, const MoviePicture& composed) const
{
    // Composed at or before the slot: its sound clock times fps is at most f times the rate.
    const auto notAfterSlot = [&] (juce::int64 samples)
    { return samples >= 0 && (double)samples * (double)format.fps <= (double)f * format.sampleRate; };
    if (notAfterSlot (audioSamples))
        return composed;
    if (held != nullptr && notAfterSlot (heldAt))
        return held;
    return lastAppended; // black before the first picture
}

void VideoRecorder::frameStep (MoviePicture composed)
{
    if (writer == nullptr)
        return;
    const auto due = (juce::int64)((double)format.fps * (double)audioSamples / format.sampleRate);
    for (int i = 0; i < maxFramesPerTick && nextFrame <= due; ++i)
    {
        const auto f = nextFrame++;
        auto picture = pictureFor (f, composed);
        if (running() && f > lastFrame && writer->readyForVideo() && writer->appendPicture (picture, f))
        {
            lastFrame = f;
            lastAppended = std::move (picture);
        }
        else
        {
            ++skippedFrames;
        }
    }
    if (nextFrame <= due)
        skippedFrames += due + 1 - nextFrame;
    nextFrame = std::max (nextFrame, due + 1);
    held = std::move (composed);
    heldAt = audioSamples;
}

std::shared_ptr<VideoFrameBuffer> VideoRecorder::freePicture (int width, int height)
{
    for (auto& p : pool)
        if (p.use_count() == 1 && p->width == width && p->height == height)
        {
            // The writer's worker read the pixels before it let the picture go.
            std::atomic_thread_fence (std::memory_order_acquire);
            return p;
        }
    auto p = std::make_shared<VideoFrameBuffer>();
    p->width = width;
    p->height = height;
    p->stride = width * 4;
    p->pixels.resize ((size_t)p->stride * (size_t)std::max (height, 0));
    // Enough for the writer's queue, the held and the last appended picture and the canvas;
    // beyond that (a writer holding every picture) a canvas is made for the tick alone.
    if (pool.size() < (size_t)movieQueuePictures (format) + 4)
        pool.push_back (p);
    return p;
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
