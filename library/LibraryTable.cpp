// The track table: cells, colours, clicks, the track menu, drags out and drops in.

#include "library/Library.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "foundation/PathLines.h"
#include "library/PopupClick.h"
#include "platform/Launcher.h"
#include "tracks/Keys.h"
#include "tracks/StemManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Gives the numeric part of the key's camelot code, read by getIntValue, which stops at the
// letter; paintRowBackground compares these numbers for neighbouring keys.
int camelotNumber (int key) { return juce::String (kvo::camelot (key)).getIntValue(); }

// The brightening and darkening rules of the row text colours: c -> 255 - (255 - c) / f
// and c -> c / f, truncated, alpha unchanged.
juce::Colour lift (juce::Colour c, double f)
{
    // Worked example with f = 1.5: a channel of 0 becomes 255 - (int) (255 / 1.5) = 255 - 170 =
    // 85, and 255 stays 255.
    auto ch = [f] (juce::uint8 v) { return (juce::uint8) (255 - (int) ((255 - v) / f)); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

juce::Colour lower (juce::Colour c, double f)
{
    // Worked example with f = 1.2: a channel of 200 becomes (int) (200 / 1.2) = 166, and 0 stays
    // 0.
    auto ch = [f] (juce::uint8 v) { return (juce::uint8) (int) (v / f); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

} // namespace

// Each row of the table is a position in shown, whose entries are indexes into items, so every row
// lookup goes through shown first.
int Library::getNumRows() { return (int) shown.size(); }

juce::StringArray Library::shownPaths() const
{
    juce::StringArray paths;
    for (auto i : shown)
        paths.add (items[(size_t) i].path);
    return paths;
}

juce::StringArray Library::selectedPaths() const
{
    juce::StringArray paths;
    // Only rows still inside shown are used, so a selection that outlives a filter change adds no
    // path for its missing rows.
    const auto rows = table.getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
    {
        const int r = rows[i];
        if (r >= 0 && r < (int) shown.size())
            paths.add (items[(size_t) shown[(size_t) r]].path);
    }
    return paths;
}

// Picks the key column's text colour: the camelot number sets a hue around the colour wheel, and
// the letter sets saturation and brightness.
juce::Colour Library::keyColour (int key)
{
    if (key < 0)
        return theme::dim;
    const juce::String code (kvo::camelot (key));
    // Keys above 23 take n = 0, which lands on the same hue as number 12 once wrapped: -1/12 +
    // 0.45 and 11/12 + 0.45 both reduce to about 0.367.
    const int n = key > 23 ? 0 : code.getIntValue();
    const bool minor = code.endsWith ("A");
    // Worked example: n = 1 gives hue 0.45, while n = 7 gives 0.5 + 0.45 = 0.95; the floor below
    // wraps any value above 1 back into the 0 to 1 range.
    float hue = (float) (n - 1) / 12.0f + 0.45f;
    hue -= std::floor (hue);
    // Codes ending in A are drawn with lower saturation and brightness than the others.
    return minor ? juce::Colour::fromHSV (hue, 0.62f, 0.95f, 1.0f) : juce::Colour::fromHSV (hue, 0.78f, 1.0f, 1.0f);
}

juce::String Library::lengthText (double seconds)
{
    // Truncated to the hundredth, counted as a whole number of hundredths: s × 100 of a
    // listed length such as 439.64 lands a rounding error below 43964, and must not lose
    // that hundredth, while 59.999 still gives 59.99. Not a length: "00:00.00".
    if (!std::isfinite (seconds) || seconds <= 0.0)
        seconds = 0.0;
    // The 1e12 cap keeps the int64 cast below in range, and the relative term x × 1e-12 scales the
    // nudge with the size of the value.
    const double x = std::min (seconds, 1.0e12) * 100.0;
    const auto total = (juce::int64) std::floor (x + x * 1.0e-12 + 1.0e-9);
    // Worked example: total 43964 gives minutes 7, secs 19 and hundredths 64, so "07:19.64"; the
    // minutes are padded to two digits but are not capped, so they can run past 99.
    const auto minutes = total / 6000;
    const auto secs = (total / 100) % 60;
    const auto hundredths = total % 100;
    return juce::String (minutes).paddedLeft ('0', 2) + ":" + juce::String (secs).paddedLeft ('0', 2) + "."
           + juce::String (hundredths).paddedLeft ('0', 2);
}

void Library::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (selected)
    {
        // A selected row takes only the blue fill, with no stripe or harmonic tint.
        g.fillAll (theme::blue.withAlpha ((juce::uint8) 0x8c));
        return;
    }
    if (row % 2 == 1)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
    // The tint needs the preference on, a reference key, a row inside shown and a known key for
    // that row.
    if (! prefs().harmonicHighlight || referenceKey < 0 || row < 0 || row >= (int) shown.size())
        return;
    const int k = items[(size_t) shown[(size_t) row]].key;
    if (k < 0)
        return;
    const int r = referenceKey;
    juce::uint8 alpha = 0;
    // An exact key match gets the stronger tint, 0x29, and a neighbour gets 0x14.
    if (k == r)
        alpha = 0x29;
    else
    {
        // Neighbours keep the rule of key indexes below 12 and from 12 upward: either both on the
        // same side with numbers 1 apart or 11 apart (12 beside 1), or one on each side with the
        // same number.
        const int nr = camelotNumber (r), nk = camelotNumber (k);
        if ((r < 12) == (k < 12))
        {
            if (std::abs (nr - nk) == 1 || std::abs (nr - nk) == 11)
                alpha = 0x14;
        }
        else if (nr == nk)
        {
            alpha = 0x14;
        }
    }
    if (alpha != 0)
    {
        g.setColour (theme::mint.withAlpha (alpha));
        g.fillRect (0, 0, width, height);
    }
}

void Library::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) shown.size())
        return;
    auto& it = items[(size_t) shown[(size_t) row]];

    juce::Colour colour = theme::text;
    // Text colour by priority: the path on deck index 0, then paths on decks 1 to 3, then paths
    // already in the history; selection overrides all of these with white.
    if (it.path == deckPaths[0])
        colour = lift (theme::deckA, 1.5);
    else if (it.path == deckPaths[1] || it.path == deckPaths[2] || it.path == deckPaths[3])
        colour = lift (theme::deckColour (it.path == deckPaths[1] ? 1 : it.path == deckPaths[2] ? 2 : 3), 1.3);
    else if (std::find (historyPaths.begin(), historyPaths.end(), it.path) != historyPaths.end())
        colour = lower (theme::dim, 1.2);
    if (selected)
        colour = juce::Colours::white;
    // Secondary columns use the same colour at 80% of its alpha, for example 255 becomes 204.
    const auto soft = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.8)));

    g.setFont (theme::font ((float) prefs().libraryFont, column == 4));
    const juce::Rectangle<int> area (6, 0, width - 10, height);
    auto text = [&] (const juce::String& s, juce::Colour c) {
        g.setColour (c);
        g.drawText (s, area, juce::Justification::centredLeft, true);
    };

    switch (column)
    {
        case 1: text (it.title, colour); break;
        case 3:
            // A track with no tempo and a recorded analysis failure shows a red cross in place of
            // a BPM.
            if (it.bpm <= 0.0 && analysisFailure (it.path) != nullptr)
            {
                // Drawn, not a glyph: the application font may lack a cross.
                const auto h = (float) height;
                g.setColour (selected ? juce::Colours::white : theme::red);
                g.drawLine (8.0f, h / 2.0f - 4.0f, 16.0f, h / 2.0f + 4.0f, 2.0f);
                g.drawLine (8.0f, h / 2.0f + 4.0f, 16.0f, h / 2.0f - 4.0f, 2.0f);
                break;
            }
            text (it.bpm > 0.0 ? juce::String ((juce::int64) std::nearbyint (it.bpm)) : juce::String(), colour);
            break;
        case 4:
            if (prefs().harmonicHighlight && referenceKey >= 0 && kvo::harmonicMatch (referenceKey, it.key) != 0)
            {
                g.setColour (theme::mint);
                g.fillEllipse ((float) (width - 12), (float) height / 2.0f - 3.0f, 6.0f, 6.0f);
            }
            if (it.key >= 0)
                text (it.key > 23 ? juce::String ("--") : juce::String (kvo::camelot (it.key)),
                      selected ? juce::Colours::white : keyColour (it.key));
            break;
        case 5:
            // hasStems is a lazy cache: below zero means not yet checked, so the stem lookup runs
            // on the first paint of the row and its result is stored in the item.
            if (it.hasStems < 0)
                it.hasStems = StemManager::hasStems (it.path) ? 1 : 0;
            if (it.hasStems == 1)
            {
                const juce::uint32 stemColours[4] = { 0xffff5c8c, 0xffffc43d, 0xff3db4ff, 0xff78e66e };
                for (int i = 0; i < 4; ++i)
                {
                    g.setColour (juce::Colour (stemColours[i]));
                    // Four 7-pixel squares at x = 6, 15, 24 and 33, vertically centred, one for
                    // each stem colour.
                    g.fillRect (6 + 9 * i, height / 2 - 4, 7, 8);
                }
            }
            break;
        case 7: text (it.seconds > 0.0 && std::isfinite (it.seconds) ? lengthText (it.seconds) : juce::String(), soft); break;
        case 2: text (it.artist, soft); break;
        case 6: text (it.album, soft); break;
        // Any column id not listed above, the genre column among them, draws the genre.
        default: text (it.genre, soft); break;
    }
}

