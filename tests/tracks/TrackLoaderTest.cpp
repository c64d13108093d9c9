/*
 * Tests TrackLoader. decode reads an audio file synchronously into a Track and lets ID3 tags in an
 * mp3 override the analysed tempo, first beat and key. load and analyseInBackground run on worker
 * threads and report through a callback that the tests observe on the message thread. Helpers
 * build ID3v2.3 tags byte by byte and pump the message loop until a condition holds. The tests
 * also check order, that analysis keeps no samples, that cleared jobs stay silent, and that
 * destruction or a time limit cuts decodes short. Pipes, folders and devices must fail with a
 * fixed error.
 */
#include "tracks/TrackLoader.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

using kvo::test::TempFolder;

namespace
{
// Runs the message loop in 5 ms slices until done holds or the timeout passes. It then asks done
// once more, so a condition met during the last slice still counts. The loader's callbacks only
// arrive while this loop runs.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

// Each frame is its four-character id, a 32-bit big-endian size, two zero flag bytes and then the
// content.
std::vector<uint8_t> id3Tag (const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames)
{
    std::vector<uint8_t> body;
    for (auto& [id, content] : frames)
    {
        body.insert (body.end(), id.begin(), id.end());
        const auto n = (uint32_t)content.size();
        // Shifts of 24, 16, 8 and 0 put the most significant byte first.
        for (int s : { 24, 16, 8, 0 })
            body.push_back ((uint8_t)(n >> s));
        body.push_back (0);
        body.push_back (0);
        body.insert (body.end(), content.begin(), content.end());
    }
    const auto n = (uint32_t)body.size();
    // The header is ID3, version 3.0 and no flags, then the body size in four 7-bit groups. A
    // 200-byte body, for example, is written as 0, 0, 1, 72.
    std::vector<uint8_t> tag{ 'I',
                              'D',
                              '3',
                              3,
                              0,
                              0,
                              (uint8_t)((n >> 21) & 127),
                              (uint8_t)((n >> 14) & 127),
                              (uint8_t)((n >> 7) & 127),
                              (uint8_t)(n & 127) };
    tag.insert (tag.end(), body.begin(), body.end());
    return tag;
}

// A text frame is encoding byte 0 followed by the raw characters, with no terminator.
std::vector<uint8_t> textFrame (const std::string& s)
{
    std::vector<uint8_t> c{ 0 };
    c.insert (c.end(), s.begin(), s.end());
    return c;
}

// GEOB content: encoding byte 0, a NUL-terminated MIME type, an empty NUL-terminated file name and
// the NUL-terminated description. The data then follows: bytes 1 and 0, a 32-bit big-endian 1,
// start and bpm as big-endian float bits, and a final 0.
std::vector<uint8_t> gridGeob (float start, float bpm)
{
    std::vector<uint8_t> c{ 0 };
    for (char ch : std::string ("application/octet-stream"))
        c.push_back ((uint8_t)ch);
    c.push_back (0);
    c.push_back (0);
    for (char ch : std::string ("Serato BeatGrid"))
        c.push_back ((uint8_t)ch);
    c.push_back (0);
    auto be = [&c] (uint32_t v)
    {
        for (int s : { 24, 16, 8, 0 })
            c.push_back ((uint8_t)(v >> s));
    };
    auto bf = [&be] (float f)
    {
        uint32_t u;
        // memcpy moves the float's bits into an integer without breaking aliasing rules.
        std::memcpy (&u, &f, 4);
        be (u);
    };
    c.push_back (1);
    c.push_back (0);
    be (1);
    bf (start);
    bf (bpm);
    c.push_back (0);
    return c;
}

// An mp3 of clicks whose ID3 tag is written byte by byte in front of the audio.
juce::File taggedMp3 (const TempFolder& dir, const juce::String& name, double clickBpm,
                      const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames)
{
    // The clicks are encoded with no ID3 tag but with a Xing header. The built tag is then put in
    // front of the audio bytes, so the only tag in the file is the one under test.
    const auto plain = dir.file (name + "-plain.mp3");
    EXPECT_TRUE (kvo::test::encodeWithFfmpeg (plain, kvo::test::clicks (clickBpm, 20.0, 44100.0, 0.1), 44100.0,
                                              { "-id3v2_version", "0", "-write_xing", "1" }));
    juce::MemoryBlock audio;
    plain.loadFileAsData (audio);
    const auto tag = id3Tag (frames);
    const auto file = dir.file (name + ".mp3");
    juce::MemoryOutputStream out;
    out.write (tag.data(), tag.size());
    out << audio;
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace

TEST (TrackLoader, Mp3TagsOverrideTheAnalysis)
{
    TempFolder dir;
    TrackLoader loader;
    juce::String error;

    // A Serato grid wins, its start raised by whole beats until not negative.
    auto grid = loader.decode (
        taggedMp3 (dir, "grid", 120.0, { { "GEOB", gridGeob (-0.2f, 120.0f) }, { "TKEY", textFrame ("8A") } }), error, false);
    ASSERT_NE (grid, nullptr) << error;
    // At 120 bpm one beat is 0.5 s, so the grid start of -0.2 is raised by one beat to 0.3, the
    // first value not below zero.
    EXPECT_EQ (grid->bpm, 120.0);
    EXPECT_NEAR (grid->firstBeat, 0.3, 1e-6);
    // The TKEY text 8A is read as key 21.
    EXPECT_EQ (grid->key, 21);
    EXPECT_TRUE (grid->tags.serato);
    EXPECT_EQ (grid->title, "grid"); // no title anywhere: the file name

    // A tag tempo twice the analysed one is taken; one unrelated to it is not.
    auto doubled = loader.decode (
        taggedMp3 (dir, "doubled", 174.0, { { "TBPM", textFrame ("174") }, { "TIT2", textFrame ("T") } }), error, false);
    ASSERT_NE (doubled, nullptr) << error;
    EXPECT_EQ (doubled->bpm, 174.0);
    EXPECT_EQ (doubled->title, "T");

    auto unrelated = loader.decode (taggedMp3 (dir, "unrelated", 100.0, { { "TBPM", textFrame ("150") } }), error, false);
    ASSERT_NE (unrelated, nullptr) << error;
    // A tag of 150 against clicks at 100 is not taken, so the analysed 100 stays.
    EXPECT_EQ (unrelated->bpm, 100.0);

    // A key text that reads as no key leaves the analysed key.
    auto badKey = loader.decode (taggedMp3 (dir, "badkey", 120.0, { { "TKEY", textFrame ("??") } }), error, false);
    ASSERT_NE (badKey, nullptr) << error;
    // Only the range is checked, since the analysed key depends on the audio. The unreadable tag
    // text is still kept in tags.key.
    EXPECT_GE (badKey->key, 0);
    EXPECT_EQ (badKey->tags.key, "??");
}

TEST (TrackLoader, LoadCompletesOnTheMessageThread)
{
    TempFolder dir;
    TrackLoader loader;
    const auto wav = dir.file ("a.wav");
    ASSERT_TRUE (kvo::test::writeAudioFile (wav, kvo::test::clicks (120.0, 12.0, 44100.0), 44100.0));

    struct Result
    {
        std::shared_ptr<kvo::Track> track;
        juce::String error;
        bool called = false, onMessageThread = false;
    };
    Result missing, good;
    // Each callback writes into its Result by reference, so the Results must outlive the pumping
    // below.
    auto recorder = [] (Result& r)
    {
        return [&r] (std::shared_ptr<kvo::Track> t, juce::String e) {
            r = { std::move (t), e, true, juce::MessageManager::getInstance()->isThisTheMessageThread() };
        };
    };
    loader.load (dir.file ("missing.wav"), recorder (missing));
    loader.load (wav, recorder (good));
    EXPECT_FALSE (missing.called); // never inside load
    ASSERT_TRUE (pumpUntil ([&] { return missing.called && good.called; }));

    EXPECT_TRUE (missing.onMessageThread);
    EXPECT_EQ (missing.track, nullptr);
    EXPECT_EQ (missing.error, juce::String (TrackLoader::openError));

    EXPECT_TRUE (good.onMessageThread);
    ASSERT_NE (good.track, nullptr);
    EXPECT_TRUE (good.error.isEmpty());
    EXPECT_EQ (good.track->bpm, 120.0);
    EXPECT_EQ ((int)good.track->left.size(), 12 * 44100);
}

TEST (TrackLoader, BackgroundAnalysisKeepsNoSamplesAndRunsInOrder)
{
    TempFolder dir;
    TrackLoader loader;
    juce::StringArray order;
    std::vector<std::shared_ptr<kvo::Track>> results;
    for (int i = 0; i < 3; ++i)
    {
        const auto f = dir.file ("f" + juce::String (i) + ".flac");
        ASSERT_TRUE (kvo::test::writeAudioFile (f, kvo::test::sine (220.0, 3.0, 44100.0), 44100.0));
        loader.analyseInBackground (f,
                                    [&, i] (std::shared_ptr<kvo::Track> t, juce::String)
                                    {
                                        order.add (juce::String (i));
                                        results.push_back (t);
                                    });
    }
    loader.analyseInBackground (dir.file ("nothing.ogg"),
                                [&] (std::shared_ptr<kvo::Track> t, juce::String)
                                {
                                    order.add ("x");
                                    results.push_back (t);
                                });
    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 4; }));
    EXPECT_EQ (order.joinIntoString (","), "0,1,2,x");
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE (results[(size_t)i], nullptr);
        EXPECT_TRUE (results[(size_t)i]->left.empty());
        EXPECT_TRUE (results[(size_t)i]->right.empty());
        EXPECT_EQ (results[(size_t)i]->waveform.size(), 450u);
        EXPECT_DOUBLE_EQ (results[(size_t)i]->length, 3.0);
    }
    EXPECT_EQ (results[3], nullptr);
}

