#include "tracks/Analysis.h"
#include "support/AudioFixtures.h"
#include "tracks/Keys.h"

#include <gtest/gtest.h>

namespace
{
kvo::Analysis analyseBuffer (const juce::AudioBuffer<float>& b, double rate)
{
    return kvo::analyse (b.getReadPointer (0), b.getNumSamples(), rate);
}

// Sines of the given pitch classes over three octaves, the same level each.
juce::AudioBuffer<float> chord (std::initializer_list<int> pitchClasses, double seconds, double rate)
{
    juce::AudioBuffer<float> b (1, juce::roundToInt (seconds * rate));
    b.clear();
    for (int pc : pitchClasses)
        for (int octave = 3; octave <= 5; ++octave)
        {
            const double hz = 440.0 * std::pow (2.0, ((octave + 1) * 12 + pc - 69) / 12.0);
            b.addFrom (0, 0, kvo::test::sine (hz, seconds, rate, 0.05f, 1), 0, 0, b.getNumSamples());
        }
    return b;
}
} // namespace

TEST (Analysis, ShortInputs)
{
    auto tooShort = kvo::analyse (kvo::test::sine (440.0, 0.99, 44100.0, 0.5f, 1).getReadPointer (0), 43659, 44100.0);
    EXPECT_EQ (tooShort.bpm, 0.0);
    EXPECT_EQ (tooShort.firstBeat, 0.0);
    EXPECT_TRUE (tooShort.waveform.empty());
    EXPECT_EQ (tooShort.key, -1);
    EXPECT_DOUBLE_EQ (tooShort.secondsPerPoint, 1.0 / 150.0);

    auto twoSeconds = analyseBuffer (kvo::test::sine (440.0, 2.0, 44100.0, 0.5f, 1), 44100.0);
    EXPECT_EQ (twoSeconds.waveform.size(), 300u);
    EXPECT_EQ (twoSeconds.key, -1);
    EXPECT_EQ (twoSeconds.bpm, 0.0);
}

TEST (Analysis, SilenceGivesTheFirstCandidateEverywhere)
{
    auto a = analyseBuffer (kvo::test::silence (30.0, 44100.0, 1), 44100.0);
    EXPECT_EQ (a.key, 0);
    ASSERT_EQ (a.waveform.size(), 4500u);
    for (auto& p : a.waveform)
        ASSERT_TRUE (p.low == 0 && p.mid == 0 && p.high == 0);
    // Shortest lag 57 frames of 256 samples, then the comb's first candidate 1.5 BPM lower.
    const double d = 256.0 / 44100.0;
    EXPECT_NEAR (a.bpm, 60.0 / (57 * d) - 1.5, 1e-9);
    EXPECT_NEAR (a.bpm, 179.83, 0.01);
    EXPECT_EQ (a.firstBeat, 0.0);
}

TEST (Analysis, ClickTracksGiveTheirTempoAndFirstBeat)
{
    struct Case
    {
        double bpm, first, rate, expected;
    };
    const Case cases[] = {
        { 120.0, 0.25, 44100.0, 120.0 },
        { 128.0, 0.1, 44100.0, 128.0 },
        { 128.03, 0.0, 44100.0, 128.0 },
        { 95.0, 0.4, 48000.0, 95.0 },
        { 124.0, 0.0, 44100.0, 124.0 },
        { 174.0, 0.05, 44100.0, 87.0 } /* the prior near 118 prefers the half tempo */,
        { 120.0, 0.3, 14700.0, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.rate));
        auto a = analyseBuffer (kvo::test::clicks (c.bpm, 40.0, c.rate, c.first, 1), c.rate);
        EXPECT_EQ (a.bpm, c.expected);
        const double beat = 60.0 / a.bpm, click = 60.0 / c.bpm;
        double off = std::fmod (a.firstBeat - c.first + click, click);
        off = std::min (off, click - off);
        EXPECT_LE (off, beat / 32.0 + 0.006); // on a click, within the phase grid plus one onset frame
        EXPECT_GE (a.firstBeat, 0.0);
        EXPECT_LT (a.firstBeat, beat);
    }

    // Away from a half BPM the tempo is not snapped.
    auto off = analyseBuffer (kvo::test::clicks (128.2, 40.0, 44100.0, 0.0, 1), 44100.0);
    EXPECT_NEAR (off.bpm, 128.2, 0.03);
    EXPECT_NE (off.bpm, 128.0);
    EXPECT_NE (off.bpm, 128.5);
}

TEST (Analysis, TempoStaysInsideTheLagRange)
{
    // Far outside 70..180 BPM the answer still lies in the searched range.
    for (double bpm : { 40.0, 250.0 })
    {
        auto a = analyseBuffer (kvo::test::clicks (bpm, 30.0, 44100.0, 0.0, 1), 44100.0);
        EXPECT_GE (a.bpm, 68.3 - 0.08);
        EXPECT_LE (a.bpm, 182.8 + 0.08);
    }
}

TEST (Analysis, KeyOfChords)
{
    struct Case
    {
        std::initializer_list<int> notes;
        int key;
    };
    const Case cases[] = {
        { { 0, 4, 7 }, 0 },  // C major triad
        { { 9, 0, 4 }, 21 }, // A minor triad
        { { 7, 11, 2 }, 7 }, // G major
        { { 2, 5, 9 }, 14 }, // D minor
    };
    for (const auto& c : cases)
    {
        auto a = analyseBuffer (chord (c.notes, 8.0, 44100.0), 44100.0);
        EXPECT_EQ (a.key, c.key) << kvo::keyName (a.key);
    }
}

TEST (Analysis, WaveformSpacingAndBands)
{
    for (auto [rate, step] : { std::pair{ 44100.0, 294 }, { 14700.0, 98 }, { 32000.0, 213 } })
    {
        const int count = juce::roundToInt (3.3 * rate);
        std::vector<float> x ((size_t)count, 0.0f);
        auto a = kvo::analyse (x.data(), count, rate);
        EXPECT_EQ ((int)a.waveform.size(), count / step);
        EXPECT_DOUBLE_EQ (a.secondsPerPoint, 1.0 / 150.0);
    }

    // A low tone fills the low band, a high tone the high band (with its 1.8 gain, clamped).
    auto low = analyseBuffer (kvo::test::sine (60.0, 2.0, 44100.0, 0.5f, 1), 44100.0);
    auto high = analyseBuffer (kvo::test::sine (8000.0, 2.0, 44100.0, 0.5f, 1), 44100.0);
    const auto& l = low.waveform[200];
    const auto& h = high.waveform[200];
    EXPECT_GT (l.low, 200);
    EXPECT_LT (l.high, 20);
    EXPECT_EQ (h.high, 255);
    EXPECT_LT (h.low, 5);
}
