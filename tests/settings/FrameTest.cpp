// The overlay's frame: geometry at the window sizes a DJ uses, the tab skeleton,
// texts and the language selector, closing rules and the footer's build facts.

#include "SettingsFixture.h"
#include "settings/BuildInfo.h"

namespace
{
using kvo::test::SettingsFixture;
using R = juce::Rectangle<int>;

// Walks the component tree depth first and fails for any component, at any depth, with a negative
// width or height, naming it in the message along with the window size.
void expectNoNegativeSizes (juce::Component& c, const juce::String& where)
{
    EXPECT_GE (c.getWidth(), 0) << where << " " << c.getName();
    EXPECT_GE (c.getHeight(), 0) << where << " " << c.getName();
    for (auto* child : c.getChildren())
        expectNoNegativeSizes (*child, where);
}
} // namespace

TEST_F (SettingsFixture, FrameGeometryTable)
{
    // Window size, the expected card, content and footer rectangles, and the language box's
    // top-left corner.
    struct Case
    {
        int w, h;
        R card, content, footer;
        int languageX, languageY;
    };
    // Worked for 1200 x 760: the 940 x 660 card is centred at (130, 50); content is inset 22 at
    // the sides, starts 94 below the card's top and leaves 54 at the bottom, giving 152, 144, 896
    // x 512; the footer is inset 30 at the sides and sits 44 above the card's bottom, so its y is
    // 710 - 44 = 666.
    const Case cases[] = {
        { 1200, 760, R (130, 50, 940, 660), R (152, 144, 896, 512), R (160, 666, 880, 34), 660, 671 },
        { 1500, 920, R (280, 130, 940, 660), R (302, 224, 896, 512), R (310, 746, 880, 34), 810, 751 },
        // Below 980 x 700 the card keeps a 20 px margin and the content area shrinks.
        { 900, 600, R (20, 20, 860, 560), R (42, 114, 816, 412), R (50, 536, 800, 34), 510, 541 },
    };
    for (const auto& c : cases)
    {
        auto& p = build (c.w, c.h);
        const auto where = juce::String (c.w) + " x " + juce::String (c.h);
        EXPECT_EQ (p.cardArea, c.card) << where;
        EXPECT_EQ (p.contentArea, c.content) << where;
        EXPECT_EQ (p.footerArea, c.footer) << where;
        // The close button is a 26 px square 40 from the card's right edge and 12 below its top;
        // for the first case that is (1030, 62).
        EXPECT_EQ (p.closeButton.getBounds(), R (c.card.getRight() - 40, c.card.getY() + 12, 26, 26)) << where;
        // The language box is 140 x 24 and sits 5 below the footer's top in all three cases.
        EXPECT_EQ (p.languageBox.getBounds(), R (c.languageX, c.languageY, 140, 24)) << where;
        // The tab row: 32 high under the title band, buttons left to right with 6 px gaps.
        int x = c.card.getX() + 22;
        for (auto* b : p.tabButtons)
        {
            EXPECT_EQ (b->getX(), x) << where;
            EXPECT_EQ (b->getY(), c.card.getY() + 50) << where;
            EXPECT_EQ (b->getHeight(), 32) << where;
            // Each button is as wide as its label in the 13 pt bold theme font, rounded up, plus
            // 36, so button widths follow the current language.
            const int textWidth = (int)std::ceil (theme::font (13.0f, true).getStringWidthFloat (b->getButtonText()));
            EXPECT_EQ (b->getWidth(), textWidth + 36) << where << " " << b->getButtonText();
            x += b->getWidth() + 6;
        }
        // After the loop x is one gap past the last button, so x - 6 is its right edge, which must
        // not pass the content's right edge, card x + 22 + card width - 44, which is 1048 for the
        // first case.
        EXPECT_LE (x - 6, c.card.getX() + 22 + c.card.getWidth() - 44) << where;
    }
}

