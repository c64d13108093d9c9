// The generated fixtures that later tests rely on: each format must round-trip.
#include "support/AudioFixtures.h"
#include "support/Allocations.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace kvo;

TEST (Fixtures, JuceFormatsRoundTrip)
{
    test::TempFolder tmp ("fixtures");
    const auto audio = test::sine (440.0, 0.5, 44100.0);
    for (auto name : { "a.wav", "a.aiff", "a.flac", "a.ogg" })
    {
        SCOPED_TRACE (name);
        const auto f = tmp.file (name);
        ASSERT_TRUE (test::writeAudioFile (f, audio, 44100.0));
        double rate = 0;
        const auto back = test::readAudioFile (f, &rate);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (back.getNumChannels(), 2);
        EXPECT_NEAR (back.getNumSamples(), audio.getNumSamples(), 2048); // Ogg pads its last page
        EXPECT_NEAR (back.getMagnitude (0, 0, juce::jmin (back.getNumSamples(), 20000)), 0.5f, 0.05f);
    }
}

TEST (Fixtures, FfmpegMakesCompressedAndVideoFiles)
{
    test::TempFolder tmp ("ffmpeg");
    const auto audio = test::clicks (120.0, 2.0, 48000.0, 0.1);
    for (auto name : { "b.mp3", "b.m4a", "b.mp4", "b.mov" })
    {
        SCOPED_TRACE (name);
        const auto f = tmp.file (name);
        ASSERT_TRUE (test::encodeWithFfmpeg (f, audio, 48000.0, { "-metadata", "title=Test Tone" }));
        EXPECT_GT (f.getSize(), 1000);
    }
}

TEST (Fixtures, ClicksFallOnTheBeat)
{
    const auto b = test::clicks (120.0, 2.0, 1000.0 * 44.1, 0.25, 1);
    EXPECT_GT (std::abs (b.getSample (0, juce::roundToInt (0.25 * 44100) + 10)), 0.01f);
    EXPECT_GT (std::abs (b.getSample (0, juce::roundToInt (0.75 * 44100) + 10)), 0.01f);
    EXPECT_EQ (b.getSample (0, juce::roundToInt (0.5 * 44100)), 0.0f);
}

TEST (Fixtures, AllocationScopeCountsThisThread)
{
    test::AllocationScope scope;
    auto p = std::make_unique<int> (3);
    p.reset();
    EXPECT_EQ (scope.allocations(), 1u);
    EXPECT_EQ (scope.deallocations(), 1u);
}
