// The main component built for real under Xvfb with the test run's temporary HOME:
// wiring, the main timer's schedule, the session file and recovery, the shutdown order
// and the quit confirmation.
#include "app/BatteryReader.h"
#include "support/MessageLoop.h"
#include "app/HeaderGeometry.h"
#include "app/MainComponent.h"
#include "midi/ControllerServices.h"
#include "foundation/Json.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "library/SessionHistory.h"
#include "platform/FFmpegMedia.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "support/AudioFixtures.h"
#include "support/DrawnTrack.h"
#include "support/FakeAudioDevice.h"
#include "support/HeldDisk.h"
#include "support/RepaintCounter.h"
#include "support/SaveGate.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace
{
juce::File sessionFile() { return kvo::paths::dataFile ("session.json"); }
juce::File lockFile() { return kvo::paths::dataFile ("running.lock"); }

// Each test starts from a clean slate: no lock, no session, no settings, default prefs.
struct MainFixture : ::testing::Test
{
    void SetUp() override
    {
        lockFile().deleteFile();
        sessionFile().deleteFile();
        kvo::paths::settingsFile().deleteFile();
        resetPrefs();
    }
    void TearDown() override
    {
        main.reset();
        // Let posted closures (overlay removal, recovery question) find their target gone.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        dismissModals();
        lockFile().deleteFile();
        resetPrefs();
    }
    static void resetPrefs()
    {
        auto& p = prefs();
        p.onChange = nullptr;
        p.fourDecks = false;
        p.lockPlayingDeck = true;
        p.syncMode = 1;
        p.keepSyncOnLoad = true;
        p.loadPlayFromStart = false;
        p.loadPlayFromFirstCue = false;
        p.language = "es";
        ++lang::versionRef();
    }
    static void dismissModals() { kvo::test::dismissModals(); }
    MainComponent& build()
    {
        main = std::make_unique<MainComponent>();
        return *main;
    }
    /** A main component whose audio device runs without hardware (it renders nothing itself). */
    MainComponent& buildWithRunningDevice()
    {
        auto& services = ControllerServices::current();
        const auto saved = services.openAudioDevice;
        services.openAudioDevice = [] (juce::AudioDeviceManager& d, const juce::XmlElement*) { kvo::test::openFakeAudioDevice (d); };
        build();
        services.openAudioDevice = saved;
        return *main;
    }
    static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return kvo::test::pumpUntil (done, timeoutMs);
    }
    static juce::File makeTrackFile (const juce::String& name, double seconds = 4.0)
    {
        auto f = kvo::test::homeFolder().getChildFile ("tracks").getChildFile (name);
        f.getParentDirectory().createDirectory();
        if (! f.existsAsFile())
            kvo::test::writeAudioFile (f, kvo::test::sine (440.0, seconds, 44100.0), 44100.0);
        return f;
    }
    static std::shared_ptr<kvo::Track> fakeTrack (const juce::String& path, int key = -1)
    {
        auto t = std::make_shared<kvo::Track>();
        t->path = path.toStdString();
        t->left.assign (44100, 0.0f);
        t->right.assign (44100, 0.0f);
        t->length = 1.0;
        t->key = key;
        return t;
    }

    std::unique_ptr<MainComponent> main;
};

// An audio writer that notes, when the recording is closed, which of our files existed.
struct ProbeWriter : juce::AudioFormatWriter
{
    ProbeWriter (std::unique_ptr<juce::AudioFormatWriter> w, bool& sessionAtClose, bool& lockAtClose)
        : juce::AudioFormatWriter (nullptr, "probe", w->getSampleRate(), (unsigned int) w->getNumChannels(), 16),
          inner (std::move (w)), session (sessionAtClose), lock (lockAtClose)
    {
    }
    ~ProbeWriter() override
    {
        inner.reset(); // the WAV header is finalised here
        session = sessionFile().exists();
        lock = lockFile().exists();
    }
    bool write (const int** samples, int n) override { return inner->write (samples, n); }
    std::unique_ptr<juce::AudioFormatWriter> inner;
    bool& session;
    bool& lock;
};

void startRecording (DJEngine& engine, const juce::File& file, bool& sessionAtClose, bool& lockAtClose)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.release(), 44100.0, 2, 16, {}, 0));
    ASSERT_NE (w, nullptr);
    engine.recorderThread.startThread();
    engine.writerOwner = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (
        new ProbeWriter (std::move (w), sessionAtClose, lockAtClose), engine.recorderThread, 32768);
    const juce::ScopedLock sl (engine.recorderLock);
    engine.writer = engine.writerOwner.get();
}
/** The recording settings as a test found them, put back when it ends. */
struct SavedRecordingPrefs
{
    bool video = prefs().recordVideo;
    int bits = prefs().recBits, res = prefs().videoRes, fps = prefs().videoFps, codec = prefs().videoCodec;
    ~SavedRecordingPrefs()
    {
        prefs().recordVideo = video;
        prefs().recBits = bits;
        prefs().videoRes = res;
        prefs().videoFps = fps;
        prefs().videoCodec = codec;
    }
};
} // namespace

