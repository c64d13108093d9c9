// Reading a written movie into figures: made-up blocks of a deck and made-up pictures, with the
// figures worked out by hand.
#include "bench/MovieFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using namespace kvo::bench::movie;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512; // 25 blocks are 8 picture slots

/** A deck playing from `start` at `speed`, seeking at the start of the blocks named, and
    wrapping in a loop when one is given. */
struct Play
{
    double start = 1.0 + 0.5 / fps - block / rate; // the middle of frame 30 after the first block
    double speed = 1.0;
    std::map<int, double> seeks;
    double loopIn = 0.0, loopOut = 0.0;
};

std::vector<Block> blocksOf (const Play& p, int count)
{
    std::vector<Block> blocks;
    double at = p.start;
    for (int b = 0; b < count; ++b)
    {
        if (const auto it = p.seeks.find (b); it != p.seeks.end())
            at = it->second;
        Block k;
        k.first = (juce::int64)b * block;
        k.frames = block;
        k.loop = p.loopOut > p.loopIn;
        k.loopIn = p.loopIn;
        k.loopOut = p.loopOut;
        at += p.speed * block / rate;
        if (k.loop && at >= p.loopOut)
            at = p.loopIn + (at - p.loopOut);
        k.to = at;
        blocks.push_back (k);
    }
    return blocks;
}

/** The frame of the sound heard `lagMs` before the slot's start (the picture's rule). */
int frameOf (const Movie& m, int slot, double lagMs)
{
    const auto h = m.soundAt (slot);
    return (int)std::floor ((h.seconds - lagMs * 0.001 * h.rate) * fps + 1.0e-9);
}
} // namespace

TEST (MovieFigures, TheDecksPathFollowsSeeksAndLoopWraps)
{
    // Plain play joins blocks into one stretch (from the second block on: the first shows
    // no pace); a seek starts a stretch at its block; a loop wrap splits its block where the
    // playhead reached the loop's end.
    const auto plain = soundPath (blocksOf (Play{}, 10));
    ASSERT_EQ (plain.size(), 9u);
    EXPECT_EQ (plain.front().from, block);
    EXPECT_EQ (plain.back().stretch, 0);

    Play seek;
    seek.seeks[4] = 3.0;
    const auto jumped = soundPath (blocksOf (seek, 10));
    ASSERT_EQ (jumped.size(), 9u);
    EXPECT_EQ (jumped[2].stretch, 0);
    EXPECT_EQ (jumped[3].stretch, 1);
    EXPECT_NEAR (jumped[3].stretchStart, 3.0, 1.0e-9);
    EXPECT_NEAR (heardAt (jumped, 4 * block + 100.0, rate).seconds, 3.0 + 100.0 / rate, 1.0e-9);

    Play loop;
    loop.start = 1.0;
    loop.loopIn = 1.0;
    loop.loopOut = 1.0 + 1200.0 / rate; // reached 176 samples into the third block
    const auto wrapped = soundPath (blocksOf (loop, 4));
    ASSERT_EQ (wrapped.size(), 4u);
    EXPECT_EQ (wrapped[1].to, 1200);
    EXPECT_EQ (wrapped[2].from, 1200);
    EXPECT_EQ (wrapped[1].stretch, 0);
    EXPECT_EQ (wrapped[2].stretch, 1);
    const auto h = heardAt (wrapped, 1300.0, rate);
    ASSERT_TRUE (h.known);
    EXPECT_NEAR (h.seconds, 1.0 + 100.0 / rate, 1.0e-9);
    EXPECT_NEAR (h.rate, 1.0, 1.0e-9);
    EXPECT_FALSE (heardAt (wrapped, 100.0, rate).known); // the first block
}

