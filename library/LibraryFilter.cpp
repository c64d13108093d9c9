// Which tracks the table shows: candidates of the selected source, the search, the sort,
// and the two doors through which readers enter tracks (addItem, fillFromCache).

#include "library/Library.h"

#include "tracks/Keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace
{
constexpr char fieldBreak = '\x01'; // never typed into the search box, so no match spans two fields

int camelotValue (int key)
{
    if (key < 0 || key > 23)
        return 999;
    const juce::String code (kvo::camelot (key));
    return code.getIntValue() * 2 + (code.endsWithChar ('B') ? 1 : 0);
}

int sign (double d) { return d < 0.0 ? -1 : (d > 0.0 ? 1 : 0); }

int compareItems (const Library::Item& a, const Library::Item& b, int column)
{
    switch (column)
    {
        case 2: return a.artist.compareNatural (b.artist);
        case 3: return sign (a.bpm - b.bpm);
        case 4: return camelotValue (a.key) - camelotValue (b.key);
        case 5: return (a.hasStems > 0 ? 1 : 0) - (b.hasStems > 0 ? 1 : 0);
        case 6: return a.album.compareNatural (b.album);
        case 7: return sign (a.seconds - b.seconds);
        case 8: return a.genre.compareNatural (b.genre);
        default: return a.title.compareNatural (b.title);
    }
}

} // namespace

const std::vector<Library::SearchEntry>& Library::searchEntries()
{
    if (searchVersion != itemsVersion || searchIndex.size() != items.size())
    {
        searchBlob.clear();
        searchIndex.resize (items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            auto& e = searchIndex[i];
            const auto& it = items[i];
            e.offset = (juce::uint32) searchBlob.size();
            e.length = (juce::uint32) it.searchText.size();
            searchBlob += it.searchText;
            // The default rounding mode sends halves to the even neighbour.
            e.bpmRounded = it.bpm > 0.0 ? (int) std::nearbyint (it.bpm) : -1;
            e.key = it.key;
        }
        searchVersion = itemsVersion;
    }
    return searchIndex;
}

void Library::refreshSearchText (Item& item)
{
    const auto blob = item.title.toLowerCase() + juce::String::charToString (fieldBreak) + item.artist.toLowerCase()
                      + juce::String::charToString (fieldBreak) + item.album.toLowerCase()
                      + juce::String::charToString (fieldBreak) + item.genre.toLowerCase();
    item.searchText = blob.toStdString();
}

const Library::Source& Library::currentSource() const
{
    static const Source none;
    const int row = sidebar.getSelectedRow();
    if (row >= 0 && row < (int) sources.size())
        return sources[(size_t) row];
    return none;
}

void Library::addItem (const Item& item)
{
    if (itemIndex.count (item.path) != 0)
        return;
    itemIndex[item.path] = (int) items.size();
    items.push_back (item);
    refreshSearchText (items.back());
    itemsChanged();
}

void Library::fillFromCache (Item& item, bool force)
{
    TrackCache::Entry e;
    if (! cache.get (item.path, e))
        return;
    if (force)
    {
        if (e.bpm > 0.0)
            item.bpm = e.bpm;
        if (e.key >= 0)
            item.key = e.key;
        if (e.len > 0.0)
            item.seconds = e.len;
    }
    else
    {
        if (e.bpm > 0.0 && (item.bpm <= 0.0 || e.bpmEdited))
            item.bpm = e.bpm;
        if (item.key == -1 && e.key >= 0)
            item.key = e.key;
        if (item.seconds <= 0.0 && e.len > 0.0)
            item.seconds = e.len;
    }
    if (item.title.isEmpty() && e.title.isNotEmpty())
    {
        item.title = e.title;
        refreshSearchText (item);
    }
    itemsChanged();
}

void Library::addListItems (const std::vector<juce::String>& paths)
{
    for (auto& p : paths)
    {
        if (itemIndex.count (p) != 0)
            continue;
        const juce::File f (p);
        if (! f.existsAsFile())
            continue;
        Item item;
        item.file = f;
        item.path = p;
        item.title = TrackLoader::cleanTitle (f.getFileNameWithoutExtension());
        item.size = f.getSize();
        fillFromCache (item, false);
        addItem (item);
    }
}

const std::vector<int>& Library::sortedOrder()
{
    if (sortOrderColumn != sortColumn || sortOrderForwards != sortForwards || sortOrderSize != items.size()
        || sortOrderVersion != itemsVersion)
    {
        sortOrderCache.resize (items.size());
        for (size_t i = 0; i < items.size(); ++i)
            sortOrderCache[i] = (int) i;
        const int column = sortColumn;
        const bool forwards = sortForwards;
        std::stable_sort (sortOrderCache.begin(), sortOrderCache.end(), [this, column, forwards] (int a, int b) {
            const int c = compareItems (items[(size_t) a], items[(size_t) b], column);
            return forwards ? c < 0 : c > 0;
        });
        sortOrderColumn = sortColumn;
        sortOrderForwards = sortForwards;
        sortOrderSize = items.size();
        sortOrderVersion = itemsVersion;
    }
    return sortOrderCache;
}