TEST_F (MainFixture, BuildsItsPartsAndWiresEveryHook)
{
    auto& m = build();
    EXPECT_EQ (m.getWidth(), 1500);
    EXPECT_EQ (m.getHeight(), 920);
    EXPECT_TRUE (m.deckPanels[0].isVisible());
    EXPECT_TRUE (m.deckPanels[1].isVisible());
    EXPECT_FALSE (m.deckPanels[2].isVisible());
    EXPECT_FALSE (m.deckPanels[3].isVisible());
    EXPECT_FALSE (m.sampler.isVisible());
    ASSERT_EQ (m.deckTabs.size(), 4);
    for (auto* tab : m.deckTabs)
    {
        EXPECT_FALSE (tab->isVisible());
        EXPECT_TRUE (tab->onClick && tab->onLoadFile && tab->onCopyFromDeck);
    }
    for (auto& p : m.deckPanels)
        EXPECT_TRUE (p.onLoadFile && p.onCopyFromDeck && p.onSync && p.onTrackEdited && p.onKeySync && p.stemsState
                     && p.onRequestStems);
    auto& lib = m.library;
    EXPECT_TRUE (lib.onLoadFile && lib.onFolderChanged && lib.onSeparateStems && lib.canEject && lib.onDriveRemoved
                 && lib.onToggleSampler && lib.onAutomix && lib.onAutoFolder);
    EXPECT_TRUE (m.sampler.onLoadSample && m.sampler.onMic);
    EXPECT_TRUE (m.waveView.onLoadFile && m.videoScreen.onOpenBigScreen && m.sunButton.onLevel && m.gearButton.onClick
                 && m.recButton.onClick);
    EXPECT_EQ (m.recButton.findColour (juce::TextButton::buttonOnColourId), theme::red);
    EXPECT_TRUE (prefs().onChange != nullptr);
    ASSERT_NE (m.midi, nullptr);
    EXPECT_TRUE (m.midi->onEvent && m.midi->onDeviceAdded);
    EXPECT_EQ (m.getLookAndFeel().getTypefaceForFont ({}), m.lnf.getTypefaceForFont ({}));
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the save writer puts the lock on the disk
    EXPECT_TRUE (lockFile().existsAsFile());
    EXPECT_FALSE (m.recoveryOffered);

    // No sound card on the test machines: the header says so (look at header.png).
    if (m.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        const auto shot = m.createComponentSnapshot ({ 0, 0, 1500, 42 });
        juce::FileOutputStream out (juce::File (KARVELO_BUILD_DIR).getChildFile ("header.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (shot, out);
        // The device pill's status dot (x + 12, 16, 10, 10 with x = 410) is red.
        EXPECT_EQ (shot.getPixelAt (427, 21), theme::red);
    }

    // The children stack in the order they were added: later ones on top.
    EXPECT_LT (m.getIndexOfChildComponent (&m.waveView), m.getIndexOfChildComponent (&m.mixer));
    EXPECT_LT (m.getIndexOfChildComponent (&m.library), m.getIndexOfChildComponent (&m.gearButton));
}

TEST_F (MainFixture, HooksReachTheRightDeck)
{
    prefs().fourDecks = true;
    auto& m = build();
    m.showDeck (2);
    EXPECT_EQ (m.sideDeck[0], 2);
    EXPECT_EQ (m.mixer.stripDeck[0], 2);
    EXPECT_TRUE (m.deckPanels[2].isVisible());
    EXPECT_FALSE (m.deckPanels[0].isVisible());

    // The library's left side now loads deck C; the panel shows it is loading.
    m.library.onLoadFile (makeTrackFile ("a.wav"), 0);
    EXPECT_TRUE (m.deckPanels[2].loading);
    EXPECT_FALSE (m.deckPanels[0].loading);
    ASSERT_TRUE (pumpUntil ([&] { return std::atomic_load (&m.engine.decks[2].track) != nullptr; }));
    EXPECT_FALSE (m.deckPanels[2].loading);
    EXPECT_EQ (m.library.deckPaths[2], makeTrackFile ("a.wav").getFullPathName());

    // Two-deck mode again: deck C leaves the screen.
    prefs().fourDecks = false;
    prefs().onChange();
    EXPECT_EQ (m.sideDeck[0], 0);
    EXPECT_FALSE (MidiController::fourDeckMode().load());

    // A loaded deck blocks ejecting its drive; the removal of that drive is announced once.
    m.engine.decks[1].setTrack (fakeTrack ("/media/dj/USB/song.mp3"));
    EXPECT_FALSE (m.library.canEject ("/media/dj/USB"));
    EXPECT_TRUE (m.library.canEject ("/media/dj/US"));
    m.library.onDriveRemoved ("/media/dj/OTHER");
    EXPECT_TRUE (m.toastText.isEmpty());
    m.library.onDriveRemoved ("/media/dj/USB");
    EXPECT_EQ (m.toastText, tr ("driveGone"));

    // The sampler toggle shows the panel, remembers it and costs the library 70 pixels.
    const int libraryHeight = m.library.getHeight();
    m.library.onToggleSampler();
    EXPECT_TRUE (m.sampler.isVisible());
    EXPECT_TRUE (m.library.samplerButton.getToggleState());
    EXPECT_TRUE (m.props->getBoolValue ("samplerShown", false));
    EXPECT_EQ (m.library.getHeight(), libraryHeight - 70);
}

TEST_F (MainFixture, TickScheduleTable)
{
    struct Case
    {
        int tick;
        bool four, outputs;
        MainComponent::TickPlan expected;
    };
    const Case cases[] = {
        { 1, false, true, { false, false, false, false } },
        { 2, false, true, { false, true, false, false } },
        { 2, false, false, { false, false, false, false } }, // no MIDI output: no LED message
        { 3, false, true, { true, false, false, false } },
        { 6, false, true, { true, true, false, false } },   // tabs only in four-deck mode
        { 6, true, true, { true, true, true, false } },
        { 10, true, false, { false, false, false, true } },
        { 30, true, true, { true, true, true, true } },
        { 899, false, true, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        const auto p = MainComponent::planTick (c.tick, c.four, c.outputs);
        EXPECT_EQ (p.header, c.expected.header) << c.tick;
        EXPECT_EQ (p.leds, c.expected.leds) << c.tick;
        EXPECT_EQ (p.tabs, c.expected.tabs) << c.tick;
        EXPECT_EQ (p.harmonic, c.expected.harmonic) << c.tick;
    }
}

TEST_F (MainFixture, TimerDutiesOnTheRealComponent)
{
    auto& m = build();
    m.stopTimer(); // the test drives the ticks itself

    // The first tick applies the texts that the constructor's version bump announced.
    m.timerCallback();
    EXPECT_EQ (m.textVersion, lang::versionRef());

    // Master hold: rises at once, falls by 10 % per tick.
    m.engine.masterPeak[0].store (0.8f);
    m.timerCallback();
    EXPECT_FLOAT_EQ (m.masterHold[0], 0.8f);
    m.engine.masterPeak[0].store (0.0f);
    m.timerCallback();
    EXPECT_FLOAT_EQ (m.masterHold[0], 0.72f);

    // A recording started elsewhere lights REC on the next tick.
    m.video.recording = true;
    m.timerCallback();
    EXPECT_TRUE (m.recButton.getToggleState());
    m.video.recording = false;
    m.timerCallback();
    EXPECT_FALSE (m.recButton.getToggleState());

    // The harmonic reference: a playing deck beats a louder stopped one; A wins a tie;
    // decks C and D count only in four-deck mode.
    struct Case
    {
        bool playA, playB, loadC;
        float faderA, faderB;
        int expected;
    };
    const Case cases[] = {
        { true, true, false, 0.8f, 0.8f, 5 },
        { false, true, false, 1.0f, 0.1f, 9 },
        { false, false, false, 0.2f, 0.9f, 9 },
        { false, false, true, 0.2f, 0.1f, 5 },
    };
    m.engine.decks[0].setTrack (fakeTrack ("/a.wav", 5));
    m.engine.decks[1].setTrack (fakeTrack ("/b.wav", 9));
    for (const auto& c : cases)
    {
        m.engine.decks[0].playing.store (c.playA);
        m.engine.decks[1].playing.store (c.playB);
        m.engine.channels[0].fader.store (c.faderA);
        m.engine.channels[1].fader.store (c.faderB);
        m.engine.decks[2].setTrack (c.loadC ? fakeTrack ("/c.wav", 2) : nullptr);
        m.engine.decks[2].playing.store (c.loadC);
        while (m.tickCount % 10 != 9)
            m.timerCallback();
        m.timerCallback();
        EXPECT_EQ (m.library.referenceKey, c.expected);
    }
    m.engine.decks[0].playing.store (false);
    m.engine.decks[1].playing.store (false);
    m.engine.decks[0].setTrack (nullptr);
    m.engine.decks[1].setTrack (nullptr);
    m.engine.decks[2].setTrack (nullptr);
    do
        m.timerCallback();
    while (m.tickCount % 10 != 0);
    EXPECT_EQ (m.library.referenceKey, -1);

    // Autosave on the 900th tick since the last one, not before.
    m.autosaveTicks = 0;
    sessionFile().deleteFile();
    for (int i = 0; i < 899; ++i)
        m.timerCallback();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_FALSE (sessionFile().exists());
    m.timerCallback();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the save writer puts it on the disk
    EXPECT_TRUE (sessionFile().existsAsFile());
    EXPECT_EQ (m.autosaveTicks, 0);
}

TEST_F (MainFixture, AnIdleWindowRedrawsNothingAndAPlayingDeckWhatMoves)
{
    // Every timer runs for real. What each control asks to redraw is counted: the shared
    // waveform, deck A's panel, overview and platter, the mixer's meters, the header strip.
    auto& m = build();
    using kvo::test::RepaintCounter;
    struct Watched
    {
        const char* name;
        RepaintCounter& counter;
    };
    auto& panel = m.deckPanels[0];
    const Watched watched[] = {
        { "waveform", RepaintCounter::on (m.waveView) },
        { "deck panel", RepaintCounter::on (panel) },
        { "overview", RepaintCounter::on (panel.overview) },
        { "platter", RepaintCounter::on (panel.platter) },
        { "left meter", RepaintCounter::on (m.mixer.meters[0]) },
        { "master meter", RepaintCounter::on (m.mixer.meters[2]) },
        { "header", RepaintCounter::on (m) },
    };
    auto pumpFor = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    auto restart = [&watched]
    {
        for (const auto& w : watched)
            w.counter.count = 0;
    };
    auto countOf = [&watched] (const std::string& name)
    {
        for (const auto& w : watched)
            if (w.name == name)
                return w.counter.count;
        return -1;
    };

    pumpFor (400); // the start's first pictures
    restart();
    pumpFor (700);
    for (const auto& w : watched)
        // The header's clock may turn a minute meanwhile.
        EXPECT_LE (w.counter.count, std::string (w.name) == "header" ? 1 : 0) << w.name << " redrawn while idle";

    // A track on deck A: what shows it is drawn once, then nothing again.
    auto track = kvo::test::drawnTrack (240.0, 124.0, 0);
    track->path = "/music/a.wav";
    track->title = "A";
    m.engine.decks[0].setTrack (track);
    m.engine.decks[0].position.store (30.0);
    pumpFor (300);
    for (const char* name : { "waveform", "deck panel", "overview", "platter" })
        EXPECT_GE (countOf (name), 1) << name << " not redrawn for a new track";
    restart();
    pumpFor (400);
    for (const auto& w : watched)
        EXPECT_LE (w.counter.count, std::string (w.name) == "header" ? 1 : 0) << w.name << " redrawn for a still track";

    // Moving: the waveform and the platter follow every step of the playhead.
    restart();
    int steps = 0;
    const double until = juce::Time::getMillisecondCounterHiRes() + 500.0;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        m.engine.decks[0].position.store (30.0 + 0.05 * ++steps);
        pumpFor (40);
    }
    for (const char* name : { "waveform", "platter" })
        EXPECT_GE (countOf (name), 2) << name << " did not follow the playhead";
    m.engine.decks[0].setTrack (nullptr);
}

TEST_F (MainFixture, SessionIsWrittenAndRecoveredWithCheckedValues)
{
    const auto a = makeTrackFile ("a.wav"), b = makeTrackFile ("b.wav");
    {
        auto& m = build();
        m.engine.decks[0].setTrack (fakeTrack (a.getFullPathName()));
        m.engine.decks[0].position.store (1.5);
        m.engine.decks[0].pitch.store (0.04);
        m.engine.decks[1].position.store (0.0);
        m.engine.crossfader.store (-0.5f);
        m.saveSession();
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the save writer puts it on the disk

        const auto text = sessionFile().loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n"));
        EXPECT_LT (text.indexOf ("\"decks\""), text.indexOf ("\"xfader\""));
        EXPECT_LT (text.indexOf ("\"path\""), text.indexOf ("\"pos\""));
        EXPECT_LT (text.indexOf ("\"pos\""), text.indexOf ("\"pitch\""));
        juce::var root;
        ASSERT_TRUE (kvo::json::parse (text, root));
        ASSERT_EQ (root["decks"].size(), 2);
        EXPECT_EQ (root["decks"][0]["path"].toString(), a.getFullPathName());
        EXPECT_DOUBLE_EQ ((double) root["decks"][0]["pos"], 1.5);
        EXPECT_DOUBLE_EQ ((double) root["decks"][0]["pitch"], 0.04);
        EXPECT_EQ (root["decks"][1]["path"].toString(), "");
        EXPECT_DOUBLE_EQ ((double) root["xfader"], -0.5);
        main.reset();
    }

    // Read back: a valid deck A is restored stopped, where it was, at its tempo, and the
    // crossfader with it; deck B's values are out of range and fall back to the start.
    const auto writeSession = [] (const juce::String& json) { ASSERT_TRUE (sessionFile().replaceWithText (json)); };
    writeSession ("{\"decks\":[{\"path\":\"" + a.getFullPathName() + "\",\"pos\":2.25,\"pitch\":-0.06},"
                  "{\"path\":\"" + b.getFullPathName() + "\",\"pos\":-40,\"pitch\":7}],\"xfader\":0.75}");
    prefs().loadPlayFromStart = true; // the restore must stop the deck all the same
    auto& m = build();
    m.recoverSession();
    ASSERT_TRUE (pumpUntil ([&] {
        return std::atomic_load (&m.engine.decks[0].track) != nullptr && std::atomic_load (&m.engine.decks[1].track) != nullptr;
    }));
    EXPECT_FALSE (m.engine.decks[0].playing.load());
    EXPECT_DOUBLE_EQ (m.engine.decks[0].pitch.load(), -0.06);
    EXPECT_DOUBLE_EQ (m.engine.decks[0].seekTo.load(), 2.25); // no device: nobody consumed the seek
    EXPECT_DOUBLE_EQ (m.engine.decks[1].seekTo.load(), 0.0);
    EXPECT_DOUBLE_EQ (m.engine.decks[1].pitch.load(), 0.0);
    EXPECT_FALSE (m.engine.decks[1].playing.load());
    EXPECT_FLOAT_EQ (m.engine.crossfader.load(), 0.75f);
    EXPECT_FLOAT_EQ ((float) m.mixer.crossfader.getValue(), 0.75f);
    EXPECT_EQ (m.restorePos[0], -1.0);
    EXPECT_EQ (m.toastText, tr ("recovered"));
}

TEST_F (MainFixture, HostileSessionsLoadNothingAndStillSayRecovered)
{
    const auto a = makeTrackFile ("a.wav");
    const juce::String sessions[] = {
        "",                                                           // empty file
        "{not json",                                                  // malformed
        "[1,2,3]",                                                    // wrong root
        "{\"decks\":{\"path\":\"" + a.getFullPathName() + "\"}}",    // decks not an array
        "{\"decks\":[{\"path\":\"relative/a.wav\"}]}",               // not an absolute path
        "{\"decks\":[{\"path\":\"/no/such/file.wav\",\"pos\":1}]}", // file gone
        "{\"decks\":[{\"path\":\"" + kvo::test::homeFolder().getFullPathName() + "\"}]}", // a folder
        "{\"decks\":[],\"xfader\":\"left\"}",                       // crossfader of the wrong type
    };
    auto& m = build();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the start's writes make the data folder
    for (const auto& s : sessions)
    {
        ASSERT_TRUE (sessionFile().replaceWithText (s));
        m.toastText.clear();
        m.recoverSession();
        EXPECT_EQ (m.toastText, tr ("recovered")) << s;
        EXPECT_FALSE (m.deckPanels[0].loading || m.deckPanels[1].loading) << s;
        EXPECT_FLOAT_EQ (m.engine.crossfader.load(), 0.0f) << s;
    }
}

TEST_F (MainFixture, RecoveryIsOfferedOnlyWhenBothFilesExisted)
{
    struct Case
    {
        bool lock, session, offered;
    };
    for (const auto& c : { Case { false, false, false }, Case { true, false, false }, Case { false, true, false },
                           Case { true, true, true } })
    {
        kvo::paths::dataFolder().createDirectory();
        lockFile().deleteFile();
        sessionFile().deleteFile();
        if (c.lock)
            lockFile().replaceWithText ("1");
        if (c.session)
            sessionFile().replaceWithText ("{\"decks\":[]}");
        auto& m = build();
        EXPECT_EQ (m.recoveryOffered, c.offered) << c.lock << c.session;
        // The lock is rewritten with the start time whatever was there (by the save writer).
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        EXPECT_GT (lockFile().loadFileAsString().getLargeIntValue(), 1600000000000);

        // The question is shown once the message loop runs; "yes" recovers.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        EXPECT_EQ (box != nullptr, c.offered);
        if (box != nullptr)
        {
            EXPECT_EQ (box->getNumButtons(), 2);
            EXPECT_TRUE (box->getAccessibilityHandler() == nullptr
                         || box->getAccessibilityHandler()->getTitle().isNotEmpty());
            EXPECT_EQ (box->getName(), "ZI KARVELO");
            box->exitModalState (1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            EXPECT_EQ (m.toastText, tr ("recovered"));
        }
        main.reset();
        dismissModals();
    }
}

TEST_F (MainFixture, ShutdownClosesTheRecordingBeforeTheSessionAndThenRemovesTheLock)
{
    const auto a = makeTrackFile ("a.wav");
    const auto recording = kvo::test::homeFolder().getChildFile ("mix.wav");
    bool sessionAtClose = true, lockAtClose = false;
    {
        auto& m = build();
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the lock is on the disk
        m.engine.decks[0].setTrack (fakeTrack (a.getFullPathName()));
        m.engine.decks[0].hotCues[3].store (1.25);
        startRecording (m.engine, recording, sessionAtClose, lockAtClose);
        auto block = kvo::test::sine (440.0, 0.5, 44100.0);
        ASSERT_TRUE (m.engine.writer->write (block.getArrayOfReadPointers(), block.getNumSamples()));
        prefs().beatJumpBeats = 16; // changed without the hook: only the shutdown saves it
        sessionFile().deleteFile();
        main.reset();
    }
    EXPECT_FALSE (sessionAtClose) << "the recording was closed after session.json was written";
    EXPECT_TRUE (lockAtClose);
    EXPECT_TRUE (sessionFile().existsAsFile());
    EXPECT_FALSE (lockFile().exists());
    EXPECT_TRUE (prefs().onChange == nullptr);

    // The recording is complete and playable.
    double rate = 0;
    const auto back = kvo::test::readAudioFile (recording, &rate);
    EXPECT_EQ (back.getNumSamples(), 22050);

    // Preferences and deck A's cues reached their files.
    juce::PropertiesFile::Options o;
    juce::PropertiesFile settings (kvo::paths::settingsFile(), o);
    EXPECT_EQ (settings.getIntValue ("beatJumpBeats"), 16);
    TrackCache cache;
    TrackCache::Entry e;
    ASSERT_TRUE (cache.get (a.getFullPathName(), e));
    EXPECT_DOUBLE_EQ (e.cues[3], 1.25);
    prefs().beatJumpBeats = 4;
}

TEST_F (MainFixture, TheAudioDeviceComesFromTheServicesAndTestsGiveNone)
{
    // Every test's main component renders only when its test calls the engine.
    EXPECT_FALSE (ControllerServices::current().openAudioDevice) << "a test would open the machine's audio device";
    const auto saved = ControllerServices::current().openAudioDevice;
    std::vector<juce::AudioDeviceManager*> opened;
    ControllerServices::current().openAudioDevice = [&] (juce::AudioDeviceManager& d, const juce::XmlElement*) {
        opened.push_back (&d);
    };
    auto& m = build();
    ControllerServices::current().openAudioDevice = saved;
    EXPECT_EQ (opened, std::vector<juce::AudioDeviceManager*> { &m.deviceManager });
}

// A recording needs a device that runs: without one nothing renders the master, and the
// file would stay empty while the header counted up. REC (button or controller) then starts
// nothing, leaves no file and says so in the start-failure alert, whose one button reads
// "OK"; a start that fails with a running device shows the same alert.
TEST_F (MainFixture, RecWithoutARunningDeviceIsRefusedWithTheAlert)
{
    const bool savedVideo = prefs().recordVideo;
    enum class Device
    {
        none,
        stopped,
        runningFolderBlocked
    };
    struct Case
    {
        const char* what;
        Device device;
        bool movie, controller;
    };
    const Case cases[] = {
        { "no device, audio, REC button", Device::none, false, false },
        { "no device, movie, controller REC", Device::none, true, true },
        { "device stopped, audio, controller REC", Device::stopped, false, true },
        { "device stopped, movie, REC button", Device::stopped, true, false },
        { "running device, folder not writable, audio", Device::runningFolderBlocked, false, false },
        { "running device, folder not writable, movie", Device::runningFolderBlocked, true, true },
    };
    const auto folder = kvo::paths::musicFolder();
    const auto aside = folder.getSiblingFile ("aside for the test");
    auto recordings = [&] {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    };
    auto alerts = [] {
        std::vector<juce::AlertWindow*> shown;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                shown.push_back (w);
        return shown;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prefs().recordVideo = c.movie;
        auto& m = c.device == Device::none ? build() : buildWithRunningDevice();
        m.stopTimer();
        m.video.stopTimer();
        if (c.device == Device::stopped)
            m.deviceManager.getCurrentAudioDevice()->stop();
        if (c.device == Device::runningFolderBlocked)
        {
            ASSERT_TRUE (m.audioDeviceRunning());
            if (folder.isDirectory())
            {
                ASSERT_TRUE (folder.moveFileTo (aside));
            }
            ASSERT_TRUE (folder.getParentDirectory().createDirectory());
            ASSERT_TRUE (folder.replaceWithText ("not a folder"));
        }
        const auto before = recordings();

        if (c.controller)
            m.runFunction (1011, true, -1.0, 0);
        else
            m.recButton.onClick();

        EXPECT_FALSE (m.mixRecorder.isRecording());
        EXPECT_FALSE (m.recButton.getToggleState());
        EXPECT_EQ (m.engine.writer, nullptr);
        EXPECT_FALSE (m.video.recording);
        EXPECT_FALSE (m.engine.captureEnabled.load());
        EXPECT_TRUE (pumpUntil ([&] { return ! alerts().empty(); }, 10000)) << "no alert";
        const auto shown = alerts();
        EXPECT_LE (shown.size(), 1u);
        if (! shown.empty())
        {
            EXPECT_EQ (shown[0]->getName(), "ZI KARVELO");
            EXPECT_EQ (shown[0]->getDescription(), "ZI KARVELO. " + tr ("couldNotRec"));
            juce::StringArray buttons;
            for (auto* child : shown[0]->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    buttons.add (b->getButtonText());
            EXPECT_EQ (buttons.joinIntoString ("|"), "OK");
        }
        dismissModals();
        if (m.mixRecorder.isRecording()) // a start that should not have been: the next row starts clean
            m.mixRecorder.stop();
        m.mixRecorder.waitUntilWritten();
        const auto after = recordings();
        EXPECT_EQ (after.joinIntoString ("|"), before.joinIntoString ("|")) << "a file was left";
        for (const auto& name : after)
            if (! before.contains (name))
                folder.getChildFile (name).deleteFile();
        main.reset();

        if (c.device == Device::runningFolderBlocked)
        {
            folder.deleteFile();
            if (aside.isDirectory())
                aside.moveFileTo (folder);
        }
    }
    prefs().recordVideo = savedVideo;
}

TEST_F (MainFixture, RecTogglesAudioAndMovieRecordings)
{
    const SavedRecordingPrefs saved;
    auto& m = buildWithRunningDevice();
    m.stopTimer();
    m.video.stopTimer();
    ASSERT_TRUE (m.audioDeviceRunning());
    m.engine.prepareToPlay (512, 48000.0); // the device calls nothing: the test is the audio thread
    juce::AudioBuffer<float> buffer (2, 512);
    auto render = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
        }
    };
    const auto isOn = [&] { return m.recButton.getToggleState(); };

    // Audio only: the REC button starts a WAV, the controller's REC stops it.
    prefs().recordVideo = false;
    prefs().recBits = 16;
    m.recButton.onClick();
    EXPECT_TRUE (isOn());
    EXPECT_NE (m.engine.writer, nullptr);
    EXPECT_FALSE (m.video.recording);
    const juce::File wav (m.recordFile);
    EXPECT_TRUE (wav.getFileName().startsWith ("Grabacion ")) << wav.getFileName();
    EXPECT_EQ (wav.getFileExtension(), ".wav");
    render (30);
    m.runFunction (1011, true, -1.0, 0);
    EXPECT_FALSE (isOn());
    EXPECT_EQ (m.engine.writer, nullptr);
    m.mixRecorder.waitUntilWritten();
    double rate = 0.0;
    EXPECT_EQ (kvo::test::readAudioFile (wav, &rate).getNumSamples(), 30 * 512);
    EXPECT_EQ (rate, 48000.0);

    // A movie: REC starts it; a toggle while it runs only stops it, even with movies switched
    // off meanwhile (no audio recording starts in the same press).
    prefs().recordVideo = true;
    prefs().videoRes = 0;
    prefs().videoFps = 30;
    prefs().videoCodec = 0;
    m.toggleRecording();
    EXPECT_TRUE (isOn());
    EXPECT_TRUE (m.video.recording);
    EXPECT_TRUE (m.engine.captureEnabled.load());
    EXPECT_EQ (m.engine.writer, nullptr);
    const juce::File movie (m.recordFile);
    EXPECT_TRUE (movie.getFileName().startsWith ("Mezcla video ")) << movie.getFileName();
    EXPECT_EQ (movie.getFileExtension(), ".mp4");
    for (int t = 0; t < 10; ++t)
    {
        render (3);
        m.video.timerCallback();
    }
    prefs().recordVideo = false;
    m.recButton.onClick();
    EXPECT_FALSE (isOn());
    EXPECT_FALSE (m.video.recording);
    EXPECT_FALSE (m.engine.captureEnabled.load());
    EXPECT_EQ (m.engine.writer, nullptr) << "the stop also started an audio recording";
    EXPECT_FALSE (m.mixRecorder.isRecording());
    EXPECT_EQ (juce::File (m.recordFile), movie);
    m.mixRecorder.waitUntilWritten();
    EXPECT_GT (movie.getSize(), 0);
    EXPECT_EQ (kvo::paths::musicFolder().getNumberOfChildFiles (juce::File::findFiles, "Grabacion *"), 1);

    // Each stop shows its own file 1.5 s later.
    auto launcher = std::dynamic_pointer_cast<kvo::RecordingLauncher> (m.services.launcher);
    ASSERT_NE (launcher, nullptr);
    const auto before = launcher->revealed.size();
    EXPECT_TRUE (pumpUntil ([&] { return launcher->revealed.size() >= before + 2; }, 10000));
    EXPECT_TRUE (launcher->revealed.contains (wav));
    EXPECT_TRUE (launcher->revealed.contains (movie));
    wav.deleteFile();
    movie.deleteFile();
}

// A recording's folder is shown 1.5 s after the stop; when the window went in between (a quit
// right after REC), nothing is shown and nothing of the window is touched.
TEST_F (MainFixture, TheRevealAfterAStopWaitsForNoWindowThatWent)
{
    const bool savedVideo = prefs().recordVideo;
    prefs().recordVideo = false;
    auto& m = buildWithRunningDevice();
    m.stopTimer();
    m.engine.prepareToPlay (512, 48000.0);
    m.toggleRecording();
    ASSERT_TRUE (m.mixRecorder.isRecording());
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    m.toggleRecording();
    const juce::File file (m.recordFile);
    auto launcher = std::dynamic_pointer_cast<kvo::RecordingLauncher> (m.services.launcher);
    ASSERT_NE (launcher, nullptr);
    main.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    EXPECT_FALSE (launcher->revealed.contains (file));
    EXPECT_TRUE (file.existsAsFile());
    file.deleteFile();
    prefs().recordVideo = savedVideo;
}

// A device that ends (its server quit) or fails (a broken stream) while REC runs renders no
// more master. The recording then ends as a stop does: the file whole, with the length
// captured in its header, REC unlit, the header's time gone, and one alert in the DJ's
// language that says why. A new REC is refused while no device runs.
TEST_F (MainFixture, ALostDeviceEndsTheRecordingAndSaysSo)
{
    const SavedRecordingPrefs saved;
    struct Case
    {
        const char* what;
        bool movie, failsSilently;
        const char* language;
    };
    const Case cases[] = {
        { "audio, the server ends", false, false, "es" },
        { "audio, the device fails", false, true, "en" },
        { "movie, the server ends", true, false, "fr" },
        { "movie, the device fails", true, true, "es" },
    };
    auto alerts = [] {
        std::vector<juce::AlertWindow*> shown;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                shown.push_back (w);
        return shown;
    };
    auto buttonsOf = [] (juce::AlertWindow& w) {
        juce::StringArray buttons;
        for (auto* child : w.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.add (b->getButtonText());
        return buttons.joinIntoString ("|");
    };
    constexpr int width = 1500;
    const auto recBox = kvo::header::recordingBox (width);
    const auto recDot = kvo::header::recordingDot (width);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prefs().language = c.language;
        ++lang::versionRef();
        EXPECT_NE (tr ("recDeviceLost"), "recDeviceLost") << "no text in the table";
        prefs().recordVideo = c.movie;
        prefs().recBits = 16;
        prefs().videoRes = 0;
        prefs().videoFps = 30;
        prefs().videoCodec = 0;
        auto& m = buildWithRunningDevice();
        m.stopTimer();
        m.video.stopTimer();
        m.setSize (width, 920);
        auto* device = dynamic_cast<kvo::test::FakeAudioDevice*> (m.deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        m.engine.prepareToPlay (512, 48000.0); // the device calls nothing: the test is the audio thread
        juce::AudioBuffer<float> buffer (2, 512);
        auto tick = [&] {
            for (int b = 0; b < 3; ++b)
            {
                buffer.clear();
                m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            }
            if (c.movie)
                m.video.timerCallback();
            m.timerCallback();
        };
        auto header = [&] {
            juce::Image image (juce::Image::ARGB, width, 42, true);
            juce::Graphics g (image);
            m.paint (g);
            return image;
        };

        m.recButton.onClick();
        ASSERT_TRUE (m.mixRecorder.isRecording());
        const juce::File file (m.recordFile);
        for (int t = 0; t < 20; ++t)
            tick();
        ASSERT_TRUE (m.recButton.getToggleState());
        const auto before = header();
        EXPECT_GT (kvo::test::pixelsNear (before, recBox, theme::text, 60), 0) << "the running time shows";

        // The last blocks left the master meter lit.
        m.engine.masterPeak[0].store (0.8f);
        m.engine.masterPeak[1].store (0.8f);
        if (c.failsSilently)
            device->failSilently();
        else
            device->endFromItsSide();
        m.timerCallback(); // the main timer's next tick, with nothing rendered since
        if (! c.failsSilently)
        {
            // A device that ended renders no more: its meter falls instead of staying lit.
            EXPECT_EQ (m.engine.masterPeak[0].load(), 0.0f);
            EXPECT_EQ (m.engine.masterPeak[1].load(), 0.0f);
        }

        EXPECT_FALSE (m.mixRecorder.isRecording());
        EXPECT_FALSE (m.recButton.getToggleState());
        EXPECT_EQ (m.engine.writer, nullptr);
        EXPECT_FALSE (m.video.recording);
        EXPECT_FALSE (m.engine.captureEnabled.load());
        const auto after = header();
        kvo::test::savePng (after, "recording", juce::String ("device-lost-") + (c.movie ? "movie-" : "audio-") + c.language + ".png");
        EXPECT_EQ (kvo::test::pixelsNear (after, recBox, theme::text, 60), 0) << "the time still shows";
        EXPECT_EQ (kvo::test::pixelsNear (after, recDot, theme::red, 60), 0) << "the REC dot still shows";
        // A device that ended is no device: the status dot turns red. One that failed is still open.
        const auto statusDot = juce::Rectangle<int> (kvo::header::pill (width).x + 12, 16, 10, 10);
        EXPECT_GT (kvo::test::pixelsNear (after, statusDot, c.failsSilently ? theme::orange : theme::red, 40), 40);

        // One alert that says why, and only one, however many ticks follow.
        EXPECT_TRUE (pumpUntil ([&] { return ! alerts().empty(); }, 10000)) << "no alert";
        for (int t = 0; t < 5; ++t)
            m.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const auto shown = alerts();
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (shown[0]->getDescription(), "ZI KARVELO. " + tr ("recDeviceLost"));
        EXPECT_EQ (buttonsOf (*shown[0]), "OK");
        dismissModals();

        // With the device gone, REC starts nothing.
        m.recButton.onClick();
        EXPECT_FALSE (m.mixRecorder.isRecording());
        EXPECT_TRUE (pumpUntil ([&] { return ! alerts().empty(); }, 10000));
        EXPECT_EQ (alerts().front()->getDescription(), "ZI KARVELO. " + tr ("couldNotRec"));
        dismissModals();

        // The file is whole: its header tells the length that was captured.
        m.mixRecorder.waitUntilWritten();
        EXPECT_EQ (juce::File (m.recordFile), file);
        if (c.movie)
        {
            auto in = kvo::ffmpeg::MediaInput::openFile (file);
            ASSERT_NE (in, nullptr);
            EXPECT_NEAR (in->durationSeconds(), 20.0 * 3.0 * 512.0 / 48000.0, 0.1);
        }
        else
        {
            double rate = 0.0;
            EXPECT_EQ (kvo::test::readAudioFile (file, &rate).getNumSamples(), 20 * 3 * 512);
            EXPECT_EQ (rate, 48000.0);
        }
        main.reset();
        file.deleteFile();
    }
    // The last stop's reveal is due 1.5 s after it: it goes before the test ends.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1600);
    prefs().language = "es";
    ++lang::versionRef();
}

TEST_F (MainFixture, QuitConfirmationNamesWhatWouldBeLost)
{
    prefs().fourDecks = true;
    auto& m = build();

    m.askToQuit();
    ASSERT_NE (m.exitOverlay, nullptr);
    EXPECT_TRUE (m.exitOverlay->getReason().isEmpty());
    EXPECT_EQ (m.exitOverlay->getBounds(), m.getLocalBounds());
    auto* first = m.exitOverlay.get();
    m.askToQuit(); // a second request while it shows does nothing
    EXPECT_EQ (m.exitOverlay.get(), first);

    // Shift+Return is swallowed; Escape removes the overlay asynchronously.
    EXPECT_TRUE (m.exitOverlay->keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (m.exitOverlay->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (m.exitOverlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (m.exitOverlay, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (m.exitOverlay, nullptr);

    // Deck C playing and an audio recording running: both named.
    bool s = false, l = false;
    m.engine.decks[2].setTrack (fakeTrack ("/c.wav"));
    m.engine.decks[2].playing.store (true);
    startRecording (m.engine, kvo::test::homeFolder().getChildFile ("quit.wav"), s, l);
    m.askToQuit();
    ASSERT_NE (m.exitOverlay, nullptr);
    EXPECT_EQ (m.exitOverlay->getReason(), tr ("deckPlaying") + "  |  " + tr ("recording"));
    m.exitOverlay->onCancel();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

    // Only a video recording: the recording text alone.
    m.engine.decks[2].playing.store (false);
    {
        const juce::ScopedLock sl (m.engine.recorderLock);
        m.engine.writer = nullptr;
    }
    m.engine.writerOwner.reset();
    m.video.recording = true;
    m.askToQuit();
    EXPECT_EQ (m.exitOverlay->getReason(), tr ("recording"));
    m.video.recording = false;

    // A language change reaches the open overlay within one tick.
    m.stopTimer();
    prefs().language = "en";
    ++lang::versionRef();
    m.timerCallback();
    EXPECT_EQ (m.exitOverlay->yesButton.getButtonText(), tr ("yes"));
    EXPECT_EQ (m.exitOverlay->yesButton.getButtonText(), "Yes");
}

TEST_F (MainFixture, RefusedOrFailedLoadsLeaveNoPendingCopyOrRestore)
{
    const auto a = makeTrackFile ("a.wav"), b = makeTrackFile ("b.wav");
    auto& m = build();
    m.engine.decks[0].setTrack (fakeTrack (a.getFullPathName()));
    m.engine.decks[0].playing.store (true);
    m.engine.decks[0].pitch.store (0.05);
    m.engine.decks[1].setTrack (fakeTrack (b.getFullPathName()));
    m.engine.decks[1].playing.store (true);

    // Copy onto a playing deck is refused: nothing stays pending for deck B.
    m.copyDeck (0, 1);
    EXPECT_EQ (m.copiedFrom[1], -1);
    EXPECT_FALSE (m.deckPanels[1].loading);
    dismissModals();

    // A failed decode consumes the restore values as well.
    m.engine.decks[1].playing.store (false);
    m.restorePos[1] = 3.0;
    m.restorePitch[1] = 0.02;
    m.loadTrack (juce::File ("/no/such/file.wav"), 1);
    ASSERT_TRUE (pumpUntil ([&] { return ! m.deckPanels[1].loading; }));
    EXPECT_EQ (m.restorePos[1], -1.0);
    dismissModals();

    // The next plain load is just a load: no pitch, position or play state carried over.
    m.loadTrack (a, 1);
    ASSERT_TRUE (pumpUntil ([&] { return ! m.deckPanels[1].loading; }));
    auto t = std::atomic_load (&m.engine.decks[1].track);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (juce::String (t->path), a.getFullPathName());
    EXPECT_FALSE (m.engine.decks[1].playing.load());
    EXPECT_DOUBLE_EQ (m.engine.decks[1].pitch.load(), 0.0);
    EXPECT_DOUBLE_EQ (m.engine.decks[1].seekTo.load(), 0.0);

    // A copy that goes through carries the source's state.
    m.copyDeck (0, 1);
    EXPECT_EQ (m.copiedFrom[1], -1);
    ASSERT_TRUE (pumpUntil ([&] { return ! m.deckPanels[1].loading; }));
    EXPECT_TRUE (m.engine.decks[1].playing.load());
    EXPECT_DOUBLE_EQ (m.engine.decks[1].pitch.load(), 0.05);
    m.engine.decks[0].playing.store (false);
    m.engine.decks[1].playing.store (false);
}

TEST (BatteryReader, ReadsThePowerSupplyFolder)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files; // relative path, content
        int percent;
        bool mains;
    };
    const Case cases[] = {
        { "laptop on battery", { { "BAT0/capacity", "85\n" }, { "AC/online", "0\n" } }, 85, false },
        { "laptop charging", { { "BAT1/capacity", "42" }, { "ADP1/online", "1" } }, 42, true },
        { "desktop", { { "AC/online", "1" } }, -1, false },
        { "unreadable charge", { { "BAT0/capacity", "full" } }, 0, false },
        { "absurd charge", { { "BAT0/capacity", "250" } }, 100, false },
        { "oversized file", { { "BAT0/capacity", "1234567890123456789012345678901234567890123456789012345678901234567890" } }, 0, false },
        { "adapter known by its type", { { "BAT0/capacity", "64" }, { "ACAD/type", "Mains\n" }, { "ACAD/online", "1\n" } }, 64, true },
        { "unplugged adapter known by its type", { { "BAT0/capacity", "64" }, { "AC0/type", "Mains" }, { "AC0/online", "0" } }, 64, false },
        { "a USB port is no adapter", { { "BAT0/capacity", "64" }, { "ucsi-source-psy-USBC000:001/type", "USB" }, { "ucsi-source-psy-USBC000:001/online", "1" } }, 64, false },
    };
    for (const auto& c : cases)
    {
        kvo::test::TempFolder folder ("power");
        for (auto& [path, content] : c.files)
        {
            auto f = folder.file (path);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (content);
        }
        BatteryReader reader (folder.get());
        reader.readOnce();
        EXPECT_EQ (reader.percent.load(), c.percent) << c.name;
        EXPECT_EQ (reader.onMains.load(), c.mains) << c.name;
    }

    // No folder at all: the values stay as they were.
    BatteryReader none (juce::File ("/no/such/power_supply"));
    none.percent.store (55);
    none.readOnce();
    EXPECT_EQ (none.percent.load(), 55);

    // A stop request ends the minute's wait at once.
    kvo::test::TempFolder folder ("power");
    BatteryReader running (folder.get());
    running.startThread();
    juce::Thread::sleep (50);
    const auto start = juce::Time::getMillisecondCounter();
    running.stopThread (3000);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
}

TEST_F (MainFixture, TheBatteryGaugeIsReadFromTheStart)
{
    // A laptop's power-supply folder, charging: the main component's own reader must read
    // it without anyone starting it by hand.
    kvo::test::TempFolder power ("power");
    for (auto [path, content] : { std::pair { "BAT0/capacity", "73\n" }, { "ACAD/type", "Mains\n" }, { "ACAD/online", "1\n" } })
    {
        auto f = power.file (path);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (content));
    }
    const auto standard = BatteryReader::standardFolder();
    BatteryReader::standardFolder() = power.get();
    auto& m = build();
    BatteryReader::standardFolder() = standard;

    EXPECT_TRUE (m.battery.isThreadRunning());
    EXPECT_TRUE (pumpUntil ([&] { return m.battery.percent.load() == 73 && m.battery.onMains.load(); }, 10000))
        << "percent " << m.battery.percent.load() << ", mains " << m.battery.onMains.load();
}

TEST_F (MainFixture, SavesNeverWaitForTheDiskAndTheQuitWaitsForThem)
{
    const auto crates = kvo::paths::dataFile ("crates.json"), prepare = kvo::paths::dataFile ("prepare.txt");
    const auto settings = kvo::paths::settingsFile();
    for (const auto& f : { crates, prepare, settings })
        f.deleteFile();
    auto& m = build();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));

    kvo::test::SaveGate gate; // the disk is slow: nothing queued from now on is written yet
    m.saveSession();
    m.library.addCrate ({}, "Warm-up");
    m.library.addToPrepare ({ "/music/first.mp3" });
    prefs().fourDecks = true;
    prefs().onChange();
    for (const auto& f : { sessionFile(), crates, prepare, settings })
        EXPECT_FALSE (f.exists()) << f.getFileName() << " was written while the message thread waited";

    // The quit begins while the writer still holds them; it waits for them.
    std::thread disk ([&gate] {
        juce::Thread::sleep (200);
        gate.release();
    });
    main.reset();
    disk.join();

    juce::var session;
    EXPECT_TRUE (kvo::json::parse (sessionFile().loadFileAsString(), session) && session["decks"].isArray());
    bool isArray = false;
    const auto saved = Library::parseCrates (crates.loadFileAsString(), isArray);
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].name, "Warm-up");
    EXPECT_EQ (prepare.loadFileAsString(), "/music/first.mp3");
    auto reopened = Prefs::openSettingsFile();
    EXPECT_TRUE (reopened->getBoolValue ("fourDecks")) << settings.loadFileAsString();
    EXPECT_FALSE (lockFile().exists());
    for (const auto& f : { crates, prepare })
        f.deleteFile();
}