TEST (MovieFigures, SlotsAreJudgedByTheSoundHeardInThem)
{
    using Rule = std::function<Slot (const Movie&, int, const std::vector<Slot>&)>;
    const auto following = [] (double lagMs) -> Rule
    { return [lagMs] (const Movie& m, int i, const std::vector<Slot>&) { return Slot{ frameOf (m, i, lagMs) }; }; };
    struct Case
    {
        const char* what;
        Play play;
        Rule picture;
        int stuck;
        std::vector<int> late;
        int untimely;
        int black;
        double leadAtLeast, leadAtMost; // the largest lead, ms
    };
    Play jumpBack;
    jumpBack.seeks[100] = 1.0 + 0.5 / fps; // in slot 31: slot 32 is the first after the jump
    Play slower, faster;
    slower.speed = 0.92;
    faster.speed = 1.08;
    Play looped;
    looped.loopIn = 1.0;
    looped.loopOut = 1.0 + 1.2345; // wraps inside a block, between slots

    const Case cases[] = {
        { "pictures 10 ms behind their sound", Play{}, following (10.0), 0, {}, 0, 0, -17.0, -16.0 },
        { "a picture frozen for five slots",
          Play{},
          [] (const Movie& m, int i, const std::vector<Slot>& before)
          { return i >= 40 && i < 45 ? before[39] : Slot{ frameOf (m, i, 0.0) }; },
          4,
          {},
          5,
          0,
          -17.0,
          -16.0 },
        { "a jump back shown in its slot", jumpBack, following (10.0), 0, { 0 }, 0, 0, -17.0, -16.0 },
        { "a jump back shown two slots late",
          jumpBack,
          [] (const Movie& m, int i, const std::vector<Slot>& before)
          { return i == 32 || i == 33 ? before[31] : Slot{ frameOf (m, i, 0.0) }; },
          2,
          { 2 },
          1,
          0,
          -17.0,
          -16.0 },
        { "a loop's wraps shown in their slots", looped, following (10.0), 0, { 0, 0, 0 }, 0, 0, -34.0, 0.0 },
        { "tempo -8 %: the repeats the content asks for", slower, following (0.0), 0, {}, 0, 0, -34.0, 0.0 },
        { "tempo +8 %: one repeat it does not ask for",
          faster,
          [] (const Movie& m, int i, const std::vector<Slot>& before)
          { return i == 50 ? before[49] : Slot{ frameOf (m, i, 0.0) }; },
          0,
          {},
          1,
          0,
          -34.0,
          0.0 },
        { "pictures 20 ms ahead of their sound", Play{}, following (-20.0), 0, {}, 0, 0, 16.0, 17.0 },
        { "three black slots at the start",
          Play{},
          [] (const Movie& m, int i, const std::vector<Slot>&) {
              return i < 3 ? Slot{ -1, true } : Slot{ frameOf (m, i, 0.0) };
          },
          3,
          {},
          0,
          3,
          -17.0,
          -16.0 },
    };
    for (const auto& c : cases)
    {
        Movie m;
        m.path = soundPath (blocksOf (c.play, 380));
        m.offset = block; // the movie starts with the second block: 120 slots
        for (int i = 0; i < 120; ++i)
            m.slots.push_back (c.picture (m, i, m.slots));
        EXPECT_EQ (longestRunNotShowingSound (m), c.stuck) << c.what;
        EXPECT_EQ (slotsLateAfterJumps (m), c.late) << c.what;
        EXPECT_EQ (untimelyRepeats (m), c.untimely) << c.what;
        EXPECT_EQ (blackAtStart (m.slots), c.black) << c.what;
        const auto leads = pictureLeadsMs (m);
        ASSERT_FALSE (leads.empty()) << c.what;
        const double lead = *std::max_element (leads.begin(), leads.end());
        EXPECT_GE (lead, c.leadAtLeast) << c.what;
        EXPECT_LE (lead, c.leadAtMost) << c.what;
    }
}

TEST (MovieFigures, ABeepsPitchNamesItsSecondAtAnyTempo)
{
    std::vector<float> sound ((size_t)rate);
    for (const double factor : { 0.92, 1.0, 1.08 })
        for (int second = 0; second < 24; ++second)
        {
            std::fill (sound.begin(), sound.end(), 0.0f);
            for (int i = 0; i < (int)(0.04 * rate); ++i) // 40 ms from sample 1000, played at the factor
                sound[(size_t)(1000 + i)] =
                    0.8f * (float)std::sin (juce::MathConstants<double>::twoPi * beepHz (second) * factor * i / rate + 0.3);
            EXPECT_EQ (beepPitchIndex (sound.data(), sound.size(), 1000, rate, factor), second % 12)
                << second << " at " << factor;
        }
}

