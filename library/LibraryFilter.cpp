// Which tracks the table shows: candidates of the selected source, the search, the sort,
// and the two doors through which readers enter tracks (addItem, fillFromCache).

#include "library/Library.h"

#include "tracks/Keys.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <tuple>

#include <sys/stat.h>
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

void Library::fillSearchEntry (SearchEntry& e, const Item& it)
{
    e.offset = (juce::uint32) searchBlob.size();
    e.length = (juce::uint32) it.searchText.size();
    searchBlob += it.searchText;
    // The default rounding mode sends halves to the even neighbour.
    e.bpmRounded = it.bpm > 0.0 ? (int) std::nearbyint (it.bpm) : -1;
    e.key = it.key;
}

const std::vector<Library::SearchEntry>& Library::searchEntries()
{
    // Appended items only extend the index. A rewrite of the items rebuilds it, and so
    // does a blob whose texts, replaced one by one (itemUpdated), are mostly unused.
    if (searchVersion != itemsVersion || searchIndex.size() > items.size()
        || (searchUnused > 1024 * 1024 && searchUnused * 2 > searchBlob.size()))
    {
        searchBlob.clear();
        searchIndex.clear();
        searchUnused = 0;
        searchVersion = itemsVersion;
    }
    for (size_t i = searchIndex.size(); i < items.size(); ++i)
    {
        searchIndex.emplace_back();
        fillSearchEntry (searchIndex.back(), items[i]);
    }
    return searchIndex;
}

