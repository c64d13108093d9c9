// The MIDI-learn list: its rows, what a click does where, the refresh tick, the controls
// and a picture with an armed and an assigned row.
#include "midi/MidiLearnPanel.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "midi/ControllerServices.h"
#include "midi/MidiMap.h"
#include "midi/Profile.h"
#include "platform/Launcher.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using kvo::test::pixelsNear;

// Each case starts from an empty MIDI map, no armed row and English texts, with a recording
// launcher swapped into the shared services. onChange counts preference change notifications, so a
// case can check that an edit was saved.
struct LearnPanelTest : ::testing::Test
{
    void SetUp() override
    {
        prefs().midiMap = {};
        prefs().midiTempoInvert = false;
        prefs().language = "en";
        // -1 means no row is armed. Any other value seen here is the armed row's id: row 0 arms id
        // 1.
        midimap::learning() = -1;
        prefs().onChange = [this] { ++changes; };
        // The previous launcher is kept so TearDown can put it back. ControllerServices is shared,
        // so without this later cases would keep revealing through this recorder.
        savedLauncher = ControllerServices::current().launcher;
        ControllerServices::current().launcher = launcher;
    }
    void TearDown() override
    {
        // Undoes SetUp in the opposite order, ending with the language back at "es".
        ControllerServices::current().launcher = savedLauncher;
        prefs().onChange = nullptr;
        prefs().midiMap = {};
        prefs().midiTempoInvert = false;
        prefs().language = "es";
        midimap::learning() = -1;
    }

    /** The panel at a usable size, its list laid out. */
    std::unique_ptr<MidiLearnPanel> makePanel (int w = 560, int h = 420)
    {
        auto p = std::make_unique<MidiLearnPanel>();
        p->setBounds (0, 0, w, h);
        p->setVisible (true);
        // updateContent makes the list build its row components now, so click() can find them
        // without waiting for a paint.
        p->list.updateContent();
        return p;
    }