TEST_F (MainFixture, AStartOnAStuckDiskNeverWaitsForIt)
{
    StemManager::installer().deleteFile();
    const auto before = juce::Time::currentTimeMillis();
    {
        kvo::test::HeldDisk disk; // nothing of ours reaches the disk until it opens
        auto& m = build();
        m.timerCallback();
        EXPECT_EQ (disk.onMessageThread(), std::vector<juce::String>{}) << "written while the window waited";
        EXPECT_FALSE (lockFile().exists());
        EXPECT_FALSE (StemManager::installer().exists());
    }
    // Once the disk moves: the lock with the start time, the installer ready to run.
    ASSERT_TRUE (lockFile().existsAsFile());
    EXPECT_GE (lockFile().loadFileAsString().getLargeIntValue(), before);
    EXPECT_TRUE (StemManager::installer().loadFileAsString().startsWith ("#!/usr/bin/env bash\n"));
    EXPECT_EQ (::access (StemManager::installer().getFullPathName().toRawUTF8(), X_OK), 0);
}

TEST_F (MainFixture, TheQuitWaitsForAStuckDiskOnlyWithinItsBoundAndTheSessionGoesFirst)
{
    const auto crates = kvo::paths::dataFile ("crates.json"), prepare = kvo::paths::dataFile ("prepare.txt"),
               cacheFile = kvo::paths::dataFile ("library.json");
    for (const auto& f : { crates, prepare, cacheFile })
        f.deleteFile();
    auto& m = build();
    m.engine.decks[0].setTrack (fakeTrack ("/music/last.mp3"));
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));

    kvo::test::HeldDisk disk;
    m.library.addCrate ({}, "Warm-up");              // its write begins, and is held
    m.library.addToPrepare ({ "/music/next.mp3" });  // waits behind it
    TrackCache::Entry edited;
    edited.bpm = 124.0;
    m.cache.set ("/music/edited.mp3", edited);
    m.cache.save();
    kvo::history::recordLoad (m.library, "/music/played.mp3", 1); // the run's first history row
    const auto history = m.library.sessionLog; // outlives the main component
    // Both writes have begun (and are held) before the quit.
    for (int i = 0; i < 3000 && disk.order().size() < 2; ++i)
        juce::Thread::sleep (10);

    // The quit, with a bound of its own: it must end with the disk still stuck. The disk
    // is opened by force only when the quit waits for it past any bound.
    m.quitSaveWaitMs = 100;
    std::atomic<bool> quitEnded { false }, forced { false };
    std::thread watchdog ([&] {
        for (int i = 0; i < 600 && ! quitEnded; ++i)
            juce::Thread::sleep (100);
        if (! quitEnded)
        {
            forced = true;
            disk.open();
        }
    });
    main.reset();
    quitEnded = true;
    watchdog.join();
    EXPECT_FALSE (forced) << "the quit waited for the disk past its bound";
    EXPECT_EQ (disk.onMessageThread(), std::vector<juce::String>{});
    EXPECT_TRUE (lockFile().exists()) << "the quit did not end cleanly: the next start offers the recovery";

    // The history row waits behind no whole file: its file was begun while crates.json's
    // write was still stuck.
    const auto isHistory = [] (const juce::String& name) { return name.startsWith ("Sesion "); };
    const auto orderNow = disk.order();
    EXPECT_TRUE (std::find_if (orderNow.begin(), orderNow.end(), isHistory) != orderNow.end()) << "the row waited for other files";

    // The disk moves: session.json is written right after the write that was under way,
    // ahead of every whole file queued before the quit; the lock goes after all of them.
    disk.open();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    const auto all = disk.order();
    auto order = all;
    order.erase (std::remove_if (order.begin(), order.end(), isHistory), order.end());
    ASSERT_GE (order.size(), 4u);
    EXPECT_EQ (order[0], juce::String ("crates.json"));
    EXPECT_EQ (order[1], juce::String ("session.json"));
    for (const char* later : { "prepare.txt", "library.json" })
        EXPECT_TRUE (std::find (order.begin() + 2, order.end(), later) != order.end()) << later << " not written after it";
    ASSERT_NE (history, nullptr);
    const auto csv = history->file();
    const auto lockThere = disk.lockThere();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i].endsWith (".json") || all[i].endsWith (".txt"))
        {
            EXPECT_TRUE (lockThere[i]) << all[i] << " was written after the lock went";
        }
    }
    EXPECT_FALSE (lockFile().exists());
    EXPECT_TRUE (csv.loadFileAsString().contains ("1;")) << csv.loadFileAsString();
    EXPECT_TRUE (csv.loadFileAsString().endsWith (";B;\"\";\"played\";;;\"/music/played.mp3\"\r\n")) << csv.loadFileAsString();
    csv.deleteFile();

    juce::var session;
    ASSERT_TRUE (kvo::json::parse (sessionFile().loadFileAsString(), session));
    EXPECT_EQ (session["decks"][0]["path"].toString(), "/music/last.mp3");
    EXPECT_EQ (prepare.loadFileAsString(), "/music/next.mp3");
    TrackCache reread;
    TrackCache::Entry out;
    ASSERT_TRUE (reread.get ("/music/edited.mp3", out));
    EXPECT_EQ (out.bpm, 124.0);
    for (const auto& f : { crates, prepare, cacheFile })
        f.deleteFile();
}

