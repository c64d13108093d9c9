#include "video/VideoRecorder.h"

#include "foundation/Texts.h"
#include "platform/ThreadPriority.h"
#include "video/FrameImage.h"
#include "video/MixRecorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvo
{
namespace
{
constexpr double notPlayed = std::numeric_limits<double>::quiet_NaN();

/** Numbers the frames the readers take, over every movie: a picture composed from the same
    numbers shows the same frames. */
std::atomic<juce::int64> framesTaken { 0 };

/** A slot whose sound has come: its number, its first sound frame, what the decks let the
    listener hear there, and when it came (the recorder's clock, ms). */
struct Slot
{
    juce::int64 index = 0;
    juce::int64 sound = 0;
    double heard[2] = { notPlayed, notPlayed };
    double cameMs = 0.0;
};

/** A player of the recorder's own for one deck's video, stepped to the positions the
    slots ask for. */
struct DeckReader
{
    juce::String path;                 ///< the video it reads; empty: none
    std::shared_ptr<VideoPlayer> player;
    bool failed = false;               ///< the file proved unreadable
    juce::Image frame;                 ///< the frame the last slot showed
    juce::int64 serial = 0;            ///< its number (framesTaken)
    double playerAt = notPlayed;       ///< the position the player was stepped to

    /** A frame taken lately, oldest first; consecutive since the last seek. */
    struct Taken
    {
        juce::Image image;
        double time = 0.0;
        juce::int64 serial = 0;
    };
    std::deque<Taken> recent;
    static constexpr size_t recentFrames = 3;

    /** Steps the player to position p and takes what is due there; true once `frame` is
        the frame that shows p (or there is no video to wait for). */
    bool ready (double p)
    {
        if (player == nullptr || failed)
            return true;
        if (player->hasFailed())
        {
            failed = true;
            return true;
        }
        if (std::isfinite (playerAt) && p < playerAt && !recent.empty() && p + 1.0e-6 >= recent.front().time)
        {
            // What the deck lets the listener hear went back a little (the key-lock
            // shifter's grains): a frame taken lately still shows it, the player stays.
            choose (p);
            return true;
        }
        if (!(p == playerAt))
        {
            // A deck that jumped back, or far ahead, makes the player seek; a deck that plays
            // on moves the paused player forward through what it decoded ahead.
            if (!std::isfinite (playerAt) || p < playerAt || p > playerAt + VideoRecorder::seekAheadSeconds)
            {
                player->seek (p, 0.0, 0.0);
                recent.clear();
            }
            else
            {
                player->advanceTo (p);
            }
            playerAt = p;
        }
        // Asked first: a frame that comes between the two calls is taken on the next pass.
        const bool settled = player->hasAllFramesUpTo (p);
        if (player->hasNewFrameForItemTime (p))
        {
            // The oldest frame's storage goes back to the player for the next picture.
            Taken spare;
            if (recent.size() >= recentFrames)
            {
                spare = std::move (recent.front());
                recent.pop_front();
            }
            if (takeFrame (*player, p, spare.image))
                recent.push_back ({ spare.image, frameTimeOf (spare.image), ++framesTaken });
            else if (spare.image.isValid())
                recent.push_front (std::move (spare));
        }
        choose (p);
        return settled;
    }

    /** The newest frame taken at or before p (the one a seek landed on when none is). */
    void choose (double p)
    {
        // Within a microsecond is at p: a time on the media's grid (1/600 s, 1/90000 s) and
        // a position in seconds round differently.
        const Taken* best = nullptr;
        for (const auto& t : recent)
            if (best == nullptr || !(t.time > p + 1.0e-6))
                best = &t;
        if (best != nullptr)
        {
            frame = best->image;
            serial = best->serial;
        }
    }
};

/** What a composed picture showed: a slot with the same needs no composing. */
struct PictureKey
{
    int mode = -1;
    float mix = 0.0f;
    int style = 0;
    bool visualsWhenNoVideo = false;
    bool video[2] = { false, false };
    juce::int64 serial[2] = { -1, -1 };

    bool operator== (const PictureKey& o) const
    {
        return mode == o.mode && mix == o.mix && style == o.style && visualsWhenNoVideo == o.visualsWhenNoVideo
               && video[0] == o.video[0] && video[1] == o.video[1] && serial[0] == o.serial[0] && serial[1] == o.serial[1];
    }
};
} // namespace

struct VideoRecorder::Movie
{
    Movie (const MovieFormat& f, std::unique_ptr<MovieWriter> w, juce::int64 n) : format (f), writer (std::move (w)), serial (n) {}

    const MovieFormat format;
    const std::shared_ptr<MovieWriter> writer;
    const juce::int64 serial;         ///< movies started before this one have smaller numbers
    int startIndex = 0;               ///< the ring index of its first sound frame
    juce::int64 captureBase = 0;      ///< DJEngine::capturedFrames at its start

    // Under the recorder's mutex.
    std::deque<MovieScene> scenes;    ///< published, oldest first
    bool stopping = false;
    int endIndex = 0;                 ///< the ring index where the capture stopped
    juce::int64 lostFrames = 0;       ///< frames the full ring refused
    Told told;

    // The recorder's thread only.
    bool begun = false;
    int readIndex = 0;
    juce::int64 audio = 0, next = 0, queued = 0, last = -1, skipped = 0;
    std::vector<float> chunk;
    std::deque<Slot> pending;
    DeckReader readers[2];
    Compositor compositor;
    std::vector<std::shared_ptr<VideoFrameBuffer>> pool;
    MoviePicture current;             ///< the picture of the last slot filled
    PictureKey currentKey;
    juce::Image standIn;              ///< a video's place before its first frame (never drawn)

    bool writerRunning() const { return writer != nullptr && !writer->failed(); }

    juce::int64 slotSound (juce::int64 k) const
    {
        return (juce::int64)std::ceil ((double)k * format.sampleRate / (double)format.fps - 1.0e-9);
    }

    /** A picture of the movie's size that neither this movie nor the writer holds. */
    std::shared_ptr<VideoFrameBuffer> freePicture()
    {
        for (auto& p : pool)
            if (p.use_count() == 1)
            {
                // The writer's worker read the pixels before it let the picture go.
                std::atomic_thread_fence (std::memory_order_acquire);
                return p;
            }
        auto p = std::make_shared<VideoFrameBuffer>();
        p->width = format.width;
        p->height = format.height;
        p->stride = format.width * 4;
        p->pixels.resize ((size_t)p->stride * (size_t)std::max (format.height, 0));
        // Enough for the writer's queue, the current picture and the one composed next;
        // beyond that (a writer holding every picture) a canvas is made for the slot alone.
        if (pool.size() < (size_t)movieQueuePictures (format) + 3)
            pool.push_back (p);
        return p;
    }
};

VideoRecorder::VideoRecorder (DJEngine& e, WriterFactory make, PlayerFactory players, std::shared_ptr<const Clock> c,
                              Threading t)
    : engine (e), makeWriter (std::move (make)), openPlayer (std::move (players)),
      clock (c != nullptr ? std::move (c) : systemClock()), threadingMode (t)
{
}

VideoRecorder::~VideoRecorder()
{
    finishAndWait();
    {
        const std::lock_guard<std::mutex> l (mutex);
        quitting = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool VideoRecorder::start (const juce::File& file, const MovieFormat& f)
{
    stop();
    auto w = makeWriter != nullptr ? makeWriter() : nullptr;
    if (w == nullptr || !w->open (file, f))
        return false;
    auto movie = std::make_shared<Movie> (f, std::move (w), newestSerial.load() + 1);
    newestSerial = movie->serial;
    movie->chunk.resize ((size_t)chunkFrames * 2);
    // Capture is off: the audio thread writes nothing, so the indexes stand still.
    movie->startIndex = engine.captureFifo.writeIndex.load();
    movie->captureBase = engine.capturedFrames.load();
    audioSamples = 0;
    nextFrame = 0;
    lastFrame = -1;
    skippedFrames = 0;
    engine.captureDroppedFrames.store (0);
    engine.captureRate.store (f.sampleRate);
    {
        const std::lock_guard<std::mutex> l (mutex);
        running = movie;
        queue.push_back (movie);
        // With no earlier movie left to drain, the ring starts empty at once.
        if (queue.size() == 1)
            begin (*movie);
    }
    engine.captureEnabled.store (true);
    if (threadingMode == Threading::own && !thread.joinable())
        thread = std::thread ([this] { runThread(); });
    wake.notify_all();
    return true;
}

void VideoRecorder::begin (Movie& movie)
{
    // The audio thread owns the write index: the ring is emptied by moving the read index.
    movie.readIndex = movie.startIndex;
    engine.captureFifo.readIndex.store (movie.startIndex);
    movie.begun = true;
}

void VideoRecorder::stop (Told told)
{
    if (running == nullptr)
        return;
    auto movie = std::move (running);
    engine.captureEnabled.store (false);
    {
        const std::lock_guard<std::mutex> l (mutex);
        movie->stopping = true;
        movie->endIndex = engine.captureFifo.writeIndex.load();
        movie->lostFrames = engine.captureDroppedFrames.exchange (0);
        movie->told = std::move (told);
    }
    if (threadingMode == Threading::own)
    {
        wake.notify_all();
        return;
    }
    // The caller's thread does it all now: every slot the sound reached, no more waiting.
    {
        const std::lock_guard<std::mutex> l (mutex);
        if (!movie->begun)
            begin (*movie);
    }
    while (!step (*movie, true))
    {
    }
    end (*movie);
    const std::lock_guard<std::mutex> l (mutex);
    queue.erase (std::remove (queue.begin(), queue.end(), movie), queue.end());
}

void VideoRecorder::finishAndWait()
{
    stop();
    waitForFinishes();
}

void VideoRecorder::waitForFinishes()
{
    {
        std::unique_lock<std::mutex> l (mutex);
        // The thread drops each movie from the queue once its last slot is written.
        wake.wait (l, [this] { return queue.empty() || (queue.size() == 1 && queue.front() == running); });
    }
    finisher.waitUntilIdle();
}

void VideoRecorder::publish (MovieScene scene)
{
    const std::lock_guard<std::mutex> l (mutex);
    if (running == nullptr)
        return;
    auto& scenes = running->scenes;
    scenes.push_back (std::move (scene));
    // The thread lets go of the scenes of slots it filled; a stalled one keeps the latest.
    while (scenes.size() > 1024)
        scenes.pop_front();
}

juce::int64 VideoRecorder::capturedNow() const
{
    return running != nullptr ? engine.capturedFrames.load() - running->captureBase : 0;
}

juce::String VideoRecorder::stopReason() const
{
    if (running == nullptr)
        return {};
    if (running->writer->failed())
        return tr ("recDiskFailed");
    if (running->writer->queuedAudioSeconds() >= 60.0)
        return tr ("recTooSlow");
    return {};
}

void VideoRecorder::service()
{
    std::shared_ptr<Movie> movie;
    {
        const std::lock_guard<std::mutex> l (mutex);
        if (running == nullptr)
            return;
        movie = running;
    }
    step (*movie, false);
}

//==============================================================================
void VideoRecorder::runThread()
{
    // The movie may run behind the screen (its slots wait for their pictures anyway): the
    // message thread and the audio thread go first.
    giveWayToInteractiveThreads();
    for (;;)
    {
        std::shared_ptr<Movie> movie;
        {
            std::unique_lock<std::mutex> l (mutex);
            if (queue.empty())
            {
                if (quitting)
                    return;
                wake.wait (l, [this] { return quitting || !queue.empty(); });
                continue;
            }
            movie = queue.front();
            if (!movie->begun)
                begin (*movie);
        }
        if (step (*movie, false))
        {
            end (*movie);
            {
                const std::lock_guard<std::mutex> l (mutex);
                queue.pop_front();
            }
            wake.notify_all();
            continue;
        }
        // Nothing more can be done before more sound or a frame comes.
        std::unique_lock<std::mutex> l (mutex);
        wake.wait_for (l, std::chrono::milliseconds (pollMs));
    }
}

bool VideoRecorder::step (Movie& movie, bool lastPass)
{
    drain (movie);
    while (!movie.pending.empty())
        if (!fillSlot (movie, lastPass))
            return false;
    const std::lock_guard<std::mutex> l (mutex);
    return movie.stopping && movie.readIndex == movie.endIndex;
}

void VideoRecorder::drain (Movie& movie)
{
    auto& fifo = engine.captureFifo;
    const int capacity = fifo.capacity;
    const bool newest = movie.serial == newestSerial.load();
    for (;;)
    {
        int write;
        {
            const std::lock_guard<std::mutex> l (mutex);
            write = movie.stopping ? movie.endIndex : fifo.writeIndex.load();
        }
        const int read = movie.readIndex;
        int available = write - read;
        if (available < 0)
            available += capacity;
        const int n = std::min (available, chunkFrames);
        if (n <= 0)
            return;
        const int first = std::min (n, capacity - read);
        const float* ring = engine.captureBuffer.data();
        std::copy (ring + 2 * (size_t)read, ring + 2 * (size_t)(read + first), movie.chunk.begin());
        std::copy (ring, ring + 2 * (size_t)(n - first), movie.chunk.begin() + 2 * first);

        if (movie.writerRunning())
        {
            // Each slot whose first sound frame lies in this chunk: what the decks let the
            // listener hear right there.
            const double now = clock->nowMs();
            for (auto s = movie.slotSound (movie.queued); s < movie.audio + n; s = movie.slotSound (++movie.queued))
            {
                const auto at = 2 * (size_t)((read + (int)(s - movie.audio)) % capacity);
                movie.pending.push_back ({ movie.queued, s, { engine.captureHeard[at], engine.captureHeard[at + 1] }, now });
            }
            movie.writer->appendAudio (movie.chunk.data(), n, movie.audio);
            movie.audio += n;
        }
        // else nothing takes the sound: the movie's clock stands still.
        movie.readIndex = (read + n) % capacity;
        fifo.readIndex.store (movie.readIndex);
        if (newest)
            audioSamples = movie.audio;
    }
}

bool VideoRecorder::fillSlot (Movie& movie, bool lastPass)
{
    const auto& slot = movie.pending.front();
    const double now = clock->nowMs();
    const bool late = now - slot.cameMs >= maxWaitSeconds * 1000.0;

    // The scene the tick saw last before this slot's sound; the scenes before it are done.
    MovieScene scene;
    {
        const std::lock_guard<std::mutex> l (mutex);
        auto& scenes = movie.scenes;
        while (scenes.size() > 1 && scenes[1].atFrame <= slot.sound)
            scenes.pop_front();
        if (!scenes.empty())
            scene = scenes.front();
    }

    Compositor::Scene picture;
    picture.mode = scene.mode;
    picture.mix = scene.mix;
    picture.style = juce::jlimit (0, 7, scene.style);
    picture.visualsWhenNoVideo = scene.visualsWhenNoVideo;
    const auto [showA, showB] = Compositor::sidesShown (scene.mix, picture.style);
    bool ready = true;
    PictureKey key;
    key.mode = scene.mode;
    key.mix = scene.mix;
    key.style = picture.style;
    key.visualsWhenNoVideo = scene.visualsWhenNoVideo;
    for (int i = 0; i < 2; ++i)
    {
        auto& reader = movie.readers[i];
        const bool bound = scene.paths[i].isNotEmpty() && std::isfinite (slot.heard[i]);
        // Only a side the output shows is waited for (the transition style decides, as it
        // does for the drawing).
        const bool shown = scene.mode == 0 && bound && (i == 0 ? showA : showB);
        if (shown && reader.path != scene.paths[i])
        {
            if (reader.player != nullptr) // stopping it may take a moment
                finisher.post ([p = std::move (reader.player)] { p->close(); });
            reader = {};
            reader.path = scene.paths[i];
            if (openPlayer)
                reader.player = openPlayer (scene.paths[i]);
            if (reader.player != nullptr)
                reader.player->setCanvasSize (movie.format.width, movie.format.height);
        }
        if (shown)
            ready = reader.ready (slot.heard[i]) && ready;
        const bool readable = bound && reader.path == scene.paths[i] && reader.player != nullptr && !reader.failed;
        picture.video[i] = bound && !(reader.path == scene.paths[i] && (reader.player == nullptr || reader.failed));
        if (shown && readable)
        {
            picture.frames[i] = reader.frame;
            key.serial[i] = reader.serial;
        }
        else if (picture.video[i])
        {
            // A hidden side's video is not read, but it is there (the output does not fall
            // back to the visuals for it).
            if (!movie.standIn.isValid())
                movie.standIn = juce::Image (juce::Image::ARGB, 1, 1, true);
            picture.frames[i] = movie.standIn;
        }
        key.video[i] = picture.video[i] && picture.frames[i].isValid();
    }
    if (!ready && !late && !lastPass)
        return false;

    // Where the visuals are drawn they move with the beat: those pictures are always composed.
    const bool anyVideo = key.video[0] || key.video[1];
    const bool visualsDrawn = scene.mode == 1
                              || (scene.mode == 0 && scene.visualsWhenNoVideo
                                  && (!anyVideo || (showA && !key.video[0]) || (showB && !key.video[1])));
    const bool behind = now - slot.cameMs >= 2.0 * maxWaitSeconds * 1000.0;
    MoviePicture shown;
    if (movie.current != nullptr && ((!visualsDrawn && key == movie.currentKey) || behind))
    {
        // The same picture again: the content asks for it (a paused deck, a slower tempo), or
        // the composing fell so far behind that it catches up this way.
        shown = movie.current;
    }
    else
    {
        auto canvas = movie.freePicture();
        auto image = pictureImage (canvas);
        visuals::Inputs in = scene.visuals;
        for (int i = 0; i < 2; ++i)
            if (std::isfinite (slot.heard[i]))
                in.position[i] = slot.heard[i];
        in.seconds += (double)(slot.sound - scene.atFrame) / movie.format.sampleRate;
        const auto beat = visuals::beat (in);
        movie.compositor.render (image, picture,
                                 [&scene, &beat] (juce::Graphics& g, juce::Rectangle<float> area, bool side)
                                 {
                                     const auto& painter = side ? scene.sideVisuals : scene.canvasVisuals;
                                     if (painter != nullptr)
                                         painter->drawPrepared (g, area, beat);
                                 });
        shown = canvas;
    }
    movie.current = shown;
    movie.currentKey = key;

    bool appended = false;
    if (movie.writerRunning() && movie.writer->readyForVideo() && movie.writer->appendPicture (shown, slot.index))
    {
        movie.last = slot.index;
        appended = true;
    }
    // Only a slot the machine could not serve in time counts: one whose pictures did not come
    // in time, one the composing was too late for, one the writer could not take.
    if (!appended || !ready || behind)
        ++movie.skipped;
    movie.next = slot.index + 1;
    movie.pending.pop_front();
    if (newestSerial.load() == movie.serial)
    {
        nextFrame = movie.next;
        lastFrame = movie.last;
        skippedFrames = movie.skipped;
    }
    return true;
}

void VideoRecorder::end (Movie& movie)
{
    juce::StringArray told;
    Told tell;
    juce::int64 lost = 0;
    {
        const std::lock_guard<std::mutex> l (mutex);
        tell = std::move (movie.told);
        lost = movie.lostFrames;
    }
    if (movie.writer->failed())
        told.add (tr ("recDiskFailed"));
    if (lost > 0)
        told.add (tr ("recLost").replace ("%s", recording::secondsText ((double)lost / movie.format.sampleRate)));
    if (movie.skipped > 0)
        told.add (tr ("recSkipped").replace ("%s", juce::String (movie.skipped)));
    if (newestSerial.load() == movie.serial)
    {
        nextFrame = movie.next;
        lastFrame = movie.last;
        skippedFrames = movie.skipped;
    }

    // The finish writes out what the writer still queues: it may take seconds, and an earlier
    // movie may still be finishing. Both wait on the finisher's thread, in turn; so does
    // stopping the players (each may take a moment).
    movie.writer->finish();
    {
        const std::lock_guard<std::mutex> l (mutex);
        lastWriter = movie.writer;
    }
    std::shared_ptr<VideoPlayer> players[2] = { std::move (movie.readers[0].player), std::move (movie.readers[1].player) };
    finisher.post ([w = movie.writer, a = std::move (players[0]), b = std::move (players[1])]
                   {
                       for (auto* p : { a.get(), b.get() })
                           if (p != nullptr)
                               p->close();
                       w->finishAndWait();
                   });
    for (auto& r : movie.readers)
        r = {};
    movie.pending.clear();
    movie.current = nullptr;
    movie.pool.clear(); // each picture goes when the writer is done with it

    if (!tell)
        return;
    if (threadingMode == Threading::caller)
        tell (told);
    else
        juce::MessageManager::callAsync ([tell = std::move (tell), told] { tell (told); });
}
} // namespace kvo
