/*
 * Checks the key helpers: indices 0–11 name major keys and 12–23 minor ones, and any index outside
 * that range gives "--". harmonicMatch scores 2 for the same key, 1 for a Camelot neighbour or the
 * relative key, and 0 otherwise or when either side has no key.
 */
#include "tracks/Keys.h"

#include <gtest/gtest.h>

TEST (Keys, NamesAndCamelotCodes)
{
    EXPECT_STREQ (kvo::keyName (-1), "--");
    EXPECT_STREQ (kvo::keyName (24), "--");
    EXPECT_STREQ (kvo::camelot (-1), "--");
    EXPECT_STREQ (kvo::camelot (24), "--");
    EXPECT_STREQ (kvo::keyName (21), "Am");
    EXPECT_STREQ (kvo::camelot (21), "8A");
    EXPECT_STREQ (kvo::keyName (6), "F#");
    EXPECT_STREQ (kvo::keyName (13), "Dbm");
    EXPECT_STREQ (kvo::keyName (0), "C");
    EXPECT_STREQ (kvo::camelot (0), "8B");
    EXPECT_STREQ (kvo::camelot (11), "1B");
    EXPECT_STREQ (kvo::camelot (23), "10A");
    // This compares pointers, not text, so every call for one key must return the same stored
    // string.
    EXPECT_EQ (kvo::keyName (21), kvo::keyName (21)); // one text kept per key
}

TEST (Keys, HarmonicMatch)
{
    const int cases[][3] = {
        { 21, 21, 2 }, { 21, 14, 1 }, { 21, 16, 1 }, { 21, 0, 1 },  { 21, 9, 0 },  { 11, 6, 1 },
        { 4, 11, 1 },  { 20, 13, 1 }, { 21, 12, 0 }, { 21, 24, 0 }, { 20, 99, 0 }, // no key, even though "1A" sits next to
                                                                                   // Camelot number 0 on paper
    };
    for (auto& c : cases)
        EXPECT_EQ (kvo::harmonicMatch (c[0], c[1]), c[2]) << c[0] << " vs " << c[1];
    // -1 means no key, and it scores 0 against every real key.
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ (kvo::harmonicMatch (x, -1), 0);

    // For "8A" exactly four keys score above 0.
    int matches = 0;
    for (int k = 0; k < 24; ++k)
        matches += kvo::harmonicMatch (21, k) > 0 ? 1 : 0;
    // The four are 8A itself (21), its neighbours Dm (14) and Em (16), and its relative major C
    // (0).
    EXPECT_EQ (matches, 4);
}
