// Controller profiles: the reader on small hostile texts, the writer's exact text, the
// file names, and the store's loading order, limits and saving.
#include "midi/ProfileStore.h"

#include "fuzz/FoundInputs.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using ctl::Jog;
using ctl::Profile;

namespace
{
const Jog defaultJog;

Profile read (const juce::String& json, bool* ok = nullptr)
{
    Profile p;
    const bool valid = ctl::fromJson (json, p);
    if (ok != nullptr)
        *ok = valid;
    return p;
}

Jog jog (int touchSt, int touchN, int turnSt, int turnN, int enc, double res) { return { touchSt, touchN, turnSt, turnN, enc, res }; }
} // namespace

TEST (ProfileReader, Table)
{
    struct Row
    {
        const char* json;
        bool valid;
        const char* match;
        bool hires;
        std::vector<ctl::Binding> bindings;
        Jog jog0, jog1;
    };
    const Row rows[] = {
        { R"({"device":"X"})", true, "X", false, {}, defaultJog, defaultJog },
        { R"({"device":"X","match":""})", true, "X", false, {}, defaultJog, defaultJog },
        { R"({"device":"X","match":"ddj","hires":true,"other":[1]})", true, "ddj", true, {}, defaultJog, defaultJog },
        { R"({"match":"a","bindings":[{"fn":1}]})", false, "", false, {}, defaultJog, defaultJog },
        { R"({"device":""})", false, "", false, {}, defaultJog, defaultJog },
        { R"({"device":"X","hires":1})", true, "X", true, {}, defaultJog, defaultJog },
        { R"({"device":"X","hires":"true"})", true, "X", true, {}, defaultJog, defaultJog },
        // Bindings: file order, missing keys 0, a non-object element gives all zeros.
        { R"({"device":"X","bindings":[5,{"fn":101,"st":145,"n":11,"enc":1},{"st":176}]})", true, "X", false,
          { { 0, 0, 0, 0 }, { 101, 145, 11, 1 }, { 0, 176, 0, 0 } }, defaultJog, defaultJog },
        { R"({"device":"X","bindings":"none"})", true, "X", false, {}, defaultJog, defaultJog },
        // Jogs: deck 2 and -1 skipped; no deck is deck 0; the later entry for a deck wins.
        { R"({"device":"X","jogs":[{"deck":2,"touchSt":144},{"deck":-1,"touchSt":145}]})", true, "X", false, {}, defaultJog,
          defaultJog },
        { R"({"device":"X","jogs":[{"touchSt":144,"touchN":54}]})", true, "X", false, {}, jog (144, 54, -1, 0, 0, 720),
          defaultJog },
        { R"({"device":"X","jogs":[{"deck":0,"touchSt":144},{"deck":0,"turnSt":176,"turnN":33,"enc":1,"res":1440}]})", true,
          "X", false, {}, jog (-1, 0, 176, 33, 1, 1440), defaultJog },
        { R"({"device":"X","jogs":[{"deck":1,"touchSt":0,"turnSt":177,"turnN":34,"res":50}]})", true, "X", false, {},
          defaultJog, jog (0, 0, 177, 34, 0, 50) },
        // A non-object element counts as deck 0 with every key absent: jog 0 back to default.
        { R"({"device":"X","jogs":[{"deck":0,"touchSt":144},7]})", true, "X", false, {}, defaultJog, defaultJog },
        { R"({"device":"X","jogs":{"deck":0,"touchSt":144}})", true, "X", false, {}, defaultJog, defaultJog },
        // Resolution: below 50, absent, not finite or beyond int all read as 720.
        { R"({"device":"X","jogs":[{"turnSt":176,"res":30}]})", true, "X", false, {}, jog (-1, 0, 176, 0, 0, 720), defaultJog },
        { R"({"device":"X","jogs":[{"turnSt":176,"res":1e400}]})", true, "X", false, {}, jog (-1, 0, 176, 0, 0, 720), defaultJog },
        { R"({"device":"X","jogs":[{"turnSt":176,"res":"nan"}]})", true, "X", false, {}, jog (-1, 0, 176, 0, 0, 720), defaultJog },
        { R"({"device":"X","jogs":[{"turnSt":176,"res":1e300}]})", true, "X", false, {}, jog (-1, 0, 176, 0, 0, 720), defaultJog },
        { R"({"device":"X","jogs":[{"turnSt":176,"res":"360"}]})", true, "X", false, {}, jog (-1, 0, 176, 0, 0, 360), defaultJog },
        // Integers beyond int read as missing: -1 for the status bytes, 0 elsewhere.
        { R"({"device":"X","jogs":[{"touchSt":1e20,"turnSt":176,"turnN":-3000000000}]})", true, "X", false, {},
          jog (-1, 0, 176, 0, 0, 720), defaultJog },
        { R"({"device":"X","bindings":[{"fn":3000000000,"st":144.9,"n":-1e99}]})", true, "X", false, { { 0, 144, 0, 0 } },
          defaultJog, defaultJog },
        { R"({"device":"X","jogs":[{"deck":1e20,"touchSt":144}]})", true, "X", false, {}, jog (144, 0, -1, 0, 0, 720), defaultJog },
        // Not JSON, not an object, or nested deeper than the parser allows.
        { R"({"device":"X")", false, "", false, {}, defaultJog, defaultJog },
        { R"(["device","X"])", false, "", false, {}, defaultJog, defaultJog },
        { "", false, "", false, {}, defaultJog, defaultJog },
    };
    for (const auto& r : rows)
    {
        bool ok = false;
        const auto p = read (r.json, &ok);
        EXPECT_EQ (ok, r.valid) << r.json;
        if (! r.valid)
            continue;
        EXPECT_EQ (p.match, r.match) << r.json;
        EXPECT_EQ (p.hires, r.hires) << r.json;
        EXPECT_EQ (p.bindings, r.bindings) << r.json;
        EXPECT_EQ (p.jogs[0], r.jog0) << r.json;
        EXPECT_EQ (p.jogs[1], r.jog1) << r.json;
    }

    // Too deep for the guarded parser: refused, not a stack overflow.
    bool ok = true;
    read ("{\"device\":\"X\",\"a\":" + juce::String::repeatedString ("[", 100000) + "]}", &ok);
    EXPECT_FALSE (ok);
}

