#include "DeckFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kvo;
using namespace kvo::enginetest;

namespace
{
std::shared_ptr<Track> gridTrack (double bpm, double firstBeat, int key = -1)
{
    auto t = constantTrack (4800, 0.0f);
    t->bpm = bpm;
    t->firstBeat = firstBeat;
    t->key = key;
    return t;
}

struct DeckOps : ::testing::Test
{
    Deck deck;
    void SetUp() override { deck.setTrack (gridTrack (120.0, 0.1)); }
};
} // namespace

TEST_F (DeckOps, HotCueStoresSnappedPositionOrJumpsAndPlays)
{
    deck.position.store (10.53);
    deck.hotCue (3);
    EXPECT_NEAR (deck.hotCues[3].load(), 10.6, 1e-9);

    deck.quantize = false;
    deck.deleteHotCue (3);
    deck.hotCue (3);
    EXPECT_NEAR (deck.hotCues[3].load(), 10.53, 1e-12);

    deck.hotCues[3].store (20.0);
    deck.hotCue (3);
    EXPECT_EQ (deck.seekTo.load(), 20.0);
    EXPECT_TRUE (deck.playing.load());

    deck.seekTo.store (-1.0);
    deck.hotCue (3); // playing: only seeks
    EXPECT_EQ (deck.seekTo.load(), 20.0);
    EXPECT_TRUE (deck.playing.load());

    deck.hotCue (8);
    deck.hotCue (-1);
    deck.hotCueColours[2] = 0x123456;
    deck.hotCueNames[2] = "drop";
    deck.deleteHotCue (2);
    EXPECT_EQ (deck.hotCueColours[2], 0x0000cc);
    EXPECT_TRUE (deck.hotCueNames[2].empty());
}

TEST_F (DeckOps, AutoLoopFloorsToTheBeatWithTolerance)
{
    struct Case
    {
        double position, loopIn;
    };
    for (auto c : { Case{ 10.53, 10.1 }, Case{ 10.56, 10.6 } })
    {
        deck.loopActive.store (false);
        deck.position.store (c.position);
        deck.autoLoop (4);
        EXPECT_NEAR (deck.loopIn.load(), c.loopIn, 1e-9) << c.position;
        EXPECT_NEAR (deck.loopOut.load(), c.loopIn + 2.0, 1e-9);
        EXPECT_TRUE (deck.loopActive.load());
    }
    deck.autoLoop (4); // the same length toggles the loop off
    EXPECT_FALSE (deck.loopActive.load());

    deck.autoLoop (4);
    deck.autoLoop (8); // another length replaces it
    EXPECT_TRUE (deck.loopActive.load());
    EXPECT_EQ (deck.loopBeats, 8.0);
    EXPECT_NEAR (deck.loopOut.load() - deck.loopIn.load(), 4.0, 1e-9);
    EXPECT_EQ (deck.seekTo.load(), -1.0); // the playhead is not moved
}

TEST_F (DeckOps, BeatJumpClampsTheSeekButMovesTheLoopFreely)
{
    deck.position.store (1.0);
    deck.loopIn.store (0.5);
    deck.loopOut.store (1.5);
    deck.loopActive.store (true);
    deck.beatJump (-4);
    EXPECT_EQ (deck.seekTo.load(), 0.0);
    EXPECT_NEAR (deck.loopIn.load(), -1.5, 1e-12);
    EXPECT_NEAR (deck.loopOut.load(), -0.5, 1e-12);
}

TEST_F (DeckOps, ManualLoopAndScaling)
{
    deck.quantize = false;
    deck.position.store (5.0);
    deck.loopInHere();
    deck.position.store (5.01);
    deck.loopOutHere();
    EXPECT_FALSE (deck.loopActive.load());
    EXPECT_FALSE (deck.loopInPending);
    deck.position.store (9.0);
    deck.loopOutHere(); // nothing pending
    EXPECT_FALSE (deck.loopActive.load());

    deck.loopInHere();
    deck.position.store (11.0);
    deck.loopOutHere();
    EXPECT_TRUE (deck.loopActive.load());
    EXPECT_NEAR (deck.loopBeats, 4.0, 1e-9);
    deck.scaleLoop (0.5);
    EXPECT_NEAR (deck.loopOut.load() - deck.loopIn.load(), 1.0, 1e-9);
    EXPECT_NEAR (deck.loopBeats, 2.0, 1e-9);

    deck.loopIn.store (0.0);
    deck.loopOut.store (70.0);
    deck.scaleLoop (2.0);
    EXPECT_EQ (deck.loopOut.load(), 70.0);
}