TEST (MovieFigures, AnOnsetLiesWhereTheSoundCrossesTheThreshold)
{
    // Between the two samples around the crossing, not on the first loud one: a ramp of 0.05
    // a sample from silence crosses 0.1 a sample and a half after it starts.
    std::vector<float> x ((size_t)rate, 0.0f);
    for (size_t j = 24000; j < 24000 + 1000; ++j)
        x[j] = std::min (0.8f, 0.05f * (float)(j - 24000 + 1) - 0.025f);
    const auto found = onsets (x.data(), x.size(), rate);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NEAR (found[0], 24000.0 + 1.5, 1.0e-9);
    // Loud again before 0.3 s of quiet: the same beep.
    x[24000 + 0.2 * rate] = 0.5f;
    EXPECT_EQ (onsets (x.data(), x.size(), rate).size(), 1u);
}

TEST (MovieFigures, ABeepIsFoundWhereItsSineGrowsLoudEnough)
{
    // The beep of second k starts at whatever phase k gives its sine: found within a sample
    // of the moment the sine reaches the threshold, so a flash is paired with its beep's start.
    for (const int second : { 0, 1, 5, 7, 11, 13, 22 })
    {
        std::vector<float> x ((size_t)rate, 0.0f);
        const double f = beepHz (second);
        for (size_t j = 0; j < (size_t)(0.04 * rate); ++j)
            x[24000 + j] = 0.8f * (float)std::sin (juce::MathConstants<double>::twoPi * f * (second + (double)j / rate));
        const auto found = onsets (x.data(), x.size(), rate);
        ASSERT_EQ (found.size(), 1u) << second;
        EXPECT_NEAR (found[0], 24000.0 + beepCrossingSeconds (second) * rate, 1.0) << second;
    }
}

TEST (MovieFigures, TheMoviesSoundIsFoundInWhatWasRendered)
{
    // Beeps every second (as the source has them) and, after a jump, at other places.
    std::vector<double> rendered;
    for (int k = 0; k < 12; ++k)
        rendered.push_back (0.5 * rate + k * rate);
    for (int k = 0; k < 6; ++k)
        rendered.push_back (12.8 * rate + k * rate);
    const double offset = 1.3 * rate + 123.4; // the movie's second 0 in rendered samples
    const auto heard = [&] (double jitterMs, size_t skipFrom)
    {
        std::vector<double> movie;
        for (size_t i = 0; i < rendered.size(); ++i)
            if (i >= skipFrom && rendered[i] > offset)
                movie.push_back ((rendered[i] - offset) / rate + (i % 2 == 0 ? jitterMs : -jitterMs) * 0.001);
        return movie;
    };
    struct Case
    {
        const char* what;
        std::vector<double> movie;
        double earliest, latest;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "every beep", heard (0.0, 0), offset - 0.4 * rate, offset + 0.4 * rate, offset },
        { "half a millisecond of coding noise", heard (0.5, 0), offset - 0.4 * rate, offset + 0.4 * rate, offset },
        { "the movie's start lies outside the window", heard (0.0, 0), offset + 0.5 * rate, offset + 0.9 * rate, std::nullopt },
        { "too few beeps", heard (0.0, 16), offset - 0.4 * rate, offset + 0.4 * rate, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto found = alignment (c.movie, rendered, rate, c.earliest, c.latest);
        ASSERT_EQ (found.has_value(), c.expected.has_value()) << c.what;
        if (found.has_value())
        {
            EXPECT_NEAR (*found, *c.expected, 0.6 * 0.001 * rate) << c.what;
        }
    }
}

TEST (MovieFigures, EachFlashIsPairedWithTheBeepOfItsOwnSecond)
{
    std::vector<Slot> slots (200);
    slots[30] = { 60, false, true };  // second 2
    slots[31] = { 60, false, true };  // the same flash held: one event
    slots[100] = { 90, false, true }; // second 3, after a jump
    const auto flashes = flashesOf (slots);
    ASSERT_EQ (flashes.size(), 2u);
    EXPECT_EQ (flashes[0].second, 2);
    EXPECT_EQ (flashes[1].second, 3);
    // The beep of second 3 heard 10 ms before the second flash; a beep of another second
    // nearer to the first flash is not its beep.
    const std::vector<Event> beeps{ { 0.99, 5 }, { 100.0 / fps - 0.010, 3 }, { 30.0 / fps - 0.6, 2 } };
    const auto lags = flashLagsMs (flashes, beeps);
    ASSERT_EQ (lags.size(), 1u);
    EXPECT_NEAR (lags[0], 10.0, 1.0e-6);
}
