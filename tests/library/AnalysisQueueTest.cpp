#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "library/Library.h"
#include "platform/Paths.h"
#include "support/AudioFixtures.h"
#include "support/Id3Bytes.h"
#include "support/MessageLoop.h"
#include "support/PoolGate.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace kvo::test::id3;

namespace
{
// The analyse button's text: the key's text and five spaces that keep it clear of the
// menu arrow drawn at the button's right.
juce::String buttonText (const char* key)
{
    return tr (key) + "     ";
}

// Holds the loader's one analysis thread until released.
using kvo::test::PoolGate;

Bytes textFrame (const char* id, const std::string& text)
{
    return frame (3, id, bytes ({ 0 }) + kvo::test::id3::text (text));
}

struct AnalysisFixture : public ::testing::Test
{
    kvo::test::TempFolder dir { "analysis" };
    TrackLoader loader;
    std::unique_ptr<TrackCache> cache;
    std::unique_ptr<Library> lib;

    void SetUp() override
    {
        prefs().language = "en";
        kvo::paths::dataFile ("library.json").deleteFile();
        cache = std::make_unique<TrackCache>();
        lib = std::make_unique<Library> (loader, *cache);
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    }
    void TearDown() override
    {
        loader.analysisPool.removeAllJobs (true, 10000);
        lib.reset();
        prefs().language = "es";
    }

    juce::String wav (const juce::String& name, double bpm = 124.0, double seconds = 10.0)
    {
        const auto f = dir.file (name + ".wav");
        EXPECT_TRUE (kvo::test::writeAudioFile (f, kvo::test::clicks (bpm, seconds, 44100.0, 0.1), 44100.0));
        return f.getFullPathName();
    }
    // An MP3 made by ffmpeg, behind an ID3 tag written byte by byte: title, artist and a
    // "Serato Markers2" object with cues in slots 0 and 3 and one in slot 9.
    juce::String taggedMp3 (const juce::String& name)
    {
        const auto plain = dir.file (name + "-plain.mp3");
        EXPECT_TRUE (kvo::test::encodeWithFfmpeg (plain, kvo::test::clicks (124.0, 6.0, 44100.0, 0.1), 44100.0,
                                                  { "-id3v2_version", "0", "-write_xing", "1" }));
        const Bytes cues = cueEntry (0, 1000, 0xff, 0x00, 0x00, "Drop") + cueEntry (3, 2500, 0x00, 0xff, 0x00, "Break")
                           + cueEntry (9, 4000, 0x00, 0x00, 0xff, "Nine");
        const Bytes tagBytes = tag (3, textFrame ("TIT2", "Tag Title") + textFrame ("TPE1", "Tag Artist")
                                           + frame (3, "GEOB", geob ("Serato Markers2", markers2 (bytes ({ 1, 1 }) + cues + bytes ({ 0 })))));
        juce::MemoryBlock audio;
        plain.loadFileAsData (audio);
        juce::MemoryOutputStream out;
        out.write (tagBytes.data(), tagBytes.size());
        out << audio;
        const auto f = dir.file (name + ".mp3");
        EXPECT_TRUE (f.replaceWithData (out.getData(), out.getDataSize()));
        return f.getFullPathName();
    }
    // What the loader's analysis makes of a file: the values a completion must store.
    std::shared_ptr<kvo::Track> analysed (const juce::String& path)
    {
        juce::String error;
        auto t = loader.decode (juce::File (path), error, true);
        EXPECT_NE (t, nullptr) << error;
        return t;
    }
    TrackCache::Entry entry (const juce::String& path) const
    {
        TrackCache::Entry e;
        e.bpm = -99.0; // marks "no entry"
        cache->get (path, e);
        return e;
    }
    void waitForRunEnd()
    {
        // The panel's timer ends the run once the pool is empty.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->analysing; }));
    }
    // Waits until the pool has run every job, without letting a completion through.
    void waitForPoolWithoutCompletions()
    {
        for (int i = 0; i < 6000 && loader.analysisPool.getNumJobs() > 0; ++i)
            juce::Thread::sleep (5);
        ASSERT_EQ (loader.analysisPool.getNumJobs(), 0);
    }
};

TrackCache::Entry analysedEntry (double bpm, int key, double len)
{
    TrackCache::Entry e;
    e.bpm = bpm;
    e.key = key;
    e.len = len;
    return e;
}
} // namespace

