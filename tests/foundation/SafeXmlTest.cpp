#include "foundation/SafeXml.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (SafeXml, RefusesHostileDocuments)
{
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    for (int i = 0; i < 5000; ++i)
        deep << "</a>";

    const juce::String hostile[] = {
        // Billion laughs.
        "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><l>&b;</l>",
        // Entity declared in lower case (JUCE's lookup ignores case).
        "<!doctype x [<!entity e \"boom\">]><x>&e;</x>",
        // External entity read from disk.
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><x>&e;</x>",
        // Self-referencing entity.
        "<!DOCTYPE x [<!ENTITY e \"&e;\">]><x>&e;</x>",
        // Stray declaration outside a DOCTYPE.
        "<x><!ENTITY e \"1\"></x>",
        deep,
        "<a><b attr=\"unterminated></b></a>",
        "<a><!-- never closed </a>",
        // Processing instructions inside an element: JUCE's parser hung on text after one
        // (found by fuzzing).
        "<n><?>LA?>LA",
        "<a><?pi x?>text</a>",
        "<a><?pi?><!-- c -->text</a>",
        "<n><n<n\x1f<?xml version=\"0\"?>[x<n>",
        // References JUCE's parser reads past the end on, or turns into malformed UTF-8
        // (found by fuzzing).
        "<a>x&#x26",
        "<a b=\"&#xZ;\"/>",
        "<a>&#x110000;</a>",
        "<a>&#99999999;</a>",
        "<a>&#;</a>",
        // An unknown entity's name is read back in as markup.
        "<a>&<b>x</b>;</a>",
        "<a>&nbsp;</a>",
        "<a>AT&T</a>",
        "",
        "just text",
    };
    for (const auto& doc : hostile)
    {
        SCOPED_TRACE (doc.substring (0, 60));
        EXPECT_TRUE (kvo::xml::screen (doc).isNotEmpty());
        EXPECT_EQ (kvo::xml::parse (doc), nullptr);
    }
}

TEST (SafeXml, RefusesMalformedUtf8)
{
    // Text whose bytes were never checked (parseFile's loader turns invalid UTF-8 into
    // Windows-1252 text, other callers may not). The first case made JUCE's parser read
    // past the string's end (found by fuzzing): a 5-byte lead byte just before the end.
    const char* const malformed[] = {
        "<n><n><n>\xFAn>", "<a>\xC0\xAF</a>", "<a>\xED\xA0\x80</a>", "<a>\xF4\x90\x80\x80</a>", "<a>\x80</a>", "<a>x</a>\xE2\x82",
    };
    for (const char* bytes : malformed)
    {
        SCOPED_TRACE (bytes);
        const auto text = juce::String::fromUTF8 (bytes, (int)std::strlen (bytes));
        EXPECT_EQ (kvo::xml::screen (text), "not UTF-8 text");
        EXPECT_EQ (kvo::xml::parse (text), nullptr);
    }
    const char valid[] = "<a b=\"\xC3\xA9\">\xE2\x99\xAD \xF0\x9F\x8E\xA7 \xEF\xBF\xBD</a>";
    auto doc = kvo::xml::parse (juce::String::fromUTF8 (valid, (int)std::strlen (valid)));
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 ("\xC3\xA9")));
}

TEST (SafeXml, AcceptsOrdinaryDocuments)
{
    const juce::String plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                               "<plist version=\"1.0\"><dict><key>Tracks</key><dict/></dict></plist>";
    auto p = kvo::xml::parse (plist);
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->hasTagName ("plist"));

    // Markup-like text inside comments, CDATA and quoted attributes is only text.
    auto q = kvo::xml::parse ("<r a=\"x > y\" b='<!ENTITY'><!-- <!ENTITY z \"1\"> --><![CDATA[<!DOCTYPE [ ]>]]>"
                              "<c>caf&#233; &amp; m&#225;s</c><d/></r>");
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->getStringAttribute ("a"), "x > y");
    EXPECT_EQ (q->getChildByName ("c")->getAllSubText(), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 & m\xc3\xa1s")));
}

TEST (SafeXml, DepthAndSizeLimits)
{
    kvo::xml::Limits limits;
    limits.maxDepth = 3;
    EXPECT_NE (kvo::xml::parse ("<a><b><c/></b></a>", limits), nullptr);
    EXPECT_EQ (kvo::xml::parse ("<a><b><c><d/></c></b></a>", limits), nullptr);

    kvo::test::TempFolder dir;
    auto file = dir.file ("doc.xml");
    ASSERT_TRUE (file.replaceWithText ("<root><item n=\"1\"/></root>"));
    EXPECT_NE (kvo::xml::parseFile (file), nullptr);
    limits = {};
    limits.maxBytes = 10;
    EXPECT_EQ (kvo::xml::parseFile (file, limits), nullptr);
    EXPECT_EQ (kvo::xml::parseFile (dir.file ("missing.xml")), nullptr);

    // A UTF-16 file with its byte-order mark reads like UTF-8.
    auto utf16 = dir.file ("utf16.xml");
    {
        juce::FileOutputStream out (utf16);
        out.writeText (juce::String (juce::CharPointer_UTF8 ("<root v=\"\xc3\xb1\"/>")), true, true, nullptr);
    }
    auto doc = kvo::xml::parseFile (utf16);
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getStringAttribute ("v"), juce::String (juce::CharPointer_UTF8 ("\xc3\xb1")));
}
