#include "tracks/StemManager.h"
#include "tracks/TrackLoader.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/stat.h>

namespace
{
// Stands in for the Python environment: records how it was called, then acts as the file
// "mode" beside it says: writes the four stems from its input, fails, writes only one
// stem and fails, or hangs in a grandchild until killed.
const char* standIn = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$0" "$@" > "$here/args.txt"
printf '%s\n' "$PYTORCH_ENABLE_MPS_FALLBACK" > "$here/env.txt"
echo $$ > "$here/pid"
mode=$(cat "$here/mode" 2>/dev/null)
prev=""; out=""; input=""
for a in "$@"; do
  if [ "$prev" = "-o" ]; then out="$a"; fi
  prev="$a"; input="$a"
done
echo "separating $input"
echo "progress on stderr" >&2
case "$mode" in
  fail) echo "model error" >&2; exit 1 ;;
  partial) mkdir -p "$out/htdemucs"; cp "$input" "$out/htdemucs/vocals.wav"; cp "$input" "$out/htdemucs/bass.wav"; exit 1 ;;
  hang) sleep 30 & echo $! > "$here/sleeppid"; wait; exit 0 ;;
  *) mkdir -p "$out/htdemucs"; for s in vocals bass drums other; do cp "$input" "$out/htdemucs/$s.wav"; done; exit 0 ;;
esac
)";

juce::File envFolder()
{
    return StemManager::python().getParentDirectory();
}

