// The deck load flow, stems on a deck, sampler pads and sampler.txt, through the real
// main component with generated audio files.

#include "LoadFixture.h"

#include "library/SessionHistory.h"
#include "support/HeldDisk.h"
#include "support/Id3Bytes.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace
{
using kvo::test::homeFolder;
using kvo::test::LoadFixture;
using namespace kvo::test::id3;
juce::StringArray linesOf (const juce::File& f)
{
    juce::StringArray lines;
    lines.addTokens (f.loadFileAsString(), "\n", "");
    return lines;
}
} // namespace

TEST_F (LoadFixture, ALoadReachesDeckAPlaysAndIsRecordedOnce)
{
    const auto song = clickFile ("song.wav");
    const auto path = song.getFullPathName();
    auto& m = build();
    prefs().loadPlayFromStart = true;
    m.library.prepareList = { "/music/other.mp3", path, path };

    m.loadTrack (song, 0);
    EXPECT_TRUE (m.deckPanels[0].loading);
    ASSERT_TRUE (pumpUntil ([&] { return !m.deckPanels[0].loading; }));
    auto t = trackOn (m, 0);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (juce::String (t->path), path);
    EXPECT_NEAR (t->bpm, 120.0, 0.5);
    EXPECT_TRUE (m.engine.decks[0].playing.load());
    EXPECT_EQ (m.library.deckPaths[0], path);

    // Off the Prepare list (every copy), and prepare.txt says so.
    EXPECT_EQ (m.library.prepareList, std::vector<juce::String>{ "/music/other.mp3" });
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_EQ (kvo::paths::dataFile ("prepare.txt").loadFileAsString(), "/music/other.mp3");

    // The history row: the file of this run with its header and row 1 on deck A.
    ASSERT_EQ (m.library.historyPaths.size(), 1u);
    const auto csv = m.library.sessionFile();
    ASSERT_TRUE (csv.existsAsFile());
    EXPECT_TRUE (csv.getFileName().startsWith ("Sesion "));
    auto lines = linesOf (csv);
    ASSERT_EQ (lines.size(), 3); // header, row, and the empty text after the last line end
    EXPECT_EQ (lines[0], kvo::history::headerLine() + "\r");
    EXPECT_TRUE (lines[1].startsWith ("1;")) << lines[1];
    EXPECT_TRUE (lines[1].contains (";A;\"\";\"song\";")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith (";\"" + path + "\"\r")) << lines[1];

    // The engine plays it: the position advances block by block and the master sounds.
    const double rms = render (m, 40);
    EXPECT_GT (rms, 0.001);
    EXPECT_NEAR (m.engine.decks[0].position.load(), 40 * 512 / 44100.0, 0.02);

    // The same file on deck B: no second history row.
    loadAndWait (m, song, 1);
    EXPECT_EQ (m.library.historyPaths.size(), 1u);
    EXPECT_EQ (linesOf (csv).size(), 3);
    EXPECT_EQ (m.library.deckPaths[1], path);
}

