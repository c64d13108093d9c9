// Automix on the real main component with a simulated clock and the engine rendered
// offline: the first track starts on its first beat, the next one is loaded from the
// queue, starts on its first beat when the playing track nears its end, the crossfader
// runs its beat-timed smoothstep course, the roles swap, and automix stops when nothing
// is left or the DJ switches it off.
#include "app/MainComponent.h"
#include "support/MessageLoop.h"
#include "foundation/Prefs.h"
#include "platform/SafeFile.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

struct AutomixFixture : ::testing::Test
{
    void SetUp() override
    {
        kvo::paths::dataFile ("running.lock").deleteFile();
        kvo::paths::dataFile ("session.json").deleteFile();
        kvo::paths::settingsFile().deleteFile();
        auto& p = prefs();
        p.onChange = nullptr;
        p.fourDecks = false;
        p.syncMode = 1;
        p.automixBeats = 16;
        p.lockPlayingDeck = false;
        p.keepSyncOnLoad = false;
        p.loadPlayFromStart = false;
        main = std::make_unique<MainComponent>();
        main->stopTimer(); // the test runs the steps itself
        main->automixClock = [this] { return clockMs; };
        main->library.prepareList.clear();
        main->engine.prepareToPlay (block, rate);
        buffer.setSize (4, block);
    }
    void TearDown() override
    {
        main.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        kvo::test::dismissModals();
        kvo::paths::dataFile ("running.lock").deleteFile();
        prefs().lockPlayingDeck = true;
    }
    // Renders one block and moves the clock by its length.
    void renderBlock()
    {
        juce::AudioSourceChannelInfo info (&buffer, 0, block);
        main->engine.getNextAudioBlock (info);
        clockMs += block * 1000.0 / rate;
    }
    // Renders about one main-timer tick (three blocks, 34.8 ms) and runs one step.
    void tick()
    {
        for (int i = 0; i < 3; ++i)
            renderBlock();
        main->automixStep();
    }
    static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return kvo::test::pumpUntil (done, timeoutMs);
    }
    static std::shared_ptr<kvo::Track> beatTrack (const juce::String& path, double seconds, double bpm, double firstBeat)
    {
        auto t = std::make_shared<kvo::Track>();
        t->path = path.toStdString();
        t->sampleRate = rate;
        t->left.assign ((size_t)(seconds * rate), 0.1f);
        t->right = t->left;
        t->length = seconds;
        t->bpm = bpm;
        t->firstBeat = firstBeat;
        return t;
    }
    static juce::File clickFile (const juce::String& name, double seconds)
    {
        auto f = kvo::test::homeFolder().getChildFile ("automix").getChildFile (name);
        f.getParentDirectory().createDirectory();
        if (!f.existsAsFile())
            kvo::test::writeAudioFile (f, kvo::test::clicks (120.0, seconds, rate, 0.3), rate);
        return f;
    }
    juce::String pathOn (int deck) const
    {
        auto t = std::atomic_load (&main->engine.decks[deck].track);
        return t != nullptr ? juce::String::fromUTF8 (t->path.c_str()) : juce::String();
    }

    double clockMs = 1000.0;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (AutomixFixture, PlaysTheQueueWithABeatTimedCrossfade)
{
    auto& m = *main;
    auto& a = m.engine.decks[0];
    auto& b = m.engine.decks[1];
    a.setTrack (beatTrack ("/nowhere/a.wav", 20.0, 120.0, 0.3));
    const auto next = clickFile ("next.wav", 12.0);
    const auto after = clickFile ("after.wav", 12.0);
    m.autoQueue.add (next.getFullPathName());
    m.autoQueue.add (after.getFullPathName());

    m.toggleAutomix();
    ASSERT_TRUE (m.automixOn);
    EXPECT_EQ (m.toastText, "AUTOMIX ON");
    EXPECT_TRUE (m.library.automixButton.getToggleState());

    // First step: deck A holds a track, so it plays from its first beat, crossfader left.
    m.automixStep();
    EXPECT_EQ (m.automixDeck, 0);
    EXPECT_TRUE (a.playing.load());
    EXPECT_DOUBLE_EQ (a.seekTo.load(), 0.3);
    EXPECT_FLOAT_EQ (m.engine.crossfader.load(), -1.0f);
    EXPECT_FLOAT_EQ ((float)m.mixer.crossfader.getValue(), -1.0f);
    renderBlock();
    EXPECT_NEAR (a.position.load(), 0.3 + block / rate, 1e-3);

    // Next step loads the queue's first path onto deck B; the queue advances.
    m.automixStep();
    EXPECT_EQ (m.automixPending, 1);
    EXPECT_EQ (m.autoQueue.size(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return pathOn (1) == next.getFullPathName(); }));
    m.automixStep();
    EXPECT_TRUE (m.automixReady);
    EXPECT_EQ (m.automixPending, -1);
    auto nextTrack = std::atomic_load (&b.track);
    ASSERT_NE (nextTrack, nullptr);

    // Nothing happens while more than 16 beats (8 s at 120 BPM) + 0.3 s remain.
    a.seekTo.store (11.0);
    while (a.position.load() < 11.65)
    {
        tick();
        ASSERT_FALSE (m.automixFading) << "started at " << a.position.load();
    }
    // The crossfade starts at the first step with 8.3 s or less left.
    int guard = 0;
    while (!m.automixFading && guard++ < 10)
        tick();
    ASSERT_TRUE (m.automixFading);
    const double remainingAtStart = 20.0 - a.position.load();
    EXPECT_LE (remainingAtStart, 8.3);
    EXPECT_GT (remainingAtStart, 8.3 - 0.04);
    EXPECT_TRUE (b.playing.load());
    ASSERT_GT (nextTrack->bpm, 0.0);
    EXPECT_NEAR (nextTrack->bpm, 120.0, 1.0);
    // With a sync mode the new deck lands in phase with the playing one: beat on beat.
    renderBlock();
    const auto phase = [] (double pos, double first, double bpm)
    {
        const double beats = (pos - first) * bpm / 60.0;
        return beats - std::floor (beats);
    };
    const double phaseA = phase (a.position.load(), 0.3, 120.0);
    const double phaseB = phase (b.position.load(), nextTrack->firstBeat, nextTrack->bpm * (1.0 + b.pitch.load()));
    double diff = std::abs (phaseA - phaseB);
    diff = std::min (diff, 1.0 - diff);
    EXPECT_LT (diff, 0.03) << "A " << phaseA << " B " << phaseB;
    EXPECT_LT (b.position.load(), 1.0); // from its start, not from where it was left
    EXPECT_DOUBLE_EQ (m.fadeLengthMs, 8000.0);
    EXPECT_FLOAT_EQ (m.fadeFrom, -1.0f);
    EXPECT_FLOAT_EQ (m.fadeTo, 1.0f);

    // The course: smoothstep over 8000 ms from -1 to +1, checked at every step.
    const double start = m.fadeStartMs;
    while (m.automixFading)
    {
        tick();
        const double u = juce::jlimit (0.0, 1.0, (clockMs - start) / 8000.0);
        const double expected = -1.0 + 2.0 * u * u * (3.0 - 2.0 * u);
        EXPECT_NEAR (m.engine.crossfader.load(), expected, 1e-5);
        EXPECT_NEAR (m.mixer.crossfader.getValue(), expected, 1e-5);
        ASSERT_LT (clockMs - start, 8100.0);
    }
    EXPECT_GE (clockMs - start, 8000.0);
    EXPECT_FLOAT_EQ (m.engine.crossfader.load(), 1.0f);
    EXPECT_FALSE (a.playing.load()); // the old deck stops, the roles swap
    EXPECT_EQ (m.automixDeck, 1);
    EXPECT_FALSE (m.automixReady);

    // The queue's second path goes onto deck A now.
    m.automixStep();
    EXPECT_EQ (m.automixPending, 0);
    EXPECT_TRUE (m.autoQueue.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return pathOn (0) == after.getFullPathName(); }));

    // The DJ takes over: automix off, queue cleared, the crossfader left alone.
    m.toggleAutomix();
    EXPECT_FALSE (m.automixOn);
    EXPECT_EQ (m.toastText, "AUTOMIX OFF");
    EXPECT_FALSE (m.library.automixButton.getToggleState());
    m.mixer.crossfader.setValue (0.2, juce::sendNotificationSync);
    tick();
    EXPECT_FLOAT_EQ (m.engine.crossfader.load(), 0.2f);
}