// Double-clicking loads the row's file to deck index 0, or to deck index 1 when Shift is held.
void Library::cellDoubleClicked (int row, int, const juce::MouseEvent& e)
{
    if (row >= 0 && row < (int) shown.size() && onLoadFile)
        onLoadFile (items[(size_t) shown[(size_t) row]].file, e.mods.isShiftDown() ? 1 : 0);
}

juce::StringArray Library::revealCommand (const juce::File& file) { return kvo::Launcher::revealCommand (file); }

void Library::reveal (const juce::File& file) { kvo::desktopLauncher()->reveal (file); }

// The item ids are what cellClicked dispatches on: 1 and 2 are decks, 3 is analysis, 4 is stems, 5
// removes from a crate, 6 reveals, 7 and 8 add to or remove from the prepare list, and 100 plus i
// means crate i.
juce::PopupMenu Library::trackMenu (int sourceType) const
{
    juce::PopupMenu m;
    m.addItem (1, "> A");
    m.addItem (2, "> B");
    m.addItem (3, tr ("aSelected"));
    m.addItem (4, tr ("sSelected"));
    // Removing from a crate is offered only while the current source is a crate, type 4.
    if (sourceType == 4)
    {
        m.addSeparator();
        m.addItem (5, tr ("removeFromCrate"));
    }
    m.addSeparator();
    if (sourceType == 8)
        m.addItem (8, tr ("removeFromPrepare"));
    else
        m.addItem (7, tr ("addToPrepare"));
    if (! myCrates.empty())
    {
        juce::PopupMenu crates;
        for (size_t i = 0; i < myCrates.size(); ++i)
            crates.addItem (100 + (int) i, myCrates[i].name);
        const auto label = tr ("crateBtn");
        // The crates submenu is named after the text following "+ " in the crate button label, or
        // left unnamed when the label has no "+ ".
        const int plus = label.indexOf ("+ ");
        m.addSubMenu (plus >= 0 ? label.substring (plus + 2) : juce::String(), crates);
    }
    m.addItem (6, tr ("revealFiles"));
    return m;
}

