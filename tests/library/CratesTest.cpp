// The DJ's crates: crates.json byte for byte, damaged and hand-edited files, the tree
// operations, the crate drag, the name dialog with its emoji, and the sidebar selection
// that follows its row.

#include "foundation/LookAndFeel.h"
#include "foundation/PathLines.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "library/EmojiStrip.h"
#include "library/Library.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/MessageLoop.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
// Path lists in failure messages, one per line.
static void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "\n" << a.joinIntoString ("\n");
}
} // namespace juce

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// What the file holds once the save writer is done with what was queued.
std::string fileBytes (const juce::File& f)
{
    kvo::safefile::waitForSaves (60000);
    juce::MemoryBlock data;
    if (! f.loadFileAsData (data))
        return "<missing>";
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

void writeBytes (const juce::File& f, const std::string& bytes)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithData (bytes.data(), bytes.size());
}

Library::MyCrateData crate (const char* id, const char* name, const char* parent = "",
                            std::vector<juce::String> tracks = {})
{
    return { id, utf8 (name), parent, std::move (tracks) };
}

struct CratesFixture : public ::testing::Test
{
    TrackLoader loader;
    TrackCache cache;
    std::unique_ptr<Library> lib;
    juce::File cratesFile = kvo::paths::dataFile ("crates.json");
    juce::File keptFile = kvo::paths::dataFile ("crates.json.bad");

    void SetUp() override
    {
        prefs().language = "en";
        cratesFile.deleteFile();
        keptFile.deleteFile();
    }
    void TearDown() override
    {
        kvo::test::dismissModals();
        lib.reset();
        cratesFile.deleteFile();
        keptFile.deleteFile();
        prefs().language = "es";
    }
    void make()
    {
        lib = std::make_unique<Library> (loader, cache);
        lib->setSize (1200, 800);
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    }
    // The crate rows of the sidebar as "name@depth", in order.
    juce::String tree() const
    {
        juce::StringArray rows;
        for (auto& s : lib->sources)
            if (s.type == 4)
                rows.add (s.label + "@" + juce::String (s.depth));
        return rows.joinIntoString (" ");
    }
    juce::String crates() const
    {
        juce::StringArray all;
        for (auto& c : lib->myCrates)
            all.add (c.id + ":" + c.name + "<" + c.parent + ">" + juce::String ((int) c.tracks.size()));
        return all.joinIntoString (" ");
    }
    int rowOf (int type, const juce::String& key) const
    {
        for (size_t i = 0; i < lib->sources.size(); ++i)
            if (lib->sources[i].type == type && lib->sources[i].key == key)
                return (int) i;
        return -1;
    }
    juce::Point<int> sidebarPoint (int row) const
    {
        return { lib->sidebar.getX() + 20, lib->sidebar.getY() + row * lib->sidebar.getRowHeight() + 5 };
    }
};
} // namespace

TEST_F (CratesFixture, CratesFileIsOneSpacedLineWithEmojiAsUtf8AndReadsBack)
{
    make();
    lib->myCrates = { crate ("a1", "Boda \xF0\x9F\x94\xA5\xE2\x9D\xA4\xEF\xB8\x8F", "", { "/m/x \"q\".mp3", "/m/back\\slash\ttab.mp3" }),
                      crate ("b2", "Cena", "a1") };
    lib->saveMyCrates();
    const std::string expected = "[{\"id\": \"a1\", \"name\": \"Boda \xF0\x9F\x94\xA5\xE2\x9D\xA4\xEF\xB8\x8F\", \"parent\": \"\", "
                                 "\"tracks\": [\"/m/x \\\"q\\\".mp3\", \"/m/back\\\\slash\\ttab.mp3\"]}, "
                                 "{\"id\": \"b2\", \"name\": \"Cena\", \"parent\": \"a1\", \"tracks\": []}]";
    EXPECT_EQ (fileBytes (cratesFile), expected);

    lib.reset();
    make();
    ASSERT_EQ (lib->myCrates.size(), 2u);
    EXPECT_EQ (lib->myCrates[0].name, utf8 ("Boda \xF0\x9F\x94\xA5\xE2\x9D\xA4\xEF\xB8\x8F"));
    EXPECT_EQ (lib->myCrates[0].tracks, (std::vector<juce::String> { "/m/x \"q\".mp3", "/m/back\\slash\ttab.mp3" }));
    EXPECT_EQ (tree(), utf8 ("Boda \xF0\x9F\x94\xA5\xE2\x9D\xA4\xEF\xB8\x8F@0 Cena@1"));

    lib->myCrates.clear();
    lib->saveMyCrates();
    EXPECT_EQ (fileBytes (cratesFile), "[]");
}