TEST_F (SettingsFixture, SmallWindowsGiveNoNegativeSizes)
{
    // Each size is below 980 x 700 in at least one direction, down to zero, so the layout gets
    // less room than its fixed bands need.
    for (auto wh : { std::pair{ 300, 200 }, { 0, 0 }, { 30, 20 }, { 120, 700 }, { 980, 90 } })
    {
        auto& p = build (wh.first, wh.second);
        const auto where = juce::String (wh.first) + " x " + juce::String (wh.second);
        // Every tab is shown in turn before checking, so each tab's layout runs at each size.
        for (int t = 0; t < SettingsPanel::numTabs; ++t)
        {
            p.showTab (t);
            expectNoNegativeSizes (p, where + " tab " + juce::String (t));
            for (auto r : { p.cardArea, p.contentArea, p.footerArea, p.jumpLabelArea, p.fontLabelArea, p.folderLabelArea,
                            p.stemsTextArea, p.rekordboxRowArea, p.appleMusicRowArea, p.libraryHelpArea })
            {
                EXPECT_GE (r.getWidth(), 0) << where;
                EXPECT_GE (r.getHeight(), 0) << where;
            }
            // A section heading must fall inside the content box or be empty; it may not spill
            // past it.
            for (const auto& h : p.headers)
                EXPECT_TRUE (p.contentArea.contains (h.bounds) || h.bounds.isEmpty()) << where << " " << h.key;
        }
    }
    // 300 x 200: the card is 260 x 160; title, tab row and gap take 94, the footer 54.
    auto& p = build (300, 200);
    EXPECT_EQ (p.cardArea, R (20, 20, 260, 160));
    // Content width is 260 - 44 = 216 and its height 160 - 94 - 54 = 12; the footer is 260 - 60 =
    // 200 wide at y 20 + 160 - 44 = 136.
    EXPECT_EQ (p.contentArea, R (42, 114, 216, 12));
    EXPECT_EQ (p.footerArea, R (50, 136, 200, 34));
}

TEST_F (SettingsFixture, DjTabColumnsOnTheWideCard)
{
    auto& p = build (1500, 920);
    // The DJ tab lays out inside the content box inset 24 at the sides and 16 at top and bottom,
    // so 896 - 48 gives 848.
    const auto r = p.contentArea.reduced (24, 16);
    ASSERT_EQ (r.getWidth(), 848);
    // Left column 464, right column 384 at x + 464; radios 120 px each.
    EXPECT_EQ (p.lockPlayingBox.getBounds(), R (r.getX(), r.getY() + 30, 464, 26));
    EXPECT_EQ (p.fourDecksBox.getWidth(), 464);
    EXPECT_EQ (p.rpm33Radio.getBounds(), R (r.getX() + 464, r.getY() + 30, 120, 26));
    EXPECT_EQ (p.rpm45Radio.getBounds(), R (r.getX() + 584, r.getY() + 30, 120, 26));
    EXPECT_EQ (p.syncSmartRadio.getWidth(), 384);
    for (auto* b : { &p.bits16Radio, &p.bits24Radio, &p.wavRadio, &p.aiffRadio })
        EXPECT_EQ (b->getWidth(), 120);
    EXPECT_EQ (p.wavRadio.getY(), p.bits16Radio.getBottom());
    // The jump row sits six 28 px rows below the first control row; the combo is 24 high, 2 below
    // the label's top and 150 to its right.
    EXPECT_EQ (p.jumpLabelArea, R (r.getX(), r.getY() + 30 + 6 * 28, 150, 28));
    EXPECT_EQ (p.jumpBox.getBounds(), R (r.getX() + 150, r.getY() + 30 + 6 * 28 + 2, 100, 24));
    // The display check boxes come after the audio and library tabs were built but sit
    // under the on-load section.
    EXPECT_EQ (p.vertWavesBox.getY(), p.keepSyncBox.getBottom() + 2 + 8 + 30);

    const char* expected[] = { "controlPrefs", "onLoad", "displayHdr", "platterSpeed", "syncModeHdr", "recordingHdr" };
    // Headings come in this order: three for the left column, 464 wide, then three for the right,
    // 384 wide, all on tab 0.
    ASSERT_EQ (p.headers.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_STREQ (p.headers[i].key, expected[i]);
        EXPECT_EQ (p.headers[i].tab, 0);
        EXPECT_EQ (p.headers[i].bounds.getHeight(), 24);
        EXPECT_EQ (p.headers[i].bounds.getWidth(), i < 3 ? 464 : 384);
    }
    // The last left-column box must still fit in the inset content on the wide card.
    EXPECT_LE (p.fourDecksBox.getBottom(), r.getBottom());
}

