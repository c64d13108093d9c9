// The sidebar: its rows, their icons, selection, menus and the crate drag.

#include "library/Library.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "library/PopupClick.h"

#include <map>
#include <set>

namespace
{
// The label is part of the identity, so a rename or a new count in a label changes it;
// rebuildSources then falls back to type and key.
juce::String identity (const Library::Source& s) { return s.label + "|" + s.key + "|" + juce::String (s.type); }

// What a newly chosen source does to the table: lists keep their own order (no sort
// column), other sources get the title sort unless the DJ chose one; then the refilter.
void showSource (Library& lib, int type)
{
    auto& header = lib.table.getHeader();
    // History, own crates and Prepare keep their list order: column 0 clears the sort in the
    // header as well.
    if (type == 1 || type == 4 || type == 8)
    {
        lib.sortColumn = 0;
        if (header.getSortColumnId() != 0)
            header.setSortColumnId (0, true);
    }
    else if (lib.sortColumn == 0)
    {
        lib.sortColumn = 1;
        lib.sortForwards = true;
        header.setSortColumnId (1, true);
    }
    lib.applyFilter();
}

// Lists one level of subfolders only, skips dot folders and, on a drive, Serato and system
// folders, and sorts by full path ignoring case.
juce::Array<juce::File> subfolders (const juce::File& folder, bool onDrive)
{
    juce::Array<juce::File> dirs;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (name.startsWith ("."))
            continue;
        if (onDrive && (name.startsWith ("_Serato") || name == "System Volume Information"))
            continue;
        dirs.add (entry.getFile());
    }
    std::sort (dirs.begin(), dirs.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return dirs;
}
} // namespace

// Crates of the main library have no '|' in their key; a drive's crates carry the drive path and
// '|' as prefix. "%%" marks nesting: "Rock%%Live" gives the row "Live" one level below baseDepth.
void Library::addSeratoRows (const juce::String& prefix, int baseDepth)
{
    std::vector<juce::String> names;
    for (auto& [key, paths] : seratoCrates)
    {
        if (prefix.isEmpty() ? key.containsChar ('|') : ! key.startsWith (prefix))
            continue;
        names.push_back (key.substring (prefix.length()));
    }
    const juce::String mark = juce::String::charToString ((juce::juce_wchar) 1);
    // The separator is swapped for a character below any printable one, so a crate's children sort
    // straight after it rather than after a sibling such as "Rock 2"; the stable sort keeps map
    // order for ties.
    std::stable_sort (names.begin(), names.end(), [&mark] (const juce::String& a, const juce::String& b) {
        return a.replace ("%%", mark).compareNatural (b.replace ("%%", mark)) < 0;
    });
    for (auto& full : names)
    {
        const int last = full.lastIndexOf ("%%");
        const auto label = last >= 0 ? full.substring (last + 2) : full;
        int levels = 0;
        // The search restarts two characters after each separator found, so each "%%" adds one
        // level.
        for (int at = full.indexOf ("%%"); at >= 0; at = full.indexOf (at + 2, "%%"))
            ++levels;
        sources.push_back ({ 5, label, prefix + full, baseDepth + levels });
    }
}

