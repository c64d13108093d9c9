// The library's hand-offs between threads, many times over: the merge's spare storage made
// on its pool while batches merge, and drives plugged, read, scanned, ejected and pulled
// while a reload runs. Part of the ordinary run, and built alone under ThreadSanitizer by
// tools/tsan/run.sh, which must report nothing.

#include "library/Library.h"
#include "support/LibraryItems.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
void write (const juce::File& f, const void* data, size_t size)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (data, size));
}

// A Serato record: tag, 32-bit big-endian length, payload; texts UTF-16BE.
std::string record (const char* tag, const std::string& payload)
{
    std::string out (tag, 4);
    for (int shift : { 24, 16, 8, 0 })
        out += (char) ((payload.size() >> shift) & 255);
    return out + payload;
}

std::string utf16 (const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
        out += std::string { '\0', c };
    return out;
}
} // namespace

TEST (LibraryThreads, MergeRoomAndDrivesManyTimesOver)
{
    kvo::test::TempFolder tmp ("threads");
    TrackLoader loader;
    TrackCache cache;
    auto lib = std::make_unique<Library> (loader, cache);
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return ! lib->reloadPending(); }));

    // Batches that outgrow the items' storage each time: the room is made on the pool.
    size_t total = 0;
    for (int round = 0; round < 8; ++round)
    {
        std::vector<Library::Item> batch;
        const int n = 1000 << (round % 4);
        for (int i = 0; i < n; ++i)
            batch.push_back (kvo::test::item ("/m/r" + juce::String (round) + "/" + juce::String (i) + ".mp3",
                                              "Song " + juce::String (i)));
        total += (size_t) n;
        lib->mergeFound (std::move (batch));
        ASSERT_TRUE (kvo::test::pumpUntil ([&] { return ! lib->mergePending(); }, 60000)) << round;
    }
    EXPECT_EQ (lib->items.size(), total);

    // Drives, with a stand-in eject command that ends at once.
    const auto root = tmp.file ("media");
    std::set<juce::String> mounted;
    lib->driveRoots = { root };
    lib->driveMountTest = [&mounted] (const juce::String& path) { return mounted.count (path) != 0; };
    lib->ejectCommands.mountInfo = tmp.file ("mountinfo");
    lib->ejectCommands.mountInfo.create();
    lib->ejectCommands.gio = "/bin/true";
    const auto database = record ("otrk", record ("pfil", utf16 ("Music/a.mp3")));
    const auto crate = record ("otrk", record ("ptrk", utf16 ("Music/a.mp3")));
    for (int round = 0; round < 6; ++round)
    {
        const auto stick = root.getChildFile ("Stick " + juce::String (round % 2));
        write (stick.getChildFile ("Music/a.mp3"), "x", 1);
        write (stick.getChildFile ("Music/b.mp3"), "x", 1);
        write (stick.getChildFile ("_Serato_/database V2"), database.data(), database.size());
        write (stick.getChildFile ("_Serato_/Subcrates/Techno.crate"), crate.data(), crate.size());
        mounted.insert (stick.getFullPathName());
        lib->checkDrives();
        if (round % 3 == 2)
            lib->reloadAll(); // a reload forgets the drives and finds them again
        lib->ejectDrive (stick.getFullPathName());
        // Ejects whose command cannot even start end at once: a thread that ends while its
        // starter still holds it is what a detached thread gets wrong.
        lib->ejectCommands.gio = tmp.file ("no such command").getFullPathName();
        for (int i = 0; i < 50; ++i)
            lib->ejectDrive (stick.getFullPathName());
        lib->ejectCommands.gio = "/bin/true";
        ASSERT_TRUE (kvo::test::pumpUntil ([&] {
            return ! lib->reloadPending() && ! lib->drivePending() && ! lib->mergePending()
                   && lib->scanPool.getNumJobs() == 0 && lib->ejectPool.getNumJobs() == 0;
        }, 60000)) << round;
        EXPECT_NE (lib->itemIndex.count (stick.getChildFile ("Music/b.mp3").getFullPathName()), 0u);
        mounted.erase (stick.getFullPathName());
        stick.deleteRecursively();
        lib->checkDrives();
        EXPECT_TRUE (lib->drives.empty());
    }
    lib.reset();
}
