#pragma once

#include "platform/Clock.h"
#include "platform/VideoPlayer.h"
#include "video/VideoEngine.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace kvo::test
{
/** What a fake player was asked and what it answers; outlives the player. */
struct FakePlayerState
{
    struct Seek
    {
        double t, before, after;
    };

    float rate = 0.0f;
    int rateChanges = 0;
    double time = std::numeric_limits<double>::quiet_NaN();
    std::vector<Seek> seeks;
    bool newFrame = false;
    double frameTime = std::numeric_limits<double>::quiet_NaN(); ///< the time of the frame handed over
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;
    int canvasWidth = 0, canvasHeight = 0;
    bool failed = false;
    /** Runs while a frame is handed over (a test makes the hand-over slow with it). */
    std::function<void()> onFrame;
    bool closed = false;
    std::thread::id closedOn; ///< the thread that stopped the player
    int calls = 0; ///< every call the engine made

    /** A clip instead of frames set by hand, when clipFps > 0: frame n shows [n, n + 1) / clipFps
        deck seconds, at the canvas size, coloured by clipColour (n). Its media clock runs on
        `clock` from where the last seek (or advance) put it, at the rate, and shows its frames
        `aheadSeconds` ahead of it (a player decoding ahead of the deck). After a seek its
        frames come only once `clock` has passed seekDelayMs (the decoding of a key-frame
        interval). */
    double clipFps = 0.0;
    int clipFrames = 1 << 20;
    std::shared_ptr<const kvo::Clock> clock;
    double seekDelayMs = 0.0;
    double decodedAtMs = -1.0e300; ///< when the frames after the last seek are decoded
    double playhead = std::numeric_limits<double>::quiet_NaN(); ///< where the last seek or advance put it
    double anchorHost = 0.0;       ///< host seconds when it was put there
    double aheadSeconds = 0.0;
    int handed = -1;               ///< the clip frame handed over last
    std::vector<double> advances;  ///< every advanceTo

    /** The clip frame that shows t. */
    int clipFrameAt (double t) const { return juce::jlimit (0, clipFrames - 1, (int)std::floor (t * clipFps + 1.0e-9)); }
    /** The colour of clip frame n: n in blue and green, red 200. */
    static juce::uint32 clipColour (int n) { return 0xff000000u | 200u << 16 | ((juce::uint32)n & 0xffffu); }
    bool decoded() const { return clock == nullptr || clock->nowMs() >= decodedAtMs; }
    double host() const { return clock != nullptr ? clock->nowMs() * 0.001 : 0.0; }
    /** The clip's media time at a host time (NaN before the first seek). */
    double mediaAt (double hostSeconds) const { return playhead + (hostSeconds - anchorHost) * rate; }
    void anchor (double t)
    {
        playhead = t;
        anchorHost = host();
    }

    /** A frame of one BGRA colour with padded rows. */
    void setFrame (int w, int h, uint8_t b, uint8_t g, uint8_t r)
    {
        width = w;
        height = h;
        stride = w * 4 + 16;
        pixels.assign ((size_t)stride * (size_t)h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto* p = pixels.data() + (size_t)y * (size_t)stride + (size_t)x * 4;
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        newFrame = true;
    }
};

/** A player that only records: time and frames are set by the test. */
class FakeVideoPlayer : public kvo::VideoPlayer
{
public:
    explicit FakeVideoPlayer (std::shared_ptr<FakePlayerState> s) : state (std::move (s)) {}

    float rate() const override { return ++state->calls, state->rate; }
    void setRate (float r) override
    {
        ++state->calls;
        if (state->clipFps > 0.0 && std::isfinite (state->playhead))
            state->anchor (state->mediaAt (state->host()));
        state->rate = r;
        ++state->rateChanges;
    }
    double currentTime() const override
    {
        ++state->calls;
        return state->clipFps > 0.0 ? state->mediaAt (state->host()) : state->time;
    }
    void seek (double t, double before, double after) override
    {
        ++state->calls;
        state->seeks.push_back ({ t, before, after });
        state->anchor (t);
        state->handed = -1;
        if (state->clock != nullptr)
            state->decodedAtMs = state->clock->nowMs() + state->seekDelayMs;
    }
    void advanceTo (double t) override
    {
        ++state->calls;
        state->advances.push_back (t);
        state->anchor (t);
    }
    bool hasAllFramesUpTo (double) const override { return state->clipFps <= 0.0 || state->decoded(); }
    double itemTimeForHostTime (double h) const override
    {
        ++state->calls;
        return state->clipFps > 0.0 ? state->mediaAt (h) + state->aheadSeconds : state->time;
    }
    bool hasNewFrameForItemTime (double t) const override
    {
        ++state->calls;
        if (state->clipFps > 0.0)
            return std::isfinite (t) && state->decoded() && state->clipFrameAt (t) != state->handed;
        return state->newFrame;
    }
    bool copyFrameForItemTime (double t, const std::function<void (const kvo::VideoFrameView&)>& use) override
    {
        ++state->calls;
        if (state->clipFps > 0.0)
        {
            if (!hasNewFrameForItemTime (t))
                return false;
            const int n = state->clipFrameAt (t);
            state->handed = n;
            const int w = state->canvasWidth > 0 ? state->canvasWidth : 16, h = state->canvasHeight > 0 ? state->canvasHeight : 9;
            const auto c = FakePlayerState::clipColour (n);
            state->setFrame (w, h, (uint8_t)(c & 0xff), (uint8_t)(c >> 8 & 0xff), (uint8_t)(c >> 16 & 0xff));
            state->newFrame = false;
            if (state->onFrame)
                state->onFrame();
            use ({ state->pixels.data(), state->width, state->height, state->stride, n / state->clipFps });
            return true;
        }
        if (!state->newFrame)
            return false;
        state->newFrame = false;
        if (state->onFrame)
            state->onFrame();
        use ({ state->pixels.data(), state->width, state->height, state->stride, state->frameTime });
        return true;
    }
    void setCanvasSize (int w, int h) override
    {
        ++state->calls;
        state->canvasWidth = w;
        state->canvasHeight = h;
    }
    bool hasFailed() const override { return state->failed; }
    void close() override
    {
        state->closed = true;
        state->closedOn = std::this_thread::get_id();
    }

private:
    std::shared_ptr<FakePlayerState> state;
};

/** A video engine on fake players and a clock stepped by hand (its timer stopped). */
struct FakeVideoRig
{
    FakeVideoRig()
    {
        clock->ms.store (100000.0);
        video.stopTimer();
    }

    /** Publishes a track on a deck (empty path: no track). */
    void load (int deck, const juce::String& path, bool isVideo = true)
    {
        if (path.isEmpty())
        {
            dj.decks[deck].setTrack (nullptr);
            return;
        }
        auto t = std::make_shared<kvo::Track>();
        t->path = path.toStdString();
        t->isVideo = isVideo;
        t->length = 240.0;
        dj.decks[deck].setTrack (t);
    }

    /** Advances the clock and runs one tick. */
    void tick (double ms = 33.0)
    {
        clock->advance (ms);
        video.timerCallback();
    }

    /** The state of the player opened last for a path (null when none was opened). */
    FakePlayerState* player (const juce::String& path)
    {
        auto it = players.find (path);
        return it == players.end() ? nullptr : it->second.back().get();
    }

    DJEngine dj;
    std::shared_ptr<kvo::ManualClock> clock = std::make_shared<kvo::ManualClock>();
    std::map<juce::String, std::vector<std::shared_ptr<FakePlayerState>>> players;
    bool failOpen = false;
    VideoEngine video { dj,
                        [this] (const juce::String& path) -> std::unique_ptr<kvo::VideoPlayer>
                        {
                            auto s = std::make_shared<FakePlayerState>();
                            s->failed = failOpen;
                            players[path].push_back (s);
                            return std::make_unique<FakeVideoPlayer> (s);
                        },
                        clock };
};
} // namespace kvo::test
