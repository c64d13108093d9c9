#include "video/VideoEngine.h"
#include "foundation/Prefs.h"
#include "foundation/Logos.h"
#include "platform/FFmpegVideoPlayer.h"
#include "video/FrameImage.h"

#include <cmath>
#include <limits>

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

/** The engine's players: FFmpeg on the engine's clock, unless given. */
VideoEngine::PlayerFactory playersOr (VideoEngine::PlayerFactory factory, std::shared_ptr<const kvo::Clock> clock)
{
    if (factory)
        return factory;
    return [clock] (const juce::String& path) -> std::unique_ptr<kvo::VideoPlayer>
    { return std::make_unique<kvo::FFmpegVideoPlayer> (juce::File (path), clock); };
}
} // namespace

VideoEngine::VideoEngine (DJEngine& e)
    : VideoEngine (e, {}, kvo::systemClock(), kvo::makeFFmpegMovieWriter, kvo::VideoRecorder::Threading::own)
{
}

VideoEngine::VideoEngine (DJEngine& e, PlayerFactory factory, std::shared_ptr<const kvo::Clock> c,
                          kvo::VideoRecorder::WriterFactory makeWriter, kvo::VideoRecorder::Threading threading)
    : engine (e), recorder (e, std::move (makeWriter), playersOr (factory, c), c, threading),
      openPlayer (playersOr (factory, c)), clock (std::move (c))
{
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
    compositor.visualsCanvas = {};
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
    // The first slots are composed from what shows now.
    publishScene (nowMs());
    return true;
}

void VideoEngine::stopRecording (kvo::VideoRecorder::Told told)
{
    if (!recording)
        return;
    recording = false;
    // Capture off; the recorder fills the last slots, finishes the movie in the background
    // and then tells what was lost.
    recorder.stop (std::move (told));
}

void VideoEngine::publishScene (double now)
{
    const auto& p = prefs();
    kvo::MovieScene scene;
    scene.atFrame = recorder.capturedNow();
    scene.mode = mode;
    scene.mix = mix;
    scene.style = juce::jlimit (0, 7, p.videoTransition);
    scene.visualsWhenNoVideo = p.visualsWhenNoVideo;
    for (int i = 0; i < videoDecks; ++i)
        scene.paths[i] = paths[i];
    scene.visuals = kvo::visuals::read (engine, now / 1000.0);

    // The visuals' images are made here (they draw text, which only this thread may do) and
    // handed over once made: only for a movie that may show them.
    const bool anyVideo = paths[0].isNotEmpty() || paths[1].isNotEmpty();
    const auto [showA, showB] = kvo::Compositor::sidesShown (mix, scene.style);
    const bool mayShowVisuals = mode == 1
                                || (mode == 0 && p.visualsWhenNoVideo
                                    && (!anyVideo || (showA && paths[0].isEmpty()) || (showB && paths[1].isEmpty())));
    if (mayShowVisuals)
    {
        const int choice = p.visualsLogo;
        const auto logo = choice == 2 ? theme::customLogo() : juce::Image();
        const auto prepared = [choice, &logo] (std::shared_ptr<const kvo::visuals::Painter>& painter, juce::Rectangle<float> area)
        {
            if (painter != nullptr && painter->isPreparedFor (area, choice, logo))
                return;
            auto made = std::make_shared<kvo::visuals::Painter>();
            made->prepare (area, choice, logo);
            painter = std::move (made);
        };
        const juce::Rectangle<float> canvas (0.0f, 0.0f, (float)recWidth, (float)recHeight);
        prepared (movieVisuals[0], canvas);
        prepared (movieVisuals[1], kvo::Compositor::standbyArea (recWidth, recHeight));
        scene.canvasVisuals = movieVisuals[0];
        scene.sideVisuals = movieVisuals[1];
    }
    recorder.publish (std::move (scene));
}

//==============================================================================
juce::Point<int> VideoEngine::canvasSize() const
{
    // Composing at the size the picture is shown costs a fraction of the full canvas on
    // the small in-window screen; never more than the full canvas, which was enough before.
    // A movie is composed by the recorder at the movie's size: REC neither grows the screen's
    // canvas (a new canvas of a movie's size costs the message thread tens of milliseconds
    // the first time it is drawn) nor makes every tick compose the movie's size for a small
    // screen.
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
        const auto shown = kvo::Compositor::sidesShown (mix, p.videoTransition);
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
    const auto [showA, showB] = mode == 0 ? kvo::Compositor::sidesShown (mix, prefs().videoTransition) : std::pair (false, false);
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
    // keys in. The players are still kept in step. The movie is composed apart, on the
    // recorder's clock: this tick only tells it what the output is made of.
    const bool overran = lastWorkMs > (double)periodMs && now - lastWorkEnd < lastWorkMs;
    if (!overran)
    {
        const bool resized = !output.isValid() || output.getWidth() != canvas.x || output.getHeight() != canvas.y;
        if (resized)
            output = juce::Image (juce::Image::ARGB, canvas.x, canvas.y, true);
        const bool changed = composed.changed (pictureKey (now / 1000.0));
        if (resized || changed || newPicture)
        {
            newPicture = false;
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

    if (recording)
    {
        publishScene (now);
        if (recorder.threading() == kvo::VideoRecorder::Threading::caller)
            recorder.service();
        nextFrame = recorder.nextFrame.load();
    }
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
    return kvo::takeFrame (*d.player, t, frames[i]);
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

//==============================================================================
void VideoEngine::drawVisuals (juce::Graphics& g, juce::Rectangle<float> area, double seconds)
{
    paintVisuals (canvasVisuals, g, area, seconds);
}

void VideoEngine::paintVisuals (kvo::visuals::Painter& painter, juce::Graphics& g, juce::Rectangle<float> area, double seconds)
{
    const int choice = prefs().visualsLogo;
    painter.draw (g, area, kvo::visuals::beat (kvo::visuals::read (engine, seconds)), choice,
                  choice == 2 ? theme::customLogo() : juce::Image());
}

void VideoEngine::renderCanvas (double seconds)
{
    kvo::Compositor::Scene scene;
    scene.mode = mode;
    scene.mix = mix;
    scene.style = prefs().videoTransition;
    scene.visualsWhenNoVideo = prefs().visualsWhenNoVideo;
    for (int i = 0; i < videoDecks; ++i)
    {
        scene.frames[i] = frames[i];
        scene.video[i] = paths[i].isNotEmpty();
    }
    compositor.render (output, scene,
                       [this, seconds] (juce::Graphics& g, juce::Rectangle<float> area, bool side)
                       { paintVisuals (side ? sideVisuals : canvasVisuals, g, area, seconds); });
}

void VideoEngine::drawCover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha)
{
    kvo::Compositor::drawCover (g, img, area, alpha);
}

