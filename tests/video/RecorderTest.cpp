// The audio-only mix recording: the engine rendered offline through the recorder and the
// file read back, with the writer's thread held by a gate, a stream that fails, a device
// rate change and a second start in the same second. Nothing here opens a window.
#include "engine/DeckFixtures.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"
#include "video/MixRecorder.h"
#include "video/MovieSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>

using namespace kvo;

namespace
{
/** Holds the writer's thread (it shares the engine's recorder thread) until released. */
struct Gate final : juce::TimeSliceClient
{
    explicit Gate (juce::TimeSliceThread& t) : thread (t) { thread.addTimeSliceClient (this); }
    ~Gate() override
    {
        open();
        thread.removeTimeSliceClient (this);
    }
    int useTimeSlice() override
    {
        if (holding.load())
        {
            entered.signal();
            released.wait (-1);
        }
        return 1000;
    }
    void open()
    {
        holding.store (false);
        released.signal();
    }
    juce::TimeSliceThread& thread;
    std::atomic<bool> holding { true };
    juce::WaitableEvent entered, released;
};

/** A file stream that refuses every write past its first `allowed` bytes. */
struct FailingStream final : juce::OutputStream
{
    FailingStream (const juce::File& f, size_t allowedBytes) : file (f), left (allowedBytes) {}
    void flush() override { file.flush(); }
    bool setPosition (juce::int64 p) override { return file.setPosition (p); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t bytes) override
    {
        if (bytes > left)
        {
            left = 0;
            return false;
        }
        left -= bytes;
        return file.write (data, bytes);
    }
    juce::FileOutputStream file;
    size_t left;
};

/** A file stream that notes a write made on one thread (the test's, standing for the
    message thread) while watched. */
struct ThreadNotingStream final : juce::OutputStream
{
    ThreadNotingStream (const juce::File& f, std::shared_ptr<std::atomic<bool>> w, std::shared_ptr<std::atomic<bool>> n)
        : file (f), watching (std::move (w)), wroteOnCaller (std::move (n))
    {
    }
    void flush() override { file.flush(); }
    bool setPosition (juce::int64 p) override { return file.setPosition (p); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t bytes) override
    {
        if (watching->load() && std::this_thread::get_id() == caller)
            wroteOnCaller->store (true);
        return file.write (data, bytes);
    }
    juce::FileOutputStream file;
    const std::thread::id caller = std::this_thread::get_id();
    std::shared_ptr<std::atomic<bool>> watching, wroteOnCaller;
};

struct RecorderRig
{
    DJEngine engine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    juce::StringArray alerts, toasts;
    juce::Array<juce::File> reveals;
    std::vector<std::pair<int, std::function<void()>>> delayed;
    std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStream;
    std::unique_ptr<MixRecorder> rec;
    juce::AudioBuffer<float> buffer { 2, 512 };
    std::vector<float> keptLeft, keptRight; ///< the master blocks the file must hold
    juce::int64 rendered = 0, lost = 0;

    explicit RecorderRig (double rate = 48000.0)
    {
        engine.prepareToPlay (512, rate);
        engine.decks[0].setTrack (enginetest::sineTrack (48000 * 30, 441.0, 48000.0, 0.6f));
        engine.decks[0].playing.store (true);
        RecorderHooks hooks;
        hooks.alert = [this] (const juce::String& t) { alerts.add (t); };
        hooks.toast = [this] (const juce::String& t) { toasts.add (t); };
        hooks.reveal = [this] (const juce::File& f) { reveals.add (f); };
        hooks.later = [this] (int ms, std::function<void()> f) { delayed.emplace_back (ms, std::move (f)); };
        hooks.openStream = [this] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
            if (openStream)
                return openStream (f);
            auto s = std::make_unique<juce::FileOutputStream> (f);
            return s->failedToOpen() ? nullptr : std::move (s);
        };
        rec = std::make_unique<MixRecorder> (engine, clock, hooks);
    }

    ~RecorderRig()
    {
        rec.reset();
        paths::musicFolder().deleteRecursively();
    }

