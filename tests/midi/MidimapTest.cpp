// The function tables, the learned map's text form and the edits that learning and
// clearing make to it.
#include "midi/MidiMap.h"

#include "foundation/Prefs.h"

#include <gtest/gtest.h>

using midimap::Binding;
using Map = std::vector<Binding>;

TEST (Midimap, WritesAndReadsLearnedBindings)
{
    const Map bindings { { 1, 144, 11 }, { 1010, 176, 64 } };
    EXPECT_EQ (midimap::toString (bindings), "1:144:11,1010:176:64");
    EXPECT_EQ (midimap::parse ("1:144:11,1010:176:64"), bindings);
    EXPECT_TRUE (midimap::parse ("").empty());
    EXPECT_EQ (midimap::toString ({}), "");
    // Items without exactly three fields are dropped; the others are kept in order.
    EXPECT_EQ (midimap::parse ("1:2,3:4:5,6:7:8:9,,10:11:12"), (Map { { 3, 4, 5 }, { 10, 11, 12 } }));
}

TEST (Midimap, ParseTable)
{
    struct Row
    {
        const char* text;
        Map expected;
    };
    const Row rows[] = {
        // Empty pieces, wrong part counts and letters; a leading blank is skipped.
        { "1:144:11,,x:y,1:2,3: 4:5", { { 1, 144, 11 }, { 3, 4, 5 } } },
        // Three parts without digits read as zeros; no range test; duplicates kept.
        { "a:b:c,1:144:11,1:144:11", { { 0, 0, 0 }, { 1, 144, 11 }, { 1, 144, 11 } } },
        { "-5:-144:-1", { { -5, -144, -1 } } },
        { "::", { { 0, 0, 0 } } },
        { "12abc:144:7", { { 12, 144, 7 } } },
        { ",", {} },
    };
    for (const auto& r : rows)
        EXPECT_EQ (midimap::parse (r.text), r.expected) << r.text;
    EXPECT_EQ (midimap::toString ({ { -5, -144, -1 }, { 101, 145, 11 } }), "-5:-144:-1,101:145:11");
}

TEST (Midimap, FunctionTables)
{
    ASSERT_EQ (midimap::deckFunctions().size(), 43u);
    ASSERT_EQ (midimap::globalFunctions().size(), 20u);
    EXPECT_STREQ (midimap::deckFunctions()[3].label, "SHIFT");
    EXPECT_EQ (midimap::deckFunctions()[26].id, 26);
    EXPECT_STREQ (midimap::deckFunctions()[26].langKey, "load");
    EXPECT_EQ (midimap::deckFunctions()[27].id, 40);
    EXPECT_STREQ (midimap::deckFunctions()[34].label, "HOT CUE 8");
    EXPECT_EQ (midimap::deckFunctions().back().id, 67);
    EXPECT_EQ (midimap::globalFunctions()[8].id, 1015);
    EXPECT_EQ (midimap::globalFunctions()[14].id, 1065);
    EXPECT_EQ (midimap::globalFunctions()[14].kind, 1);

    struct Row
    {
        int id;
        const char* label; // null: no row
        int kind;
    };
    const Row rows[] = { { 163, "EQ HI", 1 },   { 1008, nullptr, 0 }, { 27, "SHIFT", 0 },      { 301, "PLAY", 0 },
                         { 999, nullptr, 0 },   { 28, nullptr, 0 },   { 1065, "BROWSE (encoder)", 1 },
                         { 1015, "SAMPLER (show)", 0 }, { 117, "STEM ", 0 }, { 1064, "MIC", 1 } };
    for (const auto& r : rows)
    {
        const auto* f = midimap::find (r.id);
        if (r.label == nullptr)
        {
            EXPECT_EQ (f, nullptr) << r.id;
            continue;
        }
        ASSERT_NE (f, nullptr) << r.id;
        EXPECT_STREQ (f->label, r.label) << r.id;
        EXPECT_EQ (f->kind, r.kind) << r.id;
    }
    EXPECT_STREQ (midimap::find (117)->langKey, "vocal");
}

TEST (Midimap, AssignAndClearEdits)
{
    // Learning 101 on note 11 of channel 2: the old binding of 101 goes, and so does the
    // other function's binding of the same note.
    EXPECT_EQ (midimap::withAssigned ("1:145:11,101:144:12", 101, 145, 11), "101:145:11");
    EXPECT_EQ (midimap::withAssigned ("", 1, 144, 11), "1:144:11");
    EXPECT_EQ (midimap::withAssigned ("2:144:12,1:176:7", 3, 176, 8), "2:144:12,1:176:7,3:176:8");
    EXPECT_EQ (midimap::withCleared ("1:144:11,1:176:7,2:144:12", 1), "2:144:12");
    EXPECT_EQ (midimap::withCleared ("", 1), "");
}

TEST (Midimap, EditsWriteThePreferenceAndCallTheHook)
{
    auto& p = prefs();
    const auto savedMap = p.midiMap;
    int changes = 0;
    p.onChange = [&] { ++changes; };

    p.midiMap = "1:145:11,101:144:12";
    midimap::learning() = 101;
    midimap::assign (101, 145, 11);
    EXPECT_EQ (p.midiMap, "101:145:11");
    EXPECT_EQ (midimap::learning(), -1);
    EXPECT_EQ (changes, 1);

    p.midiMap = "1:144:11,1:176:7,2:144:12";
    midimap::clear (1);
    EXPECT_EQ (p.midiMap, "2:144:12");
    EXPECT_EQ (changes, 2);

    midimap::learning() = 5;
    midimap::reset();
    EXPECT_EQ (p.midiMap, "");
    EXPECT_EQ (midimap::learning(), -1);
    EXPECT_EQ (changes, 3);

    p.onChange = nullptr;
    p.midiMap = savedMap;
}