TEST_F (CratesFixture, MalformedFilesLoadWhatIsUsableAndKeepUnreadableOnesAside)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* loaded;   // crates() after loading
        bool keptAside;       // the file is renamed to .bad at the first save
    } cases[] = {
        { "object root", R"({"id": "a", "name": "A", "parent": "", "tracks": []})", "", true },
        { "not JSON", "[{\"id\": \"a\"", "", true },
        { "binary", std::string ("\x00\xff\xfe[]", 5), "", true },
        { "empty file", "", "", false },
        { "empty array", "[]", "", false },
        { "element without id", R"([{"name": "Lost"}, {"id": "", "name": "Empty"}, {"id": "b", "name": "B"}])", "b:B<>0", false },
        { "elements of other kinds", R"([1, "x", null, [], {"id": "c", "name": "C"}])", "c:C<>0", false },
        { "members of other kinds", R"([{"id": 7, "name": true, "parent": {}, "tracks": "/m/a.mp3"}])", "7:1<>0", false },
        { "tracks of other kinds", R"([{"id": "d", "name": "D", "tracks": ["/m/a.mp3", 5, null, {}, ""]}])", "d:D<>2", false },
        { "extra members", R"([{"id": "e", "colour": "red", "name": "E", "parent": "", "tracks": [], "x": 1}])", "e:E<>0", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cratesFile.deleteFile();
        keptFile.deleteFile();
        writeBytes (cratesFile, c.bytes);
        make();
        EXPECT_EQ (crates(), juce::String (c.loaded));
        EXPECT_FALSE (keptFile.exists()); // nothing moves before a save

        lib->addCrate ({}, "New");
        if (c.keptAside)
            EXPECT_EQ (fileBytes (keptFile), c.bytes);
        else
            EXPECT_FALSE (keptFile.exists());
        // Whatever was read is written back with the new crate, extra members gone.
        EXPECT_EQ (lib->myCrates.back().name, "New");
        EXPECT_FALSE (juce::String (fileBytes (cratesFile)).contains ("colour"));
        bool isArray = false;
        EXPECT_EQ (Library::parseCrates (juce::String::fromUTF8 (fileBytes (cratesFile).c_str()), isArray).size(),
                   lib->myCrates.size());
        EXPECT_TRUE (isArray);
        lib.reset();
    }

    // A second save never replaces the kept file with the list that replaced it.
    cratesFile.deleteFile();
    keptFile.deleteFile();
    writeBytes (cratesFile, "{broken");
    make();
    lib->addCrate ({}, "One");
    lib->addCrate ({}, "Two");
    EXPECT_EQ (fileBytes (keptFile), "{broken");
}

TEST_F (CratesFixture, LoopsAndRepeatedIdsLoadShowAndDelete)
{
    // x and y are each other's parent; s is its own parent; d repeats the id of a and has
    // a child; z hangs below the loop.
    writeBytes (cratesFile, R"([{"id": "x", "name": "X", "parent": "y"}, {"id": "y", "name": "Y", "parent": "x"},)"
                            R"( {"id": "s", "name": "S", "parent": "s"}, {"id": "a", "name": "A"},)"
                            R"( {"id": "a", "name": "A again"}, {"id": "k", "name": "K", "parent": "a"},)"
                            R"( {"id": "z", "name": "Z", "parent": "y"}])");
    make();
    // The first crate of the loop goes to the top level; the rest keep their places.
    EXPECT_EQ (tree(), "X@0 Y@1 Z@2 S@0 A@0 K@1 A again@0");
    EXPECT_EQ (lib->myCrates[0].parent, "");
    EXPECT_EQ (lib->myCrates[2].parent, "");

    // The emptied parents reach the file with the next save.
    lib->saveMyCrates();
    bool isArray = false;
    const auto saved = Library::parseCrates (juce::String::fromUTF8 (fileBytes (cratesFile).c_str()), isArray);
    ASSERT_EQ (saved.size(), 7u);
    EXPECT_EQ (saved[0].parent, "");
    EXPECT_EQ (saved[1].parent, "x");

    // Loops made in memory: the re-parenting walk and the delete still end.
    lib->myCrates = { crate ("p", "P", "q"), crate ("q", "Q", "p"), crate ("o", "O") };
    lib->moveCrate ("o", "p");
    EXPECT_EQ (lib->myCrates[2].parent, "p");
    lib->myCrates = { crate ("p", "P", "q"), crate ("q", "Q", "p"), crate ("r", "R", "q"), crate ("o", "O") };
    lib->removeCrate ("p");
    EXPECT_EQ (crates(), "o:O<>0");

    // Long hand-made chains: a loop of 20000 crates with 20000 more hanging below it. Each
    // walk visits a crate once, so loading, listing and deleting stay quick.
    {
        std::vector<Library::MyCrateData> many;
        const int n = 20000;
        for (int i = 0; i < n; ++i) // below the loop, listed first: "t<i>" under "t<i+1>", the last under "l0"
            many.push_back ({ "t" + juce::String (i), "T", i + 1 < n ? "t" + juce::String (i + 1) : juce::String ("l0"), {} });
        for (int i = 0; i < n; ++i) // the loop: "l<i>" under "l<i+1>", the last under "l0"
            many.push_back ({ "l" + juce::String (i), "L", "l" + juce::String ((i + 1) % n), {} });
        EXPECT_TRUE (Library::breakParentLoops (many));
        EXPECT_EQ (many[(size_t) n].parent, ""); // the loop's first crate in stored order
        int roots = 0;
        for (auto& c : many)
            roots += c.parent.isEmpty() ? 1 : 0;
        EXPECT_EQ (roots, 1);
        lib->myCrates = many;
        lib->rebuildSources();
        EXPECT_TRUE (tree().startsWith ("L@0 T@1 T@2 T@3 T@4 T@5 T@6 L@1")); // seven levels shown
        lib->removeCrate ("l0");
        EXPECT_TRUE (lib->myCrates.empty());
    }

    // A repeated id: both crates and the children go.
    lib->myCrates = { crate ("a", "A"), crate ("a", "A2"), crate ("k", "K", "a"), crate ("m", "M") };
    lib->rebuildSources();
    lib->removeCrate ("a");
    EXPECT_EQ (crates(), "m:M<>0");
    EXPECT_EQ (tree(), "M@0");
}

