/*
 * A settings panel where the DJ builds and orders their own list of effects. The left list shows
 * every effect of kvo::fx::all() under a header row per category. The right list, mine, holds the
 * chosen effects as pointers to those same Info objects. Buttons and double clicks edit mine, and
 * every edit ends in commit, which stores the ids in prefs().myFx, tells prefs().onChange and
 * refreshes both lists. The two models read availRows and mine straight from the owner, so the
 * lists must be refreshed after each change to those vectors.
 */
#include "settings/FxPicker.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"

#include <algorithm>

namespace
{
// The header rows' own colour at brightness level 0; it follows the brightness like the
// theme's surfaces.
const juce::Colour headerBase{ 0xff15172c };
// Unlike headerBase, this colour is used unchanged at every brightness level.
const juce::Colour listBackground{ 0xff0a0b16 };

// The first selected row of a list, or -1.
int selectedRow (const juce::ListBox& list)
{
    // With single selection this is the selected row; -1 makes each caller's range check reject
    // it.
    return list.getNumSelectedRows() > 0 ? list.getSelectedRow (0) : -1;
}

void rowBackground (juce::Graphics& g, int width, int height, bool selected)
{
    // An unselected row draws nothing here, so the list's own background shows through.
    if (selected)
    {
        g.setColour (theme::blue.withAlpha ((juce::uint8)0x8c));
        g.fillRect (0, 0, width, height);
    }
}

void rowLine (juce::Graphics& g, int width, int height)
{
    if (width > 0)
    {
        g.setColour (theme::line);
        // A one-pixel separator on the row's last line, inside its height.
        g.fillRect (0, height - 1, width, 1);
    }
}
} // namespace

//==============================================================================
// The two list models

int FxPicker::AvailModel::getNumRows()
{
    return (int)owner.availRows.size();
}

void FxPicker::AvailModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list may ask for rows outside the vector while it is being refreshed, so out-of-range
    // rows draw nothing.
    if (row < 0 || row >= (int)owner.availRows.size())
        return;
    const auto& r = owner.availRows[(size_t)row];
    if (r.header)
    {
        g.setColour (theme::brighten (headerBase, theme::brightnessLevel()));
        g.fillRect (0, 0, width, height);
        const auto& names = kvo::fx::categoryNames();
        g.setColour (theme::text);
        g.setFont (theme::font (12.5f, true));
        // A category index with no name gets an empty title instead of an out-of-range lookup.
        g.drawText (r.category >= 0 && r.category < names.size() ? names[r.category] : juce::String(), 10, 0, width - 10,
                    height, juce::Justification::centredLeft, true);
        return;
    }

    rowBackground (g, width, height, selected);
    // Effects already in mine turn mint and gain a check mark, so the left list shows which ones
    // are chosen.
    const bool listed = owner.isMine (r.info);
    g.setColour (listed ? theme::mint : theme::text);
    g.setFont (theme::font (13.0f, false));
    g.drawText (juce::String::fromUTF8 (r.info->name), 30, 0, width - 60, height, juce::Justification::centredLeft, true);
    if (listed)
        g.drawText (juce::String::fromUTF8 ("✓"), width - 28, 0, 20, height, juce::Justification::centred, false);
    rowLine (g, width, height);
}

void FxPicker::AvailModel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

int FxPicker::MineModel::getNumRows()
{
    return (int)owner.mine.size();
}

void FxPicker::MineModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int)owner.mine.size())
        return;
    rowBackground (g, width, height, selected);
    g.setColour (theme::dim);
    g.setFont (theme::font (11.0f, false));
    // The number shown is the 1-based position, so it follows the order the DJ sets.
    g.drawText (juce::String (row + 1), 8, 0, 22, height, juce::Justification::centredLeft, true);
    g.setColour (theme::text);
    g.setFont (theme::font (13.0f, false));
    g.drawText (juce::String::fromUTF8 (owner.mine[(size_t)row]->name), 32, 0, width - 40, height,
                juce::Justification::centredLeft, true);
    rowLine (g, width, height);
}