TEST_F (SettingsFixture, AudioLibraryAndHostTabsLayout)
{
    auto& p = build (1500, 920);
    const auto r = p.contentArea.reduced (24, 16);
    p.showTab (1);
    // The headers list holds only the shown tab's headings, and the audio tab adds none.
    EXPECT_TRUE (p.headers.empty());
    // The framework's selector takes the height of its rows after it is placed.
    EXPECT_EQ (p.deviceSelector->getBounds().withHeight (r.getHeight()), R (r.getX(), r.getY(), 620, r.getHeight()));
    EXPECT_LE (p.deviceSelector->getHeight(), r.getHeight());
    EXPECT_TRUE (p.deviceSelector->isVisible());

    p.showTab (2);
    ASSERT_EQ (p.headers.size(), 3u);
    EXPECT_STREQ (p.headers[0].key, "libraryHdr");
    EXPECT_STREQ (p.headers[1].key, "stemsHdr");
    EXPECT_STREQ (p.headers[2].key, "otherLibsHdr");
    // Font row: a 280 px label, then an 80 px combo 2 lower so it is centred in the 28 px row.
    EXPECT_EQ (p.fontLabelArea, R (r.getX(), r.getY() + 58, 280, 28));
    EXPECT_EQ (p.fontBox.getBounds(), R (r.getX() + 280, r.getY() + 60, 80, 24));
    // The folder button is right-aligned and 120 wide; its label takes the remaining 848 - 120 =
    // 728.
    EXPECT_EQ (p.folderButton.getBounds(), R (r.getRight() - 120, r.getY() + 93, 120, 26));
    EXPECT_EQ (p.folderLabelArea, R (r.getX(), r.getY() + 92, 728, 28));
    EXPECT_EQ (p.stemsTextArea, R (r.getX(), r.getY() + 166, 848, 60));
    // XML rows: "x" 30 wide at the right, 4 px gap, the import button 190 wide before it.
    EXPECT_EQ (p.rekordboxClear.getBounds(), R (r.getRight() - 30, r.getY() + 267, 30, 26));
    // The import button starts 30 + 4 + 190 = 224 from the right, so the row's text area gets 848
    // - 224 = 624, and the Apple Music row repeats this 34 lower.
    EXPECT_EQ (p.rekordboxButton.getBounds(), R (r.getRight() - 224, r.getY() + 267, 190, 26));
    EXPECT_EQ (p.rekordboxRowArea, R (r.getX(), r.getY() + 266, 624, 28));
    EXPECT_EQ (p.appleMusicRowArea, R (r.getX(), r.getY() + 300, 624, 28));
    EXPECT_EQ (p.amAutoBox.getBounds(), R (r.getX(), r.getY() + 328, 848, 26));
    EXPECT_EQ (p.libraryHelpArea, R (r.getX(), r.getY() + 356, 848, 44));

    // Tabs 3 and 5 open with one full-width heading (the Video tab has its own test); the
    // MIDI tab its two, learn list 381 and monitor 443 wide.
    const char* keys[] = { "skinHdr", "videoHdr", "fxHdr" };
    // keys is indexed by t - 3, so tab 3 expects "skinHdr" and tab 5 "fxHdr"; "videoHdr" is not
    // checked here.
    for (int t : { 3, 5 })
    {
        p.showTab (t);
        ASSERT_GE (p.headers.size(), 1u);
        EXPECT_STREQ (p.headers[0].key, keys[t - 3]);
        EXPECT_EQ (p.headers[0].bounds, R (r.getX(), r.getY(), 848, 24));
    }
    // The FX editor fills the area below the 30 px heading band and is 820 wide, short of the full
    // 848.
    EXPECT_EQ (p.fx.getBounds(), R (r.getX(), r.getY() + 30, 820, r.getHeight() - 30));
    p.showTab (6);
    ASSERT_EQ (p.headers.size(), 2u);
    // The learn list and the monitor split the 848: 381, then a 24 px gap, then 443 starting at x
    // + 405.
    EXPECT_EQ (p.learn.getBounds(), R (r.getX(), r.getY() + 30, 381, r.getHeight() - 30));
    EXPECT_EQ (p.monitor.getBounds(), R (r.getX() + 405, r.getY() + 30, 443, r.getHeight() - 30));
}