    /** A real click on a row's component at x, through the list's own mouse handling. */
    static void click (MidiLearnPanel& panel, int row, int x, int flags)
    {
        // The row must be in view, or getComponentAt at its centre would find no row component.
        panel.list.scrollToEnsureRowIsOnscreen (row);
        auto* rowComponent = panel.list.getComponentAt (panel.list.getRowPosition (row, true).getCentre());
        ASSERT_NE (rowComponent, nullptr) << row;
        // Makes sure the hit component belongs to the intended row and not to a neighbour.
        ASSERT_EQ (panel.list.getRowNumberOfComponent (rowComponent), row);
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> at ((float)x, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        // The event targets the row component itself. y is fixed at 10 inside the 24-px row, x
        // comes from the caller, and flags carry the button and modifier keys the panel inspects.
        const juce::MouseEvent e (source, at, juce::ModifierKeys (flags), 1.0f, 0, 0, 0, 0, rowComponent, rowComponent, now, at,
                                  now, 1, false);
        // A press then a release at the same spot, delivered to the row's own handlers like one
        // real click.
        rowComponent->mouseDown (e);
        rowComponent->mouseUp (e.withNewPosition (at));
    }

    theme::LookAndFeel lnf;
    int changes = 0;
    // Shared, so the panel can hold it through ControllerServices while the case inspects what it
    // revealed.
    std::shared_ptr<kvo::RecordingLauncher> launcher = std::make_shared<kvo::RecordingLauncher>();
    std::shared_ptr<kvo::Launcher> savedLauncher;
};

/** One row painted alone, at the given width. */
juce::Image paintRow (MidiLearnPanel& panel, int row, int width = 520)
{
    // The image is 24 px high, the row height the pixel checks assume, and is cleared to the
    // background before the row paints over it.
    juce::Image image (juce::Image::RGB, width, 24, true);
    juce::Graphics g (image);
    g.fillAll (theme::bg0);
    // false paints the row unselected, so only the panel's own row colours show.
    panel.paintListBoxItem (row, g, width, 24, false);
    return image;
}

TEST_F (LearnPanelTest, RowsNamesAndColours)
{
    auto panel = makePanel();
    // 106 rows. Deck A starts at row 0 (id 1), deck B runs from row 43 (id 101) to row 85 (id
    // 167), and the globals run from row 86 (id 1000) to row 105 (id 1064), whose kind is 1.
    ASSERT_EQ (panel->getNumRows(), 106);
    EXPECT_EQ (panel->rows[0].id, 1);
    EXPECT_EQ (panel->rows[43].id, 101);
    EXPECT_EQ (panel->rows[85].id, 167);
    EXPECT_EQ (panel->rows[86].id, 1000);
    EXPECT_EQ (panel->rows[105].id, 1064);
    EXPECT_EQ (panel->rows[105].kind, 1);

    // Deck rows carry the deck letter and two spaces before the control name; the last global row
    // has no prefix.
    EXPECT_EQ (panel->rowName (0), "A  PLAY");
    EXPECT_EQ (panel->rowName (26), "A  " + tr ("load"));
    EXPECT_EQ (panel->rowName (43), "B  PLAY");
    EXPECT_EQ (panel->rowName (60), "B  STEM " + tr ("vocal"));
    EXPECT_EQ (panel->rowName (105), "MIC");
    // "-" is the status of a row with no binding that is not armed.
    EXPECT_EQ (panel->rowStatus (0), "-");

    // Name ink: deck A lifted, deck B lifted, globals in mint; never another row's colour.
    const juce::Rectangle<int> nameArea (8, 0, 190, 24);
    // brighter (0.3) moves each channel toward 255 by dividing its distance by 1.3. Green 0x5a =
    // 90 gives 255 - 165 / 1.3 = 128.1, stored as 128; red 0x2a = 42 gives 91.2, stored as 91;
    // blue is already 255.
    const auto liftedA = juce::Colour (0xff2a5aff).brighter (0.3f);
    const auto liftedB = juce::Colour (0xffff2d55).brighter (0.3f);
    ASSERT_EQ (liftedA,
               juce::Colour::fromRGB ((juce::uint8) (255 - (255 - 0x2a) / 1.3), (juce::uint8) (255 - (255 - 0x5a) / 1.3), 255));
    struct Case
    {
        int row;
        juce::Colour ink, notInk;
    };
    // For each row there must be more than 20 name pixels within 12 of its own ink and none near
    // the contrasting ink.
    for (const auto& c : { Case{ 0, liftedA, liftedB }, Case{ 43, liftedB, liftedA }, Case{ 105, theme::mint, liftedA } })
    {
        const auto image = paintRow (*panel, c.row);
        EXPECT_GT (pixelsNear (image, nameArea, c.ink, 12), 20) << c.row;
        EXPECT_EQ (pixelsNear (image, nameArea, c.notInk, 12), 0) << c.row;
    }
}

TEST_F (LearnPanelTest, AssignmentTextJoinsBindingsInMapOrder)
{
    struct Case
    {
        const char* map;
        int id;
        const char* text;
    };
    // Map entries are id:status:number, separated by commas. 144 is a note-on on channel 1, 177 a
    // controller on channel 2 and 159 a note-on on channel 16. The text names the type, number and
    // 1-based channel of each binding, joined by " / " in map order. An id with no entry, or an
    // empty map, gives an empty text.
    const Case cases[] = {
        { "1:144:11,1:177:7", 1, "NOTE 11  ch 1  /  CC 7  ch 2" },
        { "1:177:7,1:144:11", 1, "CC 7  ch 2  /  NOTE 11  ch 1" },
        { "1:144:11,101:159:127", 101, "NOTE 127  ch 16" },
        { "1:144:11", 101, "" },
        { "1064:182:5", 1064, "CC 5  ch 7" },
        { "", 1, "" },
    };
    for (const auto& c : cases)
    {
        prefs().midiMap = c.map;
        EXPECT_EQ (MidiLearnPanel::assignedTo (c.id), c.text) << c.map;
    }
    auto panel = makePanel();
    prefs().midiMap = "2:144:12";
    // Row 1 has id 2, so it shows the 2:144:12 binding.
    EXPECT_EQ (panel->rowStatus (1), "NOTE 12  ch 1");
    // While its row is armed, the touch prompt replaces the binding text.
    midimap::learning() = 2;
    EXPECT_EQ (panel->rowStatus (1), tr ("midiTouch"));
}

TEST_F (LearnPanelTest, ClickRules)
{
    using M = juce::ModifierKeys;
    // ctrl includes the left button, so a ctrl+click is a left press with Ctrl held.
    const int left = M::leftButtonModifier, right = M::rightButtonModifier, ctrl = M::leftButtonModifier | M::ctrlModifier;
    enum Where
    {
        name,
        cross
    };
    struct Case
    {
        const char* what;
        const char* mapBefore;
        int learningBefore;
        int row;
        Where where;
        int flags;
        const char* mapAfter;
        int learningAfter;
    };
    // A plain left click on the name arms the row, disarms it if it is already armed, or moves the
    // arm from another row. A left click on the cross drops that row's bindings and leaves the
    // armed row unchanged. The right button or ctrl+click also drop the bindings without arming.
    // On an unassigned row the cross spot arms, like the name.
    const Case cases[] = {
        { "arm", "", -1, 0, name, left, "", 1 },
        { "disarm", "", 1, 0, name, left, "", -1 },
        { "move", "", 1, 1, name, left, "", 2 },
        { "arm deck B", "", -1, 43, name, left, "", 101 },
        { "cross clears without arming", "1:144:11,2:144:12", -1, 0, cross, left, "2:144:12", -1 },
        { "cross keeps another armed row", "1:144:11", 2, 0, cross, left, "", 2 },
        { "cross clears the armed row and leaves it armed", "1:144:11", 1, 0, cross, left, "", 1 },
        { "cross spot on an unassigned row arms", "2:144:12", -1, 0, cross, left, "2:144:12", 1 },
        { "right button on an unassigned row", "2:144:12", -1, 0, name, right, "2:144:12", -1 },
        { "ctrl+click on an unassigned row", "2:144:12", -1, 0, name, ctrl, "2:144:12", -1 },
        { "ctrl+click on an unassigned armed row", "", 1, 0, name, ctrl, "", 1 },
        { "right button clears", "1:144:11,1:176:7,2:144:12", -1, 0, name, right, "2:144:12", -1 },
        { "ctrl+click clears", "1:144:11,2:144:12", 2, 0, name, ctrl, "2:144:12", 2 },
    };
    auto panel = makePanel();
    // The visible row width leaves out the vertical scrollbar, so a point 12 px from its end lands
    // on the cross and not on the scrollbar.
    const int rowWidth = panel->list.getVisibleRowWidth();
    ASSERT_GT (rowWidth, 100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prefs().midiMap = c.mapBefore;
        midimap::learning() = c.learningBefore;
        changes = 0;
        // x = 40 falls in the name column; rowWidth - 12 falls on the cross.
        click (*panel, c.row, c.where == cross ? rowWidth - 12 : 40, c.flags);
        EXPECT_EQ (prefs().midiMap, c.mapAfter);
        EXPECT_EQ (midimap::learning(), c.learningAfter);
        // A clear goes through the preference change hook, so it is saved.
        EXPECT_EQ (changes, juce::String (c.mapBefore) != c.mapAfter ? 1 : 0);
    }
}

/** Counts the rows it paints. */
struct CountingPanel : MidiLearnPanel
{
    // Counts each paint call before delegating, so the case sees how many rows each repaint
    // touched.
    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool s) override
    {
        ++painted;
        MidiLearnPanel::paintListBoxItem (row, g, w, h, s);
    }
    int painted = 0;
};