TEST (ProfileReader, NonObjectLeavesTheProfileUntouched)
{
    Profile p;
    p.device = "keep";
    p.jogs[0].touchSt = 144;
    EXPECT_FALSE (ctl::fromVar (juce::var (5), p));
    EXPECT_FALSE (ctl::fromVar (juce::var(), p));
    EXPECT_EQ (p.device, "keep");
    EXPECT_EQ (p.jogs[0].touchSt, 144);
}

TEST (ProfileWriter, ExactTextAndKeyOrder)
{
    Profile p;
    p.device = "DDJ \"Test\"";
    p.match = "DDJ";
    p.hires = true;
    p.bindings = { { 1, 144, 11, 0 }, { 1065, 176, 64, 1 } };
    p.jogs[1] = jog (145, 54, 177, 34, 1, 1440);
    const juce::String expected = "{\r\n"
                                  "  \"device\": \"DDJ \\\"Test\\\"\",\r\n"
                                  "  \"match\": \"DDJ\",\r\n"
                                  "  \"hires\": true,\r\n"
                                  "  \"bindings\": [\r\n"
                                  "    {\r\n"
                                  "      \"fn\": 1,\r\n"
                                  "      \"st\": 144,\r\n"
                                  "      \"n\": 11,\r\n"
                                  "      \"enc\": 0\r\n"
                                  "    },\r\n"
                                  "    {\r\n"
                                  "      \"fn\": 1065,\r\n"
                                  "      \"st\": 176,\r\n"
                                  "      \"n\": 64,\r\n"
                                  "      \"enc\": 1\r\n"
                                  "    }\r\n"
                                  "  ],\r\n"
                                  "  \"jogs\": [\r\n"
                                  "    {\r\n"
                                  "      \"deck\": 1,\r\n"
                                  "      \"touchSt\": 145,\r\n"
                                  "      \"touchN\": 54,\r\n"
                                  "      \"turnSt\": 177,\r\n"
                                  "      \"turnN\": 34,\r\n"
                                  "      \"enc\": 1,\r\n"
                                  "      \"res\": 1440.0\r\n"
                                  "    }\r\n"
                                  "  ]\r\n"
                                  "}";
    EXPECT_EQ (ctl::toJson (p), expected);

    // Read back, it is the same profile.
    const auto back = read (ctl::toJson (p));
    EXPECT_EQ (back.device, p.device);
    EXPECT_EQ (back.bindings, p.bindings);
    EXPECT_EQ (back.jogs[0], defaultJog);
    EXPECT_EQ (back.jogs[1], p.jogs[1]);

    // Neither jog used, no bindings: both arrays written empty.
    Profile empty;
    empty.device = "X";
    empty.match = "X";
    EXPECT_EQ (ctl::toJson (empty),
               "{\r\n  \"device\": \"X\",\r\n  \"match\": \"X\",\r\n  \"hires\": false,\r\n  \"bindings\": [],\r\n  \"jogs\": []\r\n}");
    // A jog with only a touch sensor (status 0 counts) is written.
    empty.jogs[0].touchSt = 0;
    EXPECT_TRUE (ctl::toJson (empty).contains ("\"deck\": 0"));
}