void FxPicker::MineModel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

//==============================================================================

FxPicker::FxPicker()
{
    const auto& effects = kvo::fx::all();
    for (int c = 0; c < kvo::fx::categoryNames().size(); ++c)
    {
        // Each category gets a header row and then its effects in all()'s order. An effect whose
        // category has no name is never listed.
        availRows.push_back ({ true, c, nullptr });
        for (const auto& info : effects)
            if (info.category == c)
                availRows.push_back ({ false, c, &info });
    }
    // isMine compares pointers, so it matches only when these entries are the same Info objects
    // that availRows points to.
    mine = kvo::fx::mine (prefs().myFx);

    availList.setModel (&availModel);
    mineList.setModel (&mineModel);
    for (auto* list : { &availList, &mineList })
    {
        list->setRowHeight (26);
        list->setColour (juce::ListBox::backgroundColourId, listBackground);
        list->setColour (juce::ListBox::outlineColourId, theme::line);
        list->setOutlineThickness (1);
        addAndMakeVisible (*list);
    }
    for (auto* b : { &addButton, &removeButton, &upButton, &downButton, &resetButton })
        addAndMakeVisible (*b);
    upButton.setButtonText (juce::String::fromUTF8 ("▲"));
    downButton.setButtonText (juce::String::fromUTF8 ("▼"));

    addButton.onClick = [this] { addSelected(); };
    removeButton.onClick = [this] { removeSelected(); };
    upButton.onClick = [this] { moveSelected (-1); };
    downButton.onClick = [this] { moveSelected (1); };
    resetButton.onClick = [this] { reset(); };
    availModel.onDoubleClick = [this] { addSelected(); };
    mineModel.onDoubleClick = [this] { removeSelected(); };

    applyTexts();
}

FxPicker::~FxPicker()
{
    // The lists must not call their models while the models are destroyed.
    availList.setModel (nullptr);
    mineList.setModel (nullptr);
}

void FxPicker::applyTexts()
{
    // Only the translated labels are set here; the arrow buttons keep the symbols set in the
    // constructor.
    addButton.setButtonText (tr ("fxAdd") + juce::String::fromUTF8 (" →"));
    removeButton.setButtonText (tr ("fxRemove"));
    resetButton.setButtonText (tr ("fxReset"));
    repaint();
}

bool FxPicker::isMine (const kvo::fx::Info* info) const
{
    return std::find (mine.begin(), mine.end(), info) != mine.end();
}

//==============================================================================
// Editing

void FxPicker::addSelected()
{
    const int row = selectedRow (availList);
    if (row < 0 || row >= (int)availRows.size() || availRows[(size_t)row].header)
        return;
    const auto* info = availRows[(size_t)row].info;
    // An effect can appear only once in mine, so adding one that is already listed does nothing.
    if (isMine (info))
        return;
    mine.push_back (info);
    commit();
    // commit runs updateContent first, so the list knows the new row count before the new last row
    // is selected.
    mineList.selectRow ((int)mine.size() - 1);
}

void FxPicker::removeSelected()
{
    const int row = selectedRow (mineList);
    // The list never becomes empty: removing the last remaining effect is refused.
    if (mine.size() < 2 || row < 0 || row >= (int)mine.size())
        return;
    mine.erase (mine.begin() + row);
    commit();
    // The selection moves to the row that took the removed one's place, or to the new last row.
    mineList.selectRow (juce::jmin (row, (int)mine.size() - 1));
}

void FxPicker::moveSelected (int direction)
{
    const int row = selectedRow (mineList);
    const int other = row + direction;
    if (row < 0 || row >= (int)mine.size() || other < 0 || other >= (int)mine.size())
        return;
    std::swap (mine[(size_t)row], mine[(size_t)other]);
    commit();
    // The selection follows the moved effect, so repeated clicks keep moving the same one.
    mineList.selectRow (other);
}

