// The video engine's tick on fake players and a clock stepped by hand: keeping the
// players in step with the decks, binding files, the mix and the canvas.
#include "FakeVideoPlayer.h"
#include "foundation/Prefs.h"
#include "support/Allocations.h"

#include <gtest/gtest.h>

using kvo::test::FakePlayerState;
using kvo::test::FakeVideoRig;

namespace
{
const juce::String clipA = "/videos/a.mp4", clipB = "/videos/b.mp4";

/** A rig with a video on deck A whose player is bound and past its first seek. */
struct BoundRig : FakeVideoRig
{
    BoundRig()
    {
        load (0, clipA);
        tick();
        p = player (clipA);
        p->time = 10.0;
        dj.decks[0].position.store (10.0);
        tick (1000.0); // far from the first seek
        p->seeks.clear();
    }
    FakePlayerState* p = nullptr;
};
} // namespace

struct SyncCase
{
    const char* name;
    bool playing;
    double drift;        // deck position - player time
    bool seeks;
    double tolerance;
};

TEST (VideoEngineSync, DriftBeyondTheLimitSeeksWithTheRightTolerance)
{
    const SyncCase cases[] = {
        { "playing 0.16 s: exact seek", true, 0.16, true, 0.0 },
        { "playing -0.16 s: exact seek", true, -0.16, true, 0.0 },
        { "playing 0.14 s: none", true, 0.14, false, 0.0 },
        { "stopped 0.031 s: tolerant seek", false, 0.031, true, 0.02 },
        { "stopped 0.029 s: none", false, 0.029, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BoundRig rig;
        rig.dj.decks[0].playing.store (c.playing);
        rig.dj.decks[0].position.store (10.0 + c.drift);
        rig.tick();
        ASSERT_EQ (rig.p->seeks.size(), c.seeks ? 1u : 0u);
        if (c.seeks)
        {
            EXPECT_NEAR (rig.p->seeks[0].t, 10.0 + c.drift, 1.0 / 1200.0);
            EXPECT_NEAR (rig.p->seeks[0].before, c.tolerance, 1e-9);
            EXPECT_NEAR (rig.p->seeks[0].after, c.tolerance, 1e-9);
        }
    }
}

TEST (VideoEngineSync, SeeksAreThrottledPerDeckState)
{
    {
        SCOPED_TRACE ("playing: one seek per 0.5 s");
        BoundRig rig;
        rig.dj.decks[0].playing.store (true);
        rig.dj.decks[0].position.store (12.0);
        rig.tick();
        ASSERT_EQ (rig.p->seeks.size(), 1u);
        for (int i = 0; i < 14; ++i) // 462 ms more, the drift unchanged
            rig.tick();
        EXPECT_EQ (rig.p->seeks.size(), 1u);
        rig.tick (50.0);
        EXPECT_EQ (rig.p->seeks.size(), 2u);
    }
    {
        SCOPED_TRACE ("stopped: one seek per 0.05 s");
        BoundRig rig;
        rig.dj.decks[0].position.store (11.0);
        rig.tick();
        ASSERT_EQ (rig.p->seeks.size(), 1u);
        rig.tick (40.0);
        EXPECT_EQ (rig.p->seeks.size(), 1u);
        rig.tick (20.0);
        EXPECT_EQ (rig.p->seeks.size(), 2u);
    }
}

TEST (VideoEngineSync, PlayerNotYetReadyIsSeekedOnceTheIntervalAllows)
{
    FakeVideoRig rig;
    rig.dj.decks[0].position.store (3.5);
    rig.load (0, clipA);
    rig.tick();
    auto* p = rig.player (clipA);
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->seeks.size(), 1u); // the time is NaN
    EXPECT_NEAR (p->seeks[0].t, 3.5, 1e-9);
    rig.tick (40.0);
    EXPECT_EQ (p->seeks.size(), 1u);
    rig.tick (20.0);
    EXPECT_EQ (p->seeks.size(), 2u);
}

