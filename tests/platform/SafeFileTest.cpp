#include "platform/SafeFile.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace kvo;

TEST (SafeFile, WritesWholeUtf8TextAndCreatesTheFolder)
{
    test::TempFolder tmp ("safe");
    const auto f = tmp.file ("deep/er/library.json");
    ASSERT_TRUE (safefile::writeText (f, juce::String::fromUTF8 ("{\"t\":\"Caf\xc3\xa9\"}")));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (f.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("{\"t\":\"Caf\xc3\xa9\"}"));
    EXPECT_EQ (bytes.getSize(), 13u); // no byte-order mark, no terminator
    EXPECT_EQ (f.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (SafeFile, AFailedWriteKeepsThePreviousFile)
{
    test::TempFolder tmp ("safe");
    const auto f = tmp.file ("session.json");
    ASSERT_TRUE (safefile::writeText (f, "old"));
    // A folder where the file's temporary sibling would go cannot be written: make the
    // target's folder read-only.
    tmp.get().setReadOnly (true);
    const bool ok = safefile::writeText (f, "new");
    tmp.get().setReadOnly (false);
    if (ok)
        GTEST_SKIP() << "running as a user who can write to read-only folders";
    EXPECT_EQ (f.loadFileAsString(), "old");
}

TEST (SafeFile, KeepAsideMovesTheDamagedFileToBad)
{
    test::TempFolder tmp ("safe");
    const auto f = tmp.file ("crates.json");
    ASSERT_TRUE (f.replaceWithText ("{broken"));
    ASSERT_TRUE (f.getSiblingFile ("crates.json.bad").replaceWithText ("older"));
    const auto bad = safefile::keepAside (f);
    EXPECT_EQ (bad, tmp.file ("crates.json.bad"));
    EXPECT_FALSE (f.exists());
    EXPECT_EQ (bad.loadFileAsString(), "{broken");
    EXPECT_EQ (safefile::keepAside (tmp.file ("missing.json")), juce::File());
}
