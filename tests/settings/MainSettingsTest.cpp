// The overlay inside the real main component: how showSettings opens, wires, replaces
// and removes it, and what the DJ's changes do to the running system and after a restart.

#include "SettingsFixture.h"
#include "app/MainComponent.h"
#include "platform/Paths.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

namespace
{
struct MainSettingsFixture : ::testing::Test
{
    void SetUp() override
    {
        kvo::paths::dataFile ("running.lock").deleteFile();
        kvo::paths::dataFile ("session.json").deleteFile();
        kvo::paths::settingsFile().deleteFile();
        kvo::test::resetSettingsPrefs();
        main = std::make_unique<MainComponent>();
        main->setSize (1500, 920);
    }
    void TearDown() override
    {
        kvo::test::dismissModals();
        main.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        kvo::test::dismissModals();
        kvo::paths::dataFile ("running.lock").deleteFile();
        kvo::test::resetSettingsPrefs();
    }
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }
    /** Wraps the main component's change hook to count its calls. */
    void countChanges()
    {
        auto saveAndApply = prefs().onChange;
        prefs().onChange = [this, saveAndApply]
        {
            ++changes;
            saveAndApply();
        };
    }
    /** A track the library knows, so that a reload shows (it empties the list). */
    void addKnownTrack()
    {
        // The start's reload would replace the rows: let it land first.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! main->library.reloadPending(); }));
        Library::Item item;
        item.path = "/music/known.mp3";
        item.file = juce::File (item.path);
        item.title = "known";
        main->library.addItem (item);
        ASSERT_EQ (main->library.items.size(), 1u);
    }

    std::unique_ptr<MainComponent> main;
    int changes = 0;
};
} // namespace

TEST_F (MainSettingsFixture, OpensOverTheWholeWindowWithItsHooks)
{
    auto& m = *main;
    m.library.musicFolder = kvo::test::homeFolder().getChildFile ("Music DJ");
    m.showSettings();
    ASSERT_NE (m.settingsPanel, nullptr);
    auto& p = *m.settingsPanel;
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 1500, 920));
    EXPECT_TRUE (p.isVisible());
    EXPECT_EQ (m.getChildren().getLast(), &p);
    EXPECT_EQ (&p.deviceManager, &m.deviceManager);
    EXPECT_TRUE (p.onClose && p.onChooseMusicFolder && p.onOpenBigScreen && p.onOpenWizard && p.getMusicFolder);
    EXPECT_EQ (p.getMusicFolder(), m.library.musicFolder.getFullPathName());
    EXPECT_EQ (p.currentTab, 0);

    // The music-folder button asks the library for its folder chooser.
    EXPECT_EQ (m.library.folderChooser, nullptr);
    p.showTab (2);
    click (p.folderButton);
    EXPECT_NE (m.library.folderChooser, nullptr);
    kvo::test::dismissModals();

    // The wizard button reaches the main component (its port chooser comes later).
    p.learn.onWizard();

    m.setSize (1200, 760);
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 1200, 760));
    EXPECT_EQ (p.cardArea, juce::Rectangle<int> (130, 50, 940, 660));
}

TEST_F (MainSettingsFixture, ClosingRemovesThePanelLater)
{
    auto& m = *main;
    m.showSettings();
    auto* p = m.settingsPanel.get();
    p->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Never deleted inside its own handler.
    EXPECT_EQ (m.settingsPanel.get(), p);
    pump();
    EXPECT_EQ (m.settingsPanel, nullptr);

    // "X", then a click on the veil.
    m.showSettings();
    click (m.settingsPanel->closeButton);
    pump();
    EXPECT_EQ (m.settingsPanel, nullptr);

    // Closing after the main component has gone does nothing.
    m.showSettings();
    auto onClose = m.settingsPanel->onClose;
    onClose();
    main.reset();
    pump();
}

TEST_F (MainSettingsFixture, OpeningAgainReplacesTheOpenPanel)
{
    auto& m = *main;
    m.showSettings();
    juce::Component::SafePointer<SettingsPanel> first (m.settingsPanel.get());
    first->showTab (2);
    first->onClose(); // a close request still pending when the DJ opens the settings again
    m.showSettings();
    EXPECT_EQ (first, nullptr);
    ASSERT_NE (m.settingsPanel, nullptr);
    auto* second = m.settingsPanel.get();
    EXPECT_EQ (second->currentTab, 0);
    int panels = 0;
    for (auto* c : m.getChildren())
        panels += dynamic_cast<SettingsPanel*> (c) != nullptr ? 1 : 0;
    EXPECT_EQ (panels, 1);
    pump();
    // The old panel's request does not close the new one.
    EXPECT_EQ (m.settingsPanel.get(), second);
}