TEST (VideoEngineSync, RateFollowsTempoButNotTheNudge)
{
    BoundRig rig;
    auto& deck = rig.dj.decks[0];
    deck.playing.store (true);
    deck.pitch.store (0.05);
    rig.tick();
    EXPECT_FLOAT_EQ (rig.p->rate, 1.05f);
    const int changes = rig.p->rateChanges;

    deck.pitch.store (0.0515); // off by 0.0015: left alone
    rig.tick();
    EXPECT_EQ (rig.p->rateChanges, changes);

    deck.bend.store (0.1); // a nudge is no tempo change
    rig.tick();
    EXPECT_EQ (rig.p->rateChanges, changes);

    deck.pitch.store (0.053);
    rig.tick();
    EXPECT_EQ (rig.p->rateChanges, changes + 1);
    EXPECT_FLOAT_EQ (rig.p->rate, 1.053f);

    deck.playing.store (false);
    rig.tick();
    EXPECT_EQ (rig.p->rate, 0.0f);
}

TEST (VideoEngineSync, DisabledEngineCallsNoPlayer)
{
    BoundRig rig;
    rig.video.enabled = false;
    rig.dj.decks[0].playing.store (true);
    rig.dj.decks[0].position.store (30.0);
    rig.p->setFrame (8, 4, 0, 0, 255);
    const int calls = rig.p->calls;
    rig.tick (1000.0);
    EXPECT_EQ (rig.p->calls, calls);
    EXPECT_TRUE (rig.p->seeks.empty());

    // A recording keeps the engine working with no screen showing.
    rig.video.recording = true;
    rig.tick();
    EXPECT_GT (rig.p->calls, calls);
    EXPECT_EQ (rig.p->seeks.size(), 1u);
}

//==============================================================================
TEST (VideoEngineBinding, AudioOnlyTrackLeavesThePathEmpty)
{
    FakeVideoRig rig;
    rig.load (0, "/music/song.mp3", false);
    rig.load (1, clipB);
    rig.tick();
    EXPECT_TRUE (rig.video.paths[0].isEmpty());
    EXPECT_EQ (rig.player ("/music/song.mp3"), nullptr);
    EXPECT_EQ (rig.video.paths[1], clipB);
    EXPECT_NE (rig.player (clipB), nullptr);
}

TEST (VideoEngineBinding, NewVideoReleasesTheOldPlayerAndStartsFromANullFrame)
{
    FakeVideoRig rig;
    rig.load (0, clipA);
    rig.tick();
    auto* first = rig.player (clipA);
    first->setFrame (8, 4, 0, 0, 255);
    rig.tick();
    ASSERT_TRUE (rig.video.frames[0].isValid());

    rig.load (0, clipB);
    rig.tick();
    EXPECT_EQ (rig.video.paths[0], clipB);
    EXPECT_FALSE (rig.video.frames[0].isValid());
    ASSERT_NE (rig.player (clipB), nullptr);

    rig.load (0, {});
    rig.tick();
    EXPECT_TRUE (rig.video.paths[0].isEmpty());

    // Stopping a player waits for its thread: both were stopped, paused first, and never on
    // the message thread.
    rig.video.waitForReleasedPlayers();
    for (auto* released : { first, rig.player (clipB) })
    {
        EXPECT_TRUE (released->closed);
        EXPECT_EQ (released->rate, 0.0f);
        EXPECT_NE (released->closedOn, std::this_thread::get_id());
    }
}

TEST (VideoEngineBinding, FileThatCannotBeOpenedMeansNoPlayerUntilTheTrackChanges)
{
    FakeVideoRig rig;
    rig.failOpen = true;
    rig.load (0, clipA);
    rig.tick();
    rig.tick();
    EXPECT_EQ (rig.players[clipA].size(), 1u);
    rig.video.waitForReleasedPlayers();
    EXPECT_TRUE (rig.players[clipA][0]->closed);
    EXPECT_EQ (rig.video.decoders[0].player, nullptr);
    EXPECT_EQ (rig.video.paths[0], clipA);
}

TEST (VideoEngineBinding, FrameIsCopiedOnceWithItsBytesAndOnlyWhenNew)
{
    FakeVideoRig rig;
    rig.load (0, clipA);
    rig.tick();
    auto* p = rig.player (clipA);
    p->setFrame (6, 3, 10, 20, 200); // B, G, R
    rig.tick();
    auto& frame = rig.video.frames[0];
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (frame.getWidth(), 6);
    EXPECT_EQ (frame.getHeight(), 3);
    EXPECT_EQ (frame.getPixelAt (5, 2), juce::Colour (200, 20, 10));

    // No new frame: the old one stays.
    p->pixels.assign (p->pixels.size(), 0);
    rig.tick();
    EXPECT_EQ (rig.video.frames[0].getPixelAt (0, 0), juce::Colour (200, 20, 10));
}