void Library::cellClicked (int row, int, const juce::MouseEvent& e)
{
    // The platform's pop-up click only: on Linux Ctrl+click is the table's multi-select.
    if (! kvo::isPopupClick (e.mods) || row < 0 || row >= (int) shown.size())
        return;
    // A right-click on an unselected row selects that row alone, so the menu acts on what was
    // clicked rather than on an older selection.
    if (! table.isRowSelected (row))
        table.selectRow (row, false, true);
    const auto paths = selectedPaths();
    const auto source = currentSource();

    auto m = trackMenu (source.type);

    juce::Component::SafePointer<Library> safe (this);
    // The paths and the source key are captured when the menu opens; the SafePointer turns a
    // choice made after the library is destroyed into nothing.
    m.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe, paths, key = source.key] (int r) {
        if (safe == nullptr || r == 0 || paths.isEmpty())
            return;
        auto& lib = *safe;
        // Deck items load only the first selected path, to deck index r - 1.
        if ((r == 1 || r == 2) && lib.onLoadFile)
            lib.onLoadFile (juce::File (paths[0]), r - 1);
        else if (r == 3)
            lib.startAnalysis (paths, true);
        else if (r == 4 && lib.onSeparateStems)
            lib.onSeparateStems (paths);
        else if (r == 5)
        {
            // The crate to edit is the one that was the current source when the menu opened,
            // matched by its id.
            for (auto& c : lib.myCrates)
                if (c.id == key)
                {
                    for (auto& p : paths)
                        c.tracks.erase (std::remove (c.tracks.begin(), c.tracks.end(), p), c.tracks.end());
                    break;
                }
            lib.saveMyCrates();
            lib.applyFilter();
        }
        else if (r == 6)
            reveal (juce::File (paths[0]));
        else if (r == 7)
            lib.addToPrepare (paths);
        else if (r == 8)
        {
            for (auto& p : paths)
                lib.prepareList.erase (std::remove (lib.prepareList.begin(), lib.prepareList.end(), p), lib.prepareList.end());
            lib.savePrepare();
            lib.rebuildSources();
            lib.applyFilter();
        }
        else if (r >= 100 && r - 100 < (int) lib.myCrates.size())
        {
            // The crate index was checked against the count at choice time, because the menu runs
            // asynchronously and the crates may change while it is open.
            auto& tracks = lib.myCrates[(size_t) (r - 100)].tracks;
            for (auto& p : paths)
                if (std::find (tracks.begin(), tracks.end(), p) == tracks.end())
                    tracks.push_back (p);
            lib.saveMyCrates();
        }
    });
}

