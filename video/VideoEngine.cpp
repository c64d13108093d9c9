#include "video/VideoEngine.h"
#include "foundation/Prefs.h"
#include "foundation/Logos.h"
#include "platform/FFmpegVideoPlayer.h"

#include <cmath>
#include <limits>
#include <optional>

namespace kvo
{
VideoDecoder::~VideoDecoder() { release(); }

void VideoDecoder::release()
{
    if (player != nullptr)
    {
        player->setRate (0.0f);
        player->close();
        player.reset();
    }
}
} // namespace kvo

namespace
{
// Only decks A and B have video, also in four-deck mode.
constexpr int videoDecks = 2;
constexpr int idleWidth = 1280, idleHeight = 720;

/** An ARGB image whose pixels are a frame the player handed over (BGRA with opaque alpha is
    the ARGB image's own byte order), so that the next frame can trade places with it. */
class FramePixels : public juce::ImagePixelData
{
public:
    explicit FramePixels (kvo::VideoFrameBuffer b) : juce::ImagePixelData (juce::Image::ARGB, b.width, b.height), buffer (std::move (b)) {}

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t)x * 4 + (size_t)y * (size_t)buffer.stride;
        bitmap.data = buffer.pixels.data() + offset;
        bitmap.size = buffer.pixels.size() - offset;
        bitmap.pixelFormat = juce::Image::ARGB;
        bitmap.lineStride = buffer.stride;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override { return new FramePixels (buffer); }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    kvo::VideoFrameBuffer buffer; ///< stride x height bytes of BGRA rows
};

/** The canvas of a movie's tick: a picture of the recorder's pool, drawn into once and then
    shared with the movie writer as it is (a 4K picture is 33 MB: it is never copied here). */
class CanvasPixels : public juce::ImagePixelData
{
public:
    explicit CanvasPixels (std::shared_ptr<kvo::VideoFrameBuffer> p)
        : juce::ImagePixelData (juce::Image::ARGB, p->width, p->height), picture (std::move (p))
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t)x * 4 + (size_t)y * (size_t)picture->stride;
        bitmap.data = picture->pixels.data() + offset;
        bitmap.size = picture->pixels.size() - offset;
        bitmap.pixelFormat = juce::Image::ARGB;
        bitmap.lineStride = picture->stride;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        return new CanvasPixels (std::make_shared<kvo::VideoFrameBuffer> (*picture));
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    std::shared_ptr<kvo::VideoFrameBuffer> picture;
};
} // namespace

VideoEngine::VideoEngine (DJEngine& e)
    : VideoEngine (e, {}, kvo::systemClock())
{
}

VideoEngine::VideoEngine (DJEngine& e, PlayerFactory factory, std::shared_ptr<const kvo::Clock> c,
                          kvo::VideoRecorder::WriterFactory makeWriter)
    : engine (e), recorder (e, std::move (makeWriter)), openPlayer (std::move (factory)), clock (std::move (c))
{
    if (!openPlayer)
        openPlayer = [playerClock = clock] (const juce::String& path) -> std::unique_ptr<kvo::VideoPlayer>
        { return std::make_unique<kvo::FFmpegVideoPlayer> (juce::File (path), playerClock); };
    startTimer (33);
}

VideoEngine::~VideoEngine()
{
    stopTimer();
    stopRecording();
    // The process may end right after this: the movie's index must be on disk first.
    recorder.finishAndWait();
    for (auto& f : frames)
        f = {};
    output = {};
    visualsCanvas = {};
    for (auto& d : decoders)
        retirePlayer (d);
    waitForReleasedPlayers();
}

void VideoEngine::retirePlayer (kvo::VideoDecoder& d, juce::Image lastFrame)
{
    // Stopping a player waits for its thread (up to 200 ms): never on the message thread.
    // Its last frame goes with it: freeing a picture of megabytes hands its memory back to
    // the system, which holds up every thread of the program for a moment.
    if (d.player == nullptr && ! lastFrame.isValid())
        return;
    std::shared_ptr<kvo::VideoPlayer> player (std::move (d.player));
    playerCloser.post ([player, frame = std::move (lastFrame)] {
        if (player != nullptr)
        {
            player->setRate (0.0f);
            player->close();
        }
    });
}

void VideoEngine::waitForReleasedPlayers() { playerCloser.waitUntilIdle(); }