TEST_F (MainSettingsFixture, OtherKeysReachTheMainComponent)
{
    auto& m = *main;
    m.engine.decks[0].setTrack (
        []
        {
            auto t = std::make_shared<kvo::Track>();
            t->path = "/music/a.mp3";
            t->left.assign (44100, 0.0f);
            t->right.assign (44100, 0.0f);
            t->length = 1.0;
            return t;
        }());
    m.addToDesktop (0);
    m.setVisible (true);
    m.showSettings();
    auto* peer = m.getPeer();
    ASSERT_NE (peer, nullptr);
    m.settingsPanel->grabKeyboardFocus();
    if (!m.settingsPanel->hasKeyboardFocus (false))
        GTEST_SKIP() << "the test display gives no keyboard focus";
    // "q" is deck A's play key: the panel passes it on.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('q', {}, 'q')));
    EXPECT_TRUE (m.engine.decks[0].playing.load());
    EXPECT_NE (m.settingsPanel, nullptr);
    // Escape closes the overlay and goes no further.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    pump();
    EXPECT_EQ (m.settingsPanel, nullptr);
    m.removeFromDesktop();
}

TEST_F (MainSettingsFixture, ChangesApplyAtOnce)
{
    auto& m = *main;
    countChanges();
    m.showSettings();
    auto& p = *m.settingsPanel;
    for (auto& d : m.engine.decks)
        d.quantize = true;
    click (p.quantizeBox);
    EXPECT_EQ (changes, 1);
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE (m.engine.decks[d].quantize) << d;

    p.fontBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (prefs().libraryFont, 15);

    // Clearing an empty rekordbox path calls the hook but reloads nothing.
    addKnownTrack();
    p.showTab (2);
    click (p.rekordboxClear);
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (m.library.items.size(), 1u);
    // readSerato is read at the next reload only.
    click (p.readSeratoBox);
    EXPECT_FALSE (prefs().readSerato);
    EXPECT_EQ (m.library.items.size(), 1u);
    // amAuto off without an Apple Music file: the line says so and the library reloads.
    prefs().language = "en";
    EXPECT_TRUE (SettingsPanel::appleMusicLine().startsWith ("Apple Music:  not found in ~/"));
    click (p.amAutoBox);
    EXPECT_EQ (changes, 5);
    EXPECT_EQ (SettingsPanel::appleMusicLine(), "Apple Music:  not imported");
    // The reload reads on a thread of its own and replaces the rows when it is done.
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return !m.library.reloadPending(); }, 10000));
    EXPECT_TRUE (m.library.items.empty());
}

TEST_F (MainSettingsFixture, ChoicesSurviveARestart)
{
    main->showSettings();
    auto& p = *main->settingsPanel;
    click (p.quantizeBox);
    click (p.rpm45Radio);
    click (p.syncSmartRadio);
    click (p.aiffRadio);
    p.jumpBox.setSelectedId (5, juce::sendNotificationSync);
    p.fontBox.setSelectedId (1, juce::sendNotificationSync);
    click (p.fourDecksBox);
    p.languageBox.setSelectedId (2, juce::sendNotificationSync);
    p.xmlChosen (true,
                 []
                 {
                     auto f = kvo::test::homeFolder().getChildFile ("rekordbox.xml");
                     f.replaceWithText ("<DJ_PLAYLISTS/>");
                     return f;
                 }());

    main.reset();
    kvo::test::resetSettingsPrefs();
    main = std::make_unique<MainComponent>();
    const auto& q = prefs();
    EXPECT_FALSE (q.quantize);
    EXPECT_EQ (q.platterRpm, 45);
    EXPECT_EQ (q.syncMode, 2);
    EXPECT_TRUE (q.recAiff);
    EXPECT_EQ (q.beatJumpBeats, 16);
    EXPECT_EQ (q.libraryFont, 11);
    EXPECT_TRUE (q.fourDecks);
    EXPECT_EQ (q.language, "en");
    EXPECT_EQ (q.rekordboxXml, kvo::test::homeFolder().getChildFile ("rekordbox.xml").getFullPathName());
    kvo::test::homeFolder().getChildFile ("rekordbox.xml").deleteFile();
}