// Rows outside shown are skipped; when no line remains, an empty var is returned.
juce::var Library::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // One line per path; a path that would not survive the split reads back whole from
    // its escaped line (kvo::pathlines), and readers that take lines as paths refuse it.
    juce::StringArray lines;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] >= 0 && rows[i] < (int) shown.size())
            lines.add (kvo::pathlines::toLine (items[(size_t) shown[(size_t) rows[i]]].path));
    if (lines.isEmpty())
        return {};
    return "file:" + lines.joinIntoString ("\n");
}

void Library::sortOrderChanged (int columnId, bool isForwards)
{
    // A sortColumn of 0 is also what lets itemDropped reorder a crate by dragging.
    sortColumn = columnId;
    sortForwards = isForwards;
    applyFilter();
}

void Library::updateItem (const juce::String& path)
{
    // itemIndex maps a path to its position in items; an unknown path is ignored.
    const auto it = itemIndex.find (path);
    if (it == itemIndex.end())
        return;
    fillFromCache (items[(size_t) it->second], true);
    table.repaint();
    repaint();
}

// Drop target ---------------------------------------------------------------------------

bool Library::isInterestedInDragSource (const SourceDetails& d)
{
    // Only the two description prefixes made by this table and the sidebar are accepted.
    const auto text = d.description.toString();
    return text.startsWith ("file:") || text.startsWith ("crate:");
}

int Library::sidebarRowAt (juce::Point<int> pos) const
{
    if (! sidebar.getBounds().contains (pos))
        return -1;
    auto* vp = sidebar.getViewport();
    // Worked example: with a row height of 24, a point 50 pixels below the sidebar's top and no
    // scroll, the row is 50 / 24 = 2.
    const int row = (pos.y - sidebar.getY() + vp->getViewPositionY() - vp->getY()) / sidebar.getRowHeight();
    // The row must also exist in sources, because callers index sources with it without checking
    // again.
    return row >= 0 && row < sidebar.getModel()->getNumRows() && row < (int) sources.size() ? row : -1;
}

