// Browsing the library from a controller: the encoder walks the focused list, back swaps
// the focus, and the focus frame is drawn around the list it acts on.
#include "foundation/Prefs.h"
#include "foundation/Theme.h"
#include "library/Library.h"
#include "support/LibraryItems.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
struct Browse : ::testing::Test
{
    TrackLoader loader;
    TrackCache cache;
    std::unique_ptr<Library> lib;

    void SetUp() override
    {
        prefs().language = "en";
        lib = std::make_unique<Library> (loader, cache);
        kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); });
        lib->setBounds (0, 0, 1200, 700);
        for (int i = 0; i < 6; ++i)
            lib->addItem (kvo::test::item ("/m/" + juce::String (i) + ".mp3", "t" + juce::String (i)));
        lib->applyFilter();
    }
    void TearDown() override
    {
        lib.reset();
        prefs().language = "es";
    }
    int tableRow() const { return lib->table.getSelectedRows().isEmpty() ? -1 : lib->table.getSelectedRows()[0]; }
    int sidebarRow() const { return lib->sidebar.getSelectedRows().isEmpty() ? -1 : lib->sidebar.getSelectedRows()[0]; }
    /** A sidebar of sources with header rows (type 7) at 0, 3 and 5. */
    void headedSidebar()
    {
        using S = Library::Source;
        lib->sources = { S { 7, "Library", {}, 0 }, S { 0, "All", {}, 0 }, S { 2, "Unanalysed", {}, 0 },
                         S { 7, "Crates", {}, 0 }, S { 0, "All again", {}, 0 }, S { 7, "Drives", {}, 0 } };
        lib->sidebar.updateContent();
        clearSidebar();
    }
    /** No sidebar row selected (the panel itself would put its last row back). */
    void clearSidebar()
    {
        lib->selectingSidebar = true;
        lib->sidebar.deselectAllRows();
        lib->selectingSidebar = false;
    }
};
} // namespace

TEST_F (Browse, TableSteps)
{
    ASSERT_EQ (lib->shown.size(), 6u);
    lib->table.deselectAllRows();
    EXPECT_EQ (lib->selectedFile(), juce::File());

    EXPECT_FALSE (lib->midiBrowsing);
    lib->midiBrowse (0); // the first call starts browsing, even with a step of 0
    EXPECT_TRUE (lib->midiBrowsing);
    EXPECT_EQ (tableRow(), -1);

    lib->midiBrowse (-4); // nothing selected: row 0 whatever the step
    EXPECT_EQ (tableRow(), 0);
    EXPECT_EQ (lib->selectedFile(), lib->items[(size_t) lib->shown[0]].file);

    struct Case
    {
        int from, delta, to;
    };
    for (const auto& c : { Case { 4, 3, 5 }, Case { 2, -5, 0 }, Case { 1, 2, 3 }, Case { 3, 0, 3 }, Case { 0, -2147483647 - 1, 0 },
                           Case { 5, 2147483647, 5 } })
    {
        lib->table.selectRow (c.from);
        lib->midiBrowse (c.delta);
        EXPECT_EQ (tableRow(), c.to) << c.from << " + " << c.delta;
    }

    // Scrolling: a row below the visible ones is brought into view.
    lib->table.setBounds (lib->table.getX(), lib->table.getY(), lib->table.getWidth(), lib->table.getRowHeight() * 3);
    lib->table.selectRow (0);
    lib->table.getVerticalScrollBar().setCurrentRangeStart (0.0);
    lib->midiBrowse (5);
    EXPECT_EQ (tableRow(), 5);
    EXPECT_GT (lib->table.getVerticalScrollBar().getCurrentRangeStart(), 0.0);
}