TEST_F (AnalysisFixture, CompletionRules)
{
    const auto mp3 = taggedMp3 ("cues");
    const auto mp3Edited = dir.file ("edited.mp3").getFullPathName();
    ASSERT_TRUE (juce::File (mp3).copyFileTo (juce::File (mp3Edited)));

    auto editedTempo = analysedEntry (99.0, 3, 1.0);
    editedTempo.first = 0.5;
    editedTempo.bpmEdited = true;
    editedTempo.title = "Old title";
    editedTempo.artist = "Old artist";

    auto editedCues = analysedEntry (0.0, -1, 0.0);
    editedCues.cuesEdited = true;
    for (int i = 0; i < 8; ++i)
    {
        editedCues.cues[(size_t) i] = 10.0 + i;
        editedCues.rgb[(size_t) i] = 0x123456;
        editedCues.names[(size_t) i] = "Mine " + juce::String (i);
    }

    auto someCues = analysedEntry (120.0, 5, 6.0);
    someCues.cues[3] = 7.0;
    someCues.names[3] = "Old three";
    someCues.cues[5] = 9.0;
    someCues.rgb[5] = 0x0000aa;
    someCues.names[5] = "Keep";
    someCues.title = "Old";

    const TrackCache::Entry none;
    struct Case
    {
        const char* what;
        juce::String path;
        bool cached;
        TrackCache::Entry before;
        bool force, queued;
    };
    const Case cases[] = {
        { "tempo, key and length cached: skipped", wav ("complete"), true, analysedEntry (120.0, 5, 6.0), false, false },
        { "the same, forced", wav ("forced"), true, analysedEntry (120.0, 5, 6.0), true, true },
        { "tempo without key", wav ("nokey"), true, analysedEntry (120.0, -1, 6.0), false, true },
        { "tempo without length", wav ("nolength"), true, analysedEntry (120.0, 5, 0.0), false, true },
        { "no entry", wav ("fresh"), false, none, false, true },
        { "tempo edited, forced", wav ("tempo"), true, editedTempo, true, true },
        { "cues edited, forced", mp3Edited, true, editedCues, true, true },
        { "file cues over some cached cues", mp3, true, someCues, true, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.cached)
            cache->set (c.path, c.before);
        const int totalBefore = lib->analysisTotal;
        const auto buttonBefore = lib->analyseButton.getButtonText();
        lib->startAnalysis (juce::StringArray (c.path), c.force);
        EXPECT_EQ (lib->analysing, c.queued);
        if (! c.queued)
        {
            EXPECT_EQ (lib->analysisTotal, totalBefore);
            EXPECT_EQ (lib->analyseButton.getButtonText(), buttonBefore);
            EXPECT_EQ (entry (c.path), c.before);
            continue;
        }
        EXPECT_EQ (lib->analyseButton.getButtonText(), buttonText ("stopAnalyse"));
        EXPECT_EQ (lib->analysisTotal, 1);
        waitForRunEnd();
        EXPECT_EQ (lib->analysedCount, 1);
        EXPECT_EQ (lib->analyseButton.getButtonText(), buttonText ("analyse"));

        const auto t = analysed (c.path);
        ASSERT_NE (t, nullptr);
        const auto e = entry (c.path);
        const auto& was = c.cached ? c.before : none;
        // The tempo the DJ edited stays; otherwise the analysis writes it.
        EXPECT_EQ (e.bpm, was.bpmEdited ? was.bpm : t->bpm);
        EXPECT_EQ (e.first, was.bpmEdited ? was.first : t->firstBeat);
        // Key, length, title and artist always come from the analysis.
        EXPECT_EQ (e.key, t->key);
        EXPECT_EQ (e.len, t->length);
        EXPECT_EQ (e.title, juce::String::fromUTF8 (t->title.c_str()));
        EXPECT_EQ (e.artist, juce::String::fromUTF8 (t->artist.c_str()));
        EXPECT_EQ (e.cuesEdited, was.cuesEdited);
        EXPECT_EQ (e.bpmEdited, was.bpmEdited);
        if (was.cuesEdited)
        {
            EXPECT_EQ (e.cues, was.cues);
            EXPECT_EQ (e.rgb, was.rgb);
            EXPECT_EQ (e.names, was.names);
        }
    }

    // The tag's texts reached the cache over the older ones.
    EXPECT_EQ (entry (mp3).title, "Tag Title");
    EXPECT_EQ (entry (mp3).artist, "Tag Artist");
    // Slots 0 and 3 from the file, slot 5 kept, slot 9 of the file ignored, the rest empty.
    const auto e = entry (mp3);
    EXPECT_NEAR (e.cues[0], 1.0, 1e-9);
    EXPECT_EQ (e.rgb[0], 0xff0000);
    EXPECT_EQ (e.names[0], "Drop");
    EXPECT_NEAR (e.cues[3], 2.5, 1e-9);
    EXPECT_EQ (e.rgb[3], 0x00ff00);
    EXPECT_EQ (e.names[3], "Break");
    EXPECT_EQ (e.cues[5], 9.0);
    EXPECT_EQ (e.rgb[5], 0x0000aa);
    EXPECT_EQ (e.names[5], "Keep");
    for (int slot : { 1, 2, 4, 6, 7 })
    {
        EXPECT_EQ (e.cues[(size_t) slot], -1.0) << slot;
        EXPECT_EQ (e.names[(size_t) slot], juce::String()) << slot;
        EXPECT_EQ (e.rgb[(size_t) slot], TrackCache::Entry().rgb[(size_t) slot]) << slot;
    }
}