TEST_F (SettingsFixture, TabSwitchingShowsOneTab)
{
    auto& p = build();
    EXPECT_EQ (p.currentTab, 0);
    for (int t = 0; t < SettingsPanel::numTabs; ++t)
    {
        // The tab button is clicked rather than calling showTab; each click must leave exactly one
        // button toggled and only that tab's controls visible.
        click (*p.tabButtons[t]);
        EXPECT_EQ (p.currentTab, t);
        for (int i = 0; i < SettingsPanel::numTabs; ++i)
        {
            EXPECT_EQ (p.tabButtons[i]->getToggleState(), i == t);
            for (auto* c : p.tabs[(size_t)i])
                EXPECT_EQ (c->isVisible(), i == t) << "tab " << i << " shown " << t;
        }
        // The language box and close button stay visible on every tab.
        EXPECT_TRUE (p.languageBox.isVisible());
        EXPECT_TRUE (p.closeButton.isVisible());
    }
    // Every tab list holds what its Part adds, in order.
    EXPECT_EQ (p.tabs[0].size(), 22u);
    EXPECT_EQ (p.tabs[0][9], &p.jumpBox);
    EXPECT_EQ (p.tabs[0][19], &p.vertWavesBox);
    EXPECT_EQ (p.tabs[1].size(), 1u);
    ASSERT_EQ (p.tabs[2].size(), 8u);
    EXPECT_EQ (p.tabs[2][0], &p.readSeratoBox);
    EXPECT_EQ (p.tabs[2][7], &p.amAutoBox);
    EXPECT_EQ (p.tabs[5].size(), 1u);
    EXPECT_EQ (p.tabs[6].size(), 2u);
    EXPECT_EQ (p.tabs[6][0], &p.monitor);
}