void Library::rebuildSources()
{
    // The selected row is saved before the list is rebuilt, both whole and as an identity string.
    const int selected = sidebar.getSelectedRow();
    const bool hadSelection = selected >= 0 && selected < (int) sources.size();
    const auto savedRow = hadSelection ? sources[(size_t) selected] : Source();
    const auto saved = hadSelection ? identity (savedRow) : juce::String();

    sources.clear();
    sources.push_back ({ 0, tr ("all"), {}, 0 });
    sources.push_back ({ 1, tr ("history"), {}, 0 });
    // A non-empty Prepare list adds its count to the label, so three tracks give the Prepare text
    // followed by "  (3)".
    sources.push_back ({ 8, tr ("prepare") + (prepareList.empty() ? juce::String() : "  (" + juce::String ((int) prepareList.size()) + ")"), {}, 0 });
    sources.push_back ({ 2, tr ("unanalysed"), {}, 0 });
    sources.push_back ({ 7, tr ("hdrMyCrates"), "my", 0 });

    // A crate whose parent is gone, or whose parents loop back to it, becomes a top-level
    // crate rather than vanishing.
    {
        std::set<juce::String> ids;
        for (const auto& c : myCrates)
            ids.insert (c.id);
        for (auto& c : myCrates)
            if (c.parent.isNotEmpty() && ids.count (c.parent) == 0)
                c.parent = {};
        breakParentLoops (myCrates);
    }
    // The children of an id are listed once, under its first row, even when a hand-edited
    // file repeats the id.
    std::map<juce::String, std::vector<size_t>> children;
    // Crates are grouped by parent id; top-level crates fall under the empty id.
    for (size_t i = 0; i < myCrates.size(); ++i)
        children[myCrates[i].parent].push_back (i);
    // Each parent id is expanded once, so with a repeated id only its first row gets children.
    std::set<juce::String> walked;
    std::function<void (const juce::String&, int)> walk = [&] (const juce::String& parent, int depth) {
        const auto it = children.find (parent);
        if (! walked.insert (parent).second || it == children.end())
            return;
        for (auto i : it->second)
        {
            const auto& c = myCrates[i];
            sources.push_back ({ 4, c.name, c.id, depth });
            // Rows stop at depth 6: a crate at that depth is listed but its children are not.
            if (depth < 6)
                walk (c.id, depth + 1);
        }
    };
    walk ({}, 0);

    // The folder section appears only for a folder that is set and exists, with just one level of
    // subfolders under it.
    if (musicFolder.getFullPathName().isNotEmpty() && musicFolder.isDirectory())
    {
        sources.push_back ({ 7, tr ("hdrFolder"), {}, 0 });
        sources.push_back ({ 3, musicFolder.getFileName(), musicFolder.getFullPathName(), 0 });
        for (auto& d : subfolders (musicFolder, false))
            sources.push_back ({ 3, d.getFileName(), d.getFullPathName(), 1 });
    }

    // A Serato header is added only when at least one crate key lacks '|', that is when
    // addSeratoRows with no prefix has rows to add.
    if (std::any_of (seratoCrates.begin(), seratoCrates.end(), [] (const auto& kv) { return ! kv.first.containsChar ('|'); }))
    {
        sources.push_back ({ 7, tr ("hdrSerato"), {}, 0 });
        addSeratoRows ({}, 0);
    }

    for (auto& section : extSections)
    {
        if (section.entries.empty())
            continue;
        sources.push_back ({ 7, section.title, {}, 0 });
        for (auto& e : section.entries)
            sources.push_back ({ 9, e.label, e.key, e.depth });
    }

    if (! drives.empty())
    {
        sources.push_back ({ 7, tr ("hdrDrives"), {}, 0 });
        for (auto& d : drives)
        {
            sources.push_back ({ 6, d.name, d.path, 0 });
            // Each drive row is followed by its subfolders as folder rows, then by its own Serato
            // crates one level deeper.
            for (auto& sub : subfolders (juce::File (d.path), true))
                sources.push_back ({ 3, sub.getFileName(), sub.getFullPathName(), 1 });
            if (d.hasSerato)
                addSeratoRows (d.path + "|", 1);
        }
    }

    // The list box learns the new row count before the selection is set on it.
    sidebar.updateContent();

    // The selection stays on its row: the same row when nothing about it changed, else
    // the row of the same type and key (a renamed crate, the Prepare row with a new
    // count, any label after a change of language).
    int row = -1;
    if (hadSelection)
    {
        // An exact match wins; the loop keeps the last row with that identity.
        for (size_t i = 0; i < sources.size(); ++i)
            if (identity (sources[i]) == saved)
                row = (int) i;
        // Headers are left out of the fallback, which takes the first row of the same type and
        // key.
        if (row < 0 && savedRow.type != 7)
            for (size_t i = 0; i < sources.size() && row < 0; ++i)
                if (sources[i].type == savedRow.type && sources[i].key == savedRow.key)
                    row = (int) i;
    }
    // The row is gone (a deleted crate, a removed drive): "all" is selected and shown, so
    // the table never goes on listing a source the sidebar no longer has.
    const bool gone = hadSelection && row < 0;
    // With no saved selection or a lost row, row 0, the "all" row, is selected.
    row = juce::jmax (row, 0);
    const bool was = selectingSidebar;
    // The flag makes selectedRowsChanged ignore this selection, so no refilter runs here; its old
    // value is restored rather than cleared.
    selectingSidebar = true;
    sidebar.selectRow (row, true, true);
    lastSidebarRow = row;
    sidebar.repaint();
    selectingSidebar = was;
    // The table is refiltered only when the selected row vanished; otherwise the shown source
    // stays as it was.
    if (gone && ! sources.empty())
        showSource (*this, sources[(size_t) row].type);
}

int Library::SidebarModel::getNumRows() { return (int) owner.sources.size(); }

void Library::SidebarModel::selectedRowsChanged (int row)
{
    auto& lib = owner;
    // Selections made by the code itself set this flag and are not acted on.
    if (lib.selectingSidebar)
        return;
    // Headers and rows out of range cannot be selected: the last valid row is put back, with the
    // flag set so that restore is ignored here.
    if (row < 0 || row >= (int) lib.sources.size() || lib.sources[(size_t) row].type == 7)
    {
        lib.selectingSidebar = true;
        lib.sidebar.selectRow (lib.lastSidebarRow, true, true);
        lib.selectingSidebar = false;
        return;
    }
    lib.lastSidebarRow = row;
    showSource (lib, lib.sources[(size_t) row].type);
}