bool processGone (const juce::String& pidText)
{
    const auto stat = juce::File ("/proc/" + pidText.trim() + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

struct Record
{
    std::vector<std::pair<juce::String, bool>> done;
    int changes = 0;
};

class StemManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clear();
        ASSERT_TRUE (envFolder().createDirectory());
        ASSERT_TRUE (StemManager::python().replaceWithText (standIn, false, false, "\n"));
        ASSERT_EQ (::chmod (StemManager::python().getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (StemManager::installedMark().replaceWithText ("demucs\n"));
        // A name that a shell would run; the conversion must not care.
        source = music.file ("$(touch pwned) & `id`.wav");
        ASSERT_TRUE (kvo::test::writeAudioFile (source, kvo::test::sine (440.0, 0.5, 48000.0, 0.5f, 1), 48000.0));
    }
    void TearDown() override { clear(); }
    static void clear()
    {
        StemManager::baseDir().getChildFile ("stems-env").deleteRecursively();
        StemManager::baseDir().getChildFile ("Stems").deleteRecursively();
    }
    static void setMode (const char* mode) { ASSERT_TRUE (envFolder().getChildFile ("mode").replaceWithText (mode)); }

    // Hooks hold the record through a shared pointer: a posted call may arrive after the test.
    std::shared_ptr<Record> hook (StemManager& m)
    {
        auto r = std::make_shared<Record>();
        m.onDone = [r] (const juce::String& p, bool ok) { r->done.emplace_back (p, ok); };
        m.onChanged = [r] { ++r->changes; };
        return r;
    }
    static bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (!condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    kvo::test::TempFolder music{ "music" };
    juce::File source;
};
} // namespace

TEST_F (StemManagerTest, SeparatesWithTheExactCommandAndLeavesTheLayout)
{
    StemManager m;
    auto r = hook (m);
    const auto path = source.getFullPathName();
    m.enqueue (path, true);
    ASSERT_TRUE (pumpUntil ([&] { return !r->done.empty(); }));
    ASSERT_EQ (r->done.size(), 1u);
    EXPECT_EQ (r->done[0], std::make_pair (path, true))
        << StemManager::stemFolder (path).getParentDirectory().getChildFile ("demucs.log").loadFileAsString();
    EXPECT_GE (r->changes, 2); // the accepted enqueue and the job's start at least

    const auto folder = StemManager::stemFolder (path);
    const auto work = folder.getParentDirectory();
    EXPECT_EQ (work.getParentDirectory(), StemManager::baseDir().getChildFile ("Stems"));
    juce::StringArray expected{ StemManager::python().getFullPathName(),
                                "-m",
                                "demucs",
                                "-n",
                                "htdemucs",
                                "-d",
                                "cpu",
                                "-o",
                                work.getFullPathName(),
                                "--filename",
                                "{stem}.{ext}",
                                work.getChildFile ("input.wav").getFullPathName() };
    juce::StringArray args;
    args.addLines (envFolder().getChildFile ("args.txt").loadFileAsString());
    args.removeEmptyStrings (false);
    EXPECT_EQ (args.joinIntoString ("|"), expected.joinIntoString ("|"));
    EXPECT_EQ (envFolder().getChildFile ("env.txt").loadFileAsString().trim(), "1");

    EXPECT_TRUE (StemManager::hasStems (path));
    EXPECT_FALSE (folder.getChildFile ("other.wav").exists());
    EXPECT_FALSE (work.getChildFile ("input.wav").exists());
    const auto log = work.getChildFile ("demucs.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("separating " + work.getChildFile ("input.wav").getFullPathName()));
    EXPECT_TRUE (log.contains ("progress on stderr"));

    // The model's input was 16-bit stereo at the source's rate, the mono source on both sides.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (folder.getChildFile ("vocals.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 24000);
    const auto audio = kvo::test::readAudioFile (folder.getChildFile ("vocals.wav"));
    EXPECT_NEAR (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.5f, 0.01f);
    for (int i = 0; i < audio.getNumSamples(); i += 97)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i));

    // Nothing in the file name was run.
    EXPECT_FALSE (music.file ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // Stems on disk are never computed again.
    const auto changes = r->changes;
    m.enqueue (path, true);
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (r->changes, changes);
    EXPECT_EQ (r->done.size(), 1u);
}

TEST_F (StemManagerTest, StemsOfCompressedFilesLineUpWithTheDeckToTheSample)
{
    // The model's input is read as the deck reads the file: the same decoder, so the same
    // samples (an MP3 without its encoder delay), and M4A is read at all. The stand-in
    // model copies its input into each stem, so a stem must equal the deck's track.
    TrackLoader loader;
    {
        StemManager m;
        auto names = [] (juce::AudioFormatManager& formats)
        {
            juce::StringArray list;
            for (auto* f : formats)
                list.add (f->getFormatName());
            return list.joinIntoString (",");
        };
        EXPECT_EQ (names (m.formats), names (loader.formatManager));
    }
    auto audio = kvo::test::clicks (120.0, 3.0, 44100.0, 0.1);
    const auto tone = kvo::test::sine (440.0, 3.0, 44100.0, 0.3f);
    for (int c = 0; c < 2; ++c)
        audio.addFrom (c, 0, tone, c, 0, audio.getNumSamples(), 1.0f);
    audio.applyGain (0.5f); // far from full scale: the stems are 16-bit, clipped at 1
    for (auto name : { "song.mp3", "song.m4a" })
    {
        SCOPED_TRACE (name);
        const auto file = music.file (name);
        ASSERT_TRUE (kvo::test::encodeWithFfmpeg (file, audio, 44100.0));
        const auto path = file.getFullPathName();
        StemManager m;
        auto r = hook (m);
        m.enqueue (path, true);
        ASSERT_TRUE (pumpUntil ([&] { return !r->done.empty(); }));
        ASSERT_TRUE (r->done[0].second);

        juce::String error;
        const auto track = loader.decode (file, error, false);
        ASSERT_NE (track, nullptr) << error;
        double stemRate = 0.0;
        const auto stem = kvo::test::readAudioFile (StemManager::stemFolder (path).getChildFile ("vocals.wav"), &stemRate);
        EXPECT_EQ (stemRate, track->sampleRate);
        ASSERT_EQ ((size_t)stem.getNumSamples(), track->left.size());
        float worst = 0.0f;
        for (int i = 0; i < stem.getNumSamples(); ++i)
            worst = std::max ({ worst, std::abs (stem.getSample (0, i) - track->left[(size_t)i]),
                                std::abs (stem.getSample (1, i) - track->right[(size_t)i]) });
        EXPECT_LT (worst, 2.0f / 32768.0f); // 16-bit rounding only: no shift, no other decoder
    }
}

TEST_F (StemManagerTest, FailuresLeaveTheLogAndNoStems)
{
    const auto notAudio = music.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    struct Case
    {
        const char* mode;
        juce::File file;
        const char* logText; // nullptr: the model must not have run
    };
    const Case cases[] = { { "fail", source, "model error" }, { "partial", source, "separating" }, { "ok", notAudio, nullptr } };
    for (const auto& c : cases)
    {
        clear();
        SetUp();
        setMode (c.mode);
        StemManager m;
        auto r = hook (m);
        const auto path = c.file.getFullPathName();
        m.enqueue (path, false);
        ASSERT_TRUE (pumpUntil ([&] { return !r->done.empty(); })) << c.mode;
        EXPECT_EQ (r->done[0], std::make_pair (path, false)) << c.mode;
        const auto folder = StemManager::stemFolder (path);
        const auto work = folder.getParentDirectory();
        EXPECT_FALSE (work.getChildFile ("input.wav").exists()) << c.mode;
        EXPECT_FALSE (StemManager::hasStems (path));
        // A partial set would count as stems once the third file appeared: none is left.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0) << c.mode;
        if (c.logText != nullptr)
        {
            EXPECT_TRUE (work.getChildFile ("demucs.log").loadFileAsString().contains (c.logText)) << c.mode;
        }
        else
        {
            EXPECT_FALSE (envFolder().getChildFile ("args.txt").exists());
        }
    }
}

TEST_F (StemManagerTest, QueueRulesAndQuitDuringASeparation)
{
    setMode ("hang");
    const auto b = music.file ("b.wav").getFullPathName();
    const auto c = music.file ("c.wav").getFullPathName();
    const auto a = source.getFullPathName();
    std::shared_ptr<Record> r;
    {
        StemManager m;
        r = hook (m);
        m.enqueue (a, true);
        ASSERT_TRUE (pumpUntil ([] { return envFolder().getChildFile ("sleeppid").existsAsFile(); }));
        auto queue = [&m]
        {
            const juce::ScopedLock sl (m.queueLock);
            return std::vector<juce::String> (m.queue.begin(), m.queue.end());
        };
        {
            const juce::ScopedLock sl (m.queueLock);
            EXPECT_EQ (m.current, a);
        }
        m.enqueue (b, false);
        m.enqueue (c, false);
        EXPECT_EQ (queue(), (std::vector<juce::String>{ b, c }));
        m.enqueue (c, true); // a waiting path moves to the front
        EXPECT_EQ (queue(), (std::vector<juce::String>{ c, b }));
        m.enqueue (c, false); // without front it stays
        m.enqueue (b, false);
        EXPECT_EQ (queue(), (std::vector<juce::String>{ c, b }));
        m.enqueue (a, true); // the running path is not queued again
        EXPECT_EQ (queue(), (std::vector<juce::String>{ c, b }));
    }
    // Destroyed during the separation: the model and what it started are gone at once, the
    // thread ended, and the job reports failure.
    EXPECT_TRUE (processGone (envFolder().getChildFile ("pid").loadFileAsString()));
    EXPECT_TRUE (processGone (envFolder().getChildFile ("sleeppid").loadFileAsString()));
    ASSERT_TRUE (pumpUntil ([&] { return !r->done.empty(); }));
    EXPECT_EQ (r->done[0], std::make_pair (a, false));
    EXPECT_FALSE (StemManager::hasStems (a));
}

TEST_F (StemManagerTest, QuitRightAfterAnEnqueueLeavesNoChildRunning)
{
    setMode ("hang");
    ASSERT_TRUE (kvo::test::writeAudioFile (source, kvo::test::sine (440.0, 20.0, 48000.0), 48000.0));
    for (int delayMs : { 0, 5, 30, 100 })
    {
        envFolder().getChildFile ("pid").deleteFile();
        {
            StemManager m;
            hook (m);
            m.enqueue (source.getFullPathName(), true);
            juce::Thread::sleep (delayMs);
        }
        const auto pid = envFolder().getChildFile ("pid");
        if (pid.exists())
        {
            EXPECT_TRUE (processGone (pid.loadFileAsString())) << delayMs;
        }
    }
}

TEST_F (StemManagerTest, EnqueueIsIgnoredWithoutEnvironmentOrWithStems)
{
    const auto path = source.getFullPathName();
    {
        // Stems already on disk.
        const auto folder = StemManager::stemFolder (path);
        ASSERT_TRUE (folder.createDirectory());
        for (auto name : { "vocals.wav", "bass.wav", "drums.wav" })
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
        StemManager m;
        auto r = hook (m);
        m.enqueue (path, true);
        EXPECT_FALSE (m.isThreadRunning());
        folder.getChildFile ("drums.wav").deleteFile();
        ASSERT_TRUE (folder.getChildFile ("drums.wav").createDirectory()); // a folder is no stem file
        EXPECT_FALSE (StemManager::hasStems (path));
        folder.getParentDirectory().deleteRecursively();
    }
    // No interpreter (the mark alone), a folder in its place, or an interpreter without the
    // installer's mark (an install interrupted during pip): no environment.
    enum Missing
    {
        interpreter,
        interpreterIsAFolder,
        mark
    };
    for (auto missing : { interpreter, interpreterIsAFolder, mark })
    {
        SCOPED_TRACE ((int) missing);
        StemManager::python().deleteFile();
        if (missing == interpreterIsAFolder)
        {
            ASSERT_TRUE (StemManager::python().createDirectory());
        }
        if (missing == mark)
        {
            ASSERT_TRUE (StemManager::python().replaceWithText (standIn, false, false, "\n"));
            ASSERT_EQ (::chmod (StemManager::python().getFullPathName().toRawUTF8(), 0755), 0);
            ASSERT_TRUE (StemManager::installedMark().deleteFile());
        }
        EXPECT_FALSE (StemManager::hasEnvironment());
        StemManager m;
        auto r = hook (m);
        m.enqueue (path, true);
        EXPECT_FALSE (m.isThreadRunning());
        pumpUntil ([] { return false; }, 100);
        EXPECT_EQ (r->changes, 0);
        StemManager::python().deleteRecursively();
    }
}

TEST (StemManagerKeys, FolderKeyIsHashAndSize)
{
    kvo::test::TempFolder tmp ("keys");
    // "ab": 97 * 101 + 98 = 9895 = 0x26a7; a missing file has size 0.
    EXPECT_EQ (StemManager::folderKey ("ab"), "26a7_0");
    EXPECT_EQ (StemManager::folderKey (""), "0_0");
    // h wraps modulo 2^64 and is printed without leading zeros.
    EXPECT_EQ (StemManager::folderKey (juce::String::repeatedString ("z", 40)).upToFirstOccurrenceOf ("_", false, false).length(),
               16);
    const auto f = tmp.file ("Song.mp3");
    ASSERT_TRUE (f.replaceWithText ("12345"));
    EXPECT_TRUE (StemManager::folderKey (f.getFullPathName()).endsWith ("_5"));
    const auto lower = tmp.file ("song.mp3").getFullPathName();
    EXPECT_NE (StemManager::stemFolder (f.getFullPathName()), StemManager::stemFolder (lower));
    EXPECT_EQ (StemManager::stemFolder (lower).getFileName(), "htdemucs");
    EXPECT_EQ (StemManager::baseDir(), kvo::test::homeFolder().getChildFile (".config/ZI KARVELO"));
}
