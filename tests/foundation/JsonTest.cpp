#include "foundation/Json.h"

#include <gtest/gtest.h>

using namespace kvo;

namespace
{
juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}
} // namespace

TEST (Json, StringsAreUtf8WithOnlyStandardEscapes)
{
    struct Case
    {
        juce::String in;
        juce::String out;
    };
    const Case cases[] = {
        { utf8 ("Caf\xc3\xa9 Ni\xc3\xb1o"), utf8 ("\"Caf\xc3\xa9 Ni\xc3\xb1o\"") },
        { utf8 ("\xf0\x9f\x8e\xa7 \xe2\x96\xb6"),
          utf8 ("\"\xf0\x9f\x8e\xa7 \xe2\x96\xb6\"") }, // 4- and 3-byte characters stay raw
        { "say \"hi\" \\ back", "\"say \\\"hi\\\" \\\\ back\"" },
        { "a\nb\r\tc\bd\fe", "\"a\\nb\\r\\tc\\bd\\fe\"" },
        { juce::String::charToString (7) + juce::String::charToString (0x1f), "\"\\u0007\\u001f\"" }, // never "\a"
        { "/x/$(touch y).mp3", "\"/x/$(touch y).mp3\"" },
        { "", "\"\"" },
    };
    for (const auto& c : cases)
    {
        const auto text = json::toString (c.in);
        EXPECT_EQ (text, c.out) << c.in;
        juce::var back;
        ASSERT_TRUE (json::parse ("[" + text + "]", back)) << text;
        EXPECT_EQ (back[0].toString(), c.in);
    }
}

TEST (Json, ValuesAndBothLayouts)
{
    juce::Array<juce::var> list{ 1, juce::var ((juce::int64)12345678901234), 128.0, 0.5, -0.25 };
    list.add (std::numeric_limits<double>::quiet_NaN());
    list.add (true);
    list.add (juce::var());
    // Members keep the order in which they were set, not alphabetical order.
    const auto v = object ({ { "z", "last?" },
                             { "a", juce::var (list) },
                             { "empty", juce::var (juce::Array<juce::var>()) },
                             { "o", object ({ { "k", false } }) } });

    EXPECT_EQ (json::toString (v),
               "{\"z\":\"last?\",\"a\":[1,12345678901234,128.0,0.5,-0.25,null,true,null],\"empty\":[],\"o\":{\"k\":false}}");
    EXPECT_EQ (json::toString (v, json::Layout::indented),
               "{\r\n  \"z\": \"last?\",\r\n  \"a\": [\r\n    1,\r\n    12345678901234,\r\n    128.0,\r\n    0.5,\r\n"
               "    -0.25,\r\n    null,\r\n    true,\r\n    null\r\n  ],\r\n  \"empty\": [],\r\n  \"o\": {\r\n"
               "    \"k\": false\r\n  }\r\n}");

    // Every number reads back exactly, also where JUCE's own text keeps too few digits;
    // very small and very large ones in the exponent form standard readers accept.
    for (double d : { 0.0, 1.0e-7, 123456789.125, -3.0e20, 1.0 / 3.0, 1440.4444444444444, 0.1 + 0.2, 1.7976931348623157e308 })
    {
        juce::var back;
        ASSERT_TRUE (json::parse ("[" + json::toString (d) + "]", back)) << d;
        EXPECT_EQ ((double)back[0], d) << json::toString (d);
    }
}

TEST (Json, ParseRefusesDeepNestingAndBadText)
{
    juce::var v;
    EXPECT_FALSE (json::parse (juce::String::repeatedString ("[", 200000), v));
    EXPECT_TRUE (v.isVoid());
    EXPECT_FALSE (json::parse ("[1,", v));
    EXPECT_FALSE (json::parse ("{\"a\":", v));
    // Brackets inside strings are text, not nesting.
    ASSERT_TRUE (json::parse ("[\"" + juce::String::repeatedString ("[", 1000) + "\\\"\"]", v));
    EXPECT_EQ (v[0].toString().length(), 1001);
    // Integers JUCE's reader would overflow on are refused; long fractions are fine.
    ASSERT_TRUE (json::parse ("[9223372036854775807, -9223372036854775807, - 5]", v));
    EXPECT_EQ ((juce::int64)v[0], std::numeric_limits<juce::int64>::max());
    // So are exponents whose digits would overflow its int, and a minus before anything but
    // a digit, which it reads as one (both found by fuzzing library.json).
    for (auto big :
         { "[9223372036854775808]", "[-9223372036854775808]", "{\"a\":[123456789012345678901234.5]}", "[2e4333333333333333333]",
           "[{\"bpm\":1.5E+0000012345678901}]", "{\"rgb\":-[1333333333333333693]}", "[- x]", "[-]" })
        EXPECT_FALSE (json::parse (big, v)) << big;
    // Malformed UTF-8 whose bad lead byte hid a quote from the checks above (found by fuzzing).
    const char malformed[] = "[\xFB\".4444444444444444444444444444,\x01\x00z0";
    EXPECT_FALSE (json::parse (juce::String::fromUTF8 (malformed, (int)sizeof (malformed) - 1), v));
    ASSERT_TRUE (json::parse (
        "[0.12345678901234567890123456789, 1e99999, 2.5e-000999999, \"99999999999999999999\", \"1e99999999999\"]", v));
    EXPECT_NEAR ((double)v[0], 0.123456789, 1e-9);
    const auto nested = juce::String::repeatedString ("[", json::maxDepth) + juce::String::repeatedString ("]", json::maxDepth);
    EXPECT_TRUE (json::parse (nested, v));
}
