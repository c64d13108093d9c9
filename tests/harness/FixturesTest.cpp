// The generated fixtures that later tests rely on: each format must round-trip.
#include "support/AudioFixtures.h"
#include "support/Allocations.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using namespace kvo;

// Each format JUCE can write is read back and must keep the rate and two channels, match the
// length within 2048 samples, and peak near 0.5.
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
        // The magnitude is measured on at most the first 20000 samples, clamped to the decoded
        // length.
        EXPECT_NEAR (back.getMagnitude (0, 0, juce::jmin (back.getNumSamples(), 20000)), 0.5f, 0.05f);
    }
}

// Only the file's existence and a size above 1000 bytes are checked here, not its decoded content.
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
    // 1000 × 44.1 gives 44100 Hz. The checks expect clicks at 0.25 s and 0.75 s, each non-silent
    // 10 samples past its onset, and exact silence at 0.5 s between them.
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
    // make_unique allocated once and reset freed once, both on this thread while the scope lived.
    EXPECT_EQ (scope.allocations(), 1u);
    EXPECT_EQ (scope.deallocations(), 1u);
}

// The real-time tests rely on this to see a lock on the audio thread, also under the sanitizers.
TEST (Fixtures, AllocationScopeCountsThisThreadsMutexLocks)
{
    std::mutex plain;
    juce::CriticalSection section;
    auto shared = std::make_shared<int> (1);
    // Written by the other thread and read only after join, which orders the access.
    std::size_t otherThreadsLocks = 0;

    test::AllocationScope scope;
    {
        const std::lock_guard<std::mutex> lock (plain);
    }
    {
        const juce::ScopedLock lock (section);
    }
    {
        const juce::ScopedTryLock tryLock (section); // never waits: not a lock for the audio thread
        EXPECT_TRUE (tryLock.isLocked());
    }
    const auto copy = std::atomic_load (&shared);
    // Read before the thread starts, so the other thread's lock cannot enter this count.
    const auto locks = scope.mutexLocks();
    std::thread other (
        [&]
        {
            // This scope on the other thread sees just its own lock_guard, 1, so counts are kept
            // per thread.
            test::AllocationScope mine;
            const std::lock_guard<std::mutex> lock (plain);
            otherThreadsLocks = mine.mutexLocks();
        });
    other.join();

    // The expected 3 leaves out the try-lock, which never waits.
    EXPECT_EQ (locks, 3u);
    EXPECT_EQ (otherThreadsLocks, 1u);
    EXPECT_EQ (*copy, 1);
}

// The picture checks of the snapshot tests must be able to fail: a label cut short, one
// drawn past its box and one never drawn are all caught.
TEST (Fixtures, TextShowsWholeCatchesCutAndMissingText)
{
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::bold);
    const juce::String text ("FILTER");
    const int width = (int)std::ceil (font.getStringWidthFloat (text));
    const auto draw = [&] (juce::Rectangle<int> box, bool ellipsis)
    {
        juce::Image image (juce::Image::RGB, 200, 20, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, ellipsis);
        return image;
    };
    // narrow is 12 px narrower than the text's own width, so centred drawing must cut or elide it.
    // wide leaves 20 px spare.
    const juce::Rectangle<int> wide (20, 2, width + 20, 16), narrow (20, 2, width - 12, 16);

    EXPECT_EQ (test::textShowsWhole (draw (wide, true), wide, juce::Colours::white, font, text), "");
    EXPECT_NE (test::textShowsWhole (draw (narrow, true), narrow, juce::Colours::white, font, text), "");
    EXPECT_NE (test::textShowsWhole (draw (narrow, false), narrow, juce::Colours::white, font, text), "");
    // Drawn in the wide box but expected in a narrower one: the ink leaves it.
    EXPECT_NE (test::textShowsWhole (draw (wide, true), narrow.withX (30), juce::Colours::white, font, text), "");
    // Correct geometry with the wrong expected colour must also fail.
    EXPECT_NE (test::textShowsWhole (draw (wide, true), wide, juce::Colours::red, font, text), "");

    const auto image = draw (wide, true);
    // A 10 px strip left of the box holds only the black background, one colour. Inside the box,
    // antialiased white text gives more than two colours.
    EXPECT_EQ (test::colourCount (image, { 0, 0, 10, 20 }), 1);
    EXPECT_GT (test::colourCount (image, wide), 2);
    EXPECT_GT (test::pixelsNear (image, wide, juce::Colours::white), 10);
    EXPECT_EQ (test::pixelsNear (image, { 0, 0, 10, 20 }, juce::Colours::white), 0);
}