bool VideoEngine::startRecording (const juce::File& file, const kvo::MovieSettings& settings)
{
    stopRecording();
    const double rate = engine.sampleRateAtomic.load();
    kvo::MovieFormat format;
    format.width = settings.width;
    format.height = settings.height;
    format.fps = settings.fps;
    format.codec = settings.codec == kvo::MovieSettings::Codec::h264   ? kvo::MovieFormat::Codec::h264
                   : settings.codec == kvo::MovieSettings::Codec::hevc ? kvo::MovieFormat::Codec::hevc
                                                                       : kvo::MovieFormat::Codec::prores422;
    format.videoBitRate = settings.videoBitRate;
    format.audioBitRate = settings.audioBitRate;
    format.sampleRate = rate > 0.0 ? rate : 48000.0;
    if (!file.getParentDirectory().createDirectory())
        return false;
    // The recorder never deletes: the caller chose a name that is free.
    if (!recorder.start (file, format))
        return false;
    recWidth = format.width;
    recHeight = format.height;
    recFps = format.fps;
    sampleRate = format.sampleRate;
    nextFrame = 0;
    recording = true;
    return true;
}

juce::StringArray VideoEngine::stopRecording()
{
    if (!recording)
        return {};
    recording = false;
    // The writer may still encode the canvas: the screens get one of their own (black until
    // the next tick paints it).
    if (dynamic_cast<CanvasPixels*> (output.getPixelData()) != nullptr)
    {
        output = juce::Image (juce::Image::ARGB, output.getWidth(), output.getHeight(), true);
        composed.forget();
    }
    // Capture off, the last of the ring appended, the finish started on the writer's thread.
    return recorder.stop();
}

void VideoEngine::drainAudio()
{
    recorder.drainAudio();
}

void VideoEngine::takeMovieCanvas()
{
    // The canvases of earlier ticks may still be held by the recorder and the writer: this
    // tick composes into a free one (the render paints every pixel).
    output = juce::Image (new CanvasPixels (recorder.freePicture (recWidth, recHeight)));
}

//==============================================================================
juce::Point<int> VideoEngine::canvasSize() const
{
    if (recording)
        return { recWidth, recHeight };
    // Composing at the size the picture is shown costs a fraction of the full canvas on
    // the small in-window screen; never more than the full canvas, which was enough before.
    if (shownSize.x > 0 && shownSize.y > 0)
        return { juce::jmin (shownSize.x, idleWidth), juce::jmin (shownSize.y, idleHeight) };
    return { idleWidth, idleHeight };
}

kvo::PaintKey VideoEngine::pictureKey (double seconds) const
{
    // Everything the output is composed from but the frames' pixels, which come with
    // newPicture: at rest (nothing playing) none of it changes and nothing is composed.
    const auto& p = prefs();
    const bool hasA = paths[0].isNotEmpty() && frames[0].isValid();
    const bool hasB = paths[1].isNotEmpty() && frames[1].isValid();
    kvo::PaintKey key;
    key << mode << p.visualsWhenNoVideo << hasA << hasB << output.getWidth() << output.getHeight();
    if (mode == 0 && (hasA || hasB))
        key << mix << juce::jlimit (0, 7, p.videoTransition);
    // The pulse shows wherever the visuals are drawn: the whole canvas, or the side of a
    // single video deck that has none while the mix shows that side.
    bool pulseShown = mode == 1 || (mode == 0 && p.visualsWhenNoVideo && !hasA && !hasB);
    if (mode == 0 && p.visualsWhenNoVideo && hasA != hasB)
    {
        const auto shown = sidesShown (mix, p.videoTransition);
        pulseShown = hasA ? shown.second : shown.first;
    }
    if (pulseShown)
    {
        // The pulse as the picture shows it: the glow's alpha byte and its radius and the
        // logo's side in quarter pixels. Late in a beat the pulse still falls by a hair
        // every tick while the picture stays the same.
        const auto beat = kvo::visuals::beat (kvo::visuals::read (engine, seconds));
        const auto geo = kvo::visuals::geometry (output.getBounds().toFloat(), beat.pulse);
        key << kvo::visuals::alphaByte (geo.glowAlpha) << juce::roundToInt (geo.glowRadius * 4.0f)
            << juce::roundToInt (geo.logo.getWidth() * 4.0f) << p.visualsLogo;
        if (p.visualsLogo == 2)
            key << theme::customLogo().getPixelData();
    }
    return key;
}