TEST_F (LoadFixture, LoadsOnAStuckDiskLeaveTheHistoryToTheWriterAndItsRowsKeepTheirOrder)
{
    const juce::File songs[] = { clickFile ("first.wav"), clickFile ("second.wav"), clickFile ("third.wav") };
    const int decks[] = { 0, 1, 0 };
    auto& m = build();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    {
        kvo::test::HeldDisk disk; // nothing of ours reaches the disk until it opens
        for (int i = 0; i < 3; ++i)
        {
            m.loadTrack (songs[i], decks[i]);
            ASSERT_TRUE (pumpUntil ([&] { return ! m.deckPanels[decks[i]].loading; })) << i;
        }
        EXPECT_EQ (m.library.historyPaths.size(), 3u);
        EXPECT_EQ (disk.onMessageThread(), std::vector<juce::String>{}) << "written while the window waited";
        EXPECT_EQ (m.library.sessionFile(), juce::File()); // not made yet: the disk is stuck
    }
    // The disk moved: the run's file with its header and every row, in load order.
    const auto csv = m.library.sessionFile();
    ASSERT_TRUE (csv.existsAsFile());
    EXPECT_EQ (csv.getParentDirectory(), Library::historyDir());
    const auto lines = linesOf (csv);
    ASSERT_EQ (lines.size(), 5) << csv.loadFileAsString();
    EXPECT_EQ (lines[0], kvo::history::headerLine() + "\r");
    const char* deckNames[] = { "A", "B", "A" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (lines[i + 1].startsWith (juce::String (i + 1) + ";")) << lines[i + 1];
        EXPECT_TRUE (lines[i + 1].contains (juce::String (";") + deckNames[i] + ";")) << lines[i + 1];
        EXPECT_TRUE (lines[i + 1].endsWith (";\"" + songs[i].getFullPathName() + "\"\r")) << lines[i + 1];
    }
    EXPECT_EQ (lines[4], "");
    csv.deleteFile();
}

TEST_F (LoadFixture, TheCacheBringsBackEditedTempoAndHotCues)
{
    const auto song = clickFile ("cached.wav");
    const auto path = song.getFullPathName();
    struct Case
    {
        double cachedBpm;
        bool expectCached;
    };
    for (const auto& c : { Case{ 128.0, true }, Case{ 45.0, false } })
    {
        SCOPED_TRACE (c.cachedBpm);
        auto& m = build();
        TrackCache::Entry e;
        e.bpm = c.cachedBpm;
        e.first = 0.2;
        e.bpmEdited = true;
        e.cuesEdited = true;
        e.cues[1] = 2.5;
        e.rgb[1] = 0x123456;
        e.names[1] = "Drop";
        m.cache.set (path, e);

        auto t = loadAndWait (m, song, 0);
        ASSERT_NE (t, nullptr);
        const auto& d = m.engine.decks[0];
        if (c.expectCached)
        {
            EXPECT_DOUBLE_EQ (t->bpm, 128.0);
            EXPECT_DOUBLE_EQ (d.cuePoint, 0.2);
        }
        else
            EXPECT_NEAR (t->bpm, 120.0, 0.5);
        EXPECT_DOUBLE_EQ (d.hotCues[1].load(), 2.5);
        EXPECT_EQ (d.hotCueColours[1], 0x123456);
        EXPECT_EQ (d.hotCueNames[1], "Drop");
        for (int i : { 0, 2, 7 })
            EXPECT_EQ (d.hotCues[i].load(), -1.0) << i;
        // Written back at once, with the DJ's flags kept.
        TrackCache::Entry after;
        ASSERT_TRUE (m.cache.get (path, after));
        EXPECT_TRUE (after.cuesEdited);
        EXPECT_TRUE (after.bpmEdited);
        EXPECT_DOUBLE_EQ (after.cues[1], 2.5);
    }
}

TEST_F (LoadFixture, SeratoCuesOfAnMp3ReachTheDeckAndWinOverCachedCues)
{
    const auto raw = homeFolder().getChildFile ("tracks/serato-raw.mp3");
    raw.getParentDirectory().createDirectory();
    ASSERT_TRUE (kvo::test::encodeWithFfmpeg (raw, kvo::test::clicks (120.0, 6.0, 44100.0), 44100.0,
                                              { "-id3v2_version", "0", "-write_xing", "0" }));
    juce::MemoryBlock audio;
    ASSERT_TRUE (raw.loadFileAsData (audio));
    const auto tag = seratoCueTag (cueEntry (0, 1500, 0xCC, 0, 0, "Intro") + cueEntry (9, 3000, 0, 0xCC, 0, "nine") +
                                cueEntry (2, 4250, 0, 0, 0xCC, "Break"));
    const auto song = homeFolder().getChildFile ("tracks/serato.mp3");
    {
        song.deleteFile();
        juce::FileOutputStream out (song);
        ASSERT_TRUE (out.openedOk());
        out.write (tag.data(), tag.size());
        out.write (audio.getData(), audio.getSize());
    }

    auto& m = build();
    TrackCache::Entry e; // cached cues without the DJ's edit flag: the file's markers win
    e.cues[1] = 4.0;
    m.cache.set (song.getFullPathName(), e);

    auto t = loadAndWait (m, song, 0);
    ASSERT_NE (t, nullptr);
    const auto& d = m.engine.decks[0];
    EXPECT_DOUBLE_EQ (d.hotCues[0].load(), 1.5);
    EXPECT_EQ (d.hotCueColours[0], 0xCC0000);
    EXPECT_EQ (d.hotCueNames[0], "Intro");
    EXPECT_DOUBLE_EQ (d.hotCues[2].load(), 4.25);
    EXPECT_EQ (d.hotCueNames[2], "Break");
    EXPECT_EQ (d.hotCues[1].load(), -1.0); // the cached cue is not used
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ (d.hotCues[i].load(), -1.0) << i; // index 9 is ignored
}

