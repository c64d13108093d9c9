// Every control of the DJ and Library tabs against its preference: what a click writes
// and that each click calls the change hook exactly once.

#include "SettingsFixture.h"

namespace
{
using kvo::test::SettingsFixture;

struct CheckRow
{
    const char* key;
    juce::ToggleButton SettingsPanel::*box;
    bool Prefs::*field;
    int tab;
};

// Twelve rows sit on tab 0 and two on tab 2; the test runs each row twice, first with the field
// stored false and then true.
const CheckRow checkRows[] = {
    { "lockPlaying", &SettingsPanel::lockPlayingBox, &Prefs::lockPlayingDeck, 0 },
    { "enableCues", &SettingsPanel::enableCuesBox, &Prefs::hotCuesEnabled, 0 },
    { "endWarn", &SettingsPanel::endWarnBox, &Prefs::endWarning, 0 },
    { "noNeedle", &SettingsPanel::noNeedleBox, &Prefs::noNeedleWhilePlaying2, 0 },
    { "showJump", &SettingsPanel::showJumpBox, &Prefs::showBeatJump, 0 },
    { "quantize", &SettingsPanel::quantizeBox, &Prefs::quantize, 0 },
    { "playStart", &SettingsPanel::playStartBox, &Prefs::loadPlayFromStart, 0 },
    { "playFirstCue", &SettingsPanel::playFirstCueBox, &Prefs::loadPlayFromFirstCue, 0 },
    { "keepSync", &SettingsPanel::keepSyncBox, &Prefs::keepSyncOnLoad, 0 },
    { "vertWaves", &SettingsPanel::vertWavesBox, &Prefs::verticalWaves, 0 },
    { "harmonicHi", &SettingsPanel::harmonicHiBox, &Prefs::harmonicHighlight, 0 },
    { "fourDecks", &SettingsPanel::fourDecksBox, &Prefs::fourDecks, 0 },
    { "readSerato", &SettingsPanel::readSeratoBox, &Prefs::readSerato, 2 },
    { "amAuto", &SettingsPanel::amAutoBox, &Prefs::appleMusicAuto, 2 },
};
} // namespace

// One check box under test: the text used both as its "key" property and as the translation key of
// its label, a member pointer to the box in the panel, a member pointer to the Prefs field it
// writes, and the index into p.tabs whose list must hold it (0 for the DJ tab, 2 for the library
// tab).
TEST_F (SettingsFixture, CheckBoxesWriteTheirFieldOncePerClick)
{
    for (const auto& row : checkRows)
    {
        for (bool stored : { false, true })
        {
            // The field is written before build, so the box's initial state must come from the
            // stored value.
            prefs().*row.field = stored;
            auto& p = build();
            auto& box = p.*row.box;
            EXPECT_EQ (box.getToggleState(), stored) << row.key;
            // The property keeps the raw key while the label shows its translation.
            EXPECT_EQ (box.getProperties()["key"].toString(), row.key);
            EXPECT_EQ (box.getButtonText(), tr (row.key));
            // The box must be listed in its tab's control list, which is what tab switching shows
            // and hides.
            EXPECT_NE (std::find (p.tabs[(size_t)row.tab].begin(), p.tabs[(size_t)row.tab].end(), &box),
                       p.tabs[(size_t)row.tab].end())
                << row.key;

            // The count is cleared after the build so only the two clicks below are measured, and
            // the box's own tab is shown before clicking it.
            changes = 0;
            p.showTab (row.tab);
            click (box);
            // The first click flips the field (false to true on the first pass) with one hook
            // call; the second flips it back and brings the count to 2.
            EXPECT_EQ (prefs().*row.field, !stored) << row.key;
            EXPECT_EQ (changes, 1) << row.key;
            click (box);
            EXPECT_EQ (prefs().*row.field, stored) << row.key;
            EXPECT_EQ (changes, 2) << row.key;
        }
        // Prefs are reset between rows so one row's flips cannot change another row's starting
        // state, and the counting hook is set again so the next row still counts.
        kvo::test::resetSettingsPrefs();
        prefs().onChange = [this] { ++changes; };
    }
}

