#pragma once

/*  The music library panel and the single owner of the library's data.

    Everything the DJ browses lives here: every known track (items, in order of discovery,
    with itemIndex mapping each path to its position), the rows the table shows (shown,
    indexes into items), the sidebar rows (sources) and the lists they refer to (the DJ's
    crates, the Serato crates, the Prepare list, the session history, the drives and the
    external collections).

    Threads: all members belong to the message thread. The music-folder scan runs on
    scanPool and touches no member: it reads files only and posts one batch of results,
    guarded by a weak reference, which the message thread merges. The bulk analysis runs
    on the track loader's analysis pool and posts its results the same way. The other
    programs' collections are read on collectionPool, the merge's spare storage is made on
    roomPool and ejects run on ejectPool: no work runs on a thread nobody joins, and every
    job heeds the stop request the destructor sends, so closing the library never hangs
    on a reader and never kills a thread.

    Searching and sorting run on every keystroke over tens of thousands of items, so each
    item keeps its lower-case search text, and the sorted order of all items per sort
    column is kept until an item changes (see applyFilter). The caches follow the items by
    three rules: appending (addItem) is seen by the size; a change to one item goes through
    itemUpdated (fillFromCache does it); anything else that rewrites or shrinks items (a
    reload, a drive removal) must call itemsChanged.

    Found tracks (a scan's batch, a collection's songs) enter through mergeFound, which
    spreads the merge, the sort and the one refilter over short message-thread callbacks
    so that the window and the controller dispatch on the same thread never stall.

    The lists (crates, Prepare, external playlists) may name files that do not exist. A path
    that is neither an item nor known to be absent is looked up on disk once; absent ones
    are remembered and looked up again on scanPool, so a keystroke never asks the disk. */

#include "engine/Track.h"
#include "foundation/PaintKey.h"
#include "library/Drives.h"
#include "library/SlicedSort.h"
#include "tracks/TrackCache.h"
#include "tracks/TrackLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvo::history
{
class SessionLog;
}