TEST_F (LoadFixture, APlayingDeckRefusesALoadWhenLocked)
{
    const auto song = clickFile ("song.wav");
    auto& m = build();
    auto old = fakeTrack ("/music/playing.mp3");
    m.engine.decks[0].setTrack (old);
    m.engine.decks[0].playing.store (true);

    m.loadTrack (song, 0);
    EXPECT_EQ (modalTitle(), "ZI KARVELO");
    EXPECT_FALSE (m.deckPanels[0].loading);
    TrackCache::Entry e;
    EXPECT_FALSE (m.cache.get ("/music/playing.mp3", e)); // the old track's state was not saved
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (trackOn (m, 0), old);
    EXPECT_TRUE (m.engine.decks[0].playing.load());
    EXPECT_EQ (dismissModals(), 1);

    // Unlocked: the load goes through and stops the deck.
    prefs().lockPlayingDeck = false;
    auto t = loadAndWait (m, song, 0);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (juce::String (t->path), song.getFullPathName());
    EXPECT_FALSE (m.engine.decks[0].playing.load());
    EXPECT_TRUE (m.cache.get ("/music/playing.mp3", e)); // saved before it was replaced
}

TEST_F (LoadFixture, ALoadOntoAPlayingDeckNeverPlaysTheNewTrackFromTheOldPosition)
{
    // Silent for two seconds, loud after: read from the old track's position, it sounds.
    auto audio = kvo::test::sine (440.0, 12.0, 44100.0);
    audio.clear (0, 2 * 44100);
    const auto next = audioFile ("next.wav", audio);
    auto& m = build();
    prefs().lockPlayingDeck = false;

    // The old track's last owner lets go inside the hand-over, right after the new track
    // is published: a block rendered there is what the audio thread may play next.
    struct Probe
    {
        std::function<double()> renderBlock;
        double rms = -1.0;
    };
    auto probe = std::make_shared<Probe>();
    auto silent = fakeTrack ("/music/playing.mp3");
    std::fill (silent->left.begin(), silent->left.end(), 0.0f);
    std::fill (silent->right.begin(), silent->right.end(), 0.0f);
    m.engine.decks[0].setTrack (std::shared_ptr<kvo::Track> (new kvo::Track (*silent),
                                                             [probe] (kvo::Track* t)
                                                             {
                                                                 if (auto renderBlock = std::exchange (probe->renderBlock, nullptr))
                                                                     probe->rms = renderBlock();
                                                                 delete t;
                                                             }));
    silent.reset();
    auto& d = m.engine.decks[0];
    d.seekTo.store (6.0);
    d.playing.store (true);
    render (m, 4);
    ASSERT_NEAR (d.position.load(), 6.0 + 4 * 512 / 44100.0, 0.01);

    probe->renderBlock = [&] { return render (m, 1); };
    loadAndWait (m, next, 0);
    probe->renderBlock = nullptr;
    ASSERT_GE (probe->rms, 0.0) << "the old track outlived the hand-over";
    EXPECT_LT (probe->rms, 0.001);
    EXPECT_FALSE (d.playing.load());
    EXPECT_LT (render (m, 2), 0.001);
    EXPECT_LT (d.position.load(), 0.01);
}