TEST_F (SettingsFixture, LanguageSwitchRelabelsEverythingOnce)
{
    auto& p = build();
    // Test prefs start in Spanish, which is item 1 of the language box; items 2 and 3 are English
    // and French.
    ASSERT_EQ (p.tabButtons[0]->getButtonText(), juce::String::fromUTF8 ("Preferencias DJ"));
    ASSERT_EQ (p.languageBox.getSelectedId(), 1);
    const int spanishWidth = p.tabButtons[2]->getWidth();
    // The language version counter must rise by exactly one per switch, and each switch calls the
    // change hook once.
    const int version = lang::versionRef();

    p.languageBox.setSelectedId (2, juce::sendNotificationSync);

    EXPECT_EQ (prefs().language, "en");
    EXPECT_EQ (lang::versionRef(), version + 1);
    EXPECT_EQ (changes, 1);
    const char* tabs[] = { "DJ Preferences", "Audio", "Library + Display", "Skin", "Video", "FX", "MIDI" };
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ (p.tabButtons[t]->getButtonText(), tabs[t]);
    EXPECT_EQ (p.lockPlayingBox.getButtonText(), "Lock playing deck");
    EXPECT_EQ (p.fourDecksBox.getButtonText(), "4 decks (decks 3 and 4)");
    EXPECT_EQ (p.readSeratoBox.getButtonText(), "Read Serato library and crates");
    EXPECT_EQ (p.amAutoBox.getButtonText(), "Find the Apple Music library automatically");
    EXPECT_EQ (p.syncSmartRadio.getButtonText(), "Smart sync (follows the playing deck)");
    EXPECT_EQ (p.rpm45Radio.getButtonText(), "45 RPM");
    EXPECT_EQ (p.folderButton.getButtonText(), juce::String::fromUTF8 ("Choose…"));
    EXPECT_EQ (p.rekordboxButton.getButtonText(), juce::String::fromUTF8 ("Import rekordbox (XML)…"));
    EXPECT_EQ (p.appleMusicButton.getButtonText(), juce::String::fromUTF8 ("Import Apple Music (XML)…"));
    // The tab buttons were measured again for the new texts.
    const int englishWidth = (int)std::ceil (theme::font (13.0f, true).getStringWidthFloat ("Library + Display")) + 36;
    EXPECT_EQ (p.tabButtons[2]->getWidth(), englishWidth);
    // The two widths must differ, or this check could not tell a remeasured button from a stale
    // one.
    EXPECT_NE (englishWidth, spanishWidth);

    p.languageBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (prefs().language, "fr");
    EXPECT_EQ (lang::versionRef(), version + 2);
    EXPECT_EQ (p.syncOffRadio.getButtonText(), juce::String::fromUTF8 ("Synchro désactivée"));

    // A panel opened in French starts on "Français".
    auto& again = build();
    EXPECT_EQ (again.languageBox.getSelectedId(), 3);
    EXPECT_EQ (again.lockPlayingBox.getButtonText(), "Verrouiller la platine qui joue");
}

TEST_F (SettingsFixture, EscapeOnlyWithoutModifiers)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case
    {
        KeyPress key;
        bool consumed;
    };
    // Only a plain Escape is consumed; Escape with Shift, Ctrl, Alt or Command, and every other
    // key listed, is passed on.
    const Case cases[] = {
        { KeyPress (KeyPress::escapeKey), true },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::shiftModifier, 0), false },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::ctrlModifier, 0), false },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::altModifier, 0), false },
        { KeyPress (KeyPress::escapeKey, ModifierKeys::commandModifier, 0), false },
        { KeyPress ('q'), false },
        { KeyPress (KeyPress::spaceKey), false },
        { KeyPress (KeyPress::returnKey), false },
    };
    auto& p = build();
    int closes = 0;
    for (const auto& c : cases)
    {
        // Each key is pressed twice, first with no close hook and then with a counting one, so the
        // consumed result must not depend on the hook being set.
        p.onClose = nullptr;
        EXPECT_EQ (p.keyPressed (c.key), c.consumed) << c.key.getTextDescription(); // no hook: still consumed
        p.onClose = [&closes] { ++closes; };
        const int before = closes;
        EXPECT_EQ (p.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        // A consumed key closes exactly once, and a key that is passed on calls nothing.
        EXPECT_EQ (closes - before, c.consumed ? 1 : 0) << c.key.getTextDescription();
    }
}