    /** Renders one block as the device would and notes whether the file must hold it. */
    void render (int n = 512)
    {
        buffer.clear();
        const auto droppedBefore = engine.writerDroppedFrames.load();
        const bool recording = engine.writer != nullptr && engine.sampleRate == engine.writerRate;
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
        const auto dropped = engine.writerDroppedFrames.load() - droppedBefore;
        lost += dropped;
        if (recording)
            rendered += n;
        if (recording && dropped == 0)
        {
            keptLeft.insert (keptLeft.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            keptRight.insert (keptRight.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
        }
    }

    void renderSeconds (double seconds)
    {
        const auto total = (juce::int64)(seconds * engine.sampleRate);
        for (juce::int64 done = 0; done < total;)
        {
            const int n = (int)std::min<juce::int64> (512, total - done);
            render (n);
            done += n;
        }
    }

    /** Runs the delayed calls (the reveal) as the message loop would. */
    void runDelayed()
    {
        auto calls = std::move (delayed);
        delayed.clear();
        for (auto& [ms, f] : calls)
        {
            EXPECT_EQ (ms, 1500);
            f();
        }
    }
};

/** Reads a recording back and checks it holds exactly the kept blocks at its bit depth. */
void expectFileHolds (const juce::File& file, const std::vector<float>& left, const std::vector<float>& right, int bits,
                      double rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr) << file.getFullPathName();
    EXPECT_EQ ((int)reader->bitsPerSample, bits);
    EXPECT_EQ ((int)reader->numChannels, 2);
    EXPECT_EQ (reader->sampleRate, rate);
    ASSERT_EQ (reader->lengthInSamples, (juce::int64)left.size());
    juce::AudioBuffer<float> back (2, (int)left.size());
    reader->read (&back, 0, (int)left.size(), 0, true, true);
    const double lsb = 1.0 / (double)(1 << (bits - 1));
    int bad = 0;
    for (size_t i = 0; i < left.size() && bad < 5; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float want = (c == 0 ? left : right)[i];
            if (std::abs ((double)back.getSample (c, (int)i) - (double)want) > lsb)
            {
                ADD_FAILURE() << "frame " << i << " channel " << c << ": " << back.getSample (c, (int)i) << " != " << want;
                ++bad;
            }
        }
}
} // namespace

TEST (MixRecorder, FormatsNamesAndBufferByTable)
{
    struct Case
    {
        int recBits;
        bool aiff;
        int bits;
        const char* extension;
    };
    for (auto c : { Case { 16, false, 16, ".wav" }, Case { 24, false, 24, ".wav" }, Case { 20, false, 24, ".wav" },
                    Case { 16, true, 16, ".aif" }, Case { 24, true, 24, ".aif" }, Case { 0, true, 24, ".aif" } })
    {
        const auto f = AudioRecordingFormat::from (c.recBits, c.aiff);
        EXPECT_EQ (f.bits, c.bits) << c.recBits;
        EXPECT_EQ (f.aiff, c.aiff);
        EXPECT_EQ (f.extension, juce::String (c.extension));
    }

    const juce::Time start (2024, 4, 31, 22, 4, 9, 0, true);
    EXPECT_EQ (recording::stamp (start), "2024-05-31 22-04-09");

    struct Rate
    {
        double rate;
        int frames;
    };
    for (auto r : { Rate { 48000.0, 480000 }, Rate { 44100.0, 441000 }, Rate { 192000.0, 1920000 }, Rate { 0.0, 32768 } })
        EXPECT_EQ (recording::bufferFrames (r.rate), r.frames) << r.rate;

    EXPECT_EQ (recording::secondsText (0.25), "0.25 s");
    EXPECT_EQ (recording::secondsText (12.5), "12.5 s");
    EXPECT_EQ (recording::secondsText (3.0), "3 s");

    // The name comes from the injected clock.
    RecorderRig rig;
    rig.clock->wallMs.store (start.toMilliseconds());
    ASSERT_TRUE (rig.rec->startAudio (24, false));
    EXPECT_EQ (rig.rec->file().getFileName(), "Grabacion 2024-05-31 22-04-09.wav");
    EXPECT_EQ (rig.rec->file().getParentDirectory(), paths::musicFolder());
    rig.rec->stop();
}

