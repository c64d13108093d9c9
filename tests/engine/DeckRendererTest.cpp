#include "DeckFixtures.h"

#include <gtest/gtest.h>

using namespace kvo;
using namespace kvo::enginetest;

namespace
{
/** Starts the deck at `seconds` with its rate already settled at `rate`. */
void park (Deck& d, double seconds, double rate)
{
    const auto t = std::atomic_load (&d.track);
    d.readPos = seconds * t->sampleRate;
    d.slipPos = d.readPos;
    d.rate = rate;
    d.motionGain = 1.0f;
}
} // namespace

TEST (DeckRenderer, PressingPlayRampsTheRateAndPositionAdvancesAtTempo)
{
    DeckRig rig (rampTrack (200000, 44100.0), 48000.0);
    auto& d = rig.deck;
    d.playing.store (true);
    rig.render (35);
    EXPECT_LT (d.rate, 0.95);
    rig.render (1);
    EXPECT_GE (d.rate, 0.95);

    // Settled (exactly 1 after a few hundred samples), 480 samples at 48 kHz advance
    // 480 * 44100 / 48000 samples of the 44.1 kHz track: 10 ms.
    rig.render (1000);
    const double before = d.position.load();
    rig.render (480);
    EXPECT_NEAR (d.position.load() - before, 0.01, 1e-12);

    d.pitch.store (0.06);
    rig.render (2000);
    const double p0 = d.readPos;
    rig.render (480);
    EXPECT_NEAR (d.readPos - p0, 480 * 1.06 * 44100.0 / 48000.0, 1e-6);
    // The ramp track's value at a read position is the position itself.
    EXPECT_NEAR (rig.left[479], d.readPos - 1.06 * 44100.0 / 48000.0, 0.02);
}

TEST (DeckRenderer, LoopWrapsSampleExactForwardAndBackward)
{
    DeckRig rig (rampTrack (96000));
    auto& d = rig.deck;
    d.loopIn.store (0.5);
    d.loopOut.store (1.0);
    d.loopActive.store (true);
    d.playing.store (true);
    park (d, 47990.0 / 48000.0, 1.0);
    const auto& out = rig.render (20);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (out[(size_t)i], 47990.0f + (float)i);
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ (out[(size_t)i], 24000.0f + (float)(i - 10));

    d.reverse.store (true);
    park (d, 24005.0 / 48000.0, -1.0);
    const auto& back = rig.render (10);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (back[(size_t)i], 24005.0f - (float)i);
    EXPECT_EQ (back[6], 47999.0f);
}

TEST (DeckRenderer, StopsAtTheEndWithoutReadingTheLastThreeSamples)
{
    DeckRig rig (rampTrack (10000));
    auto& d = rig.deck;
    d.playing.store (true);
    park (d, 9990.0 / 48000.0, 1.0);
    const auto& out = rig.render (16);
    EXPECT_EQ (out[6], 9996.0f);
    EXPECT_EQ (out[7], 0.0f); // N - 3 is never read
    EXPECT_FALSE (d.playing.load());
    EXPECT_EQ (d.readPos, 9997.0);

    // A seek far past the end lands on N - 3, silent, and stops the deck.
    d.playing.store (true);
    d.seekTo.store (100.0);
    rig.render (8);
    EXPECT_FALSE (d.playing.load());
    EXPECT_NEAR (d.position.load(), 9997.0 / 48000.0, 1e-12);
}