TEST_F (LoadFixture, ATrackLoadedWhileTheOtherDeckPlaysStartsAtItsOwnBeginningInPhase)
{
    // Deck A plays at 125 BPM; deck B holds a track paused at its old place. Keep sync on load
    // is on: the load's rewind and the sync come with no audio block between them. The block
    // after must start B's new track within its first beat, on A's beat phase.
    struct Case
    {
        const char* name;
        double seconds, oldPosition;
    };
    const Case cases[] = { { "a track longer than the old place", 20.0, 9.0 },
                           { "a track shorter than the old place", 8.0, 9.5 } };
    for (const auto& c : cases)
    {
        const auto file =
            audioFile ("sync-" + juce::String ((int)c.seconds) + ".wav", kvo::test::clicks (120.0, c.seconds, 44100.0, 0.25));
        auto& m = build();
        auto& a = m.engine.decks[0];
        auto& b = m.engine.decks[1];
        a.setTrack (fakeTrack ("/music/playing.mp3", 125.0));
        a.seekTo.store (3.0);
        a.playing.store (true);
        b.setTrack (fakeTrack ("/music/paused.mp3", 120.0));
        b.seekTo.store (c.oldPosition);
        render (m, 3);
        ASSERT_NEAR (b.position.load(), c.oldPosition, 1e-9);

        const auto t = loadAndWait (m, file, 1);
        ASSERT_NE (t, nullptr);
        ASSERT_GT (t->bpm, 0.0);
        render (m, 1);
        const double start = b.blockStartPosition, beat = 60.0 / t->bpm;
        EXPECT_GE (start, 0.0) << c.name;
        EXPECT_LT (start, beat) << c.name;
        double offset = (start - t->firstBeat) / beat - (a.blockStartPosition / (60.0 / 125.0));
        offset -= std::round (offset);
        EXPECT_LT (std::abs (offset), 1e-6) << c.name << ": out of phase by " << offset << " beat";
        EXPECT_NEAR (b.pitch.load(), 125.0 / t->bpm - 1.0, 1e-9) << c.name;
    }
}