TEST_F (DeckOps, CueDownPreviewsStopsOrSetsTheCuePoint)
{
    deck.cuePoint = 4.0;
    deck.position.store (4.019);
    deck.cueDown();
    EXPECT_TRUE (deck.cuePreview);
    EXPECT_TRUE (deck.playing.load());

    deck.cuePreview = false; // a playing deck returns to the cue point and stops
    deck.cueDown();
    EXPECT_FALSE (deck.playing.load());
    EXPECT_EQ (deck.seekTo.load(), 4.0);

    deck.seekTo.store (-1.0);   // the audio thread takes the return...
    deck.position.store (7.33); // ...and the deck, stopped away from the cue point, sets it on the grid
    deck.cueDown();
    EXPECT_NEAR (deck.cuePoint, 7.1, 1e-9);
    EXPECT_NEAR (deck.seekTo.load(), 7.1, 1e-9);
}

TEST_F (DeckOps, OperationsRightAfterASeekStartFromWhereTheDeckIsGoing)
{
    // The deck stands at 9.0 s and a seek to 13.0 s is pending (a load, a cue, a jump, a
    // controller): nothing has rendered since. What each operation then starts from.
    struct Case
    {
        const char* name;
        std::function<void (Deck&)> op;
        std::function<double (const Deck&)> result;
        double expected;
    };
    Deck other; // at 120 BPM too, 0.3 of a beat ahead of a deck at 13.0 s (and at 9.0 s)
    other.setTrack (gridTrack (120.0, 0.1));
    other.position.store (20.15);
    const Case cases[] = {
        { "a hot cue set", [] (Deck& d) { d.hotCue (5); }, [] (const Deck& d) { return d.hotCues[5].load(); }, 13.0 },
        { "a beat jump", [] (Deck& d) { d.beatJump (4); }, [] (const Deck& d) { return d.seekTo.load(); }, 15.0 },
        { "a loop in", [] (Deck& d) { d.loopInHere(); }, [] (const Deck& d) { return d.loopIn.load(); }, 13.0 },
        { "a loop out",
          [] (Deck& d)
          {
              d.loopIn.store (11.0);
              d.loopInPending = true;
              d.loopOutHere();
          },
          [] (const Deck& d) { return d.loopOut.load(); }, 13.0 },
        { "an auto loop", [] (Deck& d) { d.autoLoop (4); }, [] (const Deck& d) { return d.loopIn.load(); }, 13.0 },
        { "a cue set where the deck stops", [] (Deck& d) { d.cueDown(); }, [] (const Deck& d) { return d.cuePoint; }, 13.0 },
        { "a cue preview from the cue point it returns to",
          [] (Deck& d)
          {
              d.cuePoint = 13.0;
              d.cueDown();
          },
          [] (const Deck& d) { return d.cuePreview && d.playing.load() ? 1.0 : 0.0; }, 1.0 },
        { "a sync", [&other] (Deck& d) { d.syncTo (other, 0.08); }, [] (const Deck& d) { return d.seekTo.load(); }, 13.15 },
    };
    for (const auto& c : cases)
    {
        Deck d;
        d.setTrack (gridTrack (120.0, 0.1));
        d.quantize = false;
        d.position.store (9.0);
        d.seekTo.store (13.0);
        c.op (d);
        EXPECT_NEAR (c.result (d), c.expected, 1e-9) << c.name;
    }

    // The other deck is taken where it is going as well.
    Deck d;
    d.setTrack (gridTrack (120.0, 0.1));
    d.position.store (13.0);
    other.seekTo.store (20.4); // 0.2 of a beat behind
    d.syncTo (other, 0.08);
    EXPECT_NEAR (d.seekTo.load(), 12.9, 1e-9);
}

TEST (DeckSync, APlayheadAtTheStartLandsOnTheNextMatchingBeat)
{
    // The nearest matching beat lies before the start of the track: the deck goes to the
    // next one instead of sitting out of phase at 0.
    Deck a, b;
    a.setTrack (gridTrack (120.0, 0.0));
    b.setTrack (gridTrack (120.0, 0.0));
    a.seekTo.store (0.0);
    b.position.store (10.4); // 0.8 of a beat: 0.2 beat before a's next beat
    a.syncTo (b, 0.08);
    EXPECT_NEAR (a.seekTo.load(), 0.4, 1e-9);
}

TEST (DeckSync, TempoFoldsOnceAndClampsToTheRange)
{
    struct Case
    {
        double mine, theirs, pitch;
    };
    for (auto c : { Case{ 64, 128, 0.0 }, Case{ 64, 174, 0.08 }, Case{ 128, 120, 120.0 / 128.0 - 1.0 }, Case{ 120, 70, 0.08 } })
    {
        Deck a, b;
        a.setTrack (gridTrack (c.mine, 0.0));
        b.setTrack (gridTrack (c.theirs, 0.0));
        a.syncTo (b, 0.08);
        EXPECT_NEAR (a.pitch.load(), c.pitch, 1e-9) << c.mine << " to " << c.theirs;
    }
}