void VideoEngine::timerCallback()
{
    if (!enabled && !recording)
        return;
    const double now = nowMs();
    const double host = now * 0.001;
    const auto canvas = canvasSize();

    updateMix (now);

    // Only a new frame of a side the output shows changes it: with the video off, with the
    // visuals on, or on a side the crossfader hides, frames are still taken (the player
    // decodes on) but composing the same picture again would only cost the tick.
    const auto [showA, showB] = mode == 0 ? sidesShown (mix, prefs().videoTransition) : std::pair (false, false);
    for (int i = 0; i < videoDecks; ++i)
    {
        bindDeck (i);
        if (auto& player = decoders[i].player)
            player->setCanvasSize (canvas.x, canvas.y);
        followDeck (i, host);
        if (fetchFrame (i, host) && (i == 0 ? showA : showB))
            newPicture = true;
    }

    // A tick whose work outran the period is followed by at least as much free time before
    // the next composing: timer callbacks that run back to back never let the mouse and the
    // keys in. The players are still kept in step and the movie still gets its frames. The
    // first tick of a movie always composes: the writer takes pictures of its size only.
    const bool overran = lastWorkMs > (double)periodMs && now - lastWorkEnd < lastWorkMs;
    bool composedNow = false;
    juce::int64 shownAt = 0;
    if (!overran || (recording && !holdsMovieCanvas()))
    {
        const bool resized = !output.isValid() || output.getWidth() != canvas.x || output.getHeight() != canvas.y;
        // A recording tick composes into a movie canvas of its own (below).
        if (resized && !recording)
            output = juce::Image (juce::Image::ARGB, canvas.x, canvas.y, true);
        const bool changed = composed.changed (pictureKey (now / 1000.0));
        if (resized || changed || newPicture || recording)
        {
            newPicture = false;
            // A recording tick composes into a canvas nobody else holds; a tick that does
            // not compose keeps the one it has (the writer may hold it already).
            if (recording)
            {
                takeMovieCanvas();
                shownAt = soundShown (recorder.capturedNow());
                composedNow = true;
            }
            renderCanvas (now / 1000.0);
            sendChangeMessage();
            lastWorkEnd = nowMs();
            lastWorkMs = lastWorkEnd - now;
        }
    }
    else
    {
        // The gate still holds what was last composed: the next tick composes whatever
        // changed meanwhile.
        ++droppedTicks;
    }

    // The movie: the sound first, since the slots due follow its clock.
    if (recording)
    {
        drainAudio();
        if (composedNow)
            if (auto* movieCanvas = dynamic_cast<CanvasPixels*> (output.getPixelData()))
                recorder.addPicture (movieCanvas->picture, shownAt);
        recorder.frameStep();
        nextFrame = recorder.nextFrame;
    }
}

bool VideoEngine::holdsMovieCanvas() const
{
    return dynamic_cast<CanvasPixels*> (output.getPixelData()) != nullptr && output.getWidth() == recWidth
           && output.getHeight() == recHeight;
}

double VideoEngine::frameTime (int deck) const
{
    if (auto* pixels = dynamic_cast<FramePixels*> (frames[deck].getPixelData()))
        return pixels->buffer.time;
    return std::numeric_limits<double>::quiet_NaN();
}

juce::int64 VideoEngine::soundShown (juce::int64 capturedNow) const
{
    // The sound time of the video frames the canvas shows: the latest of the sides drawn, so
    // that the picture is ahead of neither. A side whose frame no recent sound played (a deck
    // at rest, a frame from before a jump) does not count. With none, the picture shows the
    // decks as the capture holds them now; it is given the time of the slot it is due for,
    // so that sound delivered in uneven blocks does not make one slot repeat a picture while
    // the next slot's picture goes unused.
    std::optional<juce::int64> shown;
    if (mode == 0)
    {
        const auto [showA, showB] = sidesShown (mix, prefs().videoTransition);
        for (int i = 0; i < videoDecks; ++i)
        {
            const bool drawn = i == 0 ? showA : showB;
            if (!drawn || paths[i].isEmpty() || !frames[i].isValid())
                continue;
            if (const auto at = recorder.soundFrameOf (i, frameTime (i)))
                shown = shown.has_value() ? std::max (*shown, *at) : *at;
        }
    }
    return shown.has_value() ? *shown : recorder.slotAtOrBefore (capturedNow);
}

