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

// Whatever bytes a string holds, it reads as the writer will write it: what was read, written
// and read again is the same text, and one damaged character costs neither the string nor
// the file. (A controller name holding an encoded surrogate once read back as another name.)
TEST (Json, DamagedAndSurrogateTextReadsAsItIsWritten)
{
    struct Case
    {
        const char* name;
        std::string inString; // the bytes between the quotes, as a file holds them
        std::string reads;    // the string read from them, as UTF-8
        bool raw;             // bytes a string in memory can hold too (not an escape)
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        { "surrogate encoded in UTF-8", "CC\xED\xAD\x82\xE8\xAD\xAD$", "CC" + fffd + "\xE8\xAD\xAD$", true },
        { "surrogate pair encoded one by one", "\xED\xA0\xBD\xED\xB8\x80", fffd + fffd, true },
        { "continuation byte alone", "a\x80z", "a" + fffd + "z", true },
        { "overlong zero", "a\xC0\x80z", "a" + fffd + "z", true },
        { "overlong slash", "\xE0\x80\xAF", fffd, true },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", fffd, true },
        { "five-byte form", "\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd, true },
        { "sequence cut short", "\xE2\x82x\xF0\x9F", fffd + "x" + fffd, true },
        { "bytes of no UTF-8", "\xFF\xFE", fffd + fffd, true },
        { "valid text stays", "Caf\xC3\xA9 \xF0\x9F\x8E\xA7", "Caf\xC3\xA9 \xF0\x9F\x8E\xA7", true },
        { "escaped pair", "\\ud83c\\udfa7!", "\xF0\x9F\x8E\xA7!", false },
        { "escaped high surrogate alone", "a\\uD800", "a" + fffd, false },
        { "escaped low surrogate first", "\\uDC00\\uD800", fffd + fffd, false },
        { "high surrogate before a letter", "\\uD800\\u0041", fffd + "A", false },
        { "two highs then a low", "\\uD800\\uD800\\uDC00", fffd + "\xF0\x90\x80\x80", false },
        { "high surrogate before a raw one", "\\uDBFF\xED\xB0\x80", fffd + fffd, false },
        { "an escaped backslash is no escape", "\\\\uD800", "\\uD800", false },
    };
    for (const auto& c : cases)
    {
        const auto bytes = [] (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int)s.size()); };
        // As a member's name and as a value, in both layouts.
        const auto file = "{\"" + c.inString + "\": [\"" + c.inString + "\"]}";
        juce::var first;
        ASSERT_TRUE (json::parse (bytes (file), first)) << c.name;
        ASSERT_NE (first.getDynamicObject(), nullptr) << c.name;
        const auto& props = first.getDynamicObject()->getProperties();
        ASSERT_EQ (props.size(), 1) << c.name;
        EXPECT_EQ (props.getName (0).toString().toStdString(), c.reads) << c.name;
        EXPECT_EQ (props.getValueAt (0)[0].toString().toStdString(), c.reads) << c.name;
        for (auto layout : { json::Layout::singleLine, json::Layout::indented })
        {
            const auto written = json::toString (first, layout);
            juce::var second;
            ASSERT_TRUE (json::parse (written, second)) << c.name << ": " << written;
            EXPECT_EQ (json::toString (second, layout), written) << c.name;
            EXPECT_EQ (second.getDynamicObject()->getProperties().getName (0).toString().toStdString(), c.reads) << c.name;
            EXPECT_EQ (second.getDynamicObject()->getProperties().getValueAt (0)[0].toString().toStdString(), c.reads) << c.name;
        }
        // The writer spells a string holding these bytes as the reader reads them.
        if (c.raw)
        {
            EXPECT_EQ (json::toString (bytes (c.inString)).toStdString(), "\"" + c.reads + "\"") << c.name;
        }
    }

    // A string in single quotes (JUCE's reader takes one) reads the same way, and a double
    // quote inside it hides no nesting from the depth check.
    juce::var v;
    ASSERT_TRUE (json::parse ("['\\uD800\"', 2]", v));
    EXPECT_EQ (v[0].toString().toStdString(), fffd + "\"");
    EXPECT_FALSE (json::parse ("['\"', " + juce::String::repeatedString ("[", 200000) + " '\"']", v));
}