TEST (ProfileFiles, NamesAndFolder)
{
    EXPECT_EQ (ctl::folder(), kvo::paths::dataFolder().getChildFile ("Profiles"));
    EXPECT_TRUE (ctl::folder().getFullPathName().endsWith (".config/ZI KARVELO/Profiles"));
    const std::pair<juce::String, juce::String> rows[] = {
        { "DDJ-FLX4", "DDJ-FLX4.json" },
        { "My/Ctl:2", "MyCtl2.json" },
        { "///", "controller.json" },
        { "", "controller.json" },
        { ".", "controller.json" },
        { "..", "controller.json" },
        { "..hidden", "hidden.json" },
        { juce::String ("a\tb") + juce::String::charToString (1) + "c\x7f", "abc.json" },
        { juce::String::fromUTF8 ("Contr\xc3\xb4leur"), juce::String::fromUTF8 ("Contr\xc3\xb4leur.json") },
    };
    for (const auto& [device, name] : rows)
        EXPECT_EQ (ctl::fileNameFor (device), name) << device;
}

namespace
{
struct StoreFixture : ::testing::Test
{
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean()
    {
        auto f = ctl::folder();
        f.setReadOnly (false, true);
        f.deleteRecursively();
        f.deleteFile();
    }
    static void put (const juce::String& name, const juce::String& text)
    {
        ctl::folder().createDirectory();
        ASSERT_TRUE (ctl::folder().getChildFile (name).replaceWithText (text));
    }
    static juce::String profileText (const juce::String& device, const juce::String& match)
    {
        return "{\"device\":\"" + device + "\",\"match\":\"" + match + "\",\"jogs\":[{\"deck\":0,\"turnSt\":176,\"turnN\":33}]}";
    }
};
} // namespace

TEST_F (StoreFixture, LoadsValidFilesInFileNameOrder)
{
    put ("b.json", profileText ("B", "DDJ"));
    put ("a.json", profileText ("A", "ddj"));
    put ("C.JSON", profileText ("C", "Other"));
    put ("notes.txt", profileText ("T", "DDJ"));
    put ("broken.json", "{\"device\":");
    put ("nodevice.json", "{\"match\":\"DDJ\"}");
    // Larger than 1 MB: skipped, even though it is a valid profile.
    put ("big.json", "{\"device\":\"Big\",\"pad\":\"" + juce::String::repeatedString ("x", 1 << 20) + "\"}");
    // A FIFO named like a profile must not block the reload.
    ASSERT_EQ (mkfifo (ctl::folder().getChildFile ("fifo.json").getFullPathName().toRawUTF8(), 0600), 0);

    ctl::ProfileStore store;
    ASSERT_EQ (store.profiles.size(), 3u);
    EXPECT_EQ (store.profiles[0].device, "C"); // "C.JSON" sorts before "a.json"
    EXPECT_EQ (store.profiles[1].device, "A");
    EXPECT_EQ (store.profiles[2].device, "B");
    // Both A and B match: the one loaded first wins, whatever the letter case.
    ASSERT_NE (store.find ("PIONEER ddj-grv6 MIDI 1"), nullptr);
    EXPECT_EQ (store.find ("PIONEER ddj-grv6 MIDI 1")->device, "A");
    EXPECT_EQ (store.find ("Midi Through Port-0"), nullptr);
    EXPECT_EQ (store.pool.getNumThreads(), 1);
}

