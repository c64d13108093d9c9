#pragma once

// A main component built for real under Xvfb, with generated audio files and a way to
// render the engine directly (these machines have no audio device).

#include "app/MainComponent.h"
#include "support/MessageLoop.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kvo::test
{
struct LoadFixture : ::testing::Test
{
    void SetUp() override
    {
        resetPrefs();
        kvo::paths::settingsFile().deleteFile();
        kvo::paths::dataFile ("running.lock").deleteFile();
        kvo::paths::dataFile ("session.json").deleteFile();
    }
    void TearDown() override
    {
        main.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        dismissModals();
        resetPrefs();
    }
    /** The preferences every test starts from (also after a build read the settings file). */
    static void resetPrefs (bool keepHook = false)
    {
        auto& p = prefs();
        if (!keepHook)
            p.onChange = nullptr;
        p.fourDecks = false;
        p.lockPlayingDeck = true;
        p.syncMode = 1;
        p.keepSyncOnLoad = true;
        p.loadPlayFromStart = false;
        p.loadPlayFromFirstCue = false;
        p.hotCuesEnabled = true;
        p.beatJumpBeats = 4;
        p.quantize = false;
        p.language = "en";
        ++lang::versionRef();
    }
    static int dismissModals()
    {
        int n = 0;
        auto* modals = juce::ModalComponentManager::getInstance();
        while (auto* c = modals->getModalComponent (0))
        {
            c->exitModalState (0);
            ++n;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return n;
    }
    /** The title of the modal box on top, or "" when none is open. */
    static juce::String modalTitle()
    {
        auto* c = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return c != nullptr ? c->getName() : juce::String();
    }
    MainComponent& build()
    {
        main.reset();
        prepared = false;
        main = std::make_unique<MainComponent>();
        resetPrefs (true);
        return *main;
    }
    static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return kvo::test::pumpUntil (done, timeoutMs);
    }
    static juce::File audioFile (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
    {
        auto f = homeFolder().getChildFile ("tracks").getChildFile (name);
        f.getParentDirectory().createDirectory();
        if (!f.existsAsFile())
            writeAudioFile (f, audio, rate);
        return f;
    }
    /** Eight seconds of clicks at 120 BPM: the analysis finds a tempo. */
    static juce::File clickFile (const juce::String& name) { return audioFile (name, clicks (120.0, 8.0, 44100.0, 0.25)); }

    static std::shared_ptr<kvo::Track> fakeTrack (const juce::String& path, double bpm = 120.0)
    {
        auto t = std::make_shared<kvo::Track>();
        t->path = path.toStdString();
        t->left.assign (441000, 0.1f);
        t->right.assign (441000, 0.1f);
        t->length = 10.0;
        t->bpm = bpm;
        return t;
    }
    static std::shared_ptr<kvo::Track> trackOn (MainComponent& m, int deck)
    {
        return std::atomic_load (&m.engine.decks[deck].track);
    }

    /** Loads and waits for the completion. */
    static std::shared_ptr<kvo::Track> loadAndWait (MainComponent& m, const juce::File& f, int deck)
    {
        m.loadTrack (f, deck);
        EXPECT_TRUE (pumpUntil ([&] { return !m.deckPanels[deck].loading; }));
        return trackOn (m, deck);
    }

    /** Renders blocks of 512 frames at 44.1 kHz; the RMS of the master's left channel over them. */
    double render (MainComponent& m, int blocks)
    {
        if (!prepared)
        {
            m.engine.prepareToPlay (512, 44100.0);
            prepared = true;
        }
        juce::AudioBuffer<float> buffer (4, 512);
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            for (int i = 0; i < 512; ++i)
                sum += (double)buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return std::sqrt (sum / (blocks * 512.0));
    }

    bool prepared = false;
    std::unique_ptr<MainComponent> main;
};
} // namespace kvo::test