TEST (TrackLoader, ClearedAnalysisJobsNeverCompleteButTheRunningOneDoes)
{
    TempFolder dir;
    TrackLoader loader;
    const auto f = dir.file ("long.wav");
    ASSERT_TRUE (kvo::test::writeAudioFile (f, kvo::test::clicks (120.0, 60.0, 44100.0), 44100.0));
    int done = 0;
    for (int i = 0; i < 4; ++i)
        loader.analyseInBackground (f, [&] (std::shared_ptr<kvo::Track> t, juce::String) { done += t != nullptr ? 1 : 100; });
    // Waits until the jobs are in the pool and at least one is still there.
    ASSERT_TRUE (pumpUntil ([&] { return loader.analysisPool.getNumJobs() <= 4 && loader.analysisPool.getNumJobs() > 0; }));
    juce::Thread::sleep (50); // let the first job start
    // false leaves the running job uninterrupted, so it finishes and calls back.
    loader.analysisPool.removeAllJobs (false, 0);
    ASSERT_TRUE (pumpUntil ([&] { return loader.analysisPool.getNumJobs() == 0; }));
    pumpUntil ([&] { return done > 0; });
    // Extra pumping gives any late callback a chance to arrive before done is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (done, 1);
}

TEST (TrackLoader, DestroyingTheLoaderStopsALongDecodeInTime)
{
    // A long FLAC decode is interrupted per chunk: the pools never have to kill a thread,
    // and the dropped job posts nothing.
    TempFolder dir;
    const auto f = dir.file ("long.flac");
    ASSERT_TRUE (kvo::test::writeAudioFile (f, kvo::test::sine (100.0, 600.0, 44100.0, 0.3f, 2), 44100.0));
    bool called = false;
    double destroyMs = 0.0;
    auto loader = std::make_unique<TrackLoader>();
    loader->load (f, [&] (std::shared_ptr<kvo::Track>, juce::String) { called = true; });
    juce::Thread::sleep (300);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    loader.reset();
    destroyMs = juce::Time::getMillisecondCounterHiRes() - start;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (called);
    EXPECT_LT (destroyMs, 4000.0); // well inside the pool's 5 s wait
}