TEST_F (CratesFixture, TreeOperations)
{
    make();
    // Boda { Cena { Baile }, Warm }, Club; stored with Club and Baile between Cena and Warm.
    const std::vector<Library::MyCrateData> start = { crate ("b", "Boda", "", { "/m/1.mp3", "/m/2.mp3" }),
                                                      crate ("c", "Cena", "b"), crate ("k", "Club"),
                                                      crate ("d", "Baile", "c"), crate ("w", "Warm", "b") };
    const struct
    {
        const char* name;
        std::function<void (Library&)> op;
        const char* tree;
        bool saves;
    } cases[] = {
        { "nothing", [] (Library&) {}, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", false },
        { "up on the first sibling", [] (Library& l) { l.shiftCrate ("c", -1); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", true },
        { "down past other parents", [] (Library& l) { l.shiftCrate ("c", 1); }, "Boda@0 Warm@1 Cena@1 Baile@2 Club@0", true },
        { "up at the top level", [] (Library& l) { l.shiftCrate ("k", -1); }, "Club@0 Boda@0 Cena@1 Baile@2 Warm@1", true },
        { "down on the last sibling", [] (Library& l) { l.shiftCrate ("k", 1); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", true },
        { "shift of a gone id", [] (Library& l) { l.shiftCrate ("gone", 1); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", false },
        { "onto its grandchild", [] (Library& l) { l.moveCrate ("b", "d"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", false },
        { "onto its child", [] (Library& l) { l.moveCrate ("b", "c"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", false },
        { "onto itself", [] (Library& l) { l.moveCrate ("b", "b"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", false },
        { "to the top level", [] (Library& l) { l.moveCrate ("d", ""); }, "Boda@0 Cena@1 Warm@1 Club@0 Baile@0", true },
        { "into another branch", [] (Library& l) { l.moveCrate ("b", "k"); }, "Club@0 Boda@1 Cena@2 Baile@3 Warm@2", true },
        { "onto an unknown id", [] (Library& l) { l.moveCrate ("k", "nope"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", true },
        { "move of a gone id", [] (Library& l) { l.moveCrate ("gone", "b"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0", false },
        { "duplicate", [] (Library& l) { l.duplicateCrate ("b"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Club@0 Boda 2@0", true },
        { "duplicate a child", [] (Library& l) { l.duplicateCrate ("c"); }, "Boda@0 Cena@1 Baile@2 Warm@1 Cena 2@1 Club@0", true },
        { "rename", [] (Library& l) { l.setCrateName ("c", "Dinner"); }, "Boda@0 Dinner@1 Baile@2 Warm@1 Club@0", true },
        { "delete two levels", [] (Library& l) { l.removeCrate ("b"); }, "Club@0", true },
        { "delete a leaf", [] (Library& l) { l.removeCrate ("d"); }, "Boda@0 Cena@1 Warm@1 Club@0", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        lib->myCrates = start;
        lib->rebuildSources();
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        cratesFile.deleteFile();
        c.op (*lib);
        EXPECT_EQ (tree(), juce::String (c.tree));
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        EXPECT_EQ (cratesFile.exists(), c.saves);
    }

    // The stored parent of a move onto an unknown id is the id itself.
    lib->myCrates = start;
    lib->moveCrate ("k", "nope");
    EXPECT_TRUE (juce::String (fileBytes (cratesFile)).contains ("\"id\": \"k\", \"name\": \"Club\", \"parent\": \"nope\""));

    // A copy keeps parent and tracks; the files of a deleted crate stay where they are.
    lib->myCrates = start;
    lib->duplicateCrate ("b");
    const auto& copy = lib->myCrates.back();
    EXPECT_EQ (copy.name, "Boda 2");
    EXPECT_EQ (copy.parent, "");
    EXPECT_EQ (copy.tracks, start[0].tracks);
    EXPECT_NE (copy.id, "b");
    lib->duplicateCrate (copy.id);
    EXPECT_EQ (lib->myCrates.back().name, "Boda 2 2");
}

TEST_F (CratesFixture, NewCratesGetFreshVersion4IdsAndTheirRowIsSelected)
{
    make();
    const auto first = lib->addCrate ({}, "One");
    const auto second = lib->addCrate (first, "Two");
    const std::regex v4 ("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    EXPECT_TRUE (std::regex_match (first.toStdString(), v4)) << first;
    EXPECT_TRUE (std::regex_match (second.toStdString(), v4)) << second;
    EXPECT_NE (first, second);
    EXPECT_EQ (tree(), "One@0 Two@1");
    EXPECT_EQ (lib->currentSource().type, 4);
    EXPECT_EQ (lib->currentSource().key, second);
    EXPECT_EQ (lib->sortColumn, 0); // a crate shows its own order
}

TEST_F (CratesFixture, CrateDragOntoTheHeaderOrACrateReparents)
{
    make();
    lib->myCrates = { crate ("a", "A"), crate ("b", "B", "a"), crate ("c", "C") };
    lib->rebuildSources();

    // The drag source: a crate row gives "crate:" and its id; other rows give nothing.
    juce::SparseSet<int> rows;
    rows.addRange ({ rowOf (4, "b"), rowOf (4, "b") + 1 });
    EXPECT_EQ (lib->sidebarModel.getDragSourceDescription (rows).toString(), "crate:b");
    rows.clear();
    rows.addRange ({ 0, 1 });
    EXPECT_TRUE (lib->sidebarModel.getDragSourceDescription (rows).isVoid());

    auto drop = [this] (const juce::String& id, int row) {
        ASSERT_TRUE (lib->isInterestedInDragSource ({ juce::var ("crate:" + id), nullptr, sidebarPoint (row) }));
        lib->itemDropped ({ juce::var ("crate:" + id), nullptr, sidebarPoint (row) });
    };
    drop ("c", rowOf (4, "b"));
    EXPECT_EQ (tree(), "A@0 B@1 C@2");
    drop ("a", rowOf (4, "c")); // into its own grandchild: refused
    EXPECT_EQ (tree(), "A@0 B@1 C@2");
    drop ("b", rowOf (7, "my"));
    EXPECT_EQ (tree(), "A@0 B@0 C@1");
    drop ("c", 0); // onto "all": nothing
    EXPECT_EQ (tree(), "A@0 B@0 C@1");
    EXPECT_EQ (lib->sidebarDropRow, -1);
}

TEST_F (CratesFixture, FileDropsAddToACrateAndReorderItsList)
{
    make();
    kvo::test::TempFolder music ("crate drops");
    juce::StringArray p;
    for (auto* name : { "a.mp3", "b.mp3", "c.mp3", "d.mp3" })
    {
        ASSERT_TRUE (music.file (name).replaceWithText ("stand-in audio"));
        p.add (music.file (name).getFullPathName());
    }
    lib->myCrates = { crate ("k", "K", "", { p[0], p[1] }), crate ("e", "E") };
    lib->rebuildSources();
    const auto payload = [] (std::initializer_list<juce::String> paths) {
        juce::StringArray lines;
        for (auto& path : paths)
            lines.add (kvo::pathlines::toLine (path));
        return juce::var ("file:" + lines.joinIntoString ("\n"));
    };
    const auto strings = [] (std::initializer_list<juce::String> v) {
        juce::StringArray a;
        for (auto& t : v)
            a.add (t);
        return a;
    };
    const auto list = [this] {
        return juce::StringArray (lib->myCrates[0].tracks.data(), (int) lib->myCrates[0].tracks.size());
    };

    // Onto the crate's row: only the paths it lacks are added, in the dropped order.
    lib->itemDropped ({ payload ({ p[1], p[2], p[2] }), nullptr, sidebarPoint (rowOf (4, "k")) });
    EXPECT_EQ (list(), strings ({ p[0], p[1], p[2] }));

    // Onto the crate's own table: before the row dropped on; on the column header or below
    // the last row, at the end.
    lib->sidebar.selectRow (rowOf (4, "k"));
    ASSERT_EQ (lib->shownPaths(), list());
    auto* vp = lib->table.getViewport();
    const int rowsTop = lib->table.getY() + vp->getY();
    const int x = lib->table.getX() + 40, h = lib->table.getRowHeight();
    const std::tuple<const char*, juce::var, int, juce::StringArray> drops[] = {
        { "onto row 0", payload ({ p[2] }), rowsTop + 2, strings ({ p[2], p[0], p[1] }) },
        { "onto the lower part of the header", payload ({ p[0] }), rowsTop - 2, strings ({ p[2], p[1], p[0] }) },
        { "onto the upper part of the header", payload ({ p[2] }), lib->table.getY() + 2, strings ({ p[1], p[0], p[2] }) },
        { "below the last row", payload ({ p[1] }), rowsTop + 5 * h, strings ({ p[0], p[2], p[1] }) },
        { "a new track onto row 1", payload ({ p[3] }), rowsTop + h + 2, strings ({ p[0], p[3], p[2], p[1] }) },
    };
    for (auto& [what, text, y, expected] : drops)
    {
        lib->itemDropped ({ text, nullptr, { x, y } });
        EXPECT_EQ (list(), expected) << what;
        EXPECT_EQ (lib->shownPaths(), expected) << what;
    }
    EXPECT_EQ (lib->myCrates[1].tracks.size(), 0u); // the other crate took nothing
}

TEST_F (CratesFixture, SelectionFollowsARenamedCrateAndFallsBackWhenItGoes)
{
    kvo::test::TempFolder music ("cratesel");
    for (auto name : { "a.mp3", "b.mp3", "c.mp3" })
        music.file (name).replaceWithText ("x");
    make();
    const auto a = music.file ("a.mp3").getFullPathName(), b = music.file ("b.mp3").getFullPathName(),
               c = music.file ("c.mp3").getFullPathName();
    lib->myCrates = { crate ("k", "Kids", "", { b }), crate ("w", "Warm", "", { a, c }) };
    lib->rebuildSources();
    lib->sidebar.selectRow (rowOf (4, "w"));
    ASSERT_EQ (lib->shownPaths(), (juce::StringArray { a, c }));

    lib->setCrateName ("w", utf8 ("Warm \xF0\x9F\x94\xA5"));
    EXPECT_EQ (lib->currentSource().key, "w");
    EXPECT_EQ (lib->currentSource().label, utf8 ("Warm \xF0\x9F\x94\xA5"));
    EXPECT_EQ (lib->shownPaths(), (juce::StringArray { a, c }));

    lib->shiftCrate ("w", -1); // moved to another row number
    EXPECT_EQ (lib->currentSource().key, "w");
    EXPECT_EQ (lib->sidebar.getSelectedRow(), rowOf (4, "w"));

    prefs().language = "fr";
    lib->applyTexts();
    EXPECT_EQ (lib->currentSource().key, "w");
    EXPECT_EQ (lib->shownPaths(), (juce::StringArray { a, c }));
    prefs().language = "en";
    lib->applyTexts();

    // The shown crate vanishes with a rebuild alone: "all" is selected and shown.
    lib->sidebar.selectRow (rowOf (4, "k"));
    ASSERT_EQ (lib->shownPaths(), (juce::StringArray { b }));
    lib->myCrates.erase (std::remove_if (lib->myCrates.begin(), lib->myCrates.end(),
                                         [] (const Library::MyCrateData& x) { return x.id == "k"; }),
                         lib->myCrates.end());
    lib->rebuildSources();
    EXPECT_EQ (lib->currentSource().type, 0);
    EXPECT_EQ (lib->shownPaths().size(), (int) lib->items.size());
    EXPECT_GE (lib->items.size(), 3u);
    lib->sidebar.selectRow (rowOf (4, "w"));
    ASSERT_EQ (lib->shownPaths(), (juce::StringArray { a, c }));

    // The shown crate is deleted: "all" is selected and the table shows all tracks.
    lib->removeCrate ("w");
    EXPECT_EQ (lib->sidebar.getSelectedRow(), 0);
    EXPECT_EQ (lib->currentSource().type, 0);
    EXPECT_EQ (lib->shownPaths().size(), (int) lib->items.size());
    EXPECT_EQ (lib->sortColumn, 1);
}

// The name dialog, on screen under Xvfb with the application's look-and-feel.
TEST_F (CratesFixture, NameDialogTrimsAndInsertsEmojiAtTheCaret)
{
    theme::LookAndFeel lookAndFeel;
    make();

    auto openDialog = [] () -> juce::AlertWindow* {
        kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000);
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    };
    auto stripOf = [] (juce::AlertWindow* w) -> Library::EmojiStrip* {
        for (auto* child : w->getChildren())
            if (auto* s = dynamic_cast<Library::EmojiStrip*> (child))
                return s;
        return nullptr;
    };
    auto press = [] (juce::AlertWindow* w, const juce::String& text) {
        for (auto* child : w->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            {
                b->triggerClick();
                return true;
            }
        return false;
    };

    int calls = 0;
    juce::String got;
    lib->askCrateName ("  Warm up  ", [&] (const juce::String& n) {
        ++calls;
        got = n;
    });
    auto* w = openDialog();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getName(), tr ("crateName"));
    auto* editor = w->getTextEditor ("n");
    ASSERT_NE (editor, nullptr);
    auto* strip = stripOf (w);
    ASSERT_NE (strip, nullptr);
    ASSERT_EQ (strip->buttons.size(), 16);
    EXPECT_EQ (strip->getWidth(), 272);
    EXPECT_EQ (strip->getHeight(), 64);
    EXPECT_EQ (strip->buttons[9]->getBounds(), juce::Rectangle<int> (34, 32, 32, 30));
    EXPECT_EQ (strip->buttons[7]->getBounds(), juce::Rectangle<int> (238, 0, 32, 30));

    editor->setCaretPosition (9); // after "  Warm up"
    for (int i : { 0, 6, 15 })
    {
        // A click is delivered as a message: wait for it to land, however busy the machine.
        const auto before = editor->getText();
        strip->buttons[i]->triggerClick();
        EXPECT_TRUE (kvo::test::pumpUntil ([&] { return editor->getText() != before; }, 5000));
    }
    const auto withEmoji = utf8 ("  Warm up\xF0\x9F\x94\xA5\xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8  ");
    EXPECT_EQ (editor->getText(), withEmoji);

    // What the DJ sees: a PNG under the build folder, and what it must show.
    const auto image = kvo::test::render (*w);
    kvo::test::savePng (image, "crates", "name-dialog.png");
    const auto stripAt = strip->getBounds();
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto inner = strip->buttons[i]->getBounds().translated (stripAt.getX(), stripAt.getY()).reduced (6, 5);
        // An emoji draws: well more colours than a plain button face.
        EXPECT_GT (kvo::test::colourCount (image, inner), 8);
    }

    ASSERT_TRUE (press (w, "OK"));
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return calls > 0; }, 5000));
    EXPECT_EQ (got, utf8 ("Warm up\xF0\x9F\x94\xA5\xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8"));

    // Blanks only, or cancel: nothing.
    for (auto [text, button] : { std::pair<const char*, juce::String> { "   ", "OK" }, { "Name", tr ("cancel") } })
    {
        calls = 0;
        lib->askCrateName (text, [&] (const juce::String&) { ++calls; });
        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (press (dialog, button));
        kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (calls, 0) << text;
    }

    // The whole road: the crate button's dialog, an emoji, OK; crates.json holds it unescaped.
    lib->newCrate ({});
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("n")->setText ("Fiesta ");
    dialog->getTextEditor ("n")->moveCaretToEnd();
    stripOf (dialog)->buttons[0]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (press (dialog, "OK"));
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->myCrates.empty(); }, 5000));
    EXPECT_EQ (lib->myCrates[0].name, utf8 ("Fiesta \xF0\x9F\x94\xA5"));
    EXPECT_NE (fileBytes (cratesFile).find ("\"name\": \"Fiesta \xF0\x9F\x94\xA5\""), std::string::npos);
}

// An emoji button pressed as a message (its accessibility press, or a click posted while the
// window's focus moves on) lands after the name field's text value was brought up to date
// and before that value's own change notice arrives: as when the window loses the focus
// (another window takes it) with the press already on its way. The emoji must stay.
TEST_F (CratesFixture, AnEmojiPressedAsTheFieldLosesTheFocusStays)
{
    theme::LookAndFeel lookAndFeel;
    make();
    lib->askCrateName ("Warm up", [] (const juce::String&) {});
    ASSERT_TRUE (kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000));
    auto* w = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (w, nullptr);
    auto* editor = w->getTextEditor ("n");
    ASSERT_NE (editor, nullptr);
    Library::EmojiStrip* strip = nullptr;
    for (auto* child : w->getChildren())
        if (auto* s = dynamic_cast<Library::EmojiStrip*> (child))
            strip = s;
    ASSERT_NE (strip, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    editor->setCaretPosition (editor->getTotalNumChars());
    for (int i : { 0, 15 })
    {
        SCOPED_TRACE (i);
        const auto expected = editor->getText() + Library::EmojiStrip::emoji()[i];
        strip->buttons[i]->triggerClick(); // on its way
        editor->getTextValue();            // what the field's focus loss does, once handled
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (editor->getText(), expected);
    }
}

// Each way into the name dialog: the keys typed the moment it opens name the crate.
TEST_F (CratesFixture, TypingRightAfterTheNameDialogOpensNamesTheCrate)
{
    make();
    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* expected; // crates() afterwards, the new crate written as "new"
    };
    const Case cases[] = {
        { "new crate", [this] { lib->newCrate ({}); }, "p:Boda<>0 new:Cena<>0" },
        { "sub-crate", [this] { lib->newCrate ("p"); }, "p:Boda<>0 new:Cena<p>0" },
        { "rename, replacing the old name", [this] { lib->renameCrate ("p"); }, "p:Cena<>0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        lib->myCrates = { crate ("p", "Boda") };
        lib->rebuildSources();
        c.open();
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (dialog, nullptr);
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr);
        // What the opening posted is handled first, as before any key the X server sends.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        if (! peer->isFocused())
            GTEST_SKIP() << "the test display gives the dialog no keyboard focus";
        // Keys as the dialog's window receives them, without a click first.
        for (auto ch : juce::String ("Cena"))
            peer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        // The dialog's answer arrives through the message loop.
        const auto named = [this] {
            for (auto& crate : lib->myCrates)
                if (crate.name == "Cena")
                    return true;
            return false;
        };
        EXPECT_TRUE (kvo::test::pumpUntil (named, 5000));
        if (lib->myCrates.size() > 1)
            lib->myCrates[1].id = "new";
        EXPECT_EQ (crates(), juce::String (c.expected));
    }
}

TEST_F (CratesFixture, DeleteAsksFirstAndThenRemovesTheSubtree)
{
    make();
    lib->myCrates = { crate ("a", "A"), crate ("b", "B", "a"), crate ("c", "C", "b"), crate ("d", "D") };
    lib->rebuildSources();
    auto answer = [this] (const juce::String& id, const juce::String& button) {
        lib->deleteCrate (id);
        ASSERT_TRUE (kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000));
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "ZI KARVELO");
        bool pressed = false;
        for (auto* child : box->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == button)
            {
                b->triggerClick();
                pressed = true;
            }
        ASSERT_TRUE (pressed) << button;
        kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };
    answer ("a", tr ("cancel"));
    EXPECT_EQ (tree(), "A@0 B@1 C@2 D@0");
    answer ("a", tr ("delete"));
    EXPECT_EQ (tree(), "D@0");
    EXPECT_EQ (crates(), "d:D<>0");
}

// The emoji come from the font chain; the heart's variation selector draws nothing.
TEST (CrateEmoji, EveryEmojiHasGlyphsAndTheVariationSelectorDrawsNothing)
{
    for (const auto& e : Library::EmojiStrip::emoji())
        for (auto p = e.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c != 0xFE0F)
            {
                EXPECT_TRUE (theme::hasGlyph (c)) << std::hex << (int) c;
            }
        }

    auto draw = [] (const juce::String& text) {
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (theme::font (16.0f, true));
        g.drawText (text, 0, 0, 40, 30, juce::Justification::centredLeft, false);
        return image;
    };
    const auto withSelector = draw (utf8 ("\xE2\x9D\xA4\xEF\xB8\x8F")), bare = draw (utf8 ("\xE2\x9D\xA4"));
    int differing = 0, ink = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
        {
            differing += withSelector.getPixelAt (x, y) != bare.getPixelAt (x, y) ? 1 : 0;
            ink += bare.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_GT (ink, 20);
    EXPECT_EQ (differing, 0);
}

TEST_F (CratesFixture, SpecialFilesInPlaceOfTheListsNeitherBlockNorGetWrittenOver)
{
    // crates.json and prepare.txt as a named pipe, the zero device (through a link) or a
    // file far too large: the library starts with empty lists, and the first save keeps
    // the thing aside instead of writing over it.
    const auto prepareFile = kvo::paths::dataFile ("prepare.txt");
    const auto prepareKept = kvo::paths::dataFile ("prepare.txt.bad");
    const std::function<bool (const juce::File&)> makers[] = {
        [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; },
        [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); },
        [] (const juce::File& f) {
            return f.replaceWithText ("[") && ::truncate (f.getFullPathName().toRawUTF8(), 300LL * 1024 * 1024) == 0;
        },
    };
    kvo::paths::dataFolder().createDirectory();
    for (size_t i = 0; i < std::size (makers); ++i)
    {
        SCOPED_TRACE (i);
        for (const auto& f : { cratesFile, keptFile, prepareFile, prepareKept })
            f.deleteFile();
        ASSERT_TRUE (makers[i] (cratesFile));
        ASSERT_TRUE (makers[i] (prepareFile));
        make();
        EXPECT_TRUE (lib->myCrates.empty());
        EXPECT_TRUE (lib->prepareList.empty());

        lib->addCrate ({}, "New");
        lib->addToPrepare ({ "/music/a.mp3" });
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        EXPECT_TRUE (keptFile.exists());
        EXPECT_TRUE (prepareKept.exists());
        bool isArray = false;
        EXPECT_EQ (Library::parseCrates (juce::String::fromUTF8 (fileBytes (cratesFile).c_str()), isArray).size(), 1u);
        EXPECT_EQ (fileBytes (prepareFile), "/music/a.mp3");
        lib.reset();
    }
    for (const auto& f : { prepareFile, prepareKept })
        f.deleteFile();
}

TEST_F (CratesFixture, ADamagedListThatCannotGoAsideIsNeverWrittenOver)
{
    // The .bad place is taken by a folder with something in it, so neither damaged list
    // can be moved there: each stays as it was, the lists stay in memory, and the DJ is told.
    const auto prepareFile = kvo::paths::dataFile ("prepare.txt");
    const auto prepareKept = kvo::paths::dataFile ("prepare.txt.bad");
    kvo::paths::dataFolder().createDirectory();
    for (const auto& [file, kept] : { std::pair (cratesFile, keptFile), std::pair (prepareFile, prepareKept) })
    {
        ASSERT_TRUE (file.replaceWithData ("\xff damaged", 9)); // neither JSON nor UTF-8 text
        ASSERT_TRUE (kept.createDirectory() && kept.getChildFile ("x").replaceWithText ("x"));
    }
    const auto cratesBefore = fileBytes (cratesFile), prepareBefore = fileBytes (prepareFile);
    make();
    kvo::safefile::takeNotices();
    lib->addCrate ({}, "New");
    lib->addToPrepare ({ "/music/a.mp3" });
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_EQ (fileBytes (cratesFile), cratesBefore);
    EXPECT_EQ (fileBytes (prepareFile), prepareBefore);
    EXPECT_EQ (lib->myCrates.size(), 1u);
    EXPECT_EQ (lib->prepareList.size(), 1u);
    EXPECT_EQ (kvo::safefile::takeNotices().size(), 2u);

    // Once the place is free, the quit's try keeps the damaged lists aside and writes.
    ASSERT_TRUE (keptFile.deleteRecursively() && prepareKept.deleteRecursively());
    lib->saveUnsaved();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_EQ (fileBytes (keptFile), cratesBefore);
    EXPECT_EQ (fileBytes (prepareKept), prepareBefore);
    EXPECT_EQ (fileBytes (prepareFile), "/music/a.mp3");
    bool isArray = false;
    EXPECT_EQ (Library::parseCrates (juce::String::fromUTF8 (fileBytes (cratesFile).c_str()), isArray).size(), 1u);
    for (const auto& f : { prepareFile, prepareKept, keptFile })
        f.deleteFile();
}

TEST_F (CratesFixture, AFailedSaveKeepsTheCratesAndTheQuitTriesAgain)
{
    make();
    kvo::safefile::takeNotices();
    // crates.json replaced by a folder with something in it: no save can replace it.
    ASSERT_TRUE (cratesFile.createDirectory() && cratesFile.getChildFile ("x").replaceWithText ("x"));
    lib->addCrate ({}, "One");
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    lib->addCrate ({}, "Two");
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_EQ (lib->myCrates.size(), 2u); // kept in memory
    auto notices = kvo::safefile::takeNotices();
    ASSERT_EQ (notices.size(), 1u); // told once, not at every change
    EXPECT_EQ (notices[0].file, cratesFile);

    // The folder goes; the quit writes what the DJ made.
    ASSERT_TRUE (cratesFile.deleteRecursively());
    lib->saveUnsaved();
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    bool isArray = false;
    EXPECT_EQ (Library::parseCrates (juce::String::fromUTF8 (fileBytes (cratesFile).c_str()), isArray).size(), 2u);
    EXPECT_TRUE (kvo::safefile::takeNotices().empty());
}