TEST_F (AnalysisFixture, AFailedDecodeCountsAndChangesNothing)
{
    const auto broken = dir.file ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    const auto missing = dir.file ("missing.wav").getFullPathName();
    const auto good = wav ("good");
    Library::Item row;
    row.file = broken;
    row.path = broken.getFullPathName();
    row.title = "Broken";
    lib->addItem (row);
    lib->applyFilter();

    lib->startAnalysis ({ broken.getFullPathName(), missing, good }, false);
    EXPECT_EQ (lib->analysisTotal, 3);
    waitForRunEnd();
    EXPECT_EQ (lib->analysedCount, 3);
    EXPECT_EQ (entry (broken.getFullPathName()).bpm, -99.0); // no entry
    EXPECT_EQ (entry (missing).bpm, -99.0);
    EXPECT_GT (entry (good).bpm, 0.0);
    const auto& item = lib->items[(size_t) lib->itemIndex.at (broken.getFullPathName())];
    EXPECT_EQ (item.bpm, 0.0);
    EXPECT_EQ (item.key, -1);
    EXPECT_EQ (item.title, "Broken");
}

TEST_F (AnalysisFixture, AStoppedRunsLastTrackStoresButCountsOnlyInItsOwnRun)
{
    const auto a = wav ("a"), b = wav ("b"), c = wav ("c");

    // Run 1: a decodes; its result waits on the message thread while the DJ stops.
    lib->startAnalysis ({ a }, true);
    waitForPoolWithoutCompletions();
    lib->analyseButton.onClick(); // the click itself, without a message that would let a's result through
    EXPECT_FALSE (lib->analysing);
    EXPECT_EQ (lib->analyseButton.getButtonText(), buttonText ("analyse"));

    // Run 2 starts before a's result arrives.
    PoolGate gate (loader.analysisPool); // keeps run 2 going until every result has arrived
    lib->startAnalysis ({ b, c }, true);
    gate.add();
    EXPECT_EQ (lib->analysedCount, 0);
    EXPECT_EQ (lib->analysisTotal, 2);
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return entry (b).bpm > 0.0 && entry (c).bpm > 0.0; }));
    EXPECT_GT (entry (a).bpm, 0.0);     // stored all the same
    EXPECT_EQ (lib->analysedCount, 2); // not "3 of 2"
    EXPECT_TRUE (lib->analysing);
    gate.open.signal();
    waitForRunEnd();
    EXPECT_EQ (lib->analysedCount, 2);

    // Without a newer run, the stopped run's last track counts in the stopped run.
    lib->startAnalysis ({ a }, true);
    waitForPoolWithoutCompletions();
    lib->analyseButton.onClick();
    EXPECT_EQ (lib->analysedCount, 0);
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return lib->analysedCount == 1; }));
    EXPECT_FALSE (lib->analysing);
}

TEST_F (AnalysisFixture, ARequestDuringARunJoinsIt)
{
    juce::StringArray first, second, third;
    for (int i = 0; i < 4; ++i)
        first.add (wav ("first" + juce::String (i), 124.0, 2.0));
    for (int i = 0; i < 6; ++i)
        second.add (wav ("second" + juce::String (i), 124.0, 2.0));
    for (int i = 0; i < 6; ++i)
        third.add (wav ("third" + juce::String (i), 124.0, 2.0));

    PoolGate gate (loader.analysisPool);
    lib->startAnalysis (first, true);
    gate.add(); // the second request waits behind it
    lib->startAnalysis (second, true);
    EXPECT_EQ (lib->analysisTotal, 10);
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return lib->analysedCount == 4; }));
    lib->startAnalysis (third, true);
    EXPECT_EQ (lib->analysisTotal, 16);
    EXPECT_EQ (lib->analysedCount, 4);
    EXPECT_TRUE (lib->analysing);

    lib->analyseButton.onClick(); // stop: the queued jobs go, the gate runs on
    gate.open.signal();
    loader.analysisPool.removeJob (&gate, true, 5000);
    EXPECT_FALSE (lib->analysing);
    EXPECT_EQ (lib->analysisTotal, 16);
}

