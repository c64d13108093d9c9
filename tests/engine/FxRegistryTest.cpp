/*
 * Pins the effect registry: fx::all() must list twenty effects in picker order with fixed ids,
 * names, category indexes, engine effect numbers and deck actions. categoryNames() must give the
 * seven category labels, and fx::mine() must turn a DJ's comma-separated list into pointers into
 * that same table. Both accessors are checked to return the same object on every call.
 */
#include "engine/FxRegistry.h"

#include <gtest/gtest.h>

using namespace kvo;

TEST (FxRegistry, HoldsTheTwentyEffectsInPickerOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        int category, engineFx, deckAction;
    };
    // Category indexes select from categoryNames(); engineFx -1 marks the two effects that are
    // only a deck action, while Brake Echo pairs engine effect 0 with deck action 3.
    const Row expected[] = {
        { "delay", "Delay", 0, 6, 0 },
        { "echo", "Echo", 0, 0, 0 },
        { "pingpong", "Ping Pong Delay", 0, 7, 0 },
        { "versionecho", "Version Echo", 0, 8, 0 },
        { "bitcrush", "Bit Crush", 1, 9, 0 },
        { "distortion", "Distortion", 1, 10, 0 },
        { "combo", "Combo Filter", 2, 11, 0 },
        { "hpf", "HPF", 2, 12, 0 },
        { "lfofilter", "LFO Filter", 2, 4, 0 },
        { "lpf", "LPF", 2, 13, 0 },
        { "repeater", "Repeater", 3, 5, 0 },
        { "flanger", "Flanger", 4, 2, 0 },
        { "phaser", "Phaser", 4, 3, 0 },
        { "transform", "Transform", 4, 14, 0 },
        { "tremolo", "Tremolo", 4, 15, 0 },
        { "reverb", "Reverb", 5, 1, 0 },
        { "brakeecho", "Brake Echo", 6, 0, 3 },
        { "braker", "Braker", 6, -1, 1 },
        { "backspin", "Backspin", 6, -1, 2 },
        { "cleanecho", "Clean Echo Out", 6, 16, 0 },
    };

    const auto& all = fx::all();
    ASSERT_EQ (all.size(), std::size (expected));
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (all[i].id, expected[i].id);
        EXPECT_STREQ (all[i].name, expected[i].name);
        EXPECT_EQ (all[i].category, expected[i].category);
        EXPECT_EQ (all[i].engineFx, expected[i].engineFx);
        EXPECT_EQ (all[i].deckAction, expected[i].deckAction);
    }
    // A second call returns the same table object, so pointers into it stay valid.
    EXPECT_EQ (&fx::all(), &all);
}

TEST (FxRegistry, CategoryNames)
{
    EXPECT_EQ (fx::categoryNames(),
               juce::StringArray ({ "DELAY & ECHO", "DISTORTION", "FILTER", "LOOPER", "MODULATION", "REVERB", "OUT FX" }));
    EXPECT_EQ (&fx::categoryNames(), &fx::categoryNames());
}

TEST (FxRegistry, MineFollowsTheDjsListAndFallsBackToEcho)
{
    const auto ids = [] (const juce::String& myFx)
    {
        juce::StringArray out;
        for (auto* info : fx::mine (myFx))
            out.add (info->id);
        return out;
    };

    // Empty or all-comma input yields just echo; matching ignores case and surrounding spaces or
    // tabs, drops unknown ids, and keeps order and duplicates.
    EXPECT_EQ (ids (""), juce::StringArray ("echo"));
    EXPECT_EQ (ids (",,,"), juce::StringArray ("echo"));
    EXPECT_EQ (ids ("Echo"), juce::StringArray ("echo"));
    EXPECT_EQ (ids ("  delay ,\treverb  "), juce::StringArray ({ "delay", "reverb" }));
    EXPECT_EQ (ids ("reverb,nonsense,echo,reverb"), juce::StringArray ({ "reverb", "echo", "reverb" }));
    EXPECT_EQ (ids ("\"echo\""), juce::StringArray ("echo")); // quotes are no syntax: no match, then the fallback

    // The pointers point into the registry itself.
    const auto picked = fx::mine ("cleanecho");
    ASSERT_EQ (picked.size(), 1u);
    // Index 19 is Clean Echo Out, the last row.
    EXPECT_EQ (picked[0], &fx::all()[19]);
}