TEST (DeckRenderer, BrakeAndBackspinFollowTheirCurvesAndStopTheDeck)
{
    DeckRig rig (constantTrack (48000 * 10, 0.1f));
    auto& d = rig.deck;
    d.playing.store (true);
    park (d, 1.0, 1.0);
    d.brakeSeconds.store (1.0);
    d.brakeMode.store (1);
    int blocks = 0;
    while (d.brakeMode.load() != 0 && blocks < 200)
    {
        rig.render (480);
        ++blocks;
        if (blocks == 50) // t = 0.49: target 0.51, reached within a block at coefficient 0.5
        {
            EXPECT_NEAR (d.rate, 0.51, 1e-9);
        }
    }
    EXPECT_GE (blocks, 100);
    EXPECT_LE (blocks, 102);
    EXPECT_FALSE (d.playing.load());
    EXPECT_EQ (d.activeBrakeMode, 0);

    // A crawling deck brakes from 0.2.
    d.playing.store (false);
    d.rate = 0.1;
    d.brakeMode.store (1);
    rig.render (480);
    EXPECT_EQ (d.brakeStartRate, 0.2);

    // Backspin: -3 (1 - t)^2.
    d.brakeMode.store (0);
    rig.render (480);
    d.playing.store (true);
    d.brakeSeconds.store (2.0);
    d.brakeMode.store (2);
    rig.render (480);
    EXPECT_NEAR (d.rate, -3.0, 1e-9);
    for (int i = 0; i < 99; ++i)
        rig.render (480);
    EXPECT_NEAR (d.rate, -3.0 * 0.505 * 0.505, 1e-9); // t = 0.495 in the 100th block
    for (int i = 0; i < 110 && d.brakeMode.load() != 0; ++i)
        rig.render (480);
    EXPECT_EQ (d.brakeMode.load(), 0);
    EXPECT_FALSE (d.playing.load());

    // A zero duration ends the action in its first block instead of dividing by zero.
    d.playing.store (true);
    d.brakeSeconds.store (0.0);
    d.brakeMode.store (1);
    rig.render (480);
    EXPECT_EQ (d.brakeMode.load(), 0);
    EXPECT_TRUE (std::isfinite (d.rate));
    EXPECT_TRUE (std::isfinite (d.position.load()));
}

TEST (DeckRenderer, SlipReturnsToTheShadowAfterALoopAndAfterCensor)
{
    DeckRig rig (rampTrack (48000 * 20));
    auto& d = rig.deck;
    d.slip.store (true);
    d.playing.store (true);
    park (d, 2.0, 1.0);
    rig.render (480);
    const double start = d.position.load();
    d.loopIn.store (start);
    d.loopOut.store (start + 0.5);
    d.loopActive.store (true);
    for (int i = 0; i < 300; ++i) // 3 s in the loop
        rig.render (480);
    EXPECT_LT (d.position.load(), start + 0.5);
    d.loopActive.store (false);
    rig.render (480);
    EXPECT_NEAR (d.position.load(), start + 3.0, 1e-9);

    // Censor held for 1 s: the deck plays backwards, then continues where it would be.
    const double before = d.position.load();
    d.censor.store (true);
    for (int i = 0; i < 100; ++i)
        rig.render (480);
    EXPECT_LT (d.position.load(), before);
    d.censor.store (false);
    rig.render (480);
    EXPECT_NEAR (d.position.load(), before + 1.0, 1e-9);
}

TEST (DeckRenderer, StemGainsMixAndSmooth)
{
    // Mix = vocals 0.25 + rest 0.125; bass and drums silent.
    auto t = constantTrack (48000 * 4, 0.375f);
    auto& v = t->stems[storedVocals];
    v.left.assign (t->left.size(), 8192);
    v.right = v.left;
    for (int s : { (int)storedBass, (int)storedDrums })
    {
        t->stems[(size_t)s].left.assign (t->left.size(), 0);
        t->stems[(size_t)s].right = t->stems[(size_t)s].left;
    }
    auto plain = std::make_shared<Track> (*t);
    plain->stems = {};

    DeckRig a (t), b (plain);
    for (auto* rig : { &a, &b })
    {
        rig->deck.playing.store (true);
        park (rig->deck, 0.5, 1.0);
    }
    EXPECT_EQ (a.render (480), b.render (480)); // gains all 1: bit for bit the plain mix

    a.deck.stemGains[0].store (0.0f);
    a.render (1500);
    EXPECT_LT (a.deck.stemGainsNow[0], 0.0497f);
    EXPECT_GT (a.deck.stemGainsNow[0], 0.0495f);
    a.renderSeconds (0.5);
    EXPECT_NEAR (a.left.back(), 0.125f, 1e-5f); // the mix without the vocals

    // Stems one sample short are ignored: full mix despite the muted vocals.
    auto shortStems = std::make_shared<Track> (*t);
    shortStems->stems[storedVocals].left.pop_back();
    DeckRig c (shortStems);
    c.deck.stemGains[0].store (0.0f);
    c.deck.playing.store (true);
    park (c.deck, 0.5, 1.0);
    c.renderSeconds (0.2);
    EXPECT_EQ (c.left.back(), 0.375f);
}