void FxPicker::reset()
{
    // A freshly constructed Prefs supplies the list to return to, not the stored prefs().
    mine = kvo::fx::mine (Prefs().myFx);
    commit();
}

void FxPicker::commit()
{
    juce::StringArray ids;
    for (const auto* info : mine)
        ids.add (info->id);
    // Ids are joined with commas in mine's order, and that order is the one the DJ set.
    prefs().myFx = ids.joinIntoString (",");
    if (prefs().onChange)
        prefs().onChange();
    for (auto* list : { &availList, &mineList })
    {
        list->updateContent();
        list->repaint();
    }
}

//==============================================================================
// Painting and layout

void FxPicker::paint (juce::Graphics& g)
{
    g.setColour (theme::text);
    g.setFont (theme::font (12.0f, true));
    for (auto [list, key] : { std::pair{ &availList, "fxAvailable" }, std::pair{ &mineList, "fxMine" } })
        g.drawText (tr (key), list->getX(), list->getY() - 24, list->getWidth(), 20, juce::Justification::bottomLeft, true);

    g.setColour (theme::dim);
    g.setFont (theme::font (11.5f, false));
    // The help text uses the space under the right list that resized leaves free.
    g.drawFittedText (tr ("fxHelp"), mineList.getX(), mineList.getBottom() + 6, mineList.getWidth(), 36,
                      juce::Justification::topLeft, 2, 1.0f);
}

void FxPicker::resized()
{
    const int W = getWidth(), H = getHeight();
    const int t = juce::jmin (H, 26);
    // Leaves up to 44 px under the lists for the help text. For example, H = 400 gives t = 26 and
    // h = 400 - 26 - 44 = 330.
    const int h = juce::jmax (0, H - t - juce::jmin (H - t, 44));
    // Each list gets half of what remains once 150 px is kept for the buttons, capped at 300. For
    // example, W = 800 gives L = 300, m = 150, button width b = 118 and the right list at x = 450.
    const int L = juce::jmin ((W - 150) / 2, 300);
    const int leftWidth = juce::jmax (0, juce::jmin (W, L));
    availList.setBounds (0, t, leftWidth, h);

    const int m = juce::jmax (0, juce::jmin (W - leftWidth, 150));
    const int b = juce::jmax (m - 32, 0);
    const int x = leftWidth + 16;

    // Each height and gap is cut to the space that remains below the list's top.
    int y = t + juce::jmin (juce::jmax (h / 2 - 70, 0), h);
    int rest = t + h - y;
    auto take = [&rest, &y] (int amount)
    {
        // Hands out at most what remains. With rest = 10, take (32) gives 10 and leaves 0, and
        // every later button gets no height.
        const int got = juce::jlimit (0, juce::jmax (rest, 0), amount);
        const int at = y;
        y += got;
        rest -= got;
        return std::pair{ at, got };
    };
    auto [addY, addH] = take (32);
    addButton.setBounds (x, addY, b, addH);
    take (8);
    auto [removeY, removeH] = take (32);
    removeButton.setBounds (x, removeY, b, removeH);
    take (20);
    auto [arrowY, arrowH] = take (32);
    upButton.setBounds (x + 2, arrowY, juce::jmax (b / 2 - 4, 0), arrowH);
    // The right arrow takes b - b / 2, so an odd width is still fully used, with 4 px gaps between
    // the arrows.
    downButton.setBounds (x + 2 + b / 2, arrowY, juce::jmax (b - b / 2 - 4, 0), arrowH);
    take (20);
    auto [resetY, resetH] = take (28);
    resetButton.setBounds (x, resetY, b, resetH);

    mineList.setBounds (leftWidth + m, t, juce::jmax (0, juce::jmin (W - leftWidth - m, L)), h);
}