void Library::itemUpdated (size_t index)
{
    if (index >= items.size())
        return;
    refreshSearchText (items[index]);
    ++valuesVersion;
    if (searchVersion == itemsVersion && index < searchIndex.size())
    {
        auto& e = searchIndex[index];
        const auto& text = items[index].searchText;
        if (std::string_view (searchBlob).substr (e.offset, e.length) == text)
        {
            e.bpmRounded = items[index].bpm > 0.0 ? (int) std::nearbyint (items[index].bpm) : -1;
            e.key = items[index].key;
        }
        else
        {
            searchUnused += e.length;
            fillSearchEntry (e, items[index]);
        }
    }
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

void Library::addItem (const Item& item) { addItem (Item (item)); }

void Library::addItem (Item&& item)
{
    if (itemIndex.count (item.path) != 0)
        return;
    // Items are appended after a reload emptied them: whatever the caches held is gone.
    if (items.empty())
        itemsChanged();
    itemIndex[item.path] = (int) items.size();
    items.push_back (std::move (item));
    if (items.back().searchText.empty())
        refreshSearchText (items.back());
}

void Library::fillFromCache (Item& item, bool force)
{
    TrackCache::Entry e;
    if (! cache.get (item.path, e))
        return;
    const auto before = std::make_tuple (item.bpm, item.key, item.seconds);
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
    bool changed = before != std::make_tuple (item.bpm, item.key, item.seconds);
    if (item.title.isEmpty() && e.title.isNotEmpty())
    {
        item.title = e.title;
        refreshSearchText (item);
        changed = true;
    }
    // An item not yet entered needs no notice: addItem brings it to the caches.
    if (changed && ! items.empty() && &item >= items.data() && &item < items.data() + items.size())
        itemUpdated ((size_t) (&item - items.data()));
}

juce::int64 Library::regularFileSize (const juce::String& path)
{
    // Only a real root path: "~" would count as absolute for juce::File and be expanded.
    struct stat st {};
    if (! path.startsWithChar ('/') || ::stat (path.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return -1;
    return (juce::int64) st.st_size;
}

void Library::addListItem (const juce::String& path, juce::int64 size)
{
    const juce::File f (path);
    Item item;
    item.file = f;
    item.path = path;
    item.title = TrackLoader::cleanTitle (f.getFileNameWithoutExtension());
    item.size = size;
    fillFromCache (item, false);
    addItem (item);
}

const std::vector<int>& Library::listRows (const std::vector<juce::String>& paths, bool addMissing)
{
    // The same list as last time (its texts shared, or equal) resolves to the same rows
    // while no item came or went and no absent path turned up.
    auto same = [] (const juce::String& a, const juce::String& b) {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
    };
    if (listItemCount == items.size() && listVersion == itemsVersion && listAbsentVersion == absentVersion
        && (listAddMissing || ! addMissing) && listPaths.size() == paths.size()
        && std::equal (paths.begin(), paths.end(), listPaths.begin(), same))
        return listIndexes;

    if (addMissing)
    {
        // A path neither an item nor known to be absent is asked about once; the answer is
        // kept, so typing in the search box never waits for a disk.
        for (auto& p : paths)
        {
            if (itemIndex.count (p) != 0 || absentPaths.count (p) != 0)
                continue;
            if (const auto size = regularFileSize (p); size >= 0)
                addListItem (p, size);
            else
                absentPaths.insert (p);
        }
    }
    listIndexes.clear();
    listIndexes.reserve (paths.size());
    for (auto& p : paths)
    {
        const auto it = itemIndex.find (p);
        listIndexes.push_back (it != itemIndex.end() ? it->second : -1);
    }
    listPaths = paths;
    listItemCount = items.size();
    listVersion = itemsVersion;
    listAbsentVersion = absentVersion;
    listAddMissing = addMissing;
    return listIndexes;
}

int Library::compareForSort (const Item& a, const Item& b, int column)
{
    return compareItems (a, b, column);
}

bool Library::sortStampMatches() const
{
    return sortOrderColumn == sortColumn && sortOrderForwards == sortForwards && sortOrderVersion == itemsVersion
           && sortOrderValues == valuesVersion && sortOrderSize <= items.size();
}

kvo::SlicedSort::Less Library::sortLess()
{
    return [this, column = sortColumn, forwards = sortForwards] (int a, int b) {
        const int c = compareItems (items[(size_t) a], items[(size_t) b], column);
        return forwards ? c < 0 : c > 0;
    };
}

const std::vector<int>& Library::sortedOrder()
{
    if (sortStampMatches() && sortOrderSize == items.size())
        return sortOrderCache;
    // Items appended since the last sort are sorted alone and merged in (a stable sort of
    // all would give the same order); any other change sorts everything again.
    std::vector<int> sorted, fresh;
    if (sortStampMatches())
        sorted = std::move (sortOrderCache);
    for (size_t i = sorted.size(); i < items.size(); ++i)
        fresh.push_back ((int) i);
    kvo::SlicedSort sort;
    sort.start (std::move (sorted), std::move (fresh));
    const auto less = sortLess();
    while (! sort.step (less, std::numeric_limits<int>::max()))
    {
    }
    sortOrderCache = std::move (sort.result());
    sortOrderColumn = sortColumn;
    sortOrderForwards = sortForwards;
    sortOrderSize = items.size();
    sortOrderVersion = itemsVersion;
    sortOrderValues = valuesVersion;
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

    // The rows of a list source. Tracks of the DJ's own lists (crates, Prepare, external
    // playlists) that are not items yet become items first; the history and the Serato
    // crates only show known items.
    const std::vector<int>* listed = nullptr;
    if (source.type == 1)
        listed = &listRows (historyPaths, false);
    else if (source.type == 8)
        listed = &listRows (prepareList, true);
    else if (source.type == 4)
    {
        for (auto& c : myCrates)
            if (c.id == source.key)
            {
                listed = &listRows (c.tracks, true);
                break;
            }
    }
    else if (source.type == 5)
    {
        if (const auto it = seratoCrates.find (source.key); it != seratoCrates.end())
            listed = &listRows (it->second, false);
    }
    else if (source.type == 9)
    {
        if (const auto it = extTracks.find (source.key); it != extTracks.end())
            listed = &listRows (it->second, true);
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
    else if (listed != nullptr)
    {
        for (int i : *listed)
            if (i >= 0 && matches (i))
                shown.push_back (i);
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