TEST_F (LearnPanelTest, ShowsEditsFromElsewhereWithinOneTick)
{
    // The panel buffered to a picture and kept off the display: each picture redraws only
    // what the panel asked to repaint, as its window does, but no other window of the display
    // (one that covered it and went away) can add painted rows to the count.
    CountingPanel panel;
    // The timer is stopped so ticks the case did not run cannot add paints.
    panel.stopTimer(); // the test runs the ticks
    panel.setBounds (0, 0, 560, 420);
    panel.setVisible (true);
    panel.list.updateContent();
    panel.setBufferedToImage (true);
    const auto statusArea = [&] (int row)
    { return (panel.list.getRowPosition (row, true) + panel.list.getPosition()).withTrimmedLeft (198).withTrimmedRight (30); };
    const auto learnedInk = [&] (const juce::Image& picture) { return pixelsNear (picture, statusArea (0), theme::text, 60); };
    panel.timerCallback();
    auto picture = kvo::test::shown (panel);
    ASSERT_GE (panel.painted, 12); // every row in sight
    EXPECT_EQ (learnedInk (picture), 0);

    // Nothing changed: a tick repaints nothing.
    panel.painted = 0;
    panel.timerCallback();
    kvo::test::shown (panel);
    EXPECT_EQ (panel.painted, 0);

    // The dispatcher learns a control: the next tick shows it.
    midimap::learning() = 1;
    // The arm gets its own tick first. The counter is reset only after assign and the next
    // picture, so the paints counted next come from the tick after the assignment.
    panel.timerCallback();
    midimap::assign (1, 0x90, 11);
    kvo::test::shown (panel);
    panel.painted = 0;
    panel.timerCallback();
    picture = kvo::test::shown (panel);
    EXPECT_GT (panel.painted, 0);
    EXPECT_EQ (panel.rowStatus (0), "NOTE 11  ch 1");
    EXPECT_GT (learnedInk (picture), 10);

    // Reset from the button: every row shows "-" at once, and the tick has nothing left to do.
    prefs().midiMap = "1:144:11,101:145:11,1064:182:5";
    midimap::learning() = 3;
    panel.timerCallback();
    picture = kvo::test::shown (panel);
    EXPECT_GT (pixelsNear (picture, statusArea (2), theme::text, 60), 10); // the armed row's prompt
    changes = 0;
    panel.painted = 0;
    // The reset clears the map and the arm together and fires exactly one preference change. Every
    // row must read "-" before any tick runs.
    panel.resetButton.onClick();
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (prefs().midiMap, "");
    EXPECT_EQ (midimap::learning(), -1);
    for (int r = 0; r < panel.getNumRows(); ++r)
        EXPECT_EQ (panel.rowStatus (r), "-") << r;
    picture = kvo::test::shown (panel);
    EXPECT_GE (panel.painted, 12);
    for (int r : { 0, 2 })
        EXPECT_EQ (pixelsNear (picture, statusArea (r), theme::text, 60), 0) << r;
    panel.painted = 0;
    // The reset already repainted, so the next tick finds nothing changed and paints no rows.
    panel.timerCallback();
    kvo::test::shown (panel);
    EXPECT_EQ (panel.painted, 0);
}