TEST_F (Browse, SidebarSkipsHeaders)
{
    headedSidebar();
    lib->midiFocusSidebar = true;
    lib->midiBrowse (1); // none selected: the walk starts above row 0 and skips the header
    EXPECT_EQ (sidebarRow(), 1);
    lib->midiBrowse (2); // 2, then over the header at 3 to 4
    EXPECT_EQ (sidebarRow(), 4);
    lib->midiBrowse (1); // only a header below: stays
    EXPECT_EQ (sidebarRow(), 4);
    lib->midiBrowse (-1); // over the header at 3
    EXPECT_EQ (sidebarRow(), 2);
    lib->midiBrowse (-9);
    EXPECT_EQ (sidebarRow(), 1);
    lib->midiBrowse (0);
    EXPECT_EQ (sidebarRow(), 1);

    clearSidebar();
    lib->midiBrowse (-1); // nothing above row -1: nothing happens
    EXPECT_EQ (sidebarRow(), -1);

    lib->sources.clear();
    lib->sidebar.updateContent();
    lib->midiBrowse (1);
    EXPECT_EQ (sidebarRow(), -1);
}

TEST_F (Browse, BackSwapsTheFocus)
{
    ASSERT_FALSE (lib->sources.empty());
    clearSidebar();
    lib->midiBack();
    EXPECT_TRUE (lib->midiFocusSidebar);
    EXPECT_EQ (sidebarRow(), 0); // nothing was selected: row 0
    lib->midiBack();
    EXPECT_FALSE (lib->midiFocusSidebar);

    if (lib->sources.size() > 1 && lib->sources[1].type != 7)
    {
        lib->sidebar.selectRow (1);
        lib->midiBack();
        EXPECT_EQ (sidebarRow(), 1); // a selection is kept
        lib->midiBack();
    }
}

TEST_F (Browse, FocusFrame)
{
    auto frameImage = [&] {
        juce::Image image (juce::Image::ARGB, lib->getWidth(), lib->getHeight(), true);
        juce::Graphics g (image);
        lib->paintOverChildren (g);
        return image;
    };
    const auto t = lib->table.getBounds();
    const int midY = t.getCentreY();

    auto before = frameImage();
    EXPECT_EQ (before.getPixelAt (t.getX() - 1, midY).getAlpha(), 0); // not browsing: no frame

    lib->midiBrowse (0);
    auto image = frameImage();
    // The outline of the table's bounds grown by 1 pixel, 2 pixels thick, in mint at alpha 0xe6.
    const auto edge = image.getPixelAt (t.getX() - 1, midY);
    EXPECT_NEAR (edge.getAlpha(), 0xe6, 8);
    EXPECT_NEAR (edge.getRed(), theme::mint.getRed(), 3);
    EXPECT_NEAR (edge.getGreen(), theme::mint.getGreen(), 3);
    EXPECT_NEAR (edge.getBlue(), theme::mint.getBlue(), 3);
    EXPECT_EQ (image.getPixelAt (t.getX() - 4, midY).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (t.getX() + 2, midY).getAlpha(), 0);
    // Around the frame, corners included, the picture is a rounded outline of corner size 6.
    juce::Image expected (juce::Image::ARGB, lib->getWidth(), lib->getHeight(), true);
    {
        juce::Graphics g (expected);
        g.setColour (theme::mint.withAlpha ((juce::uint8) 0xe6));
        g.drawRoundedRectangle (t.expanded (1).toFloat(), 6.0f, 2.0f);
    }
    int differing = 0;
    const auto band = t.expanded (4);
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (! t.reduced (4).contains (x, y) && std::abs (image.getPixelAt (x, y).getAlpha() - expected.getPixelAt (x, y).getAlpha()) > 2)
                ++differing;
    EXPECT_EQ (differing, 0);
    EXPECT_LT (image.getPixelAt (t.getX() - 1, t.getY() - 1).getAlpha(), 0x20); // the corner is rounded off

    lib->midiBack();
    image = frameImage();
    const auto s = lib->sidebar.getBounds();
    EXPECT_NEAR (image.getPixelAt (s.getCentreX(), s.getY() - 1).getAlpha(), 0xe6, 8);
    EXPECT_EQ (image.getPixelAt (t.getRight(), midY).getAlpha(), 0);
}