TEST_F (SettingsFixture, RadioGroupsStartFromTheStoredValueAndStoreTheirOwn)
{
    // One radio button; rows that share a group number form one radio group on the panel.
    struct Row
    {
        const char* name;
        juce::ToggleButton SettingsPanel::*radio;
        int group;
        std::function<void (int)> store; // puts a stored value in place before the panel is built
        int storedOn;                    // a stored value that turns this radio on
        std::function<int()> read;       // the field as an int
        int value;                       // what a click stores
    };
    auto rpm = [] (int v) { prefs().platterRpm = v; };
    auto sync = [] (int v) { prefs().syncMode = v; };
    auto bits = [] (int v) { prefs().recBits = v; };
    // The format is stored as a bool from an int: any nonzero value means AIFF, and readAiff turns
    // it back into 0 or 1 so every group compares as ints.
    auto aiff = [] (int v) { prefs().recAiff = v != 0; };
    auto readRpm = [] { return prefs().platterRpm; };
    auto readSync = [] { return prefs().syncMode; };
    auto readBits = [] { return prefs().recBits; };
    auto readAiff = [] { return (int)prefs().recAiff; };
    // In each row storedOn equals value, so the number that selects a radio at build time is also
    // what clicking it writes; 101 to 104 are the group ids the panel must give the rpm, sync,
    // bits and format radios.
    const Row rows[] = {
        { "33 RPM", &SettingsPanel::rpm33Radio, 101, rpm, 33, readRpm, 33 },
        { "45 RPM", &SettingsPanel::rpm45Radio, 101, rpm, 45, readRpm, 45 },
        { "syncOff", &SettingsPanel::syncOffRadio, 102, sync, 0, readSync, 0 },
        { "syncSimple", &SettingsPanel::syncSimpleRadio, 102, sync, 1, readSync, 1 },
        { "syncSmart", &SettingsPanel::syncSmartRadio, 102, sync, 2, readSync, 2 },
        { "16 bits", &SettingsPanel::bits16Radio, 103, bits, 16, readBits, 16 },
        { "24 bits", &SettingsPanel::bits24Radio, 103, bits, 24, readBits, 24 },
        { "WAV", &SettingsPanel::wavRadio, 104, aiff, 0, readAiff, 0 },
        { "AIFF", &SettingsPanel::aiffRadio, 104, aiff, 1, readAiff, 1 },
    };
    for (const auto& row : rows)
    {
        // Each row starts from reset prefs so the value stored for the previous row cannot pick
        // the radio here.
        kvo::test::resetSettingsPrefs();
        prefs().onChange = [this] { ++changes; };
        row.store (row.storedOn);
        auto& p = build();
        EXPECT_TRUE ((p.*row.radio).getToggleState()) << row.name;
        EXPECT_EQ ((p.*row.radio).getRadioGroupId(), row.group) << row.name;
        // Exactly one radio of the group is on.
        int on = 0;
        // Only the DJ tab's list is scanned, so all four groups must sit on tab 0; a stored value
        // that lit two radios, or none, fails here.
        for (auto* c : p.tabs[0])
            if (auto* b = dynamic_cast<juce::ToggleButton*> (c); b != nullptr && b->getRadioGroupId() == row.group)
                on += b->getToggleState() ? 1 : 0;
        EXPECT_EQ (on, 1) << row.name;

        // Start from another value of the group, then click this radio twice.
        for (const auto& other : rows)
            if (other.group == row.group && other.radio != row.radio)
            {
                // The first other member of the group is stored, e.g. for the "45 RPM" row this
                // stores 33, so the radio under test starts off in the second panel.
                other.store (other.storedOn);
                break;
            }
        auto& q = build();
        EXPECT_FALSE ((q.*row.radio).getToggleState()) << row.name;
        // The count is cleared after the second build so only the clicks below are measured.
        changes = 0;
        click (q.*row.radio);
        // One click writes this radio's value with one hook call, and the loop after it checks
        // that the group turned its other members off.
        EXPECT_EQ (row.read(), row.value) << row.name;
        EXPECT_EQ (changes, 1) << row.name;
        for (const auto& other : rows)
            if (other.group == row.group && other.radio != row.radio)
                EXPECT_FALSE ((q.*other.radio).getToggleState()) << row.name << " leaves " << other.name << " on";
        // A click on the radio that is already on stores and notifies again.
        click (q.*row.radio);
        EXPECT_EQ (row.read(), row.value) << row.name;
        EXPECT_EQ (changes, 2) << row.name;
    }
}

TEST_F (SettingsFixture, UnknownStoredValuesLeaveTheirGroupOff)
{
    // 20 matches neither bit-depth radio, and 7 matches none of the sync modes 0 to 2.
    prefs().recBits = 20;
    prefs().syncMode = 7;
    auto& p = build();
    EXPECT_FALSE (p.bits16Radio.getToggleState());
    EXPECT_FALSE (p.bits24Radio.getToggleState());
    EXPECT_FALSE (p.syncOffRadio.getToggleState() || p.syncSimpleRadio.getToggleState() || p.syncSmartRadio.getToggleState());
    EXPECT_EQ (prefs().recBits, 20); // nothing written until the DJ picks one
    EXPECT_EQ (changes, 0);
    // A click in a group with no radio on writes that radio's value, 16, with one hook call.
    click (p.bits16Radio);
    EXPECT_EQ (prefs().recBits, 16);
    EXPECT_EQ (changes, 1);
}