TEST_F (LearnPanelTest, ArmedStateOutlivesThePanel)
{
    {
        auto panel = makePanel();
        // Row 2 is id 3. The armed id lives in midimap::learning() and not in the panel, so it
        // survives the panel and a new panel shows the prompt.
        click (*panel, 2, 40, juce::ModifierKeys::leftButtonModifier);
    }
    EXPECT_EQ (midimap::learning(), 3);
    auto again = makePanel();
    EXPECT_EQ (again->rowStatus (2), tr ("midiTouch"));
}

TEST_F (LearnPanelTest, ControlsAndProfilesFolder)
{
    prefs().midiTempoInvert = true;
    auto panel = makePanel();
    // The toggle starts from the saved preference.
    EXPECT_TRUE (panel->invertToggle.getToggleState());
    EXPECT_EQ (panel->resetButton.getButtonText(), tr ("midiReset"));
    EXPECT_EQ (panel->wizardButton.getButtonText(), tr ("wizButton"));
    EXPECT_EQ (panel->profilesButton.getButtonText(), tr ("openProfiles"));
    EXPECT_EQ (panel->invertToggle.getButtonText(), tr ("midiInvertTempo"));
    prefs().language = "fr";
    // applyTexts reloads every label in the current language. The French reset text must differ
    // from the English entry of the table.
    panel->applyTexts();
    EXPECT_EQ (panel->resetButton.getButtonText(), tr ("midiReset"));
    EXPECT_NE (panel->resetButton.getButtonText(), lang::table().at ("midiReset").en);

    changes = 0;
    // A sync notification runs the toggle's handler before the checks. The handler writes the
    // preference and fires one change.
    panel->invertToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (prefs().midiTempoInvert);
    EXPECT_EQ (changes, 1);

    int wizards = 0;
    // With onWizard still empty, the click must do nothing.
    panel->wizardButton.onClick(); // no hook yet: nothing
    panel->onWizard = [&] { ++wizards; };
    panel->wizardButton.onClick();
    EXPECT_EQ (wizards, 1);

    // The folder is deleted first, so the click itself has to create it before revealing it.
    const auto folder = ctl::folder();
    folder.deleteRecursively();
    ASSERT_FALSE (folder.exists());
    panel->profilesButton.onClick();
    EXPECT_TRUE (folder.isDirectory());
    ASSERT_EQ (launcher->revealed.size(), 1);
    EXPECT_EQ (launcher->revealed[0], folder);
    // revealCommand for the folder is xdg-open followed by its full path.
    EXPECT_EQ (kvo::Launcher::revealCommand (launcher->revealed[0]), juce::StringArray ("xdg-open", folder.getFullPathName()));
}