TEST_F (LoadFixture, TwoQuickLoadsOnOneDeckKeepTheLast)
{
    const auto slow = audioFile ("slow.wav", kvo::test::sine (220.0, 120.0, 44100.0));
    const auto quick = audioFile ("quick.wav", kvo::test::sine (440.0, 1.0, 44100.0));
    auto& m = build();
    m.loadTrack (slow, 0);
    m.loadTrack (quick, 0);
    ASSERT_TRUE (pumpUntil ([&] { return m.loader.loadPool.getNumJobs() == 0; }, 60000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    auto t = trackOn (m, 0);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (juce::String (t->path), quick.getFullPathName());
    EXPECT_EQ (m.library.deckPaths[0], quick.getFullPathName());
    EXPECT_FALSE (m.deckPanels[0].loading);
    EXPECT_EQ (m.library.historyPaths, std::vector<juce::String>{ quick.getFullPathName() });
}

TEST_F (LoadFixture, AFailedDecodeShowsItsErrorAndLeavesTheDeck)
{
    auto& m = build();
    auto old = fakeTrack ("/music/old.mp3");
    m.engine.decks[1].setTrack (old);
    const auto t = loadAndWait (m, juce::File ("/no/such/file.wav"), 1);
    EXPECT_EQ (t, old);
    EXPECT_EQ (modalTitle(), "ZI KARVELO");
    EXPECT_TRUE (m.library.historyPaths.empty());
    EXPECT_EQ (m.library.deckPaths[1], juce::String());
}

TEST (SessionHistory, ASecondRunInTheSameMinuteKeepsTheFirstRunsFile)
{
    kvo::test::TempFolder folder ("history");
    const auto now = juce::Time (2026, 4, 1, 22, 7, 30);
    const auto first = kvo::history::createSessionFile (folder.get(), now);
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.getFileName(), "Sesion 2026-05-01 22-07.csv");
    ASSERT_TRUE (kvo::history::appendRow (first, kvo::history::row (1, now, 0, "DJ \"X\"", "T", "128.0", "8B", "/m/a.mp3")));

    const auto second = kvo::history::createSessionFile (folder.get(), now);
    EXPECT_NE (second, first);
    EXPECT_EQ (second.getFileName(), "Sesion 2026-05-01 22-07 (2).csv");
    EXPECT_EQ (first.loadFileAsString(),
               kvo::history::headerLine() + "\r\n" + "1;22:07:30;A;\"DJ \"\"X\"\"\";\"T\";128.0;8B;\"/m/a.mp3\"\r\n");
    EXPECT_EQ (second.loadFileAsString(), kvo::history::headerLine() + "\r\n");
    // Any deck but A is written as B.
    EXPECT_TRUE (kvo::history::row (2, now, 3, "", "t", "", "", "/p").startsWith ("2;22:07:30;B;\"\";\"t\";;;"));
}

TEST_F (LoadFixture, StemsOnDiskAttachToTheDeckAndMutingVocalsRemovesThem)
{
    // The track is its vocals: muting the vocals stem must leave silence.
    const auto voice = kvo::test::sine (440.0, 3.0, 44100.0, 0.5f);
    const auto song = audioFile ("withstems.wav", voice);
    const auto path = song.getFullPathName();
    const auto folder = StemManager::stemFolder (path);
    folder.createDirectory();
    ASSERT_TRUE (kvo::test::writeAudioFile (folder.getChildFile ("vocals.wav"), voice, 44100.0));
    ASSERT_TRUE (kvo::test::writeAudioFile (folder.getChildFile ("bass.wav"), kvo::test::silence (3.0, 44100.0), 44100.0));
    // A shorter drums file at another rate: resampled to the track's length, silent after its end.
    ASSERT_TRUE (
        kvo::test::writeAudioFile (folder.getChildFile ("drums.wav"), kvo::test::sine (100.0, 1.0, 48000.0, 0.5f, 1), 48000.0));

    auto& m = build();
    m.loadTrack (song, 0);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto t = trackOn (m, 0);
            return t != nullptr && kvo::stemsUsable (*t);
        }));
    EXPECT_FALSE (m.stemsBusy[0]);
    EXPECT_EQ (m.deckPanels[0].stemsState(), 2);
    auto t = trackOn (m, 0);
    const auto n = t->left.size();
    const auto& vocals = t->stems[kvo::storedVocals];
    const auto& drums = t->stems[kvo::storedDrums];
    ASSERT_EQ (vocals.left.size(), n);
    ASSERT_EQ (drums.right.size(), n);
    EXPECT_NEAR (vocals.left[1000] / 32767.0, t->left[1000], 2.0 / 32767.0);
    EXPECT_EQ (drums.left[(size_t)(1.5 * 44100)], 0); // past the drums file's end
    EXPECT_EQ (drums.left[100], drums.right[100]);    // mono fills both sides
    EXPECT_NE (drums.left[100], 0);

    auto& d = m.engine.decks[0];
    d.playing.store (true);
    const double full = render (m, 20);
    d.stemGains[kvo::storedVocals].store (0.0f); // gain index 0 is the vocals
    render (m, 20);                              // the gain glides to 0
    const double muted = render (m, 10);
    EXPECT_GT (full, 0.05);
    EXPECT_LT (muted, full * 0.02);
}