TEST_F (StoreFixture, MissingFolderGivesNoProfiles)
{
    ctl::ProfileStore store;
    EXPECT_TRUE (store.profiles.empty());
    EXPECT_FALSE (ctl::folder().exists()); // reload creates nothing
}

TEST_F (StoreFixture, SaveWritesReloadsAndNamesTheFile)
{
    ctl::ProfileStore store;
    Profile p;
    p.device = "Ctl/One:2";
    p.match = "One";
    p.jogs[0] = jog (144, 54, 176, 33, 0, 720);
    const auto file = store.save (p);
    EXPECT_EQ (file, ctl::folder().getChildFile ("CtlOne2.json"));
    EXPECT_EQ (file.loadFileAsString(), ctl::toJson (p));
    ASSERT_EQ (store.profiles.size(), 1u);
    EXPECT_EQ (store.profiles[0].jogs[0], p.jogs[0]);

    // Same device again: the file is replaced, still one profile.
    p.match = "Two";
    EXPECT_EQ (store.save (p), file);
    ASSERT_EQ (store.profiles.size(), 1u);
    EXPECT_EQ (store.profiles[0].match, "Two");
    EXPECT_FALSE (file.withFileExtension ("json.bad").exists()); // a valid file is not kept aside
}

TEST_F (StoreFixture, SaveKeepsADamagedFileAside)
{
    put ("X.json", "{ damaged");
    ctl::ProfileStore store;
    Profile p;
    p.device = "X";
    p.match = "X";
    const auto file = store.save (p);
    ASSERT_EQ (file, ctl::folder().getChildFile ("X.json"));
    EXPECT_EQ (ctl::folder().getChildFile ("X.json.bad").loadFileAsString(), "{ damaged");
    EXPECT_EQ (store.profiles.size(), 1u);
}

TEST_F (StoreFixture, FailedSaveIsReported)
{
    // The profiles folder cannot be created: a plain file holds its name.
    kvo::paths::dataFolder().createDirectory();
    ASSERT_TRUE (ctl::folder().replaceWithText ("not a folder"));
    ctl::ProfileStore store;
    Profile p;
    p.device = "X";
    p.match = "X";
    EXPECT_EQ (store.save (p), juce::File());
    EXPECT_TRUE (store.profiles.empty());
}

// A profile read from a file, saved and loaded again is the same profile: its device name
// (here holding a surrogate encoded in UTF-8, found by fuzzing) reads as the writer writes it,
// so the saved profile still names and matches its controller.
TEST_F (StoreFixture, ASavedProfileReadsBackAsItWasRead)
{
    const auto found = kvo::found::profileWithEncodedSurrogate();
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (found.data()), (int)found.size());
    put ("found.json", text);
    ctl::ProfileStore store;
    ASSERT_EQ (store.profiles.size(), 1u);
    const auto read = store.profiles[0];
    EXPECT_TRUE (read.device.contains (juce::String::charToString (0xFFFD)));

    const auto file = store.save (read);
    ASSERT_NE (file, juce::File());
    ASSERT_EQ (store.profiles.size(), 2u); // found.json and the file named after the device
    for (const auto& p : store.profiles)
    {
        EXPECT_EQ (p.device, read.device);
        EXPECT_EQ (p.match, read.match);
    }
    ASSERT_NE (store.find (read.device), nullptr);
    Profile again;
    ASSERT_TRUE (ctl::fromJson (file.loadFileAsString(), again));
    EXPECT_EQ (ctl::toJson (again), ctl::toJson (read));
}