TEST_F (MainFixture, OwnFilesAsPipesNeverBlockTheStartAndWhatWentAsideIsTold)
{
    // Every file read at start replaced by a named pipe: once the window never appeared.
    const juce::File files[] = { kvo::paths::settingsFile(), kvo::paths::dataFile ("library.json"),
                                 kvo::paths::dataFile ("crates.json"), kvo::paths::dataFile ("prepare.txt"),
                                 kvo::paths::dataFile ("sampler.txt"), sessionFile() };
    kvo::paths::dataFolder().createDirectory();
    for (const auto& f : files)
    {
        f.deleteFile();
        f.getSiblingFile (f.getFileName() + ".bad").deleteFile();
        ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0) << f.getFullPathName();
    }
    ASSERT_TRUE (lockFile().replaceWithText ("1")); // an unclean exit: recovery reads session.json

    auto& m = build();
    m.recoverSession();
    m.timerCallback();
    // The settings went aside at start; the DJ reads which file and where the copy is.
    const auto settingsCopy = kvo::paths::settingsFile().getFullPathName() + ".bad";
    EXPECT_TRUE (m.toastText.contains (kvo::paths::settingsFile().getFileName())) << m.toastText;
    EXPECT_TRUE (m.toastText.contains (settingsCopy)) << m.toastText;

    main.reset();
    for (const auto& f : files)
    {
        f.deleteFile();
        f.getSiblingFile (f.getFileName() + ".bad").deleteFile();
    }
}

TEST_F (MainFixture, AFailedSaveIsToldOnceInTheDjsLanguageAndTriedAgain)
{
    auto& m = build();
    m.timerCallback();
    // session.json replaced by a folder: the save fails, the DJ hears of it once.
    // A folder with something in it, which a rename cannot replace.
    auto makeFolder = [] { return sessionFile().createDirectory() && sessionFile().getChildFile ("inside").replaceWithText ("x"); };
    for (const auto* language : { "es", "en", "fr" })
    {
        prefs().language = language;
        m.toastText = {};
        sessionFile().deleteRecursively();
        m.saveSession(); // a success in between: the next failure is news again
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        ASSERT_TRUE (sessionFile().existsAsFile());
        ASSERT_TRUE (sessionFile().deleteFile() && makeFolder());
        m.saveSession();
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        m.saveSession();
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        m.timerCallback();
        EXPECT_EQ (m.toastText, tr ("dataUnsaved").replace ("%s", "session.json")) << language;
        m.toastText = {};
        m.saveSession();
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        m.timerCallback();
        EXPECT_TRUE (m.toastText.isEmpty()) << language;
    }
    prefs().language = "es";
    sessionFile().deleteRecursively();
}