// Only own crate rows can be dragged, described as "crate:" and the crate id; only the first
// selected row is used.
juce::var Library::SidebarModel::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty() || rows[0] < 0 || rows[0] >= (int) owner.sources.size())
        return {};
    const auto& s = owner.sources[(size_t) rows[0]];
    return s.type == 4 ? juce::var ("crate:" + s.key) : juce::var();
}

void Library::SidebarModel::listBoxItemClicked (int row, const juce::MouseEvent& e) { owner.sidebarClicked (row, e); }

// Three four-sided faces form a box in a fixed 14 by 14 square at the top left of r; the top face
// is drawn lighter and the right face darker than the given colour.
void Library::drawCrate (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    const float x = r.getX(), y = r.getY();
    juce::Path top, left, right;
    top.addQuadrilateral (x + 7, y, x + 14, y + 3.78f, x + 7, y + 7.28f, x, y + 3.78f);
    left.addQuadrilateral (x, y + 3.78f, x + 7, y + 7.28f, x + 7, y + 14, x, y + 10.5f);
    right.addQuadrilateral (x + 14, y + 3.78f, x + 7, y + 7.28f, x + 7, y + 14, x + 14, y + 10.5f);
    g.setColour (c.brighter (0.35f));
    g.fillPath (top);
    g.setColour (c);
    g.fillPath (left);
    g.setColour (c.darker (0.3f));
    g.fillPath (right);
}

// A darker tab and then the body, both fixed in size from the top left of r.
void Library::drawFolder (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c.darker (0.2f));
    g.fillRoundedRectangle (r.getX(), r.getY() + 1, 7, 4, 1.5f);
    g.setColour (c);
    g.fillRoundedRectangle (r.getX(), r.getY() + 3, 14, 10, 2);
}

void Library::drawDrive (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (juce::Colour (0xffc8ccdc));
    g.fillRoundedRectangle (r.getX(), r.getY() + 3, 14, 8, 2);
    g.setColour (theme::mint);
    g.fillEllipse (r.getX() + 9.5f, r.getY() + 5.5f, 3, 3);
}

// Twelve points alternate between radius 7 and radius 2.52 around the square's centre, making a
// six-pointed star.
void Library::drawStar (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    const float cx = r.getX() + 7, cy = r.getY() + 7;
    const float pts[12][2] = { { 0, -7 },     { 1.26f, -2.182f }, { 6.062f, -3.5f }, { 2.52f, 0 },
                               { 6.062f, 3.5f }, { 1.26f, 2.182f }, { 0, 7 },        { -1.26f, 2.182f },
                               { -6.062f, 3.5f }, { -2.52f, 0 },  { -6.062f, -3.5f }, { -1.26f, -2.182f } };
    juce::Path p;
    p.startNewSubPath (cx + pts[0][0], cy + pts[0][1]);
    for (int i = 1; i < 12; ++i)
        p.lineTo (cx + pts[i][0], cy + pts[i][1]);
    p.closeSubPath();
    g.setColour (c);
    g.fillPath (p);
}

