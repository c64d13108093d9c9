#pragma once

// The settings overlay built on its own, with the application's look (fonts) and an
// audio device manager that opens no device. The preferences' change hook counts its
// calls instead of saving.

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "settings/SettingsPanel.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace kvo::test
{
/** Puts back the default of every preference the overlay writes, and the language. */
inline void resetSettingsPrefs (const juce::String& language = "es")
{
    auto& p = prefs();
    p.onChange = nullptr;
    p.lockPlayingDeck = true;
    p.hotCuesEnabled = true;
    p.endWarning = true;
    p.noNeedleWhilePlaying2 = false;
    p.showBeatJump = true;
    p.quantize = true;
    p.beatJumpBeats = 4;
    p.loadPlayFromStart = false;
    p.loadPlayFromFirstCue = false;
    p.keepSyncOnLoad = true;
    p.platterRpm = 33;
    p.syncMode = 1;
    p.recBits = 24;
    p.recAiff = false;
    p.verticalWaves = false;
    p.harmonicHighlight = true;
    p.fourDecks = false;
    p.readSerato = true;
    p.libraryFont = 13;
    p.rekordboxXml = {};
    p.appleMusicXml = {};
    p.appleMusicAuto = true;
    p.brightness = 0;
    const Prefs defaults;
    p.myFx = defaults.myFx;
    p.showVideoScreen = defaults.showVideoScreen;
    p.visualsWhenNoVideo = defaults.visualsWhenNoVideo;
    p.recordVideo = defaults.recordVideo;
    p.videoCodec = defaults.videoCodec;
    p.videoRes = defaults.videoRes;
    p.videoFps = defaults.videoFps;
    p.skin = defaults.skin;
    p.customLogo = defaults.customLogo;
    p.visualsLogo = defaults.visualsLogo;
    if (p.language != language)
    {
        p.language = language;
        ++lang::versionRef();
    }
}

struct SettingsFixture : ::testing::Test
{
    void SetUp() override
    {
        resetSettingsPrefs();
        prefs().onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        panel.reset();
        resetSettingsPrefs();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** A new panel of the given size (the main component's size). */
    SettingsPanel& build (int width = 1500, int height = 920)
    {
        panel.reset();
        panel = std::make_unique<SettingsPanel> (devices);
        panel->setBounds (0, 0, width, height);
        return *panel;
    }

    /** Clicks a button as the mouse would (the click arrives through the message loop). */
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    theme::LookAndFeel lnf;
    juce::AudioDeviceManager devices;
    std::unique_ptr<SettingsPanel> panel;
    int changes = 0;
};
} // namespace kvo::test