TEST_F (LoadFixture, AStemReadForAFileTheDeckNoLongerHoldsIsDropped)
{
    const auto a = audioFile ("stem-a.wav", kvo::test::sine (440.0, 2.0, 44100.0));
    const auto b = audioFile ("stem-b.wav", kvo::test::sine (330.0, 2.0, 44100.0));
    const auto folder = StemManager::stemFolder (a.getFullPathName());
    folder.createDirectory();
    for (auto* name : { "vocals.wav", "bass.wav", "drums.wav" })
        ASSERT_TRUE (kvo::test::writeAudioFile (folder.getChildFile (name), kvo::test::silence (2.0, 44100.0), 44100.0));

    auto& m = build();
    auto ta = fakeTrack (a.getFullPathName());
    m.engine.decks[2].setTrack (ta);
    m.attachStemsIfLoaded (2, a.getFullPathName());
    EXPECT_TRUE (m.stemsBusy[2]);
    m.attachStemsIfLoaded (2, a.getFullPathName()); // busy: ignored
    auto tb = fakeTrack (b.getFullPathName());
    m.engine.decks[2].setTrack (tb);
    ASSERT_TRUE (pumpUntil ([&] { return !m.stemsBusy[2]; }));
    EXPECT_EQ (trackOn (m, 2), tb);

    // Missing drums: nothing attached, nothing said.
    folder.getChildFile ("drums.wav").deleteFile();
    m.engine.decks[2].setTrack (ta);
    m.attachStemsIfLoaded (2, a.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return !m.stemsBusy[2]; }));
    EXPECT_EQ (trackOn (m, 2), ta);
    EXPECT_EQ (modalTitle(), juce::String());
}