TEST_F (AnalysisFixture, TheUnanalysedListRefreshesAtTheEndOfTheRunAndRowsAtOnce)
{
    const auto a = wav ("unanalysed");
    Library::Item row;
    row.file = juce::File (a);
    row.path = a;
    row.title = "unanalysed";
    lib->addItem (row);
    for (size_t i = 0; i < lib->sources.size(); ++i)
        if (lib->sources[i].type == 2)
            lib->sidebar.selectRow ((int) i);
    ASSERT_EQ (lib->currentSource().type, 2);
    ASSERT_EQ (lib->shownPaths(), juce::StringArray (a));

    PoolGate gate (loader.analysisPool);
    lib->startAnalysis ({ a }, false);
    gate.add();
    const auto& item = lib->items[(size_t) lib->itemIndex.at (a)];
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return item.bpm > 0.0; }));
    EXPECT_EQ (lib->shownPaths(), juce::StringArray (a)); // the row shows its tempo, still listed
    gate.open.signal();
    waitForRunEnd();
    EXPECT_TRUE (lib->shownPaths().isEmpty());
}

TEST_F (AnalysisFixture, TheProgressFillStaysInsideItsBar)
{
    lib->setSize (1200, 500);
    const auto area = lib->statusArea;
    ASSERT_GT (area.getWidth(), 40);
    ASSERT_LT (area.getWidth(), 160); // the bar is narrower than its 160-pixel maximum
    const int bar = area.getWidth();

    lib->analysing = true;
    lib->analysisTotal = 10;
    struct Case
    {
        int done;
        double fraction;
    };
    for (auto c : { Case { 5, 0.5 }, Case { 10, 1.0 }, Case { 25, 1.0 } })
    {
        lib->analysedCount = c.done;
        const auto image = kvo::test::render (*lib);
        kvo::test::savePng (image, "analysis", "progress-" + juce::String (c.done) + ".png");
        // The middle line of the bar: mint up to the fraction of its width, and never past it.
        const juce::Rectangle<int> line (area.getX(), area.getCentreY(), area.getWidth() + 8, 1);
        const auto fill = kvo::test::inkBounds (image, line, theme::mint, 24);
        ASSERT_FALSE (fill.isEmpty()) << c.done;
        EXPECT_EQ (fill.getX(), area.getX()) << c.done;
        EXPECT_NEAR (fill.getRight(), area.getX() + bar * c.fraction, 3.0) << c.done;
        EXPECT_LE (fill.getRight(), area.getX() + bar) << c.done;
    }
    lib->analysing = false;
}

TEST_F (AnalysisFixture, AFailedAnalysisIsMarkedAndLeftOutUntilTheFileChanges)
{
    const auto broken = dir.file ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    Library::Item row;
    row.file = broken;
    row.path = broken.getFullPathName();
    row.title = "Broken";
    row.size = broken.getSize();
    lib->addItem (row);
    lib->applyFilter();
    const int shownRow = lib->shownPaths().indexOf (row.path);
    ASSERT_GE (shownRow, 0);
    EXPECT_TRUE (lib->getCellTooltip (shownRow, 3).isEmpty());

    lib->startAnalysis ({ row.path }, false);
    waitForRunEnd();
    // The row says why, in the DJ's language, and its tempo cell shows a red cross.
    EXPECT_EQ (lib->getCellTooltip (shownRow, 3), tr ("analysisFailed") + ": " + TrackLoader::openError);
    lib->setSize (1200, 500);
    lib->table.deselectAllRows();
    const auto cell = lib->table.getCellPosition (3, shownRow, true) + lib->table.getPosition();
    ASSERT_FALSE (cell.isEmpty());
    auto image = kvo::test::render (*lib);
    kvo::test::savePng (image, "analysis", "failed-row.png");
    EXPECT_GT (kvo::test::pixelsNear (image, cell, theme::red), 10);

    // "Analyse all" passes it by; the DJ's own request for that track does not.
    lib->startAnalysis ({ row.path }, false);
    EXPECT_FALSE (lib->analysing);
    EXPECT_EQ (lib->analysisTotal, 1);
    lib->startAnalysis ({ row.path }, true);
    EXPECT_TRUE (lib->analysing);
    waitForRunEnd();

    // The file changes (listed again with its new size): queued again, and no longer marked.
    auto& item = lib->items[(size_t) lib->itemIndex.at (row.path)];
    item.size += 1;
    EXPECT_TRUE (lib->getCellTooltip (shownRow, 3).isEmpty());
    image = kvo::test::render (*lib);
    EXPECT_EQ (kvo::test::pixelsNear (image, cell, theme::red), 0);
    lib->startAnalysis ({ row.path }, false);
    EXPECT_TRUE (lib->analysing);
    waitForRunEnd();
}