TEST_F (AutomixFixture, DjSwitchingOffMidFadeStopsTheCourseAndKeepsPrepare)
{
    auto& m = *main;
    m.engine.decks[0].setTrack (beatTrack ("/nowhere/a.wav", 10.0, 128.0, 0.0));
    m.engine.decks[1].setTrack (beatTrack ("/nowhere/b.wav", 10.0, 128.0, 0.4));
    prefs().syncMode = 0; // no sync: the next deck starts exactly on its first beat
    m.library.prepareList = { "/nowhere/kept.wav" };
    m.autoQueue.add ("/nowhere/queued.wav");
    m.toggleAutomix();
    m.automixStep();       // deck A becomes current
    m.automixReady = true; // as if B had been loaded by automix
    m.engine.decks[0].seekTo.store (3.0);
    int guard = 0;
    while (!m.automixFading && guard++ < 100)
        tick();
    ASSERT_TRUE (m.automixFading);
    // 16 beats at 128 BPM = 7.5 s, but only about 7 s are left: the fade takes the time left.
    EXPECT_NEAR (m.fadeLengthMs, (10.0 - m.engine.decks[0].position.load()) * 1000.0, 40.0);
    EXPECT_DOUBLE_EQ (m.engine.decks[1].seekTo.load(), 0.4);
    EXPECT_TRUE (m.engine.decks[1].playing.load());
    tick();
    const float x = m.engine.crossfader.load();
    m.toggleAutomix();
    EXPECT_FALSE (m.automixOn);
    EXPECT_TRUE (m.autoQueue.isEmpty());
    ASSERT_EQ (m.library.prepareList.size(), 1u);
    tick();
    EXPECT_FLOAT_EQ (m.engine.crossfader.load(), x);
}