TEST (DeckSync, PhaseLandsOnABeatAlsoAtHalfAndDoubleTempo)
{
    // Each case: this deck's tempo and position, the other's tempo and position. After the
    // seek, the beats of the slower deck must fall on beats of the faster one.
    struct Case
    {
        double mineBpm, minePos, theirBpm, theirPos;
    };
    for (auto c : { Case{ 128, 10.1, 128, 20.35 }, Case{ 128, 10.1, 64, 20.0 + 0.5 * 60.0 / 64.0 },
                    Case{ 64, 10.1, 128, 20.0 + 0.5 * 60.0 / 128.0 }, Case{ 64, 10.3, 128, 20.7 } })
    {
        Deck a, b;
        a.setTrack (gridTrack (c.mineBpm, 0.0));
        b.setTrack (gridTrack (c.theirBpm, 0.0));
        a.position.store (c.minePos);
        b.position.store (c.theirPos);
        a.syncTo (b, 0.5);
        ASSERT_EQ (a.pitch.load(), 0.0);
        const double seek = a.seekTo.load();
        const double myBeat = 60.0 / c.mineBpm, theirBeat = 60.0 / c.theirBpm;
        const double toMyBeat = std::ceil (seek / myBeat - 1e-9) * myBeat - seek;
        // Time from now until the other's beats, at the same real tempo.
        const double sinceTheirBeat = std::fmod (c.theirPos, theirBeat);
        const double grid = std::min (myBeat, theirBeat);
        const double offset = std::fmod (toMyBeat + sinceTheirBeat, grid);
        EXPECT_TRUE (offset < 1e-6 || grid - offset < 1e-6) << c.mineBpm << " vs " << c.theirBpm << ": " << offset;
        EXPECT_LE (std::abs (seek - c.minePos), 0.5 * myBeat + 1e-9);
    }
}

TEST (DeckKey, EffectiveKeyFollowsTempoShiftAndMode)
{
    struct Case
    {
        int key, shift;
        double pitch;
        bool lock;
        int expected;
    };
    for (auto c : { Case{ 7, -1, 0.06, false, 7 }, Case{ 7, -1, -0.6, false, 6 }, Case{ 7, -1, 0.06, true, 6 },
                    Case{ 21, 3, 0.0, false, 12 }, Case{ 0, -13, 0.0, false, 11 }, Case{ -1, 0, 0.0, false, -1 },
                    Case{ 24, 0, 0.0, false, -1 } })
    {
        Deck d;
        d.setTrack (gridTrack (120, 0, c.key));
        d.keyShift.store (c.shift);
        d.pitch.store (c.pitch);
        d.keyLock.store (c.lock);
        EXPECT_EQ (d.effectiveKey(), c.expected) << c.key << " " << c.shift << " " << c.pitch;
    }
    Deck empty;
    EXPECT_EQ (empty.effectiveKey(), -1);
}

TEST (DeckWithoutTrack, OperationsChangeNothingButCueSlotsStillReset)
{
    Deck d;
    d.position.store (3.0);
    d.hotCues[1].store (5.0);
    d.hotCueColours[1] = 0x111111;
    d.togglePlay();
    d.hotCue (0);
    d.cueDown();
    d.beatJump (4);
    d.autoLoop (4);
    d.loopInHere();
    d.loopOutHere();
    Deck other;
    other.setTrack (gridTrack (120, 0));
    d.syncTo (other, 0.08);
    EXPECT_FALSE (d.playing.load());
    EXPECT_EQ (d.hotCues[0].load(), -1.0);
    EXPECT_EQ (d.seekTo.load(), -1.0);
    EXPECT_FALSE (d.loopActive.load());
    EXPECT_FALSE (d.loopInPending);
    EXPECT_EQ (d.pitch.load(), 0.0);

    d.clearCues();
    EXPECT_EQ (d.hotCues[1].load(), -1.0);
    EXPECT_EQ (d.hotCueColours[1], 0xcc4400);
}

TEST (TrackHandoff, AReplacedTrackOutlivesTheBlockThatHoldsIt)
{
    bool freed = false;
    Deck d;
    d.setTrack (std::shared_ptr<Track> (new Track(),
                                        [&freed] (Track* t)
                                        {
                                            freed = true;
                                            delete t;
                                        }));

    d.trackHandoff.enterBlock(); // the audio thread is inside a block and holds the track
    auto held = std::atomic_load (&d.track);
    d.setTrack (std::make_shared<Track>());
    EXPECT_EQ (d.trackHandoff.retiredCount(), 1u);
    held.reset(); // the audio thread drops its copy: not the last one
    EXPECT_FALSE (freed);
    d.releaseRetiredTracks(); // still inside that block
    EXPECT_FALSE (freed);
    d.trackHandoff.leaveBlock();
    d.releaseRetiredTracks();
    EXPECT_TRUE (freed);

    // Between blocks a replaced track is released at once by the publisher.
    bool freed2 = false;
    d.setTrack (std::shared_ptr<Track> (new Track(),
                                        [&freed2] (Track* t)
                                        {
                                            freed2 = true;
                                            delete t;
                                        }));
    d.setTrack (nullptr);
    EXPECT_TRUE (freed2);
    EXPECT_EQ (d.trackHandoff.retiredCount(), 0u);
}