TEST (MixRecorder, RecordsTheRenderedMasterSampleForSample)
{
    struct Case
    {
        bool aiff;
        int bits;
    };
    for (auto c : { Case { false, 16 }, Case { false, 24 }, Case { true, 16 }, Case { true, 24 } })
    {
        SCOPED_TRACE ((c.aiff ? "AIFF " : "WAV ") + juce::String (c.bits));
        RecorderRig rig;
        ASSERT_TRUE (rig.rec->startAudio (c.bits, c.aiff));
        EXPECT_TRUE (rig.rec->isRecording());
        EXPECT_TRUE (rig.rec->file().hasFileExtension (c.aiff ? ".aif" : ".wav"));
        {
            Gate gate (rig.engine.recorderThread);
            ASSERT_TRUE (gate.entered.wait (10000));
            rig.renderSeconds (3.0);
            rig.render (100); // a block of another size
            gate.open();
        }
        rig.rec->stop();
        EXPECT_FALSE (rig.rec->isRecording());
        EXPECT_EQ (rig.lost, 0);
        EXPECT_EQ (rig.keptLeft.size(), (size_t)(48000 * 3 + 100));
        EXPECT_TRUE (rig.toasts.isEmpty()) << rig.toasts.joinIntoString ("|");
        rig.rec->waitUntilWritten(); // the stop writes the rest out in the background
        expectFileHolds (rig.rec->file(), rig.keptLeft, rig.keptRight, c.bits, 48000.0);

        // The folder is shown 1.5 s later, for the file named at the stop.
        EXPECT_TRUE (rig.reveals.isEmpty());
        rig.runDelayed();
        ASSERT_EQ (rig.reveals.size(), 1);
        EXPECT_EQ (rig.reveals[0], rig.rec->file());
    }
}

TEST (MixRecorder, StopWritesTheBufferedRestOutOffTheMessageThread)
{
    RecorderRig rig;
    auto watching = std::make_shared<std::atomic<bool>> (false), wroteOnCaller = std::make_shared<std::atomic<bool>> (false);
    rig.openStream = [=] (const juce::File& f) { return std::make_unique<ThreadNotingStream> (f, watching, wroteOnCaller); };
    ASSERT_TRUE (rig.rec->startAudio (24, false));
    {
        Gate gate (rig.engine.recorderThread);
        ASSERT_TRUE (gate.entered.wait (10000));
        rig.renderSeconds (3.0); // all of it still buffered: the writer's thread is held
        watching->store (true);
        rig.rec->stop();
        EXPECT_FALSE (rig.rec->isRecording());
        EXPECT_EQ (rig.engine.writer, nullptr);
        gate.open();
    }
    rig.rec->waitUntilWritten();
    EXPECT_FALSE (wroteOnCaller->load()) << "the stop wrote the buffered audio on the message thread";
    EXPECT_TRUE (rig.toasts.isEmpty()) << rig.toasts.joinIntoString ("|");
    expectFileHolds (rig.rec->file(), rig.keptLeft, rig.keptRight, 24, 48000.0);
}

TEST (MixRecorder, WriterHeldPastItsBufferCountsAndTellsTheLoss)
{
    RecorderRig rig;
    ASSERT_TRUE (rig.rec->startAudio (24, false));
    {
        Gate gate (rig.engine.recorderThread);
        ASSERT_TRUE (gate.entered.wait (10000));
        rig.renderSeconds (12.0);
        // Ten seconds of buffer hold 937 whole blocks of 512; every later block of the hold is lost.
        EXPECT_EQ (rig.lost, 48000 * 12 - 937 * 512);
        gate.open();
    }
    rig.renderSeconds (1.0); // kept or lost depending on how far the writer got: counted either way
    rig.rec->stop();

    const juce::int64 total = 48000 * 13;
    EXPECT_EQ (rig.rendered, total);
    EXPECT_EQ ((juce::int64)rig.keptLeft.size(), total - rig.lost);
    EXPECT_EQ (rig.engine.writerDroppedFrames.load(), 0); // taken by the stop
    rig.rec->waitUntilWritten(); // the stop writes the rest out in the background
    expectFileHolds (rig.rec->file(), rig.keptLeft, rig.keptRight, 24, 48000.0);

    ASSERT_EQ (rig.toasts.size(), 1);
    const auto told = tr ("recLost").replace ("%s", recording::secondsText ((double)rig.lost / 48000.0));
    EXPECT_EQ (rig.toasts[0], told);
}

