// The stem attach's background read: stem WAVs read in steps into a copy of the track, and
// a stop request (quit) that ends the read within one step.
#include "tracks/StemManager.h"

#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace
{
// Bytes this process has read from files and pipes so far (/proc/self/io "rchar").
long long bytesRead()
{
    std::ifstream io ("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

struct StemAttach : ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr double seconds = 20.0; // many read steps per stem

    void SetUp() override
    {
        song = tmp.file ("song.wav");
        folder = StemManager::stemFolder (song.getFullPathName());
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const double hz[] = { 440.0, 110.0, 60.0 };
        int k = 0;
        for (auto name : { "vocals.wav", "bass.wav", "drums.wav" })
            ASSERT_TRUE (kvo::test::writeAudioFile (folder.getChildFile (name), kvo::test::sine (hz[k++], seconds, rate, 0.5f), rate));
        track.path = song.getFullPathName().toStdString();
        track.sampleRate = rate;
        track.left.assign ((size_t) (seconds * rate), 0.1f);
        track.right = track.left;
    }
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    kvo::test::TempFolder tmp { "stem-attach" };
    juce::File song, folder;
    kvo::Track track;
};
} // namespace

TEST_F (StemAttach, AStopRequestEndsTheReadWithinOneStep)
{
    const auto oneStem = folder.getChildFile ("vocals.wav").getSize();
    ASSERT_GT (oneStem, 8 * StemManager::readStepFrames * 4);
    // The stop request arrives before the read, after its first step, or part way.
    for (int allowedSteps : { 0, 1, 2, 5 })
    {
        SCOPED_TRACE (allowedSteps);
        int asked = 0;
        const auto before = bytesRead();
        auto result = StemManager::readStems (track, song.getFullPathName(), [&] { return asked++ >= allowedSteps; });
        const auto read = bytesRead() - before;
        EXPECT_EQ (result, nullptr) << "nothing is attached after a stop";
        // Only the steps allowed were read, not the whole first stem.
        EXPECT_LT (read, (allowedSteps + 2) * StemManager::readStepFrames * 4 + 256 * 1024) << "of " << oneStem;
        EXPECT_LT (read, oneStem / 2);
    }
}

TEST_F (StemAttach, ASteppedReadGivesEverySampleOfTheFile)
{
    auto result = StemManager::readStems (track, song.getFullPathName(), [] { return false; });
    ASSERT_NE (result, nullptr);
    const auto n = track.left.size();
    const char* names[] = { "vocals.wav", "bass.wav", "drums.wav" };
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (names[k]);
        // The file read whole: at the track's own rate each stored value is the file's sample
        // (× 32767, truncated), and the last frame, with no neighbour, is 0.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (folder.getChildFile (names[k]).createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> whole (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&whole, 0, whole.getNumSamples(), 0, true, true));
        const auto& stem = result->stems[(size_t) k];
        ASSERT_EQ (stem.left.size(), n);
        ASSERT_EQ (stem.right.size(), n);
        size_t wrong = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const bool last = i + 1 >= (size_t) whole.getNumSamples();
            for (int c = 0; c < 2; ++c)
            {
                const auto expected = last ? 0 : (int16_t) juce::jlimit (-32767.0, 32767.0, whole.getSample (c, (int) i) * 32767.0);
                wrong += (c == 0 ? stem.left[i] : stem.right[i]) != expected;
            }
        }
        EXPECT_EQ (wrong, 0u);
    }
}

// The conversion after the read: an hour-long track is a billion values, so a quit's stop
// request is heard between steps there too.
TEST (StemConvert, AStopRequestEndsTheConversionWithinOneStep)
{
    const auto step = (size_t) StemManager::readStepFrames;
    const size_t n = 5 * step + 7;
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.25f + 0.5f * (float) i / (float) n;
    for (int allowedSteps : { 0, 1, 3 })
    {
        SCOPED_TRACE (allowedSteps);
        int asked = 0;
        std::vector<int16_t> out;
        EXPECT_FALSE (StemManager::convertStem (x.data(), (juce::int64) n, 1.0, n, out, [&] { return asked++ >= allowedSteps; }));
        EXPECT_EQ (asked, allowedSteps + 1) << "the request was not heard at once";
        const auto converted = (size_t) std::count_if (out.begin(), out.end(), [] (int16_t v) { return v != 0; });
        EXPECT_LE (converted, (size_t) allowedSteps * step) << "work went on past the stop";
    }

    // Never stopped: every value, the last one (no neighbour) 0.
    std::vector<int16_t> out;
    ASSERT_TRUE (StemManager::convertStem (x.data(), (juce::int64) n, 1.0, n, out, [] { return false; }));
    ASSERT_EQ (out.size(), n);
    size_t wrong = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        wrong += out[i] != (int16_t) (x[i] * 32767.0);
    EXPECT_EQ (wrong, 0u);
    EXPECT_EQ (out[n - 1], 0);
}