TEST (VideoEngineBinding, PlayersAreToldTheCanvasSize)
{
    FakeVideoRig rig;
    rig.load (0, clipA);
    rig.tick();
    EXPECT_EQ (rig.player (clipA)->canvasWidth, 1280);
    EXPECT_EQ (rig.player (clipA)->canvasHeight, 720);
}

//==============================================================================
TEST (VideoEngineMix, TimedTransitionIsASmoothstep)
{
    FakeVideoRig rig;
    auto& v = rig.video;
    v.transitionFrom = 0.0f;
    v.transitionTo = 1.0f;
    v.transitionStartMs = v.nowMs();
    v.transitionDurMs = 1000.0;
    v.transitionRunning = v.holdAfterTransition = true;
    v.xfaderAtTrigger = -1.0f;
    rig.dj.crossfader.store (-1.0f);
    rig.tick (250.0);
    EXPECT_NEAR (v.mix, 0.15625f, 1e-5f);
    rig.tick (250.0);
    EXPECT_NEAR (v.mix, 0.5f, 1e-5f);
    rig.tick (500.0);
    EXPECT_NEAR (v.mix, 1.0f, 1e-6f);
    EXPECT_FALSE (v.transitionRunning);
    EXPECT_TRUE (v.holdAfterTransition);
}

TEST (VideoEngineMix, HoldAfterTransitionSurvivesSmallCrossfaderMoves)
{
    FakeVideoRig rig;
    auto& v = rig.video;
    v.mix = 1.0f;
    v.holdAfterTransition = true;
    v.xfaderAtTrigger = 0.0f;

    rig.dj.crossfader.store (0.15f);
    rig.tick();
    rig.tick();
    EXPECT_TRUE (v.holdAfterTransition);
    EXPECT_EQ (v.mix, 1.0f);

    rig.dj.crossfader.store (-0.16f);
    rig.tick();
    EXPECT_FALSE (v.holdAfterTransition);
    rig.tick();
    EXPECT_NEAR (v.mix, 0.42f, 1e-6f);
}

TEST (VideoEngineMix, CrossfaderDrivesTheMix)
{
    FakeVideoRig rig;
    rig.dj.crossfader.store (-1.0f);
    rig.tick();
    EXPECT_EQ (rig.video.mix, 0.0f);
    rig.dj.crossfader.store (0.5f);
    rig.tick();
    EXPECT_EQ (rig.video.mix, 0.75f);
}

TEST (VideoEngineMix, CanvasKeepsItsSizeWhileRecording)
{
    FakeVideoRig rig;
    rig.tick();
    EXPECT_EQ (rig.video.output.getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));

    // A movie of another size is composed by the recorder: the screen's canvas stays.
    rig.video.enabled = false;
    rig.video.recording = true;
    rig.tick();
    EXPECT_EQ (rig.video.output.getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
    rig.video.recording = false;
}