// Header rows are drawn as dim upper-case text at the row's foot; every other row gets an icon
// indented 14 pixels per level, so at depth 2 the icon starts at 36 and the label at 56.
void Library::SidebarModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto& lib = owner;
    if (row < 0 || row >= (int) lib.sources.size())
        return;
    const auto& s = lib.sources[(size_t) row];
    if (s.type == 7)
    {
        if (row == lib.sidebarDropRow)
            g.fillAll (theme::mint.withAlpha ((juce::uint8) 0x4c));
        g.setColour (theme::dim);
        g.setFont (theme::font (10.5f, true));
        g.drawText (s.label.toUpperCase(), 8, 0, width - 10, height - 3, juce::Justification::bottomLeft, true);
        return;
    }
    if (selected)
        g.fillAll (theme::blue.withAlpha ((juce::uint8) 0x8c));
    // The drop highlight is painted over the selection fill, with a border so it stays visible.
    if (row == lib.sidebarDropRow)
    {
        g.fillAll (theme::mint.withAlpha ((juce::uint8) 0x59));
        g.setColour (theme::mint);
        g.drawRect (0, 0, width, height, 2);
    }
    const float x0 = 8.0f + 14.0f * (float) s.depth, y0 = ((float) height - 14.0f) / 2.0f;
    const juce::Rectangle<float> box (x0, y0, 14, 14);
    switch (s.type)
    {
        case 1:
            g.setColour (theme::mint);
            g.drawEllipse (x0 + 1, y0 + 1, 12, 12, 1.5f);
            g.drawLine (x0 + 7, y0 + 7, x0 + 7, y0 + 4, 1.5f);
            g.drawLine (x0 + 7, y0 + 7, x0 + 10, y0 + 7, 1.5f);
            break;
        case 2:
            g.setColour (theme::orange);
            g.fillEllipse (x0 + 3, y0 + 3, 8, 8);
            break;
        case 3: drawFolder (g, box, juce::Colour (0xff4fa3ff)); break;
        case 4: drawCrate (g, box, juce::Colour (0xff3e8bff)); break;
        case 5: drawCrate (g, box, juce::Colour (0xffffa21f)); break;
        case 6: drawDrive (g, box); break;
        case 8:
            g.setColour (theme::mint);
            for (float dy : { 2.0f, 6.5f, 11.0f })
                g.fillRoundedRectangle (x0 + 1, y0 + dy, 12, 2.2f, 1);
            break;
        // The key's "rb|" prefix chooses between the two crate colours.
        case 9: drawCrate (g, box, juce::Colour (s.key.startsWith ("rb|") ? 0xff3dd6ffu : 0xffff4d6du)); break;
        default: drawStar (g, box, theme::text); break;
    }
    g.setColour (theme::text);
    // Only the "all" and drive rows have bold labels.
    g.setFont (theme::font (13.0f, s.type == 0 || s.type == 6));
    g.drawText (s.label, (int) (x0 + 20), 0, width - (int) x0 - 22, height, juce::Justification::centredLeft, true);
}

void Library::sidebarClicked (int row, const juce::MouseEvent& e)
{
    // The platform's pop-up click only: on Linux Ctrl+click belongs to list selection.
    if (! kvo::isPopupClick (e.mods))
        return;
    if (row < 0 || row >= (int) sources.size())
        return;
    // A copy of the row, since the menu answers later, when the list may have been rebuilt.
    const auto s = sources[(size_t) row];
    juce::PopupMenu m;
    switch (s.type)
    {
        case 1:
            m.addItem (30, tr ("exportHistory"));
            m.addItem (31, tr ("historyFolder"));
            break;
        case 4:
            m.addItem (1, tr ("newSubCrate"));
            m.addItem (2, tr ("rename"));
            m.addItem (3, tr ("duplicate"));
            m.addItem (4, tr ("moveUp"));
            m.addItem (5, tr ("moveDown"));
            m.addItem (6, tr ("aList"));
            m.addSeparator();
            m.addItem (9, tr ("delete"));
            break;
        case 6:
            m.addItem (20, tr ("eject"));
            m.addItem (21, tr ("aList"));
            break;
        case 7:
            if (s.key == "my")
                m.addItem (10, tr ("newCrate"));
            break;
        case 8: m.addItem (40, tr ("clearPrepare"), ! prepareList.empty()); break;
        case 9: m.addItem (6, tr ("aList")); break;
        default: break;
    }
    if (m.getNumItems() == 0)
        return;
    juce::WeakReference<Library> self (this);
    // The library may be gone by the time the menu answers; a result of 0 means it was dismissed.
    m.showMenuAsync (juce::PopupMenu::Options(), [self, s, row] (int r) {
        if (self == nullptr || r == 0)
            return;
        auto& lib = *self;
        if (r == 6 || r == 21)
        {
            const bool was = lib.selectingSidebar;
            // The flag is cleared so that selecting the row switches the table to it, and the
            // paths it then shows are what goes to analysis.
            lib.selectingSidebar = false;
            lib.sidebar.selectRow (row, true, true);
            lib.startAnalysis (lib.shownPaths(), false);
            lib.selectingSidebar = was;
        }
        else if (r == 20)
            lib.ejectDrive (s.key); // refused there, with the warning, while a deck plays from it
        else if (r == 30)
            lib.exportSetlist (juce::Time::getCurrentTime());
        else if (r == 31)
        {
            historyDir().createDirectory();
            reveal (historyDir());
        }
        else if (r == 40)
        {
            // The list is saved and the sidebar rebuilt so the Prepare label loses its count; the
            // table is refiltered only while Prepare is shown.
            lib.prepareList.clear();
            lib.savePrepare();
            lib.rebuildSources();
            if (lib.currentSource().type == 8)
                lib.applyFilter();
        }
        else if (r == 10 || r == 1)
            lib.newCrate (r == 1 ? s.key : juce::String());
        else if (r == 2)
            lib.renameCrate (s.key);
        else if (r == 3)
            lib.duplicateCrate (s.key);
        else if (r == 4 || r == 5)
            lib.shiftCrate (s.key, r == 4 ? -1 : 1);
        else if (r == 9)
            lib.deleteCrate (s.key);
    });
}