TEST (MixRecorder, FailedWriteStopsTheRecordingAndKeepsTheFile)
{
    RecorderRig rig;
    rig.openStream = [] (const juce::File& f) { return std::make_unique<FailingStream> (f, 20000); };
    ASSERT_TRUE (rig.rec->startAudio (16, false));
    rig.renderSeconds (2.0);
    for (int i = 0; i < 2000 && rig.rec->isRecording(); ++i)
    {
        juce::Thread::sleep (5);
        rig.rec->poll();
    }
    EXPECT_FALSE (rig.rec->isRecording());
    ASSERT_EQ (rig.toasts.size(), 1);
    EXPECT_TRUE (rig.toasts[0].startsWith (tr ("recDiskFailed"))) << rig.toasts[0];
    EXPECT_TRUE (rig.rec->file().existsAsFile());
    rig.runDelayed();
    EXPECT_EQ (rig.reveals.size(), 1);
}

TEST (MixRecorder, AWriteFailingAfterTheStopIsStillTold)
{
    RecorderRig rig;
    rig.openStream = [] (const juce::File& f) { return std::make_unique<FailingStream> (f, 20000); };
    ASSERT_TRUE (rig.rec->startAudio (16, false));
    {
        Gate gate (rig.engine.recorderThread);
        ASSERT_TRUE (gate.entered.wait (10000));
        rig.renderSeconds (1.0); // all of it still buffered: nothing has failed yet
        rig.rec->stop();
        EXPECT_TRUE (rig.toasts.isEmpty());
        gate.open();
    }
    rig.rec->waitUntilWritten();
    // The rest is written out after the stop; its failure reaches the DJ on the message thread.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! rig.toasts.isEmpty(); }, 10000));
    EXPECT_EQ (rig.toasts, juce::StringArray (tr ("recDiskFailed")));
    EXPECT_TRUE (rig.rec->file().existsAsFile());
}

TEST (MixRecorder, RateChangeStopsWithOnlyTheOldRateKept)
{
    RecorderRig rig;
    ASSERT_TRUE (rig.rec->startAudio (24, true));
    for (int i = 0; i < 20; ++i)
        rig.render();
    rig.rec->poll();
    EXPECT_TRUE (rig.rec->isRecording());

    rig.engine.prepareToPlay (512, 44100.0); // the Audio tab reopened the device
    for (int i = 0; i < 10; ++i)
        rig.render();
    rig.rec->poll();
    EXPECT_FALSE (rig.rec->isRecording());
    ASSERT_EQ (rig.toasts.size(), 1);
    EXPECT_EQ (rig.toasts[0], tr ("recRateChanged").replace ("%s", "48000"));
    EXPECT_EQ (rig.keptLeft.size(), (size_t)(20 * 512));
    rig.rec->waitUntilWritten(); // the stop writes the rest out in the background
    expectFileHolds (rig.rec->file(), rig.keptLeft, rig.keptRight, 24, 48000.0);
}