TEST_F (LearnPanelTest, LayoutFollowsTheSize)
{
    auto panel = makePanel (560, 420);
    // At 560 x 420 the top has a 48-px help area, then a 26-px button row at y 50 with the wizard
    // on the left and profiles on the right. The list runs from y 86 and stops 36 px above the
    // bottom, where the invert toggle and the reset button share the strip.
    EXPECT_EQ (panel->helpArea, juce::Rectangle<int> (0, 0, 560, 48));
    EXPECT_EQ (panel->profilesButton.getBounds(), juce::Rectangle<int> (390, 50, 170, 26));
    EXPECT_EQ (panel->wizardButton.getBounds(), juce::Rectangle<int> (0, 50, 382, 26));
    EXPECT_EQ (panel->resetButton.getBounds(), juce::Rectangle<int> (370, 392, 190, 26));
    EXPECT_EQ (panel->invertToggle.getBounds(), juce::Rectangle<int> (0, 390, 370, 30));
    EXPECT_EQ (panel->list.getBounds(), juce::Rectangle<int> (0, 86, 560, 420 - 86 - 30 - 6));
    // Too small for everything: nothing gets a negative size.
    panel->setSize (100, 60);
    for (auto* c : panel->getChildren())
        EXPECT_GE (c->getHeight(), 0);
    // At 100 x 60 the fixed rows above and below use all the height, so the list gets 0.
    EXPECT_EQ (panel->list.getHeight(), 0);
}

TEST_F (LearnPanelTest, PictureShowsArmedAndAssignedRows)
{
    ASSERT_TRUE (theme::hasGlyph (0x00D7)); // "×"
    // Two bindings on id 3 (row 2), one on id 1060 in the globals, and id 1 (row 0) armed.
    prefs().midiMap = "3:144:88,1060:182:31,3:177:4";
    midimap::learning() = 1;
    auto panel = makePanel (560, 420);
    // One tick so the panel takes in the arm and the bindings before rendering.
    panel->timerCallback();
    const auto image = kvo::test::render (*panel);
    EXPECT_TRUE (kvo::test::savePng (image, "midi-snapshots", "learn-panel.png"));

    const auto rowArea = [&] (int row) { return panel->list.getRowPosition (row, true) + panel->list.getPosition(); };
    // The armed row (PLAY of deck A): orange behind the row, the prompt in the text colour.
    const auto armed = rowArea (0);
    // The armed background is orange at alpha 0x59 over bg0. More than 6 x 20 pixels of the row's
    // left 6-px strip must match it.
    const auto orangeRow = theme::bg0.overlaidWith (theme::orange.withAlpha ((juce::uint8)0x59));
    EXPECT_GT (pixelsNear (image, armed.withWidth (6), orangeRow, 6), 6 * 20);
    EXPECT_GT (pixelsNear (image, armed.withTrimmedLeft (198), theme::text, 60), 10);
    // The assigned row (SYNC of deck A): its "×" in the dim colour at the right end,
    // the assignment text in the text colour beside the name.
    const auto assigned = rowArea (2);
    const int w = assigned.getWidth();
    // The cross box is 22 px wide, starting 30 px from the row's right end. More than 3 colours
    // there means something is drawn; the same box 30 px further left holds a single colour.
    const auto crossBox = juce::Rectangle<int> (assigned.getX() + w - 30, assigned.getY(), 22, assigned.getHeight());
    EXPECT_GT (kvo::test::colourCount (image, crossBox), 3);
    EXPECT_GT (pixelsNear (image, crossBox, theme::dim, 90), 2);
    EXPECT_EQ (kvo::test::colourCount (image, crossBox.withX (assigned.getX() + w - 60)), 1);
    EXPECT_GT (pixelsNear (image, assigned.withTrimmedLeft (198).withTrimmedRight (30), theme::text, 60), 10);
    // An unassigned row has no "×".
    const auto plain = rowArea (3);
    // The same box on row 3, which has no binding, holds one colour only.
    EXPECT_EQ (kvo::test::colourCount (image, plain.withTrimmedLeft (plain.getWidth() - 30).withWidth (22)), 1);
    // The help text above the list.
    EXPECT_GT (pixelsNear (image, panel->helpArea, theme::dim, 40), 50);
}
} // namespace