void VideoEngine::bindDeck (int i)
{
    const auto track = std::atomic_load (&engine.decks[i].track);
    const juce::String wanted = track != nullptr && track->isVideo ? juce::String::fromUTF8 (track->path.c_str()) : juce::String();
    auto& d = decoders[i];
    if (wanted != paths[i])
    {
        paths[i] = wanted;
        retirePlayer (d, std::move (frames[i]));
        frames[i] = {};
        d.lastSeek = 0.0;
        if (wanted.isNotEmpty())
            d.player = openPlayer (wanted);
    }
    // A file the player cannot read leaves the deck without a player until its track changes.
    if (d.player != nullptr && d.player->hasFailed())
        retirePlayer (d);
}

void VideoEngine::followDeck (int i, double host)
{
    auto& d = decoders[i];
    if (paths[i].isEmpty() || d.player == nullptr)
        return;
    const auto& deck = engine.decks[i];
    const double position = deck.position.load();
    const double pitch = deck.pitch.load();
    const bool playing = deck.playing.load();

    // The nudge (bend) is left out: drift it causes is corrected by a seek.
    const double targetRate = playing ? 1.0 + pitch : 0.0;
    if (std::abs ((double)d.player->rate() - targetRate) > 0.002)
        d.player->setRate ((float)targetRate);

    const double t = d.player->currentTime();
    const bool due = !std::isfinite (t) || std::abs (t - position) > (playing ? 0.15 : 0.03);
    if (due && host - d.lastSeek > (playing ? 0.5 : 0.05))
    {
        // Times on a 1/600 s grid, as the media framework's time values are.
        const double target = std::round (position * 600.0) / 600.0;
        const double tolerance = playing ? 0.0 : 12.0 / 600.0;
        d.player->seek (target, tolerance, tolerance);
        d.lastSeek = host;
    }
}

bool VideoEngine::fetchFrame (int i, double host)
{
    auto& d = decoders[i];
    if (paths[i].isEmpty() || d.player == nullptr)
        return false;
    double t = d.player->itemTimeForHostTime (host);
    if (!d.player->hasNewFrameForItemTime (t))
    {
        t = d.player->currentTime();
        if (!d.player->hasNewFrameForItemTime (t))
            return false;
    }
    return takeFrame (*d.player, t, frames[i]);
}

bool VideoEngine::takeFrame (kvo::VideoPlayer& player, double t, juce::Image& frame)
{
    // The frame is handed over by trading storage with the player: the previous frame's
    // pixels go back to it, to decode a later picture into, and no row is copied here.
    auto* held = dynamic_cast<FramePixels*> (frame.getPixelData());
    const bool tradeable = held != nullptr && frame.getReferenceCount() == 1;
    kvo::VideoFrameBuffer buffer;
    if (tradeable)
        buffer = std::move (held->buffer);
    if (!player.takeFrameForItemTime (t, buffer))
    {
        if (tradeable)
            held->buffer = std::move (buffer);
        return false;
    }
    const bool picture = buffer.width > 0 && buffer.height > 0 && buffer.stride >= buffer.width * 4
                         && buffer.pixels.size() >= (size_t)buffer.stride * (size_t)buffer.height;
    if (!picture)
    {
        if (tradeable)
            frame = {}; // its storage went to the player
        return false;
    }
    if (tradeable && held->width == buffer.width && held->height == buffer.height)
        held->buffer = std::move (buffer);
    else
        frame = juce::Image (new FramePixels (std::move (buffer)));
    return true;
}

void VideoEngine::updateMix (double now)
{
    const float crossfader = engine.crossfader.load();
    if (transitionRunning)
    {
        const double t = transitionDurMs > 0.0 ? juce::jlimit (0.0, 1.0, (now - transitionStartMs) / transitionDurMs) : 1.0;
        mix = (float)(transitionFrom + (transitionTo - transitionFrom) * t * t * (3.0 - 2.0 * t));
        if (t >= 1.0)
            transitionRunning = false;
    }
    else if (holdAfterTransition)
    {
        if (std::abs (crossfader - xfaderAtTrigger) > 0.15f)
            holdAfterTransition = false;
    }
    else
    {
        mix = (crossfader + 1.0f) * 0.5f;
    }
}
