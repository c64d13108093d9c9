// Browsing the library from a DJ controller: an encoder walks the focused list, a back
// control swaps the focus between the track table and the sidebar.
#include "library/Library.h"

void Library::midiBack()
{
    midiFocusSidebar = ! midiFocusSidebar;
    // Focusing the sidebar with nothing selected picks its first row, so the encoder has a row to
    // move from.
    if (midiFocusSidebar && sidebar.getNumSelectedRows() == 0)
        sidebar.selectRow (0, true, true);
    repaint();
}

void Library::midiBrowse (int delta)
{
    if (! midiBrowsing)
    {
        midiBrowsing = true;
        repaint();
    }
    // A zero delta only marks browsing active, repainting on the first call.
    if (delta == 0)
        return;

    if (midiFocusSidebar)
    {
        const int count = (int) sources.size();
        if (count == 0)
            return;
        const auto selected = sidebar.getSelectedRows();
        int row = selected.isEmpty() ? -1 : selected[0];
        const int step = delta > 0 ? 1 : -1;
        // At most count steps run; each skips rows of type 7 and stops at either end, so row 2
        // with delta -5 goes to 1, 0, then -1 ends at row 0.
        const auto steps = juce::jmin (std::abs ((juce::int64) delta), (juce::int64) count);
        for (juce::int64 k = 0; k < steps; ++k)
        {
            int next = row + step;
            while (next >= 0 && next < count && sources[(size_t) next].type == 7)
                next += step;
            if (next < 0 || next >= count)
                break;
            row = next;
        }
        // With nothing selected and a negative delta, row stays -1 and nothing changes.
        if (row < 0 || row >= count)
            return;
        sidebar.selectRow (row, true, true);
        sidebar.scrollToEnsureRowIsOnscreen (row);
        return;
    }

    const int rows = (int) shown.size();
    if (rows == 0)
        return;
    const auto selected = table.getSelectedRows();
    // With nothing selected the table starts at row 0 whatever the delta; otherwise the 64-bit
    // target is clamped, so row 3 with delta -10 gives row 0.
    const juce::int64 target = selected.isEmpty() ? 0 : (juce::int64) selected[0] + delta;
    const int row = (int) juce::jlimit ((juce::int64) 0, (juce::int64) rows - 1, target);
    table.selectRow (row, true, true);
    table.scrollToEnsureRowIsOnscreen (row);
}

juce::File Library::selectedFile() const
{
    const auto selected = table.getSelectedRows();
    if (selected.isEmpty())
        return {};
    const int row = selected[0];
    if (row < 0 || row >= (int) shown.size())
        return {};
    // Each table row maps to an item index; either index out of range gives an empty File.
    const int item = shown[(size_t) row];
    if (item < 0 || item >= (int) items.size())
        return {};
    return items[(size_t) item].file;
}