TEST_F (LoadFixture, SamplerPadsRoundTripThroughSamplerTxt)
{
    const auto s1 = audioFile ("s1.wav", kvo::test::sine (440.0, 0.5, 44100.0));
    const auto s2 = audioFile ("s2.wav", kvo::test::sine (660.0, 0.5, 44100.0));
    const auto p1 = s1.getFullPathName(), p2 = s2.getFullPathName();
    const juce::String missing = "/no/such/drive/gone.wav|0.30|1";
    const juce::StringArray lines{
        p1 + "|0.55|1",                            // pad 0: as written
        missing,                                   // pad 1: file missing now
        s1.getParentDirectory().getFullPathName(), // pad 2: a folder
        p2,                                        // pad 3: path alone
        p1 + "|abc|1",                             // pad 4: no number
        p2 + "|-1|1",                              // pad 5: keep the pad's volume
        p1 + "|nan|yes|extra",                     // pad 6: nan, and a loop word that is not "1"
        "",                                        // pad 7: empty
        p2 + "|0.5|1",                             // a ninth line: ignored
    };
    MainComponent::samplerFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (MainComponent::samplerFile().replaceWithText (lines.joinIntoString ("\n")));

    auto& m = build();
    auto& pads = m.engine.sampler.pads;
    const auto loaded = [&] (int i) { return std::atomic_load (&pads[(size_t)i].sample) != nullptr; };
    ASSERT_TRUE (pumpUntil ([&] { return loaded (0) && loaded (3) && loaded (4) && loaded (5) && loaded (6); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    struct Expect
    {
        bool loaded;
        float volume;
        bool loop;
    };
    const Expect expect[8] = { { true, 0.55f, true }, { false, 0.8f, false }, { false, 0.8f, false }, { true, 0.8f, false },
                               { true, 0.0f, true },  { true, 0.8f, true },   { true, 0.0f, false },  { false, 0.8f, false } };
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (loaded (i), expect[i].loaded);
        EXPECT_FLOAT_EQ (pads[(size_t)i].volume.load(), expect[i].volume);
        EXPECT_EQ (pads[(size_t)i].loop.load(), expect[i].loop);
    }
    EXPECT_EQ (m.sampler.pads[0]->name, "s1");

    // Rewritten whole: eight lines, CR LF between them; the missing file stays listed.
    const juce::StringArray written{ p1 + "|0.55|1", missing,        "", p2 + "|0.80|0", p1 + "|0.00|1",
                                     p2 + "|0.80|1", p1 + "|0.00|0", "" };
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_EQ (MainComponent::samplerFile().loadFileAsString(), written.joinIntoString ("\r\n"));

    // A drop on pad 3 after its volume was set to 0.5 keeps the volume and switches loop off.
    pads[3].volume.store (0.5f);
    pads[3].loop.store (true);
    m.sampler.onLoadSample (3, s1);
    ASSERT_TRUE (pumpUntil ([&] { return m.padPaths[3] == p1; }));
    EXPECT_FLOAT_EQ (pads[3].volume.load(), 0.5f);
    EXPECT_FALSE (pads[3].loop.load());

    // The DJ clears pad 0: it is gone from the file, so it does not come back.
    m.sampler.padMenuResult (0, 4);
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the save writer puts it on the disk
    EXPECT_TRUE (MainComponent::samplerFile().loadFileAsString().startsWith ("\r\n" + missing + "\r\n"));

    auto& again = build();
    ASSERT_TRUE (pumpUntil ([&] { return std::atomic_load (&again.engine.sampler.pads[3].sample) != nullptr; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (std::atomic_load (&again.engine.sampler.pads[0].sample), nullptr);
    EXPECT_FLOAT_EQ (again.engine.sampler.pads[3].volume.load(), 0.5f);
    EXPECT_TRUE (MainComponent::samplerFile().loadFileAsString().contains (missing));
    MainComponent::samplerFile().deleteFile();
}

TEST (SamplerLine, FieldsAsRead)
{
    struct Case
    {
        const char* line;
        const char* path;
        float volume;
        bool loop;
    };
    const Case cases[] = {
        { "/a.wav|0.55|1", "/a.wav", 0.55f, true },
        { "/a.wav", "/a.wav", 0.8f, false },
        { "/a.wav|0.3", "/a.wav", 0.3f, false },
        { "/a.wav|x|1", "/a.wav", 0.0f, true },
        { "/a.wav|0.5|yes", "/a.wav", 0.5f, false },
        { "/a.wav|-1|1", "/a.wav", -1.0f, true },
        { "/a.wav|1e400|1", "/a.wav", 0.0f, true },
        { "/a.wav|7|1", "/a.wav", 1.0f, true },
        { "/a|b.wav|0.5", "/a", 0.0f, false },
        { "", "", 0.8f, false },
        { "|0.5|1", "", 0.5f, true },
    };
    for (const auto& c : cases)
    {
        const auto r = MainComponent::parseSamplerLine (c.line);
        EXPECT_EQ (r.path, c.path) << c.line;
        EXPECT_FLOAT_EQ (r.volume, c.volume) << c.line;
        EXPECT_EQ (r.loop, c.loop) << c.line;
    }
}

TEST_F (LoadFixture, StemStatusLineAndDeckRequests)
{
    auto& m = build();
    {
        const juce::ScopedLock sl (m.stems.queueLock);
        m.stems.current = "/music/Song One.mp3";
        m.stems.queue = { "/music/b.mp3", "/music/c.mp3" };
    }
    m.stems.onChanged();
    EXPECT_EQ (m.library.statusText, tr ("separating") + ": Song One  (+2)");
    {
        const juce::ScopedLock sl (m.stems.queueLock);
        m.stems.current.clear();
        m.stems.queue.clear();
    }
    m.stems.onChanged();
    EXPECT_EQ (m.library.statusText, juce::String());

    // No environment: the deck's request and the library's batch say how to install it.
    const auto python = StemManager::python();
    python.deleteFile();
    m.engine.decks[1].setTrack (fakeTrack ("/music/b.mp3"));
    m.deckPanels[1].onRequestStems();
    EXPECT_EQ (modalTitle(), "STEMS");
    EXPECT_EQ (dismissModals(), 1);
    m.library.onSeparateStems ({ "/music/b.mp3" });
    EXPECT_EQ (dismissModals(), 1);
    EXPECT_EQ (m.deckPanels[1].stemsState(), 0);

    // With an environment: more than an hour is refused, exactly an hour is queued.
    python.getParentDirectory().createDirectory();
    ASSERT_TRUE (python.replaceWithText ("#!/bin/sh\nexit 1\n"));
    ASSERT_TRUE (StemManager::installedMark().replaceWithText ("demucs\n"));
    auto tooLong = fakeTrack ("/music/long.mp3");
    tooLong->sampleRate = 100.0;
    tooLong->left.assign (360010, 0.0f);
    tooLong->right.assign (360010, 0.0f);
    m.engine.decks[1].setTrack (tooLong);
    m.deckPanels[1].onRequestStems();
    EXPECT_EQ (modalTitle(), "STEMS");
    EXPECT_EQ (dismissModals(), 1);
    EXPECT_FALSE (m.stems.isThreadRunning());

    auto hour = fakeTrack ("/music/hour.mp3");
    hour->sampleRate = 100.0;
    hour->left.assign (360000, 0.0f);
    hour->right.assign (360000, 0.0f);
    m.engine.decks[1].setTrack (hour);
    m.deckPanels[1].onRequestStems();
    EXPECT_EQ (modalTitle(), juce::String());
    EXPECT_TRUE (m.stems.isThreadRunning());
    // The stand-in model fails; nothing is attached and the deck falls back to 0.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const juce::ScopedLock sl (m.stems.queueLock);
            return m.stems.queue.empty() && m.stems.current.isEmpty();
        }));
    python.deleteFile();
    StemManager::installedMark().deleteFile();
    EXPECT_EQ (m.deckPanels[1].stemsState(), 0);
}

TEST_F (LoadFixture, PlayFromFirstCueSyncOnLoadAndACrashRestoreComeInTheirOrder)
{
    const auto song = clickFile ("order.wav");
    const auto path = song.getFullPathName();
    auto& m = build();
    prefs().loadPlayFromFirstCue = true;
    prefs().loadPlayFromStart = true;

    // No cue at all: the first-cue preference starts nothing, whatever the start preference says.
    loadAndWait (m, song, 0);
    EXPECT_FALSE (m.engine.decks[0].playing.load());
    EXPECT_DOUBLE_EQ (m.engine.decks[0].seekTo.load(), 0.0);

    // Cues at 6.0 and 3.5 s: the deck starts at 3.5 s. Deck B plays at 125 BPM: A follows it.
    // (Deck A is emptied first: a load saves the state of the track it replaces.)
    m.engine.decks[0].setTrack (nullptr);
    TrackCache::Entry e;
    ASSERT_TRUE (m.cache.get (path, e));
    e.cues = { 6.0, -1.0, 3.5, -1.0, -1.0, -1.0, -1.0, -1.0 };
    e.cuesEdited = true;
    m.cache.set (path, e);
    m.engine.decks[1].setTrack (fakeTrack ("/music/b.mp3", 125.0));
    m.engine.decks[1].playing.store (true);
    auto t = loadAndWait (m, song, 0);
    ASSERT_NE (t, nullptr);
    EXPECT_TRUE (m.engine.decks[0].playing.load());
    EXPECT_DOUBLE_EQ (m.engine.decks[0].seekTo.load(), 3.5);
    EXPECT_NEAR (m.engine.decks[0].pitch.load(), 125.0 / t->bpm - 1.0, 1e-6);

    // A crash restore ends stopped at its place with its pitch, after play-on-load.
    m.engine.decks[0].playing.store (false);
    m.restorePos[0] = 2.25;
    m.restorePitch[0] = 0.03;
    loadAndWait (m, song, 0);
    EXPECT_FALSE (m.engine.decks[0].playing.load());
    EXPECT_DOUBLE_EQ (m.engine.decks[0].seekTo.load(), 2.25);
    EXPECT_DOUBLE_EQ (m.engine.decks[0].pitch.load(), 0.03);
    EXPECT_EQ (m.restorePos[0], -1.0);
    m.engine.decks[1].playing.store (false);
}