TEST_F (AutomixFixture, EndsWhenNothingIsLeftAndRefusesAnEmptyStart)
{
    auto& m = *main;
    m.toggleAutomix();
    EXPECT_FALSE (m.automixOn);
    EXPECT_EQ (m.toastText, tr ("automixEmpty"));

    auto& a = m.engine.decks[0];
    a.setTrack (beatTrack ("/nowhere/a.wav", 3.0, 0.0, 0.0));
    a.playing.store (true);
    m.toggleAutomix();
    m.automixStep();
    EXPECT_EQ (m.automixDeck, 0); // the playing deck is taken as it is
    tick();
    EXPECT_TRUE (m.automixOn);
    a.playing.store (false); // the track ran out
    m.automixStep();
    EXPECT_FALSE (m.automixOn);
    EXPECT_EQ (m.toastText, tr ("automixDone"));
    EXPECT_FALSE (m.library.automixButton.getToggleState());
}

TEST_F (AutomixFixture, PrepareDropsMissingFilesAndAStuckLoadIsAbandoned)
{
    auto& m = *main;
    const auto good = clickFile ("prep.wav", 3.0);
    m.library.prepareList = { "/nowhere/gone.wav", "relative.wav", good.getFullPathName() };
    m.toggleAutomix();
    ASSERT_TRUE (m.automixOn);
    m.automixStep(); // no deck has a track: load the first file that exists onto deck A
    EXPECT_EQ (m.automixPending, 0);
    EXPECT_EQ (m.automixPendingPath, good.getFullPathName());
    EXPECT_TRUE (m.library.prepareList.empty());
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    const auto saved = kvo::paths::dataFile ("prepare.txt").loadFileAsString();
    EXPECT_FALSE (saved.contains ("gone.wav"));
    ASSERT_TRUE (pumpUntil ([&] { return pathOn (0) == good.getFullPathName(); }));
    m.automixStep();
    EXPECT_EQ (m.automixDeck, 0);
    EXPECT_TRUE (m.engine.decks[0].playing.load());

    // A queued file that cannot be decoded: waited for 30 s, then given up.
    m.autoQueue.add ("/nowhere/missing.wav");
    m.automixStep();
    EXPECT_EQ (m.automixPending, 1);
    clockMs += 30000.0;
    m.automixStep();
    EXPECT_EQ (m.automixPending, 1);
    clockMs += 1.0;
    m.automixStep();
    EXPECT_EQ (m.automixPending, -1);
}