int Library::tableRowAt (juce::Point<int> pos) const
{
    if (! table.getBounds().contains (pos))
        return -1;
    auto* vp = table.getViewport();
    // Above the rows lies the column header, which holds no row (a division alone would
    // round its lower part toward zero, onto row 0).
    const int y = pos.y - table.getY() - vp->getY();
    if (y < 0)
        return -1;
    // Worked example: a y of 70 below the header with a scroll of 48 and a row height of 24 gives
    // row 118 / 24 = 4.
    const int row = (y + vp->getViewPositionY()) / table.getRowHeight();
    return row < (int) shown.size() ? row : -1;
}

void Library::itemDragMove (const SourceDetails& d)
{
    // sidebarDropRow marks the sidebar row under the drag so the repaint can highlight it; -1
    // means none.
    sidebarDropRow = sidebarRowAt (d.localPosition);
    sidebar.repaint();
}

void Library::itemDragExit (const SourceDetails&)
{
    sidebarDropRow = -1;
    sidebar.repaint();
}

void Library::itemDropped (const SourceDetails& d)
{
    // The row is read before the highlight is cleared, and the highlight is cleared on every kind
    // of drop.
    const int row = sidebarRowAt (d.localPosition);
    sidebarDropRow = -1;
    sidebar.repaint();
    const auto text = d.description.toString();
    if (text.startsWith ("crate:"))
    {
        // A crate dragged from the sidebar: onto the crates' header it goes to the top
        // level, onto one of the DJ's crates inside that crate.
        const auto id = text.substring (6);
        // A crate dropped on anything other than the crates' header or a crate row does nothing.
        if (row >= 0 && sources[(size_t) row].type == 7 && sources[(size_t) row].key == "my")
            moveCrate (id, {});
        else if (row >= 0 && sources[(size_t) row].type == 4)
            moveCrate (id, sources[(size_t) row].key);
        return;
    }

    juce::StringArray paths;
    // The text after "file:" is split on line ends; blank lines are skipped, and each remaining
    // line is turned back into a path.
    for (auto& line : juce::StringArray::fromTokens (text.substring (5), "\n", {}))
        if (line.trim().isNotEmpty())
            paths.add (kvo::pathlines::fromLine (line));

    // Dropping files on a crate row appends the paths the crate does not hold yet, in dropped
    // order.
    if (row >= 0 && sources[(size_t) row].type == 4)
    {
        for (auto& c : myCrates)
            if (c.id == sources[(size_t) row].key)
            {
                for (auto& p : paths)
                    if (std::find (c.tracks.begin(), c.tracks.end(), p) == c.tracks.end())
                        c.tracks.push_back (p);
                break;
            }
        saveMyCrates();
        applyFilter();
        return;
    }
    if (row >= 0 && sources[(size_t) row].type == 8)
    {
        addToPrepare (paths);
        return;
    }
    const auto source = currentSource();
    // Reordering applies only inside the crate being shown, only for a drop on the table, and only
    // while the table is unsorted.
    if (source.type != 4 || ! table.getBounds().contains (d.localPosition) || sortColumn != 0)
        return;
    const int anchorRow = tableRowAt (d.localPosition);
    const auto anchor = anchorRow >= 0 ? items[(size_t) shown[(size_t) anchorRow]].path : juce::String();
    for (auto& c : myCrates)
        if (c.id == source.key)
        {
            for (auto& p : paths)
                c.tracks.erase (std::remove (c.tracks.begin(), c.tracks.end(), p), c.tracks.end());
            // Worked example: with tracks a, b, c, d and d dropped on row b, d is removed first,
            // then inserted before b, giving a, d, b, c; a drop below the rows, or on one of the
            // dragged tracks, puts them at the end.
            auto at = anchor.isEmpty() ? c.tracks.end() : std::find (c.tracks.begin(), c.tracks.end(), anchor);
            std::vector<juce::String> moved (paths.begin(), paths.end());
            c.tracks.insert (at, moved.begin(), moved.end());
            saveMyCrates();
            applyFilter();
            return;
        }
}