TEST (MixRecorder, TwoStartsInOneSecondLeaveTwoIntactFiles)
{
    RecorderRig rig;
    ASSERT_TRUE (rig.rec->startAudio (16, false));
    rig.renderSeconds (0.5);
    const auto firstLeft = rig.keptLeft, firstRight = rig.keptRight;
    const auto first = rig.rec->file();

    rig.keptLeft.clear();
    rig.keptRight.clear();
    ASSERT_TRUE (rig.rec->startAudio (16, false)); // stops the first one, same second
    rig.renderSeconds (0.25);
    rig.rec->stop();
    const auto second = rig.rec->file();

    EXPECT_NE (first, second);
    EXPECT_EQ (second.getFileName(), first.getFileNameWithoutExtension() + " (2).wav");
    rig.rec->waitUntilWritten(); // the stop writes the rest out in the background
    expectFileHolds (first, firstLeft, firstRight, 16, 48000.0);
    rig.rec->waitUntilWritten(); // the stop writes the rest out in the background
    expectFileHolds (second, rig.keptLeft, rig.keptRight, 16, 48000.0);

    // A third start takes " (3)".
    ASSERT_TRUE (rig.rec->startAudio (16, false));
    EXPECT_EQ (rig.rec->file().getFileName(), first.getFileNameWithoutExtension() + " (3).wav");
    rig.rec->stop();
}

TEST (MixRecorder, StartFailuresAlertAndRecordNothing)
{
    {
        // The music folder's place is taken by a file.
        RecorderRig rig;
        const auto folder = paths::musicFolder();
        folder.deleteRecursively();
        ASSERT_TRUE (folder.getParentDirectory().createDirectory());
        ASSERT_TRUE (folder.create());
        EXPECT_FALSE (rig.rec->startAudio (24, false));
        EXPECT_FALSE (rig.rec->isRecording());
        EXPECT_EQ (rig.alerts, juce::StringArray (tr ("couldNotRec")));
        EXPECT_TRUE (folder.existsAsFile());
        folder.deleteFile();
    }
    {
        // The file cannot be opened.
        RecorderRig rig;
        rig.openStream = [] (const juce::File&) { return std::unique_ptr<juce::OutputStream>(); };
        EXPECT_FALSE (rig.rec->startAudio (24, true));
        EXPECT_FALSE (rig.rec->isRecording());
        EXPECT_EQ (rig.alerts, juce::StringArray (tr ("couldNotRec")));
        rig.rec->stop(); // nothing to stop: no reveal is scheduled
        EXPECT_TRUE (rig.delayed.empty());
    }
}

TEST (MixRecorder, RevealSkipsAMissingPathOrAFolder)
{
    test::TempFolder temp;
    const auto file = temp.file ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    juce::Array<juce::File> shown;
    auto reveal = [&] (const juce::File& f) { shown.add (f); };
    MixRecorder::revealIfFile (temp.file ("missing.wav"), reveal);
    MixRecorder::revealIfFile (temp.get(), reveal);
    MixRecorder::revealIfFile (file, reveal);
    EXPECT_EQ (shown, juce::Array<juce::File> { file });
}

TEST (MixRecorder, ShutdownCompletesARunningRecording)
{
    RecorderRig rig;
    ASSERT_TRUE (rig.rec->startAudio (24, false));
    rig.renderSeconds (0.5);
    const auto file = rig.rec->file();
    rig.rec.reset(); // what the main component's destructor does
    EXPECT_EQ (rig.engine.writer, nullptr);
    EXPECT_TRUE (rig.toasts.isEmpty());
    EXPECT_TRUE (rig.delayed.empty());
    expectFileHolds (file, rig.keptLeft, rig.keptRight, 24, 48000.0);
}