TEST (TrackLoader, SpecialFilesFailAtOnceAndLeaveTheThreadsFree)
{
    // Each of these once held a decoding thread for ever (a pipe waits for a writer) or
    // read a device without end: after all of them a real file must still load.
    TempFolder dir;
    // Four named pipes with audio extensions, a folder named like a wav, and /dev/zero. The mp4
    // pipe gives videoError, and every other row gives openError.
    for (auto name : { "pipe.wav", "pipe.flac", "pipe.mp3", "pipe.mp4" })
        ASSERT_EQ (::mkfifo (dir.file (name).getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (dir.file ("folder.wav").createDirectory());
    const auto wav = dir.file ("a.wav");
    ASSERT_TRUE (kvo::test::writeAudioFile (wav, kvo::test::clicks (120.0, 4.0, 44100.0), 44100.0));

    struct Row
    {
        juce::File file;
        const char* error;
    };
    const Row rows[] = {
        { dir.file ("pipe.wav"), TrackLoader::openError },   { dir.file ("pipe.flac"), TrackLoader::openError },
        { dir.file ("pipe.mp3"), TrackLoader::openError },   { dir.file ("pipe.mp4"), TrackLoader::videoError },
        { dir.file ("folder.wav"), TrackLoader::openError }, { juce::File ("/dev/zero"), TrackLoader::openError },
    };
    auto loader = std::make_unique<TrackLoader>();
    std::vector<juce::String> errors (std::size (rows));
    std::vector<bool> called (std::size (rows), false);
    // called[i] is set only when a null track arrives, so the all_of wait below holds once every
    // special file has failed.
    for (size_t i = 0; i < std::size (rows); ++i)
        loader->load (rows[i].file, [&, i] (std::shared_ptr<kvo::Track> t, juce::String e) {
            called[i] = t == nullptr;
            errors[i] = e;
        });
    bool analysed = false, analysisNull = false;
    juce::String analysisError;
    loader->analyseInBackground (dir.file ("pipe.wav"), [&] (std::shared_ptr<kvo::Track> t, juce::String e) {
        analysed = true;
        analysisNull = t == nullptr;
        analysisError = e;
    });
    std::shared_ptr<kvo::Track> good;
    loader->load (wav, [&] (std::shared_ptr<kvo::Track> t, juce::String) { good = t; });

    // The real wav loading and the pipe analysis both finishing show that no thread was left held
    // by the special files.
    ASSERT_TRUE (pumpUntil ([&] { return good != nullptr && analysed; }));
    ASSERT_TRUE (pumpUntil ([&] { return std::all_of (called.begin(), called.end(), [] (bool b) { return b; }); }));
    for (size_t i = 0; i < std::size (rows); ++i)
        EXPECT_EQ (errors[i], juce::String (juce::CharPointer_UTF8 (rows[i].error))) << rows[i].file.getFullPathName();
    EXPECT_TRUE (analysisNull);
    EXPECT_EQ (analysisError, juce::String (TrackLoader::openError));
    loader.reset(); // nothing left to wait for or kill
}

TEST (TrackLoader, AJobPastItsTimeLimitFailsAndFreesItsThread)
{
    // A decode that cannot finish within its limit (here far shorter than any decode of
    // two minutes of FLAC) ends at its next chunk with the open error, for a load and an
    // analysis alike, and the thread is free for the next job.
    TempFolder dir;
    const auto f = dir.file ("long.flac");
    ASSERT_TRUE (kvo::test::writeAudioFile (f, kvo::test::sine (100.0, 120.0, 44100.0, 0.3f, 2), 44100.0));
    TrackLoader loader;
    // Set before any job is queued, so both the load and the analysis run under the 1 ms limit.
    // Both must still call back, with a null track and openError.
    loader.jobTimeLimitMs = 1.0;
    bool loaded = false, analysed = false;
    juce::String loadError, analysisError;
    std::shared_ptr<kvo::Track> loadTrack, analysisTrack;
    loader.load (f, [&] (std::shared_ptr<kvo::Track> t, juce::String e) {
        loaded = true;
        loadTrack = t;
        loadError = e;
    });
    loader.analyseInBackground (f, [&] (std::shared_ptr<kvo::Track> t, juce::String e) {
        analysed = true;
        analysisTrack = t;
        analysisError = e;
    });
    ASSERT_TRUE (pumpUntil ([&] { return loaded && analysed; }));
    EXPECT_EQ (loadTrack, nullptr);
    EXPECT_EQ (analysisTrack, nullptr);
    EXPECT_EQ (loadError, juce::String (TrackLoader::openError));
    EXPECT_EQ (analysisError, juce::String (TrackLoader::openError));
}