TEST (DeckRenderer, KeyLockKeepsThePitchAndKeyShiftMovesIt)
{
    struct Case
    {
        bool keyLock;
        double pitch;
        int shift;
        bool reverse;
        double hz;
    };
    for (auto c : { Case{ true, 0.08, 0, false, 1000.0 }, Case{ false, 0.08, 0, false, 1080.0 },
                    Case{ false, 0.0, 2, false, 1000.0 * std::pow (2.0, 2.0 / 12.0) }, Case{ true, 0.08, 0, true, 1000.0 } })
    {
        DeckRig rig (sineTrack (48000 * 6, 1000.0));
        auto& d = rig.deck;
        d.keyLock.store (c.keyLock);
        d.pitch.store (c.pitch);
        d.keyShift.store (c.shift);
        d.reverse.store (c.reverse);
        d.playing.store (true);
        park (d, 3.0, 0.0);
        rig.renderSeconds (0.2);
        const auto measured = frequencyOf (rig.renderSeconds (1.0), 48000.0);
        EXPECT_NEAR (measured, c.hz, c.hz * 0.01) << c.keyLock << " " << c.pitch << " " << c.shift << " " << c.reverse;
    }
}

TEST (DeckRenderer, KeyLockNeverReplaysStaleAudioWhenItEngages)
{
    // Loud first half, silent second half. The shifter runs in the loud part, then is
    // bypassed (pitch 0) in the silent part; when it engages again only silence may sound.
    auto t =
        makeTrack (48000 * 8, 48000.0, [] (size_t i) { return i < 48000 * 4 ? 0.5f * (float)std::sin (0.1 * (double)i) : 0.0f; });
    DeckRig rig (t);
    auto& d = rig.deck;
    d.keyLock.store (true);
    d.pitch.store (0.08);
    d.playing.store (true);
    park (d, 1.0, 1.08);
    rig.renderSeconds (0.5);
    d.pitch.store (0.0);
    d.seekTo.store (5.0);
    rig.renderSeconds (0.5);
    d.pitch.store (0.08);
    float peak = 0.0f;
    for (float x : rig.renderSeconds (0.2))
        peak = std::max (peak, std::abs (x));
    EXPECT_LT (peak, 1e-6f);
}

TEST (DeckRenderer, KeyLockIsOffDuringABrakeAndBypassedNearStandstill)
{
    DeckRig rig (sineTrack (48000 * 6, 1000.0));
    auto& d = rig.deck;
    d.keyLock.store (true);
    d.pitch.store (0.08);
    d.playing.store (true);
    park (d, 1.0, 1.08);
    rig.render (480);
    const double phase = d.shifter.phase;
    d.brakeMode.store (1);
    for (int i = 0; i < 50; ++i)
        rig.render (480);
    EXPECT_EQ (d.shifter.phase, phase);
}

TEST (DeckRenderer, ParkedPlayheadFadesToSilence)
{
    DeckRig rig (constantTrack (48000 * 2, 0.5f));
    auto& d = rig.deck;
    d.playing.store (true);
    park (d, 0.5, 1.0);
    rig.render (480);
    EXPECT_EQ (rig.left.back(), 0.5f);
    d.playing.store (false);
    rig.render (480);
    EXPECT_EQ (rig.left.back(), 0.0f);
    // The fade is smooth: no step larger than a tenth of the level.
    float step = 0.0f;
    for (size_t i = 1; i < rig.left.size(); ++i)
        step = std::max (step, std::abs (rig.left[i] - rig.left[i - 1]));
    EXPECT_LT (step, 0.06f);
}

TEST (DeckRenderer, EmptyDecksAreSilentAndDropDeckActions)
{
    Deck d;
    d.shifter.prepare (48000.0);
    d.position.store (1.5);
    d.brakeMode.store (1);
    d.seekTo.store (3.0);
    std::vector<float> l (64, 1.0f), r (64, 1.0f);
    renderDeck (d, nullptr, l.data(), r.data(), 64, 48000.0);
    EXPECT_EQ (l, std::vector<float> (64, 0.0f));
    EXPECT_EQ (d.position.load(), 1.5);
    EXPECT_EQ (d.brakeMode.load(), 0);
    EXPECT_EQ (d.seekTo.load(), -1.0);

    Track empty;
    renderDeck (d, &empty, l.data(), r.data(), 64, 48000.0);
    EXPECT_EQ (r, std::vector<float> (64, 0.0f));
    EXPECT_EQ (d.position.load(), 1.5);
}