TEST (MovieSettings, ByThePreferences)
{
    using C = MovieSettings::Codec;
    struct Case
    {
        int res, fps, codec;
        int width, height, wantFps;
        C want;
        const char* extension;
        juce::int64 bitRate;
    };
    for (auto c : { Case { 0, 30, 0, 1280, 720, 30, C::h264, ".mp4", 3317760 },
                    Case { 1, 30, 0, 1920, 1080, 30, C::h264, ".mp4", 7464960 },
                    Case { 1, 30, 1, 1920, 1080, 30, C::hevc, ".mp4", 7464960 },
                    Case { 2, 60, 0, 3840, 2160, 60, C::h264, ".mp4", 59719680 },
                    Case { 5, 60, 1, 3840, 2160, 60, C::hevc, ".mp4", 59719680 },
                    Case { -1, 50, 0, 1280, 720, 30, C::h264, ".mp4", 3317760 },
                    Case { 1, 30, 2, 1920, 1080, 30, C::prores422, ".mov", 0 },
                    Case { 1, 30, 7, 1920, 1080, 30, C::prores422, ".mov", 0 }, // never ProRes named ".mp4"
                    Case { 1, 30, -3, 1920, 1080, 30, C::h264, ".mp4", 7464960 } })
    {
        const auto s = MovieSettings::from (c.res, c.fps, c.codec);
        SCOPED_TRACE (juce::String (c.res) + " " + juce::String (c.fps) + " " + juce::String (c.codec));
        EXPECT_EQ (s.width, c.width);
        EXPECT_EQ (s.height, c.height);
        EXPECT_EQ (s.fps, c.wantFps);
        EXPECT_EQ (s.codec, c.want);
        EXPECT_EQ (s.quickTime, c.want == C::prores422);
        EXPECT_EQ (s.extension, juce::String (c.extension));
        EXPECT_EQ (s.videoBitRate, c.bitRate);
        EXPECT_EQ (s.audioBitRate, 256000);
    }
}

// A recording killed mid-way (kill -9, a crash) must stay playable up to its last few
// seconds. The test runs itself as a child process that records until it is killed; the
// parent waits until the file's header states at least two seconds, kills the child and
// reads the file back.
TEST (MixRecorder, AKilledRecordingKeepsATrueHeader)
{
    if (const char* child = std::getenv ("KVO_RECORDING_CHILD"))
    {
        const juce::String spec (child);
        const juce::File dir (spec.upToLastOccurrenceOf ("|", false, false));
        RecorderRig rig;
        rig.openStream = [dir] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
            auto s = std::make_unique<juce::FileOutputStream> (dir.getChildFile (f.getFileName()));
            return s->failedToOpen() ? nullptr : std::move (s);
        };
        if (! rig.rec->startAudio (24, spec.endsWith ("|aiff")))
            std::_Exit (3);
        for (;;) // until the parent kills this process
        {
            rig.renderSeconds (0.1);
            juce::Thread::sleep (20);
        }
    }

    for (const bool aiff : { false, true })
    {
        SCOPED_TRACE (aiff ? "AIFF" : "WAV");
        test::TempFolder dir ("killed");
        const auto spec = dir.get().getFullPathName() + (aiff ? "|aiff" : "|wav");
        ::setenv ("KVO_RECORDING_CHILD", spec.toRawUTF8(), 1);
        juce::ChildProcess child;
        const bool started = child.start (juce::StringArray {
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=MixRecorder.AKilledRecordingKeepsATrueHeader" });
        ::unsetenv ("KVO_RECORDING_CHILD");
        ASSERT_TRUE (started);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto statedFrames = [&]() -> juce::int64 {
            const auto files = dir.get().findChildFiles (juce::File::findFiles, false, aiff ? "*.aif" : "*.wav");
            if (files.isEmpty())
                return -1;
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[0]));
            return reader != nullptr ? reader->lengthInSamples : -1;
        };
        const auto until = juce::Time::getMillisecondCounter() + 90000;
        while (statedFrames() < 2 * 48000 && child.isRunning() && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (50);
        ASSERT_TRUE (child.isRunning()) << child.readAllProcessOutput();
        child.kill();
        child.waitForProcessToFinish (10000);

        const auto files = dir.get().findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_EQ (files.size(), 1);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[0]));
        ASSERT_NE (reader, nullptr);
        // The header states what the file holds, give or take the seconds since its last
        // update: never more than is there, and at least two seconds.
        const auto frameBytes = juce::int64 (2 * 3);
        EXPECT_GE (reader->lengthInSamples, 2 * 48000);
        EXPECT_LE (reader->lengthInSamples * frameBytes, files[0].getSize());
        juce::AudioBuffer<float> back (2, 48000);
        ASSERT_TRUE (reader->read (&back, 0, 48000, reader->lengthInSamples - 48000, true, true));
        EXPECT_GT (back.getMagnitude (0, 48000), 0.1f); // the deck's sine, not silence
    }
}