TEST_F (SettingsFixture, ClicksOnTheVeilCloseAndOnTheCardDoNot)
{
    auto& p = build (1500, 920);
    int closes = 0;
    p.onClose = [&closes] { ++closes; };
    // Builds a single-click mouse-down at (x, y) in panel coordinates, with the panel as both the
    // event and the originating component, and sends it straight to mouseDown.
    auto press = [&p] (int x, int y)
    {
        const juce::Point<float> at ((float)x, (float)y);
        p.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &p, &p, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false));
    };
    struct Case
    {
        int x, y, closes;
    };
    // At 1500 x 920 the card is (280, 130, 940, 660), so x from 280 to 1219 and y from 130 to 789
    // are inside, and 279, 1220, 129 and 790 lie on the veil.
    const Case cases[] = {
        { 10, 10, 1 },    // top-left of the veil
        { 279, 400, 1 },  // just left of the card
        { 280, 400, 0 },  // its left edge
        { 1219, 789, 0 }, // its last pixel
        { 1220, 400, 1 }, // just right of it
        { 700, 790, 1 },  // just below it
        { 700, 129, 1 },  // just above it
        { 700, 160, 0 },  // the title band
        { 700, 700, 0 },  // an empty part of the content box
    };
    for (const auto& c : cases)
    {
        closes = 0;
        press (c.x, c.y);
        EXPECT_EQ (closes, c.closes) << c.x << "," << c.y;
    }
    // The "X" button asks to close; without a hook nothing happens.
    closes = 0;
    click (p.closeButton);
    EXPECT_EQ (closes, 1);
    p.onClose = nullptr;
    click (p.closeButton);
    press (5, 5);
}

TEST_F (SettingsFixture, WizardButtonReachesTheOwner)
{
    auto& p = build();
    int wizard = 0;
    // The panel sets the learn list's wizard callback itself, and that callback reaches
    // onOpenWizard only once the owner sets it.
    ASSERT_TRUE (p.learn.onWizard);
    p.learn.onWizard(); // no owner hook: nothing
    p.onOpenWizard = [&wizard] { ++wizard; };
    p.learn.onWizard();
    EXPECT_EQ (wizard, 1);
}

TEST (BuildInfo, FooterFacts)
{
    using namespace kvo::build;
    // Version and architecture must match these exact strings, which also appear in the footer
    // line checked below.
    EXPECT_EQ (version(), "0.9.1");
    EXPECT_EQ (architecture(), "x86_64");
    // normaliseDate takes a month, day and year separated by spaces and drops the padding before a
    // one-digit day, whether it is a space or a zero; two-digit days pass unchanged.
    EXPECT_EQ (normaliseDate ("May  3 2024"), "May 3 2024");
    EXPECT_EQ (normaliseDate ("May 03 2024"), "May 3 2024");
    EXPECT_EQ (normaliseDate ("Dec 16 2026"), "Dec 16 2026");
    EXPECT_EQ (normaliseDate ("Jan 10 2030"), "Jan 10 2030");
    // The build's own date: a month, a day without padding and a year, single spaces.
    const auto d = date();
    const auto parts = juce::StringArray::fromTokens (d, " ", "");
    ASSERT_EQ (parts.size(), 3) << d;
    EXPECT_TRUE (juce::StringArray ({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" })
                     .contains (parts[0]))
        << d;
    EXPECT_FALSE (parts[1].startsWithChar ('0')) << d;
    EXPECT_TRUE (parts[1].getIntValue() >= 1 && parts[1].getIntValue() <= 31) << d;
    EXPECT_EQ (parts[2].length(), 4) << d;
    EXPECT_FALSE (d.contains ("  "));
    // The date is the day of the build (not of the first compile of a cached object):
    // a test binary built today shows a date within a few days of now.
    const auto today = juce::Time::getCurrentTime();
    // Month names are looked up by index, so the first month gives 0, as juce::Time counts months
    // from 0; the time of day is set to midnight.
    juce::Time built (parts[2].getIntValue(),
                      juce::StringArray ({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" })
                          .indexOf (parts[0]),
                      parts[1].getIntValue(), 0, 0);
    // 60 days of slack allows for a binary built some time before the test runs.
    EXPECT_LE (std::abs ((today - built).inDays()), 60.0) << d;

    prefs().language = "en";
    // The footer line follows the language in prefs at the time of the call; in English it is the
    // word Version, the version, the date in parentheses and the architecture.
    EXPECT_EQ (SettingsPanel::versionLine(), "Version 0.9.1 (" + d + ") x86_64");
    prefs().language = "es";
    // In Spanish only the translated prefix and the version are checked.
    EXPECT_TRUE (SettingsPanel::versionLine().startsWith (juce::String::fromUTF8 ("Versión 0.9.1 (")));
}
