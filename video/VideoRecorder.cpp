#include "video/VideoRecorder.h"

#include "foundation/Texts.h"
#include "video/MixRecorder.h"

#include <algorithm>
#include <cmath>

namespace kvo
{
VideoRecorder::VideoRecorder (DJEngine& e, WriterFactory make) : engine (e), makeWriter (std::move (make))
{
    chunk.resize ((size_t)chunkFrames * 2);
    waiting.reserve (maxWaiting + 1);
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
    waiting.clear();
    composedCount = 0;
    current = nullptr;
    currentAt = noPicture;
    currentSlots = 0;
    writer = std::move (w);
    // The audio thread owns the write index: the ring is emptied by moving the read index.
    engine.captureDroppedFrames.store (0);
    engine.captureFifo.readIndex.store (engine.captureFifo.writeIndex.load());
    engine.captureRate.store (f.sampleRate);
    captureBase = engine.capturedFrames.load(); // capture is off: it stands still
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
    waiting.clear();
    current = nullptr;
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

juce::int64 VideoRecorder::slotAtOrBefore (juce::int64 frame) const
{
    const auto slot = std::floor ((double)frame * format.fps / format.sampleRate);
    return (juce::int64)std::floor (slot * format.sampleRate / format.fps);
}

juce::int64 VideoRecorder::capturedNow() const { return engine.capturedFrames.load() - captureBase; }

std::optional<juce::int64> VideoRecorder::soundFrameOf (int deck, double seconds) const
{
    const auto frame = engine.capturedFrameAt (deck, seconds);
    if (! frame.has_value())
        return std::nullopt;
    // Rounded up (a picture is never placed before its sound), less a hair of rounding.
    return (juce::int64)std::ceil (*frame - (double)captureBase - 1.0e-3);
}

bool VideoRecorder::notAfterSlot (juce::int64 at, juce::int64 f) const
{
    return (double)at * (double)format.fps <= (double)f * format.sampleRate;
}

void VideoRecorder::addPicture (MoviePicture composed, juce::int64 shownAt)
{
    if (writer == nullptr)
        return;
    waiting.push_back ({ std::move (composed), shownAt, composedCount++ });
    if (waiting.size() > maxWaiting)
        waiting.erase (waiting.begin()); // the earliest composed
}

void VideoRecorder::frameStep()
{
    if (writer == nullptr)
        return;
    const double fps = format.fps, rate = format.sampleRate;
    const auto slotOf = [&] (double frames) { return (juce::int64)std::floor (fps * frames / rate); };
    const auto due = slotOf ((double)audioSamples);
    // A slot is settled once a picture of its time or later exists (nothing nearer can come),
    // or once it has waited long enough for one.
    auto latest = currentAt;
    for (const auto& w : waiting)
        latest = std::max (latest, w.at);
    auto settled = slotOf ((double)audioSamples - settleSeconds * rate);
    if (latest != noPicture)
        settled = std::max (settled, slotOf ((double)latest));
    settled = std::min (settled, due);

    const int slotsPerTick = std::max (1, (int)std::ceil (fps * tickSeconds - 1.0e-9));
    const auto choose = [&] (juce::int64 f)
    {
        // The nearest picture at or before the slot: the latest time, of equal times the one
        // composed later. The rest at or before the slot can never be nearer again.
        const Waiting* best = nullptr;
        for (const auto& w : waiting)
            if (notAfterSlot (w.at, f) && (best == nullptr || w.at > best->at || (w.at == best->at && w.order > best->order)))
                best = &w;
        bool repeated = false;
        if (best != nullptr && (currentAt == noPicture || best->at >= currentAt))
        {
            current = best->picture;
            currentAt = best->at;
            currentSlots = 1;
        }
        else if (currentAt != noPicture && ++currentSlots > slotsPerTick)
        {
            repeated = true; // the ticks fell behind: this slot shows an older picture again
        }
        waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [&] (const Waiting& w) { return notAfterSlot (w.at, f); }),
                       waiting.end());
        return repeated;
    };

    for (int i = 0; i < maxFramesPerTick && nextFrame <= settled; ++i)
    {
        const auto f = nextFrame++;
        const bool repeated = choose (f);
        if (running() && f > lastFrame && writer->readyForVideo() && writer->appendPicture (current, f))
            lastFrame = f;
        else if (! repeated)
            ++skippedFrames;
        if (repeated)
            ++skippedFrames;
    }
    if (nextFrame <= settled)
    {
        // More than eight due at once: the rest are skipped rather than appended late.
        skippedFrames += settled + 1 - nextFrame;
        choose (settled);
        nextFrame = settled + 1;
    }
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
    // Enough for the writer's queue, the pictures waiting for their slots, the current one and
    // the canvas;
    // beyond that (a writer holding every picture) a canvas is made for the tick alone.
    if (pool.size() < (size_t)movieQueuePictures (format) + 4 + maxWaiting)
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