void Library::applyFilter()
{
    // The DJ's selection belongs to tracks, not to row numbers: remember which items are
    // selected so that the same tracks stay selected whatever the new rows are.
    std::set<int> chosen;
    {
        const auto rows = table.getSelectedRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i] >= 0 && rows[i] < (int) shown.size())
                chosen.insert (shown[(size_t) rows[i]]);
    }

    const auto source = currentSource();
    const std::string search = searchBox.getText().trim().toLowerCase().toStdString();
    shown.clear();

    // Tracks of the DJ's own lists that are not items yet become items first.
    if (source.type == 8)
        addListItems (prepareList);
    else if (source.type == 4)
    {
        for (auto& c : myCrates)
            if (c.id == source.key)
            {
                addListItems (c.tracks);
                break;
            }
    }
    else if (source.type == 9)
    {
        if (const auto it = extTracks.find (source.key); it != extTracks.end())
            addListItems (it->second);
    }

    // Camelot codes in lower case, and the one key the search text can name, if any.
    int searchedKey = -2;
    for (int k = 0; k < 24; ++k)
        if (juce::String (kvo::camelot (k)).toLowerCase().toStdString() == search)
            searchedKey = k;
    const auto& index = searchEntries();
    const std::string_view blob (searchBlob);
    auto matches = [&] (int i) {
        if (search.empty())
            return true;
        const auto& e = index[(size_t) i];
        if (blob.substr (e.offset, e.length).find (search) != std::string_view::npos)
            return true;
        if (e.bpmRounded >= 0)
        {
            char digits[16];
            const auto end = std::to_chars (digits, digits + sizeof (digits), e.bpmRounded).ptr;
            if (std::string_view (digits, (size_t) (end - digits)).starts_with (search))
                return true;
        }
        return e.key == searchedKey;
    };

    auto fromList = [this, &matches] (const std::vector<juce::String>& paths) {
        for (auto& p : paths)
        {
            const auto it = itemIndex.find (p);
            if (it != itemIndex.end() && matches (it->second))
                shown.push_back (it->second);
        }
    };

    const bool listSource = source.type == 1 || source.type == 4 || source.type == 5 || source.type == 8 || source.type == 9;
    // The sort of whole-library sources walks all items in their sorted order once: the
    // same rows as a stable sort of the filtered candidates, without sorting per keystroke.
    const bool sortedWalk = ! listSource && sortColumn != 0 && sortColumn != 5;
    if (! listSource)
    {
        const auto prefix = source.key + "/";
        auto consider = [&] (int i) {
            if (source.type == 2 && items[(size_t) i].bpm > 0.0)
                return;
            if ((source.type == 3 || source.type == 6) && ! items[(size_t) i].path.startsWith (prefix))
                return;
            if (matches (i))
                shown.push_back (i);
        };
        if (sortedWalk)
            for (int i : sortedOrder())
                consider (i);
        else
            for (int i = 0; i < (int) items.size(); ++i)
                consider (i);
    }
    else if (source.type == 1)
        fromList (historyPaths);
    else if (source.type == 8)
    {
        fromList (prepareList);
    }
    else if (source.type == 4)
    {
        for (auto& c : myCrates)
            if (c.id == source.key)
            {
                fromList (c.tracks);
                break;
            }
    }
    else if (source.type == 5)
    {
        if (const auto it = seratoCrates.find (source.key); it != seratoCrates.end())
            fromList (it->second);
    }
    else if (source.type == 9)
    {
        if (const auto it = extTracks.find (source.key); it != extTracks.end())
        {
            fromList (it->second);
        }
    }

    if (source.type != 1 && source.type != 8 && sortColumn != 0 && ! sortedWalk)
    {
        const int column = sortColumn;
        const bool forwards = sortForwards;
        std::stable_sort (shown.begin(), shown.end(), [this, column, forwards] (int a, int b) {
            const int c = compareItems (items[(size_t) a], items[(size_t) b], column);
            return forwards ? c < 0 : c > 0;
        });
    }

    table.updateContent();
    juce::SparseSet<int> rows;
    if (! chosen.empty())
        for (int r = 0; r < (int) shown.size(); ++r)
            if (chosen.count (shown[(size_t) r]) != 0)
                rows.addRange ({ r, r + 1 });
    table.setSelectedRows (rows, juce::dontSendNotification);
    table.repaint();
    repaint();
}
