// The beat-effect menu editor: its rows, every edit over several stored lists, the
// double-clicks of both lists, its layout and its pictures, and the mixer's menus
// following an edit at once inside the main component.

#include "SettingsFixture.h"
#include "app/MainComponent.h"
#include "engine/FxRegistry.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"
#include "support/Snapshots.h"

namespace
{
using kvo::test::SettingsFixture;
using R = juce::Rectangle<int>;

// The ten effect ids, in order, that a reset must store; the tests compare both the saved
// preference and the editor's list against this text.
const juce::String defaultFx = "echo,pingpong,versionecho,reverb,combo,flanger,phaser,repeater,braker,backspin";

// Builds a fresh FxPicker per scenario on top of the settings fixture, whose prefs() and changes
// counter the assertions read; the picker lives in a member so TearDown can drop it before the
// base fixture tears down.
struct FxFixture : SettingsFixture
{
    // The stored list is set before the picker is made, and the ids checks made right after this
    // call depend on that order. The hook counter is zeroed after construction, so only edits
    // count. Replacing fx destroys any earlier picker, so a reference from a previous call no
    // longer points to a live picker.
    FxPicker& picker (const juce::String& myFx)
    {
        prefs().myFx = myFx;
        fx = std::make_unique<FxPicker>();
        fx->setBounds (0, 0, 820, 450);
        changes = 0;
        return *fx;
    }
    void TearDown() override
    {
        // The picker is destroyed before the base teardown runs, so it never outlives the state
        // that teardown resets.
        fx.reset();
        SettingsFixture::TearDown();
    }