//==============================================================================
TEST (VideoEngineCost, ComposesAtTheSizeThePictureIsShown)
{
    struct Case
    {
        const char* what;
        juce::Point<int> shown;
        bool recording;
        juce::Point<int> canvas;
    };
    const Case cases[] = {
        { "nothing known: the full canvas", {}, false, { 1280, 720 } },
        { "the in-window screen", { 304, 171 }, false, { 304, 171 } },
        { "a big screen larger than the full canvas: no larger than it", { 1920, 1080 }, false, { 1280, 720 } },
        { "recording: still the size shown (the recorder composes the movie)", { 304, 171 }, true, { 304, 171 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeVideoRig rig;
        rig.dj.crossfader.store (-1.0f); // deck A alone
        rig.load (0, clipA);
        rig.video.shownSize = c.shown;
        rig.video.recording = c.recording;
        rig.tick();
        rig.player (clipA)->setFrame (c.canvas.x, c.canvas.y, 10, 20, 200);
        rig.tick();
        EXPECT_EQ (rig.video.output.getWidth(), c.canvas.x);
        EXPECT_EQ (rig.video.output.getHeight(), c.canvas.y);
        EXPECT_EQ (rig.player (clipA)->canvasWidth, c.canvas.x);
        EXPECT_EQ (rig.player (clipA)->canvasHeight, c.canvas.y);
        EXPECT_EQ (rig.video.output.getPixelAt (c.canvas.x - 1, c.canvas.y - 1), juce::Colour (200, 20, 10));
        rig.video.recording = false;
    }
}

TEST (VideoEngineCost, AnUnchangedPictureIsNotComposedAgain)
{
    // A mark in a corner of the output survives a tick exactly when the tick did not compose.
    const auto magenta = juce::Colours::magenta;
    auto marked = [&magenta] (FakeVideoRig& rig)
    {
        rig.video.output.setPixelAt (0, 0, magenta);
        rig.tick();
        return rig.video.output.getPixelAt (0, 0) == magenta;
    };

    FakeVideoRig rig;
    rig.video.mode = 1; // the visuals, both decks stopped: a still picture
    rig.tick();
    EXPECT_TRUE (marked (rig)) << "composed again at rest";
    EXPECT_TRUE (marked (rig)) << "composed again at rest";

    rig.video.shownSize = { 304, 171 };
    EXPECT_FALSE (marked (rig)) << "a new size is composed";
    EXPECT_TRUE (marked (rig));

    // A playing deck pulses: every tick shows a new picture.
    rig.load (0, "/music/beat.mp3", false);
    rig.dj.decks[0].playing.store (true);
    rig.dj.masterPeak[0].store (0.8f);
    for (int i = 0; i < 3; ++i)
    {
        rig.dj.decks[0].position.store (0.1 * i);
        EXPECT_FALSE (marked (rig)) << "tick " << i;
    }
    // With the output off, the pulse shows nowhere: the black picture stays as it is.
    rig.video.mode = 2;
    rig.tick();
    for (int i = 3; i < 6; ++i)
    {
        rig.dj.decks[0].position.store (0.1 * i);
        EXPECT_TRUE (marked (rig)) << "off, tick " << i;
    }
    rig.video.mode = 1;
    rig.dj.decks[0].playing.store (false);
    rig.tick();
    EXPECT_TRUE (marked (rig)) << "at rest again";

    // A new video frame is composed even when nothing else changed.
    rig.video.mode = 0;
    rig.load (1, clipB);
    rig.tick();
    rig.player (clipB)->setFrame (8, 4, 0, 200, 0);
    EXPECT_FALSE (marked (rig));
    EXPECT_TRUE (marked (rig)) << "no new frame";
    rig.player (clipB)->setFrame (8, 4, 200, 0, 0);
    EXPECT_FALSE (marked (rig));
}

TEST (VideoEngineCost, ASideTheCrossfaderHidesIsNotWatched)
{
    // Deck A shows a still video; deck B plays audio, so its side would show pulsing
    // visuals. Only while the mix shows B's side does the pulse make new pictures.
    FakeVideoRig rig;
    rig.load (0, clipA);
    rig.load (1, "/music/beat.mp3", false);
    rig.tick();
    rig.player (clipA)->setFrame (16, 9, 0, 0, 200);
    rig.dj.decks[1].playing.store (true);
    rig.dj.masterPeak[1].store (0.8f);
    int step = 0;
    auto composedAgain = [&rig, &step]
    {
        rig.dj.decks[1].position.store (0.1 * ++step);
        rig.video.output.setPixelAt (0, 0, juce::Colours::magenta);
        rig.tick();
        return rig.video.output.getPixelAt (0, 0) != juce::Colours::magenta;
    };
    const struct
    {
        const char* what;
        float crossfader;
        int style;
        bool pulseShows;
    } cases[] = {
        { "A alone", -1.0f, 0, false },
        { "a cut before the middle", -0.4f, 1, false },
        { "a fade", -0.4f, 0, true },
        { "a cut after the middle", 0.4f, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prefs().videoTransition = c.style;
        rig.dj.crossfader.store (c.crossfader);
        rig.tick(); // the new mix is composed once
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (composedAgain(), c.pulseShows) << "tick " << i;
    }
    prefs().videoTransition = 0;
}

TEST (VideoEngineCost, AFrameTheOutputDoesNotShowIsNotComposed)
{
    // Both decks play videos. A new frame of a side that the output does not show (the
    // video off, the visuals on, the side the crossfader hides) is taken but composes
    // nothing: the mark in a corner of the output survives the tick.
    const struct
    {
        const char* what;
        int mode;
        float crossfader;
        int style;
        int deck; // the deck whose player hands over a new frame
        bool composed;
    } cases[] = {
        { "deck A, the crossfader on A", 0, -1.0f, 0, 0, true },
        { "deck B, the crossfader on A", 0, -1.0f, 0, 1, false },
        { "deck B, the crossfader on B", 0, 1.0f, 0, 1, true },
        { "deck B in a fade", 0, 0.0f, 0, 1, true },
        { "deck B in a cut before the middle", 0, -0.4f, 1, 1, false },
        { "deck A in a cut after the middle", 0, 0.4f, 1, 0, false },
        { "deck A, the visuals on", 1, -1.0f, 0, 0, false },
        { "deck A, the video off", 2, -1.0f, 0, 0, false },
    };
    const auto magenta = juce::Colours::magenta;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeVideoRig rig;
        rig.load (0, clipA);
        rig.load (1, clipB);
        rig.tick();
        rig.player (clipA)->setFrame (16, 9, 0, 0, 200);
        rig.player (clipB)->setFrame (16, 9, 0, 200, 0);
        prefs().videoTransition = c.style;
        rig.video.mode = c.mode;
        rig.dj.crossfader.store (c.crossfader);
        rig.tick(); // both first frames and the new mix are composed once
        rig.tick();
        rig.video.output.setPixelAt (0, 0, magenta);
        rig.player (c.deck == 0 ? clipA : clipB)->setFrame (16, 9, 200, 0, 0);
        rig.tick();
        EXPECT_EQ (rig.video.output.getPixelAt (0, 0) != magenta, c.composed);
        EXPECT_FALSE (rig.player (c.deck == 0 ? clipA : clipB)->newFrame) << "the frame was taken";
    }
    prefs().videoTransition = 0;
}

TEST (VideoEngineCost, AVideoLetGoFreesItsLastPictureOffTheMessageThread)
{
    // A 1280 x 720 picture is 3.7 MB: handing that back to the system holds up every thread
    // of the program for a moment, so the tick that lets a video go leaves it to the thread
    // that closes the player.
    const struct
    {
        const char* what;
        juce::String next; // what deck A holds next
        bool isVideo;
    } cases[] = {
        { "the deck emptied", {}, false },
        { "an audio track loaded", "/music/beat.mp3", false },
        { "another video loaded", clipB, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeVideoRig rig;
        rig.dj.crossfader.store (-1.0f);
        rig.load (0, clipA);
        rig.tick();
        rig.player (clipA)->setFrame (1280, 720, 0, 0, 200);
        rig.tick();
        ASSERT_TRUE (rig.video.frames[0].isValid());
        rig.load (0, c.next, c.isVideo);
        kvo::test::resetLargestReleaseOnThisThread();
        rig.tick();
        EXPECT_FALSE (rig.video.frames[0].isValid());
        EXPECT_LT (kvo::test::largestReleaseOnThisThread(), (size_t)1 << 20);
        rig.video.waitForReleasedPlayers();
    }
}

TEST (VideoEngineCost, ATickAfterAnOverrunLeavesTheMessageThreadFree)
{
    // The player hands its frames over slowly: 50 ms of the engine's clock per frame, more
    // than the 33 ms period. The tick that comes at once after such a tick (the timer's
    // callbacks queued back to back) does not compose; one that comes after as much free
    // time as the slow one took does.
    FakeVideoRig rig;
    rig.dj.crossfader.store (-1.0f); // deck A alone
    rig.load (0, clipA);
    rig.tick();
    auto* p = rig.player (clipA);
    p->onFrame = [&rig] { rig.clock->advance (50.0); };
    const juce::Colour red (200, 0, 0), green (0, 200, 0), blue (0, 0, 200);
    auto show = [&rig, p] (juce::Colour c, double afterMs)
    {
        p->setFrame (16, 9, c.getBlue(), c.getGreen(), c.getRed());
        rig.tick (afterMs);
        return rig.video.output.getPixelAt (8, 4);
    };
    EXPECT_EQ (show (red, 33.0), red);
    EXPECT_EQ (show (green, 0.0), red) << "composed right after an overrun";
    EXPECT_EQ (rig.video.droppedTicks, 1);
    EXPECT_EQ (show (blue, 60.0), blue) << "the message thread had its time";

    // Quick hand-overs compose on every tick, even back to back.
    p->onFrame = nullptr;
    EXPECT_EQ (show (green, 60.0), green);
    EXPECT_EQ (show (red, 0.0), red);
    EXPECT_EQ (show (green, 0.0), green);
    EXPECT_EQ (rig.video.droppedTicks, 1);
}
