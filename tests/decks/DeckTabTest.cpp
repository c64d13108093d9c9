// The deck tabs of four-deck mode: which drags they take, what a drop calls and the
// loaded/playing dot.
#include "decks/DeckTab.h"

#include "PanelsFixtures.h"

#include <gtest/gtest.h>

using namespace kvo::panelstest;

namespace
{
// Builds drag details from the description text alone, with no source component and a fixed
// position of (5, 5), so the cases below differ only in their text.
juce::DragAndDropTarget::SourceDetails drag (const juce::String& text)
{
    return { juce::var (text), nullptr, { 5, 5 } };
}
} // namespace

TEST (DeckTabTest, AcceptsLibraryTracksAndOtherDecks)
{
    DeckTab tab (2);
    EXPECT_EQ (tab.getName(), "deck");
    struct Case
    {
        const char* text;
        bool wanted;
    };
    // For tab 2, a deck drag naming the tab's own deck (2) or index 9 is expected to be refused,
    // as are a bare "deck:", plain text and an empty string. "deck:3" is accepted even without a
    // path line.
    const Case cases[] = {
        { "file:/m/a.mp3", true },
        { "deck:0\n/m/a.mp3", true },
        { "deck:2\n/m/a.mp3", false },
        { "deck:3", true },
        { "deck:9\n/m/a.mp3", false },
        { "deck:", false },
        { "text", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tab.isInterestedInDragSource (drag (c.text)), c.wanted) << c.text;
    EXPECT_TRUE (tab.isInterestedInFileDrag ({ "/m/a.wav" }));
}

TEST (DeckTabTest, DropsCopyOrLoadTheFirstFile)
{
    DeckTab tab (0);
    std::vector<int> copies;
    juce::StringArray files;
    tab.onCopyFromDeck = [&] (int from) { copies.push_back (from); };
    tab.onLoadFile = [&] (const juce::File& f) { files.add (f.getFullPathName()); };

    tab.itemDragEnter (drag ("deck:2\n/m/c.mp3"));
    EXPECT_TRUE (tab.dragOver);
    // Dropping a deck drag calls onCopyFromDeck with the source index and clears the highlight
    // that itemDragEnter set.
    tab.itemDropped (drag ("deck:2\n/m/c.mp3"));
    EXPECT_FALSE (tab.dragOver);
    // A library drop with two paths is expected to load only "/m/a.mp3", the first one.
    tab.itemDropped (drag ("file:/m/a.mp3\n/m/b.mp3"));
    tab.fileDragEnter ({ "/m/x.wav" }, 1, 1);
    EXPECT_TRUE (tab.dragOver);
    tab.filesDropped ({ "/m/x.wav", "/m/y.wav", "/m/z.wav" }, 1, 1);
    EXPECT_FALSE (tab.dragOver);
    // Empty file lists must load nothing. The exit after an empty enter has to leave dragOver
    // false.
    tab.filesDropped ({}, 1, 1);
    tab.fileDragEnter ({}, 1, 1);
    tab.fileDragExit ({});
    EXPECT_FALSE (tab.dragOver);

    EXPECT_EQ (copies, std::vector<int>{ 2 });
    EXPECT_EQ (files, juce::StringArray ({ "/m/a.mp3", "/m/x.wav" }));
}

TEST (DeckTabTest, DotShowsLoadedAndPlaying)
{
    theme::LookAndFeel lookAndFeel;
    DeckTab tab (1);
    tab.setSize (120, 22);
    // For x, 120 - 14.5 + 3.5 (half the 7 px dot) = 109, the column at the dot's centre.
    const juce::Point<int> dot (120 - 11, 10); // centre of (W - 14.5, (H - 1) / 2 - 3, 7, 7)

    auto img = render (tab);
    EXPECT_LT (colourDistance (img.getPixelAt (dot.x, dot.y), theme::card), 12); // no dot

    tab.loaded = true;
    img = render (tab);
    // Tab 1 is expected to show a loaded dot in deckB at alpha 0xcc over the card colour.
    EXPECT_LT (
        colourDistance (img.getPixelAt (dot.x, dot.y), theme::card.overlaidWith (theme::deckB.withAlpha ((juce::uint8)0xcc))),
        16);

    tab.setToggleState (true, juce::dontSendNotification);
    img = render (tab);
    EXPECT_GT (img.getPixelAt (dot.x, dot.y).getBrightness(), 0.9f); // white on the selected tab

    tab.playing = true;
    img = render (tab);
    // Playing is expected to turn the dot mint even on a selected tab, winning over the white.
    EXPECT_LT (colourDistance (img.getPixelAt (dot.x, dot.y), theme::mint), 12);
}