TEST_F (SettingsFixture, BeatJumpCombo)
{
    // A stored beat count, the text the combo must show and the item id it must select, where 0
    // means no item is selected.
    struct Case
    {
        int stored;
        const char* text;
        int selectedId;
    };
    // Among the six items, id 3 holds 4 and id 6 holds 32; 3 and 0 have no item, so they show as
    // text with id 0.
    for (const auto& c : { Case{ 4, "4", 3 }, Case{ 3, "3", 0 }, Case{ 32, "32", 6 }, Case{ 0, "0", 0 } })
    {
        prefs().beatJumpBeats = c.stored;
        auto& p = build();
        EXPECT_EQ (p.jumpBox.getText(), c.text);
        EXPECT_EQ (p.jumpBox.getSelectedId(), c.selectedId) << c.stored;
        EXPECT_EQ (p.jumpBox.getNumItems(), 6);
    }
    // Stored 3: shown as text with no item; picking "8" stores 8 with one hook call.
    prefs().beatJumpBeats = 3;
    auto& p = build();
    changes = 0;
    // Id 4 is the item "8"; a synchronous notification writes 8 before the call returns.
    p.jumpBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (prefs().beatJumpBeats, 8);
    EXPECT_EQ (changes, 1);
    // A text without digits stores 0.
    p.jumpBox.setText ("x", juce::sendNotificationSync);
    EXPECT_EQ (prefs().beatJumpBeats, 0);
    EXPECT_EQ (changes, 2);
}

TEST_F (SettingsFixture, LibraryFontCombo)
{
    // Items run from 11 to 17, so an item's id is the font size minus 10: stored 15 selects id 5,
    // and id 7 stores 17.
    prefs().libraryFont = 15;
    auto& p = build();
    EXPECT_EQ (p.fontBox.getNumItems(), 7);
    EXPECT_EQ (p.fontBox.getItemText (0), "11");
    EXPECT_EQ (p.fontBox.getItemText (6), "17");
    EXPECT_EQ (p.fontBox.getSelectedId(), 5);
    // Building the panel and selecting from the stored value writes nothing back.
    EXPECT_EQ (changes, 0);
    p.fontBox.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (prefs().libraryFont, 17);
    EXPECT_EQ (changes, 1);
}

TEST_F (SettingsFixture, ClearButtonsAndTheMusicFolderButton)
{
    prefs().rekordboxXml = "/somewhere/collection.xml";
    prefs().appleMusicXml = "/somewhere/Library.xml";
    auto& p = build();
    // The folder, import and clear controls are on the library tab, so it is shown before clicking
    // them.
    p.showTab (2);
    int folderAsks = 0;
    click (p.folderButton); // no hook: nothing
    p.onChooseMusicFolder = [&folderAsks] { ++folderAsks; };
    click (p.folderButton);
    EXPECT_EQ (folderAsks, 1);
    // Asking for a music folder goes to the owner's hook only and changes no preference.
    EXPECT_EQ (changes, 0);

    // Each clear button empties only its own path.
    click (p.rekordboxClear);
    EXPECT_TRUE (prefs().rekordboxXml.isEmpty());
    EXPECT_EQ (prefs().appleMusicXml, "/somewhere/Library.xml");
    EXPECT_EQ (changes, 1);
    // Clearing an empty path still calls the hook.
    click (p.rekordboxClear);
    EXPECT_EQ (changes, 2);
    click (p.appleMusicClear);
    EXPECT_TRUE (prefs().appleMusicXml.isEmpty());
    EXPECT_EQ (changes, 3);
}

TEST_F (SettingsFixture, ReopeningShowsCurrentValuesOnTheDjTab)
{
    auto& p = build();
    // The first panel is moved to tab 2 so the checks below show that a new panel does not keep
    // the last tab shown.
    click (*p.tabButtons[2]);
    ASSERT_EQ (p.currentTab, 2);
    prefs().quantize = false;
    prefs().platterRpm = 45;
    prefs().beatJumpBeats = 16;
    // A preference changed elsewhere shows only in a new panel.
    EXPECT_TRUE (p.quantizeBox.getToggleState());
    auto& q = build();
    // The new panel opens on the DJ tab with its tab button toggled on and its controls read from
    // the current prefs.
    EXPECT_EQ (q.currentTab, 0);
    EXPECT_TRUE (q.tabButtons[0]->getToggleState());
    EXPECT_FALSE (q.quantizeBox.getToggleState());
    EXPECT_TRUE (q.rpm45Radio.getToggleState());
    EXPECT_EQ (q.jumpBox.getText(), "16");
}