    // Joins the list's ids with commas, the form myFx is stored in, so the list can be compared
    // with the preference text directly; an empty list gives an empty string.
    static juce::String ids (const FxPicker& f)
    {
        juce::StringArray list;
        for (const auto* info : f.mine)
            list.add (info->id);
        return list.joinIntoString (",");
    }
    /** The row of the left list that shows this effect. */
    static int availRowOf (const FxPicker& f, const char* id)
    {
        // Header rows carry no info and are skipped before info is read; returns -1 when no row
        // shows the effect.
        for (size_t i = 0; i < f.availRows.size(); ++i)
            if (!f.availRows[i].header && juce::String (f.availRows[i].info->id) == id)
                return (int)i;
        return -1;
    }
    /** The first effect of the registry that the list does not hold. */
    static const char* firstNotMine (const FxPicker& f)
    {
        // Walks the registry in its own order, so the chosen effect is fixed for a given list;
        // gives nullptr when the list already holds every effect.
        for (const auto& info : kvo::fx::all())
            if (!f.isMine (&info))
                return info.id;
        return nullptr;
    }
    /** A double-click on a row as the list hands it to its model. */
    static void doubleClick (juce::ListBox& list, int row)
    {
        // Selects the row first so the model's handler sees the selection a real double-click
        // would leave.
        list.selectRow (row);
        const juce::Point<float> at (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        // A made-up event with a click count of 2 and the list as both event and originating
        // component; it is then handed straight to the model rather than through mouse dispatch.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &list, &list, now, at, now, 2, false);
        ASSERT_NE (list.getModel(), nullptr);
        list.getModel()->listBoxItemDoubleClicked (row, e);
    }
    std::unique_ptr<FxPicker> fx;
};

// Rebuilds the left rows from the registry: for each category, in the order of its names, one
// header row, then that category's effects in registry order. The row count is therefore the
// number of effects plus the number of categories.
TEST_F (FxFixture, LeftRowsFollowTheRegistry)
{
    auto& f = picker (defaultFx);
    const auto& names = kvo::fx::categoryNames();
    std::vector<FxPicker::Row> expected;
    for (int c = 0; c < names.size(); ++c)
    {
        // Header rows have no info pointer; effect rows point at the registry's own entries, which
        // is why the info pointers can be compared for identity.
        expected.push_back ({ true, c, nullptr });
        for (const auto& info : kvo::fx::all())
            if (info.category == c)
                expected.push_back ({ false, c, &info });
    }
    ASSERT_EQ (f.availRows.size(), expected.size());
    ASSERT_EQ (f.availRows.size(), kvo::fx::all().size() + (size_t)names.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (f.availRows[i].header, expected[i].header) << i;
        EXPECT_EQ (f.availRows[i].category, expected[i].category) << i;
        EXPECT_EQ (f.availRows[i].info, expected[i].info) << i;
    }
    EXPECT_EQ (f.availModel.getNumRows(), (int)expected.size());
    // The default list holds ten effects, one row each.
    EXPECT_EQ (f.mineModel.getNumRows(), 10);
    EXPECT_EQ (f.availList.getRowHeight(), 26);
    EXPECT_EQ (f.mineList.getRowHeight(), 26);
    EXPECT_EQ (f.mineList.findColour (juce::ListBox::backgroundColourId), juce::Colour (0xff0a0b16));
    EXPECT_EQ (f.upButton.getButtonText(), juce::String::fromUTF8 ("▲"));
    EXPECT_EQ (f.downButton.getButtonText(), juce::String::fromUTF8 ("▼"));
}

// Each stored list goes through one sequence of edits. The steps depend on the state the step
// before left, so their order matters.
TEST_F (FxFixture, OperationTable)
{
    struct Case
    {
        const char* stored;
        const char* shown; // what the editor lists (duplicates kept, unknown ids dropped)
    };
    // The defaults as they are; a list with an unknown id and a repeat, e.g.
    // "reverb,xyz,echo,reverb" shows as "reverb,echo,reverb"; and an empty list, which shows
    // "echo" alone.
    for (const Case& c : { Case{ defaultFx.toRawUTF8(), defaultFx.toRawUTF8() },
                           Case{ "reverb,xyz,echo,reverb", "reverb,echo,reverb" }, Case{ "", "echo" } })
    {
        const juce::String what = juce::String ("myFx \"") + c.stored + "\"";
        auto& f = picker (c.stored);
        ASSERT_EQ (ids (f), c.shown) << what;
        // The text is read back after construction, and every no-op step is checked against this
        // value.
        const juce::String stored = prefs().myFx;

        // A step that does nothing must leave the shown list, the preference and the hook count
        // all as they were.
        auto unchanged = [&] (const char* step)
        {
            EXPECT_EQ (ids (f), c.shown) << what << " " << step;
            EXPECT_EQ (prefs().myFx, stored) << what << " " << step;
            EXPECT_EQ (changes, 0) << what << " " << step;
        };

        // Nothing selected: every action does nothing.
        f.addSelected();
        f.removeSelected();
        f.moveSelected (-1);
        f.moveSelected (1);
        unchanged ("no selection");

        // A duplicate and a header are not added.
        f.availList.selectRow (availRowOf (f, f.mine.front()->id));
        f.addSelected();
        unchanged ("duplicate");
        f.availList.selectRow (0);
        ASSERT_TRUE (f.availRows[0].header);
        f.addSelected();
        unchanged ("header");

        // Up on the first row and down on the last do nothing.
        f.mineList.selectRow (0);
        f.moveSelected (-1);
        unchanged ("up on the first");
        // For a one-effect list the first row is also the last, so both checks act on row 0.
        f.mineList.selectRow ((int)f.mine.size() - 1);
        f.moveSelected (1);
        unchanged ("down on the last");

        // The only effect is never removed.
        if (f.mine.size() == 1)
        {
            // Only the empty stored list reaches this, since it shows the single "echo".
            f.mineList.selectRow (0);
            f.removeSelected();
            unchanged ("only effect");
        }

        // Adding a new effect appends it, saves the list and selects it.
        const juce::String added = firstNotMine (f);
        f.availList.selectRow (availRowOf (f, added.toRawUTF8()));
        f.addSelected();
        // The expected list is the shown text with the new id appended, e.g.
        // "reverb,echo,reverb,<new id>". The preference is saved in this shown form, so the
        // dropped "xyz" is gone from the stored text too.
        const juce::String afterAdd = juce::String (c.shown) + "," + added;
        EXPECT_EQ (ids (f), afterAdd) << what;
        EXPECT_EQ (prefs().myFx, afterAdd) << what;
        EXPECT_EQ (changes, 1) << what;
        // The selection follows the appended row to the last index.
        EXPECT_EQ (f.mineList.getSelectedRow (0), (int)f.mine.size() - 1) << what;

        // Moving the new last row up swaps it with its neighbour and follows it.
        const int last = (int)f.mine.size() - 1;
        // The neighbour's pointer is kept from before the move, to check that the two entries
        // trade places.
        const auto* neighbour = f.mine[(size_t)last - 1];
        f.mineList.selectRow (last);
        f.moveSelected (-1);
        EXPECT_EQ (juce::String (f.mine[(size_t)last - 1]->id), added) << what;
        EXPECT_EQ (f.mine[(size_t)last], neighbour) << what;
        EXPECT_EQ (f.mineList.getSelectedRow (0), last - 1) << what;
        EXPECT_EQ (changes, 2) << what;
        // Moving down again restores the order from after the add. Each move calls the hook once,
        // so the count goes from 2 to 3.
        f.moveSelected (1);
        EXPECT_EQ (ids (f), afterAdd) << what;
        EXPECT_EQ (f.mineList.getSelectedRow (0), last) << what;
        EXPECT_EQ (changes, 3) << what;

        // Removing the last row selects the new last row.
        f.mineList.selectRow (last);
        // Removing the added row brings back the shown list, and the selection moves to the new
        // last index, last - 1; for the one-effect case that is row 0.
        f.removeSelected();
        EXPECT_EQ (ids (f), c.shown) << what;
        EXPECT_EQ (prefs().myFx, c.shown) << what;
        EXPECT_EQ (f.mineList.getSelectedRow (0), last - 1) << what;
        EXPECT_EQ (changes, 4) << what;

        // Reset gives exactly the ten defaults, in order, with one hook call.
        f.reset();
        EXPECT_EQ (prefs().myFx, defaultFx) << what;
        EXPECT_EQ (ids (f), defaultFx) << what;
        EXPECT_EQ (changes, 5) << what;
    }
}

TEST_F (FxFixture, DoubleClicksAddOnTheLeftAndRemoveOnTheRight)
{
    // Starting from "echo" alone lets the right-hand double-clicks reach the rule that keeps the
    // last effect.
    auto& f = picker ("echo");
    const int row = availRowOf (f, "reverb");
    ASSERT_GE (row, 0);
    doubleClick (f.availList, row);
    EXPECT_EQ (prefs().myFx, "echo,reverb");
    EXPECT_EQ (changes, 1);
    // A double-click on a header adds nothing.
    doubleClick (f.availList, 0);
    EXPECT_EQ (changes, 1);

    // Row 0 on the right is echo, so removing it leaves "reverb".
    doubleClick (f.mineList, 0);
    EXPECT_EQ (prefs().myFx, "reverb");
    EXPECT_EQ (changes, 2);
    // The last effect stays.
    doubleClick (f.mineList, 0);
    EXPECT_EQ (prefs().myFx, "reverb");
    EXPECT_EQ (changes, 2);

    // The buttons reach the same actions.
    f.availList.selectRow (availRowOf (f, "echo"));
    // The add button acts on the left selection, and the added echo becomes the right-hand
    // selection. Up, down and remove then act on that selection: up gives "echo,reverb", down
    // "reverb,echo", and remove takes echo.
    click (f.addButton);
    EXPECT_EQ (prefs().myFx, "reverb,echo");
    click (f.upButton);
    EXPECT_EQ (prefs().myFx, "echo,reverb");
    click (f.downButton);
    EXPECT_EQ (prefs().myFx, "reverb,echo");
    click (f.removeButton);
    EXPECT_EQ (prefs().myFx, "reverb");
    click (f.resetButton);
    EXPECT_EQ (prefs().myFx, defaultFx);
    // Two double-click changes plus five button actions, one hook call each: 2 + 5 = 7.
    EXPECT_EQ (changes, 7);
}

TEST_F (FxFixture, TextsAndGlyphs)
{
    kvo::test::resetSettingsPrefs ("en");
    auto& f = picker (defaultFx);
    // The expected text is built with tr as well, so the check holds whatever the English wording
    // is.
    EXPECT_EQ (f.addButton.getButtonText(), tr ("fxAdd") + juce::String::fromUTF8 (" →"));
    EXPECT_EQ (f.removeButton.getButtonText(), tr ("fxRemove"));
    EXPECT_EQ (f.resetButton.getButtonText(), tr ("fxReset"));
    prefs().language = "es";
    // applyTexts sets the labels again after the language changes; the expected text is read
    // through tr after the switch, so it is compared in Spanish.
    f.applyTexts();
    EXPECT_EQ (f.resetButton.getButtonText(), tr ("fxReset"));
    // Checks that the theme's font has each of these four symbols.
    for (auto c : { U'▲', U'▼', U'✓', U'→' })
        EXPECT_TRUE (theme::hasGlyph ((juce::juce_wchar)c)) << (int)c;
}

// At 820 wide both lists are 300 wide, and the button column starts 16 px after the left list, at
// x 316, and is 118 wide. Up and down split that column into two 55-wide buttons at x 318 and 377.
// At 450 wide the lists shrink to 150, so the column starts at x 166.
TEST_F (FxFixture, LayoutTable)
{
    auto& f = picker (defaultFx);
    struct Case
    {
        int w, h;
        R avail, add, remove, up, down, reset, mine;
    };
    for (const Case& c : {
             // The FX tab on the 940-px card: 820 wide.
             Case{ 820, 450, { 0, 26, 300, 380 }, { 316, 146, 118, 32 }, { 316, 186, 118, 32 }, { 318, 238, 55, 32 },
                   { 377, 238, 55, 32 }, { 316, 290, 118, 28 }, { 450, 26, 300, 380 } },
             // Narrow: the columns shrink, the buttons start at the list's top.
             Case{ 450, 200, { 0, 26, 150, 130 }, { 166, 26, 118, 32 }, { 166, 66, 118, 32 }, { 168, 118, 55, 32 },
                   { 227, 118, 55, 32 }, { 166, 156, 118, 0 }, { 300, 26, 150, 130 } },
             // Nothing left: no negative sizes.
             Case{ 0, 0, { 0, 0, 0, 0 }, { 16, 0, 0, 0 }, { 16, 0, 0, 0 }, { 18, 0, 0, 0 }, { 18, 0, 0, 0 }, { 16, 0, 0, 0 },
                   { 0, 0, 0, 0 } } })
    {
        // Each case resizes the same picker, so every layout is computed again from the new size
        // alone.
        f.setBounds (0, 0, c.w, c.h);
        const auto what = juce::String (c.w) + "x" + juce::String (c.h);
        EXPECT_EQ (f.availList.getBounds(), c.avail) << what;
        EXPECT_EQ (f.addButton.getBounds(), c.add) << what;
        EXPECT_EQ (f.removeButton.getBounds(), c.remove) << what;
        EXPECT_EQ (f.upButton.getBounds(), c.up) << what;
        EXPECT_EQ (f.downButton.getBounds(), c.down) << what;
        EXPECT_EQ (f.resetButton.getBounds(), c.reset) << what;
        EXPECT_EQ (f.mineList.getBounds(), c.mine) << what;
    }
}

// Uses the real main component to check that an edit in the settings panel changes the mixer
// strips' effect menus immediately.
TEST_F (SettingsFixture, MixerMenusFollowAnEditAtOnce)
{
    // Removes the lock and session files, so the main component does not start from files an
    // earlier test left.
    kvo::paths::dataFile ("running.lock").deleteFile();
    kvo::paths::dataFile ("session.json").deleteFile();
    kvo::test::resetSettingsPrefs ("en");
    auto main = std::make_unique<MainComponent>();
    main->setSize (1500, 920);
    main->showSettings();
    ASSERT_NE (main->settingsPanel, nullptr);
    auto& f = main->settingsPanel->fx;
    const char* added = nullptr;
    for (const auto& info : kvo::fx::all())
        if (!f.isMine (&info))
        {
            added = info.id;
            break;
        }
    ASSERT_NE (added, nullptr);
    int row = -1;
    for (size_t i = 0; i < f.availRows.size(); ++i)
        if (!f.availRows[i].header && f.availRows[i].info->id == added)
            row = (int)i;
    auto& list = main->mixer.strips[0].fxList;
    const int before = list.getNumItems();
    f.availList.selectRow (row);
    f.addSelected();
    ASSERT_EQ (list.getNumItems(), before + 1);
    // The new menu entry sits at the old count's index and shows the effect's display name, not
    // its id.
    EXPECT_EQ (list.getItemText (before), juce::String::fromUTF8 (f.availRows[(size_t)row].info->name));
    // The second strip's menu grows by one as well.
    EXPECT_EQ (main->mixer.strips[1].fxList.getNumItems(), before + 1);
    // Removing it takes it off the menus again.
    f.mineList.selectRow ((int)f.mine.size() - 1);
    f.removeSelected();
    EXPECT_EQ (list.getNumItems(), before);
    // The main component is destroyed and the message loop run briefly so that queued messages are
    // handled before the lock file is deleted again.
    main.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    kvo::paths::dataFile ("running.lock").deleteFile();
}
} // namespace