/** The library panel: buttons and search box, sidebar sources, track table and footer. */
class Library : public juce::Component,
                public juce::DragAndDropTarget,
                public juce::TableListBoxModel,
                private juce::Timer
{
public:
    /** One track of the library. */
    struct Item
    {
        juce::File file;       ///< the file
        juce::String path;     ///< full path; the key of the track everywhere
        juce::String title;    ///< title; may be empty
        juce::String artist;   ///< artist
        juce::String album;    ///< album
        juce::String genre;    ///< genre
        double bpm = 0.0;      ///< tempo; 0 or less means not analysed
        double seconds = 0.0;  ///< length; 0 or less when unknown
        int key = -1;          ///< 0..11 major, 12..23 minor, -1 none
        juce::int64 size = 0;  ///< file size in bytes
        int hasStems = -1;     ///< -1 not looked up yet, 0 none, 1 stems present
        /** Lower-case title, artist, album and genre joined by '\x01', kept so that a
            keystroke in the search box lowers no text; rebuilt by refreshSearchText
            (addItem builds it when empty). */
        std::string searchText;
    };

    /** One sidebar row. */
    struct Source
    {
        int type = 0;       ///< 0 all, 1 history, 2 unanalysed, 3 folder, 4 crate, 5 Serato crate, 6 drive, 7 header, 8 Prepare, 9 external playlist
        juce::String label; ///< the text shown
        juce::String key;   ///< what the row refers to
        int depth = 0;      ///< indentation level
    };

    /** One of the DJ's crates. */
    struct MyCrateData
    {
        juce::String id;                  ///< identity, never empty
        juce::String name;                ///< shown in the sidebar
        juce::String parent;              ///< parent crate id, empty at the top level
        std::vector<juce::String> tracks; ///< full paths in the crate's order
    };

    /** One mounted drive. */
    struct Drive
    {
        juce::String path;      ///< full path of the volume
        juce::String name;      ///< last path component
        bool hasSerato = false; ///< its Serato database was found
    };

    /** One sidebar row of an external collection. */
    struct ExtEntry
    {
        juce::String label; ///< playlist or folder name
        juce::String key;   ///< unique key of the row (a key of extTracks)
        int depth = 0;      ///< nesting level
    };

    /** One external collection in the sidebar. */
    struct ExtSection
    {
        juce::String title;             ///< section title
        std::vector<ExtEntry> entries;  ///< its rows in the collection's order
    };

    /** One file found by a folder scan. */
    struct Res
    {
        juce::File file;              ///< the file
        juce::int64 size = 0;         ///< bytes, as listed
        juce::String title, artist, album; ///< from the tags; empty without tags
        double bpm = 0.0;             ///< 0 when there is no tempo
        int key = -1;                 ///< -1 when there is no key
    };

    /** Builds the panel, reads the stored lists and loads the library. */
    Library (TrackLoader& loader, TrackCache& cache);
    /** Drops queued analyses, stops the scan (waiting at most 3 s) and releases the panel. */
    ~Library() override;

    /** A track is to be loaded on the deck shown on side 0 (left) or 1 (right). */
    std::function<void (const juce::File&, int side)> onLoadFile;
    /** The DJ chose a new music folder. */
    std::function<void (const juce::File&)> onFolderChanged;
    /** Stem separation asked for these full paths, in list order. */
    std::function<void (const juce::StringArray& paths)> onSeparateStems;
    /** Asked before ejecting a drive; false refuses the eject. */
    std::function<bool (const juce::String& volumePath)> canEject;
    /** A mounted drive has disappeared. */
    std::function<void (const juce::String& volumePath)> onDriveRemoved;
    /** The SAMPLER button. */
    std::function<void()> onToggleSampler;
    /** The AUTOMIX button. */
    std::function<void()> onAutomix;
    /** The "▶ AUTO" button. */
    std::function<void()> onAutoFolder;

    bool midiBrowsing = false;      ///< a controller has browsed the library (shows the focus frame)
    bool midiFocusSidebar = false;  ///< controller browsing acts on the sidebar (true) or the table

    /** Controller: switches the browsing focus between the track table and the sidebar
        (selecting sidebar row 0 when the sidebar has no selection). */
    void midiBack();
    /** Controller: moves the selection of the focused list by delta rows (negative: up). */
    void midiBrowse (int delta);
    /** The file of the first selected track row, or a default File when none. */
    juce::File selectedFile() const;

    TrackLoader& loader;            ///< owner of the analysis pool
    TrackCache& cache;              ///< the analysis cache

    juce::TextButton folderButton;                                  ///< chooses the music folder
    juce::TextButton crateButton;                                   ///< creates a crate
    juce::TextButton reloadButton { juce::String::fromUTF8 ("↻"), {} }; ///< reloads the whole library
    juce::TextButton loadAButton { "> A", {} };                     ///< loads the first selected track on the left
    juce::TextButton loadBButton { "> B", {} };                     ///< loads the first selected track on the right
    juce::TextButton analyseButton;                                 ///< the analyse menu, or stop
    juce::TextEditor searchBox;                                     ///< search text of the filter

    /** The list model of the sidebar. */
    struct SidebarModel : public juce::ListBoxModel
    {
        /** Points the model at its panel. */
        explicit SidebarModel (Library& l) : owner (l) {}
        /** The number of sidebar rows. */
        int getNumRows() override;
        /** Paints a header or a source row with its icon. */
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        /** Opens the row's context menu on a pop-up click. */
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        /** Accepts a new source (headers are refused) and refilters the table. */
        void selectedRowsChanged (int lastRowSelected) override;
        /** "crate:" and the crate id for a crate of the DJ; nothing otherwise. */
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

        Library& owner; ///< the panel
    };

    SidebarModel sidebarModel { *this };  ///< model of the sidebar
    juce::ListBox sidebar { "fuentes" };  ///< the sources, one row per Source
    juce::TableListBox table;             ///< the tracks, one row per entry of shown

    std::vector<Item> items;                          ///< every known track, in order of discovery
    std::vector<int> shown;                           ///< the table's rows as indexes into items
    std::unordered_map<juce::String, int> itemIndex;  ///< path to index in items
    std::map<juce::String, std::vector<juce::String>> seratoCrates; ///< Serato crate key to paths
    std::vector<MyCrateData> myCrates;                ///< the DJ's crates in stored order
    std::vector<Drive> drives;                        ///< mounted volumes
    std::set<juce::String> knownDrives;               ///< volume paths the drive poll has seen
    std::vector<Source> sources;                      ///< the sidebar rows
    std::vector<juce::String> historyPaths;           ///< paths loaded on a deck in this run, first loads only
    std::vector<juce::String> prepareList;            ///< the Prepare list, full paths in order
    std::vector<juce::Time> historyTimes;             ///< time of each first load (same index as historyPaths)
    std::shared_ptr<kvo::history::SessionLog> sessionLog; ///< this run's history CSV; null until the first load
    int referenceKey = -1;                            ///< key of the deck leading the mix, -1 none
    juce::TextButton samplerButton { "SAMPLER", {} }; ///< shows or hides the sampler panel
    juce::TextButton automixButton { "AUTOMIX", {} }; ///< switches automix
    juce::TextButton autoFolderButton { juce::String::fromUTF8 ("▶ AUTO"), {} }; ///< automix over the rows shown
    std::vector<ExtSection> extSections;              ///< rekordbox and Apple Music sidebar sections
    std::map<juce::String, std::vector<juce::String>> extTracks; ///< external playlist key to paths
    juce::String deckPaths[4];                        ///< path of the track on decks A to D
    juce::String statusText;                          ///< status message when no bulk analysis runs
    juce::File musicFolder;                           ///< the DJ's music folder
    juce::Rectangle<int> footerArea;                  ///< where the footer line is drawn
    juce::Rectangle<int> statusArea;                  ///< where progress or status is drawn
    std::unique_ptr<juce::FileChooser> folderChooser; ///< the open folder chooser
    juce::ThreadPool scanPool { 1, 0, juce::Thread::Priority::normal }; ///< background scans
    juce::ThreadPool collectionPool { 1, 0, juce::Thread::Priority::normal }; ///< reads of the collections
    juce::ThreadPool roomPool { 1, 0, juce::Thread::Priority::normal };   ///< grows the merge's spare storage
    juce::ThreadPool ejectPool { 1, 0, juce::Thread::Priority::normal };  ///< eject commands, one at a time
    int sortColumn = 1;                               ///< sort column id, 0 for list order
    int tick = 0;                                     ///< timer ticks so far
    int lastSidebarRow = 0;                           ///< last sidebar row accepted as a selection
    int sidebarDropRow = -1;                          ///< sidebar row under a drag, -1 none
    int analysedCount = 0;                            ///< tracks finished in the bulk analysis
    int analysisTotal = 0;                            ///< tracks queued for the bulk analysis
    bool sortForwards = true;                         ///< sort direction
    bool analysing = false;                           ///< a bulk analysis runs
    bool selectingSidebar = false;                    ///< the library itself changes the sidebar selection

    // Panel (6.101)
    /** Every text of the panel in the current language; rebuilds the columns. */
    void applyTexts();
    /** The table's row height from the libraryFont preference. */
    void applyFont();
    /** Shows the analyse menu under analyseButton. */
    void analyseMenu();
    /** Label and state of analyseButton for the bulk analysis. */
    void updateAnalyseButton();
    /** Queues background analysis of the paths (all of them when force is set). */
    void startAnalysis (const juce::StringArray& paths, bool force);
    /** One analysed track of a bulk run (message thread): counted when it belongs to the
        current run, then stored in the cache (nothing for an empty track) and its row
        refreshed. */
    void analysisFinished (const juce::String& path, int run, std::shared_ptr<kvo::Track> track,
                           const juce::String& error = {});
    /** A bulk analysis that failed: why, and the size the file had then. */
    struct AnalysisFailure
    {
        juce::String error; ///< the loader's error text ("@" + text key, or a sentence)
        juce::int64 size = 0;
    };
    /** Failed analyses by path, kept for this session. */
    std::map<juce::String, AnalysisFailure> analysisFailures;
    /** The failure of the path while its file keeps the size it had; else null. */
    const AnalysisFailure* analysisFailure (const juce::String& path) const;
    /** Number of the latest bulk-analysis run; a completion of an older, stopped run still
        stores its result but no longer counts. */
    int analysisRun = 0;
    /** The footer line of the rows shown, in the current language. */
    juce::String footerText() const;
    /** Whole minutes as "1 hour 5 min" in the language ("en", "fr", else Spanish). */
    static juce::String durationText (double seconds, const juce::String& language);

    // Table (6.102)
    /** Full paths of the selected rows, ascending, leaving out rows beyond those shown. */
    juce::StringArray selectedPaths() const;
    /** Colour of a musical key. */
    static juce::Colour keyColour (int key);
    /** Length as "mm:ss.hh". */
    static juce::String lengthText (double seconds);
    /** Merges the cache entry of a path into its item and repaints. */
    void updateItem (const juce::String& path);
    /** The full paths of the rows the table shows, in their shown order. */
    juce::StringArray shownPaths() const;
    /** The arguments that show a file's folder in the file manager (no shell involved). */
    static juce::StringArray revealCommand (const juce::File& file);
    /** Shows the folder of a file (or the folder itself) in the file manager. */
    static void reveal (const juce::File& file);
    /** The track table's context menu for the rows of a source of that type (item ids:
        1, 2 load on A, B; 3 analyse; 4 stems; 5 out of the crate; 6 show in the file
        manager; 7, 8 into or out of Prepare; 100 + i into crate i). */
    juce::PopupMenu trackMenu (int sourceType) const;

    // Sidebar (6.104)
    /** Recreates the sidebar rows and selects again the row that was selected. */
    void rebuildSources();
    /** The context menu of a sidebar row on a pop-up click. */
    void sidebarClicked (int row, const juce::MouseEvent& e);
    /** Icon: a crate. */
    static void drawCrate (juce::Graphics&, juce::Rectangle<float>, juce::Colour);
    /** Icon: a folder. */
    static void drawFolder (juce::Graphics&, juce::Rectangle<float>, juce::Colour);
    /** Icon: a drive. */
    static void drawDrive (juce::Graphics&, juce::Rectangle<float>);
    /** Icon: a six-pointed star. */
    static void drawStar (juce::Graphics&, juce::Rectangle<float>, juce::Colour);

    // Filter, search and sort (6.113)
    /** The selected sidebar row, or a type-0 row when none is selected. */
    const Source& currentSource() const;
    /** Rebuilds shown from the source, the search text and the sort; keeps the DJ's
        selection on the same tracks. */
    void applyFilter();
    /** Enters an item unless its path is known. */
    void addItem (const Item& item);
    /** The same, taking the item over instead of copying it. */
    void addItem (Item&& item);
    /** Merges the cached analysis of the item's path into the item. */
    void fillFromCache (Item& item, bool force);
    /** Rebuilds an item's lower-case search text after its texts changed. */
    static void refreshSearchText (Item& item);
    /** Tells the search and sort caches that items[index] changed (texts, tempo, key, length). */
    void itemUpdated (size_t index);
    /** The size of the regular file at an absolute path, or -1 for anything else (missing,
        a folder, a FIFO or device, a relative path). Opens nothing; any thread. */
    static juce::int64 regularFileSize (const juce::String& path);
    /** Looks the lists' absent paths up again on scanPool; those that now exist become items. */
    void recheckAbsentPaths();
    /** The result of that look (message thread): paths that now name a file, with sizes. */
    void absentPathsFound (const std::vector<std::pair<juce::String, juce::int64>>& present);

    // Scan (6.114)
    /** The most files one scan collects. */
    static constexpr int scanLimit = 50001;
    /** Queues a scan of the folder on scanPool; its results are merged on the message thread. */
    void scanFolderInBackground (const juce::File& folder);
    /** Walks a folder for music files (any thread). Stops at once, with whatever it has, when
        shouldStop returns true; *stopped tells whether it did. Symlinked folders are entered
        once; a link back up the tree is not followed again. */
    static std::vector<Res> scanFolder (const juce::File& folder, const std::function<bool()>& shouldStop,
                                        int limit = scanLimit, bool* stopped = nullptr);
    /** Turns a scan's results into items at once (message thread) and refilters. */
    void mergeScan (const std::vector<Res>& results);
    /** The new item a scan result makes: texts from the file name, then from the tags
        (any thread; the cache is merged later, on the message thread). */
    static Item itemFromScan (const Res& r);
    /** What a found track does to the item that already holds its path; true when it
        changed the item. */
    using KnownRule = std::function<bool (Item& known, const Item& found)>;
    /** The scan's rule: a known item only takes a tempo and a key it lacks. */
    static bool completeFromScan (Item& known, const Item& found);
    /** Enters found tracks over short message-thread callbacks: each new path gets the
        cache (fillFromCache) and is added; a known path goes to whenKnown (nothing when
        empty). Then the sort order is brought up to date in steps, and applyFilter runs
        once. Batches are merged one after another in the order they came. */
    void mergeFound (std::vector<Item> found, KnownRule whenKnown = {});
    /** True while found tracks are still being merged. */
    bool mergePending() const { return ! mergeQueue.empty(); }

    // Reload and the other programs' collections (LibraryCollections.cpp)
    /** What one Serato folder gives the library, read off the message thread. */
    struct SeratoRead
    {
        /** The database's tracks whose files exist (status and size read), in file order,
            repeats dropped; not yet completed from the cache. */
        std::vector<Item> items;
        /** Crate key (key prefix and file name without ".crate") and its paths, repeats kept. */
        std::vector<std::pair<juce::String, std::vector<juce::String>>> crates;
        bool stopped = false; ///< shouldStop ended the read: the result is partial
    };
    /** The reading half of loadSeratoRoot (any thread): the database, the crates and the
        status of every track file. shouldStop is asked between files and every few tracks,
        from several threads at once (the track files are looked at in parallel slices). */
    static SeratoRead readSeratoRoot (const juce::File& root, const juce::String& pathPrefix,
                                      const juce::String& keyPrefix, const std::function<bool()>& shouldStop = {});
    /** The merging half (message thread): new paths become items, crates are appended to. */
    void mergeSeratoRoot (const SeratoRead& read);
    /** Both halves on the calling thread (the message thread). reloadAll reads in the
        background instead; this is for callers that already run off the hot path. */
    void loadSeratoRoot (const juce::File& root, const juce::String& pathPrefix, const juce::String& keyPrefix);
    /** Rebuilds every source in the background: the home Serato folder, the rekordbox and
        Apple Music files, then the music-folder scan. Returns at once; the rows on screen
        stay until the new ones replace them. A newer reload supersedes an older one. */
    void reloadAll();
    /** Re-reads the rekordbox and Apple Music collections (a whole reload: the merge order
        of the sources needs the Serato tracks first). */
    void loadExternalLibraries();
    /** True from reloadAll until its result is applied. */
    bool reloadPending() const { return appliedReload != reloadNumber; }
    /** Number of the latest reload; results and scan batches of older reloads are dropped. */
    int reloadNumber = 0;
    /** Compares two items for the table's sort column (any thread). */
    static int compareForSort (const Item& a, const Item& b, int column);
    /** A reload's result, read on collectionPool (defined in LibraryCollections.cpp). */
    struct CollectionRead;
    /** Applies a reload's result in short message-thread steps, one per tick of a timer,
        so that mouse and keys are served between two steps. */
    void applyCollections (std::shared_ptr<CollectionRead> read);

    // Lists of other kinds
    /** Polls the mounted drives. */
    void checkDrives();

    // External drives (DrivesWatch.cpp)
    /** Ejects a drive the poll found, on a thread of its own; refused with a warning while
        canEject says no. */
    void ejectDrive (const juce::String& path);
    /** The folders that hold the drives' mount points. */
    juce::Array<juce::File> driveRoots = kvo::paths::driveParents();
    /** Which folders are mount points; empty: this process's mount table. */
    kvo::paths::MountTest driveMountTest;
    /** What an eject runs. */
    kvo::drives::EjectCommands ejectCommands;
    /** True while a new drive's Serato read or scan runs or waits to be merged. */
    bool drivePending() const { return driveWork->load() > 0; }
    /** A new drive's Serato read (message thread): its crates join the sidebar, its tracks
        are merged as found tracks, ahead of the drive's scan. */
    void mergeDriveRead (SeratoRead read);
    /** Lets the DJ pick the music folder. */
    void chooseFolder();
    /** Creates a crate under the parent (empty: top level). */
    void newCrate (const juce::String& parentId);
    /** Saves crates.json (queued for the save writer: the call never waits for the disk). */
    void saveMyCrates();
    /** Appends paths to the Prepare list, saves it and refreshes. */
    void addToPrepare (const juce::StringArray& paths);
    /** Saves the Prepare list to prepare.txt in the data folder (queued for the save
        writer); a failure is told to the DJ once and the list stays in memory for the next
        try. */
    void savePrepare();
    /** Saves crates.json and prepare.txt again where their last finished save failed (the
        quit, once the writer is done with the saves before). */
    void saveUnsaved();
    /** Reads prepare.txt into prepareList; an unreadable file gives an empty list and is
        kept aside (".bad") before the next save replaces it. */
    void loadPrepare();

    // The DJ's crates (Crates.cpp; the name dialog's emoji buttons in EmojiStrip.h)
    class EmojiStrip;
    /** Reads crates.json into myCrates (message thread, at construction). A file that
        exists but holds no JSON array is kept aside before the next save replaces it; a
        crate whose chain of parents loops is moved to the top level. */
    void loadMyCrates();
    /** The crates of a crates.json text; isArray tells whether the text was a JSON array
        (an array with unusable elements still is one). */
    static std::vector<MyCrateData> parseCrates (const juce::String& text, bool& isArray);
    /** The crates.json text of a list of crates (one line, no line end). */
    static juce::String cratesText (const std::vector<MyCrateData>& crates);
    /** Empties the parent of each crate whose chain of parents comes back to itself, in
        stored order, so that every chain ends; true when anything changed. */
    static bool breakParentLoops (std::vector<MyCrateData>& crates);
    /** Appends a new crate (new id) under the parent, saves, rebuilds the sidebar and
        selects its row; returns its id. What newCrate does with a confirmed name. */
    juce::String addCrate (const juce::String& parentId, const juce::String& name);
    /** The modal name dialog; onName gets the trimmed name when the DJ confirms one. */
    void askCrateName (const juce::String& initialText, std::function<void (const juce::String&)> onName);
    /** Asks a new name for the crate. */
    void renameCrate (const juce::String& id);
    /** Sets a crate's name (nothing when the id is gone), saves and rebuilds the sidebar. */
    void setCrateName (const juce::String& id, const juce::String& name);
    /** Appends a copy of the crate (new id, name + " 2", same parent and tracks). */
    void duplicateCrate (const juce::String& id);
    /** Swaps the crate with its previous (direction < 0) or next sibling. */
    void shiftCrate (const juce::String& id, int direction);
    /** Re-parents a crate; refused into itself or its own subtree. */
    void moveCrate (const juce::String& id, const juce::String& newParentId);
    /** Asks, then removes the crate with all its descendants. */
    void deleteCrate (const juce::String& id);
    /** Removes the crate with all its descendants at once (each id visited once), saves,
        rebuilds the sidebar and refilters. */
    void removeCrate (const juce::String& id);
    bool cratesDamaged = false; ///< crates.json could not be read: keep it aside before writing

    // Prepare list, setlist and music folder (LibraryHistory.cpp)
    /** The data folder (crates.json, prepare.txt); not created here. */
    static juce::File appDir();
    /** One history entry as the setlist writes it. */
    struct SetlistEntry
    {
        juce::String artist, title, bpm, key; ///< texts of infoLine
        juce::Time time;                      ///< load time
        bool hasTime = false;                 ///< false writes an empty time
    };
    /** The two texts of a setlist export. */
    struct SetlistTexts
    {
        juce::String csv, txt;
    };
    /** Builds both setlist texts from the entries and the time of the export (pure). */
    static SetlistTexts setlistTexts (const std::vector<SetlistEntry>& entries, juce::Time now);
    /** Exports the history as "Setlist <now>.csv/.txt" into the history folder and shows
        the CSV; an empty history shows a message and writes nothing. Returns the CSV
        written, or an empty File. */
    juce::File exportSetlist (juce::Time now);
    /** Setlist files this run wrote (it may overwrite only these). */
    std::set<juce::String> setlistFiles;
    /** The chooser's answer: an existing folder becomes the music folder, the library is
        reloaded and onFolderChanged told; anything else changes nothing. */
    void folderChosen (const juce::File& folder);
    /** Where the folder chooser starts: the music folder when it exists, else the user's
        music folder. */
    juce::File folderChooserStart() const;

    // Session history (the session CSV itself is written by kvo::history, SessionHistory.h)
    /** This run's history CSV once the save writer has made it; none before the run's first
        load has reached it. */
    juce::File sessionFile() const;
    /** The folder "Historial" in the music folder (not created here). */
    static juce::File historyDir();
    /** Artist, title, tempo and key texts of a path, and its display text. */
    juce::String infoLine (const juce::String& path, juce::String& artist, juce::String& title, juce::String& bpm,
                           juce::String& key);
    /** The text in double quotes with every double quote inside doubled. */
    static juce::String csvField (juce::String text);

    // juce::Component
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    /** Why the row's analysis failed, when it did. */
    juce::String getCellTooltip (int row, int column) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void sortOrderChanged (int columnId, bool isForwards) override;

    /** Called every 500 ms: drives, analysis progress, status and footer. */
    void timerCallback() override;

private:
    void loadSelected (int side);
    int sidebarRowAt (juce::Point<int> pos) const;
    int tableRowAt (juce::Point<int> pos) const;
    void addSeratoRows (const juce::String& prefix, int baseDepth);
    const std::vector<int>& sortedOrder();
    void itemsChanged() { ++itemsVersion; }
    const std::vector<int>& listRows (const std::vector<juce::String>& paths, bool addMissing);
    void addListItem (const juce::String& path, juce::int64 size);
    void runMergeSlice();
    bool sortStampMatches() const;
    kvo::SlicedSort::Less sortLess();

    // All items in the order of the current sort column and direction (equal keys in items
    // order), built once per change of the items instead of once per keystroke.
    std::vector<int> sortOrderCache;
    // The search texts of all items packed into one buffer, so that a keystroke scans
    // contiguous memory instead of chasing one heap block per item.
    struct SearchEntry
    {
        juce::uint32 offset = 0, length = 0;
        int bpmRounded = -1; // -1 when the item has no tempo
        int key = -1;
    };
    std::string searchBlob;
    std::vector<SearchEntry> searchIndex;
    juce::uint64 searchVersion = 0;
    const std::vector<SearchEntry>& searchEntries();
    void fillSearchEntry (SearchEntry& e, const Item& it);
    size_t searchUnused = 0; // bytes of searchBlob no entry points at any more
    int sortOrderColumn = -1;
    bool sortOrderForwards = true;
    size_t sortOrderSize = 0;
    juce::uint64 sortOrderVersion = 0, sortOrderValues = 0;
    juce::uint64 itemsVersion = 1;  // bumped when items are rewritten as a whole
    juce::uint64 valuesVersion = 0; // bumped when one item's values change

    // Found tracks waiting to be merged, and the stepwise sort that follows them.
    struct MergeBatch
    {
        std::vector<Item> found;
        KnownRule whenKnown;
        size_t next = 0;
    };
    std::deque<MergeBatch> mergeQueue;
    kvo::SlicedSort slicedSort;
    bool sliceSorting = false;
    int slicedColumn = -1;
    bool slicedForwards = true;
    size_t slicedSize = 0;
    juce::uint64 slicedVersion = 0, slicedValues = 0;

    // The rows of the last list resolved (the copied paths share their texts with the
    // list, so recognising an unchanged list costs one pointer comparison per path).
    std::vector<juce::String> listPaths;
    std::vector<int> listIndexes;
    size_t listItemCount = 0;
    juce::uint64 listVersion = 0, listAbsentVersion = 0;
    bool listAddMissing = false;
    // Paths of the lists that named no regular file when last looked at.
    std::set<juce::String> absentPaths;
    juce::uint64 absentVersion = 0;
    const juce::ThreadPoolJob* absentJob = nullptr; // the last look queued (compared, never used)
    bool prepareDamaged = false; // prepare.txt could not be read: keep it aside before writing

    // Runs the merge slices, one per tick, while batches wait.
    struct MergeTimer : public juce::Timer
    {
        explicit MergeTimer (Library& l) : owner (l) {}
        void timerCallback() override;
        Library& owner;
    };
    MergeTimer mergeTimer { *this };
    // Room for the items and search texts of a merge, allocated and touched off the message
    // thread: growing tens of thousands of items in place costs one long callback.
    std::vector<Item> spareItems;
    std::string spareBlob;
    bool spareAsked = false;
    bool makeRoomForMerge (size_t itemCount, size_t blobBytes); // false while the room is being made

    // Runs the steps of the reload result being applied, one per tick.
    struct ApplyTimer : public juce::Timer
    {
        explicit ApplyTimer (Library& l) : owner (l) {}
        void timerCallback() override;
        Library& owner;
    };
    ApplyTimer applyTimer { *this };
    std::shared_ptr<CollectionRead> applying; // null while no result waits
    bool applyStep();                          // one step; false when the timer may rest

    int appliedReload = 0; // number of the last reload whose result was applied

    // Drives: one flag per presence of a drive, set when it goes (its jobs stop, their
    // results are dropped), and the count of drive jobs not yet merged.
    std::map<juce::String, std::shared_ptr<std::atomic<bool>>> driveGone;
    std::shared_ptr<std::atomic<int>> driveWork = std::make_shared<std::atomic<int>> (0);
    void addDrive (const juce::String& path);
    void removeDrive (const juce::String& path);

    JUCE_DECLARE_WEAK_REFERENCEABLE (Library)
    kvo::RepaintGate statusShown; ///< what the status line and the footer were last asked to show

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Library)
};
