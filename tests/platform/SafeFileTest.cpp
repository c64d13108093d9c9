/*
 * Checks safefile's direct writes and reads, its background saves, and its notices. writeText
 * writes whole UTF-8 files through a temporary sibling, so a failed write keeps the old file.
 * readText and readBytes accept only regular files within a size limit. saveLater, saveFirst,
 * writeLater and appendLater queue work for the save writer. SaveGate holds that writer busy while
 * it is in scope, and reads made in the meantime see the queued text. Failed saves and damaged
 * files moved aside are reported later as notices, which takeNotices hands over and clears.
 */
#include "platform/SafeFile.h"
#include "support/SaveGate.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kvo;

TEST (SafeFile, WritesWholeUtf8TextAndCreatesTheFolder)
{
    test::TempFolder tmp ("safe");
    const auto f = tmp.file ("deep/er/library.json");
    // The text is 13 bytes in UTF-8: 11 ASCII characters plus one two-byte sequence.
    ASSERT_TRUE (safefile::writeText (f, juce::String::fromUTF8 ("{\"t\":\"Caf\xc3\xa9\"}")));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (f.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("{\"t\":\"Caf\xc3\xa9\"}"));
    EXPECT_EQ (bytes.getSize(), 13u); // no byte-order mark, no terminator
    // Only the written file remains in its folder, so no temporary sibling is left behind.
    EXPECT_EQ (f.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (SafeFile, WritersMakingTheSameFolderAtOnceAllSucceed)
{
    // The save writer's first files and a save of the message thread can make the same new
    // folder at the same moment (the data folder on a first start): the one that finds it
    // made a hair earlier by the other must still write its file.
    kvo::test::TempFolder tmp ("folders");
    // In each round, every writer aims at its own subfolder under a fresh "data" folder that
    // nobody has made yet. The ready counter holds all three until each has started, so they
    // create the shared parents at nearly the same moment. Any writer that fails over 300 rounds
    // is counted.
    constexpr int rounds = 300, writers = 3;
    int failed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const auto base = tmp.file (juce::String (round) + "/data");
        std::atomic<int> ready { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back ([&, w] {
                const auto target = base.getChildFile ("sub" + juce::String (w)).getChildFile ("file.json");
                ready.fetch_add (1);
                while (ready.load() < writers)
                    std::this_thread::yield();
                if (! safefile::writeText (target, "{}") || target.loadFileAsString() != "{}")
                    failures.fetch_add (1);
            });
        for (auto& t : threads)
            t.join();
        failed += failures.load();
    }
    EXPECT_EQ (failed, 0) << "writes lost to a folder another writer made at the same moment";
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
    // keepAside renames the file to its name plus ".bad", replacing the older copy there, and
    // returns the new location. A missing file gives a default File.
    const auto bad = safefile::keepAside (f);
    EXPECT_EQ (bad, tmp.file ("crates.json.bad"));
    EXPECT_FALSE (f.exists());
    EXPECT_EQ (bad.loadFileAsString(), "{broken");
    EXPECT_EQ (safefile::keepAside (tmp.file ("missing.json")), juce::File());
}

TEST (SafeFile, ReadsOnlyRegularFilesWithoutBlocking)
{
    test::TempFolder tmp ("saferead");
    const auto text = tmp.file ("prepare.txt");
    ASSERT_TRUE (text.replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf" "Caf\xc3\xa9")));
    const auto fifo = tmp.file ("library.json");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = tmp.file ("crates.json");
    ASSERT_TRUE (folder.createDirectory());

    struct Row
    {
        juce::File file;
        size_t limit;
        safefile::ReadStatus status;
    };
    // The text file holds 8 bytes, which is over the limit of 4 in the second row. The FIFO, the
    // folder and /dev/zero are all reported as notRegular, so none of them can block or read
    // without end.
    const Row rows[] = {
        { text, 1000, safefile::ReadStatus::ok },
        { text, 4, safefile::ReadStatus::tooLarge },
        { fifo, 1000, safefile::ReadStatus::notRegular },
        { folder, 1000, safefile::ReadStatus::notRegular },
        { juce::File ("/dev/zero"), 1000, safefile::ReadStatus::notRegular },
        { tmp.file ("missing.txt"), 1000, safefile::ReadStatus::missing },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFullPathName());
        juce::String out = "previous";
        EXPECT_EQ (safefile::readText (row.file, row.limit, out), row.status);
        // On any status but ok, out is emptied rather than left holding "previous". On ok, the
        // file's three leading bytes are not part of the text.
        EXPECT_EQ (out, row.status == safefile::ReadStatus::ok ? juce::String::fromUTF8 ("Caf\xc3\xa9") : juce::String());
        // isRegularFile and openRegular agree with readText: only the text file passes.
        EXPECT_EQ (safefile::isRegularFile (row.file), row.file == text);
        EXPECT_EQ (safefile::openRegular (row.file) != nullptr, row.file == text);
    }

    juce::MemoryBlock bytes;
    // The stop callback returns true from the start, so readBytes stops before reading anything
    // and bytes stays empty.
    EXPECT_EQ (safefile::readBytes (text, 1000, bytes, [] { return true; }), safefile::ReadStatus::stopped);
    EXPECT_EQ (bytes.getSize(), 0u);

    auto stream = safefile::openRegular (text);
    ASSERT_NE (stream, nullptr);
    // openRegular's stream gives the raw bytes, all 8 of them, so the three leading bytes are
    // skipped by hand before the text is read.
    EXPECT_EQ (stream->getTotalLength(), 8);
    EXPECT_TRUE (stream->setPosition (3));
    EXPECT_EQ (stream->readEntireStreamAsString(), juce::String::fromUTF8 ("Caf\xc3\xa9"));
}

TEST (SafeFile, StaleTemporariesOfOurWritesGoAtStart)
{
    test::TempFolder tmp ("stale");
    // Each name removed here is a dot, a stem, "_temp", hex digits and an extension, with the
    // stems crates, library, prepare, session and sampler. Each kept name breaks that form
    // somewhere: "notes_temp1.txt" has no dot, ".x_tempzz.json" differs in stem and digits, and
    // ".cache_temp" has no digits or extension.
    const char* const stale[] = { ".crates_temp1a2b3c4d.json", ".library_temp0f.json", ".prepare_tempabc.txt",
                                  ".session_temp7fffffff1.json", ".sampler_temp12.txt" };
    const char* const kept[] = { "crates.json", ".hidden", "notes_temp1.txt", ".x_tempzz.json", ".cache_temp" };
    for (auto name : stale)
        ASSERT_TRUE (tmp.file (name).replaceWithText ("half"));
    for (auto name : kept)
        ASSERT_TRUE (tmp.file (name).replaceWithText ("keep"));
    ASSERT_TRUE (tmp.file (".folder_temp1").createDirectory()); // folders are never ours to remove

    EXPECT_EQ (safefile::removeStaleTemporaries (tmp.get()), (int) std::size (stale));
    for (auto name : stale)
        EXPECT_FALSE (tmp.file (name).exists()) << name;
    for (auto name : kept)
        EXPECT_TRUE (tmp.file (name).exists()) << name;
    EXPECT_TRUE (tmp.file (".folder_temp1").isDirectory());

    // Named: only that file's temporaries (the settings live in a folder shared with others).
    ASSERT_TRUE (tmp.file (".ZI KARVELO_temp9a.settings").replaceWithText ("half"));
    ASSERT_TRUE (tmp.file (".other_temp9a.settings").replaceWithText ("theirs"));
    // When a file name is given, only temporaries of that name are removed, and the other file's
    // temporary with the same extension stays.
    EXPECT_EQ (safefile::removeStaleTemporaries (tmp.get(), "ZI KARVELO.settings"), 1);
    EXPECT_TRUE (tmp.file (".other_temp9a.settings").exists());
}

TEST (SafeFile, AFailedSaveIsToldOnceUntilASaveSucceeds)
{
    test::TempFolder tmp ("told");
    // Discards notices left by earlier tests, so the counts below start from zero.
    safefile::takeNotices();
    const auto target = tmp.file ("data/crates.json");
    // The folder is a file: nothing can be written below it.
    ASSERT_TRUE (tmp.file ("data").replaceWithText ("in the way"));
    EXPECT_FALSE (safefile::save (target, "[1]"));
    // The second failure of the same file adds no notice; one saveFailed stands until a save of
    // that file succeeds.
    EXPECT_FALSE (safefile::save (target, "[2]"));
    auto notices = safefile::takeNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].kind, safefile::Notice::Kind::saveFailed);
    EXPECT_EQ (notices[0].file, target);

    ASSERT_TRUE (tmp.file ("data").deleteFile());
    // Once the blocking file is gone the save succeeds, which clears the failed state without any
    // new notice.
    EXPECT_TRUE (safefile::save (target, "[3]"));
    EXPECT_EQ (target.loadFileAsString(), "[3]");
    EXPECT_TRUE (safefile::takeNotices().empty());

    // Failing again after a success is news again; keeping a file aside is told too.
    ASSERT_TRUE (target.deleteFile() && target.createDirectory() && target.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_FALSE (safefile::save (target, "[4]"));
    const auto damaged = tmp.file ("prepare.txt");
    ASSERT_TRUE (damaged.replaceWithText ("\x01"));
    const auto copy = safefile::keepAside (damaged);
    notices = safefile::takeNotices();
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (notices[0].kind, safefile::Notice::Kind::saveFailed);
    EXPECT_EQ (notices[1].kind, safefile::Notice::Kind::keptAside);
    EXPECT_EQ (notices[1].file, damaged);
    EXPECT_EQ (notices[1].copy, copy);
}

namespace
{
// onDisk shows exactly what is on disk, with "(none)" for no file. readBack goes through readText,
// which also sees queued saves, and gives "(unread)" for any status but ok.
juce::String onDisk (const juce::File& f)
{
    return f.existsAsFile() ? f.loadFileAsString() : juce::String ("(none)");
}

juce::String readBack (const juce::File& f)
{
    juce::String text;
    return safefile::readText (f, 1 << 20, text) == safefile::ReadStatus::ok ? text : juce::String ("(unread)");
}
} // namespace

TEST (SaveLater, ReturnsBeforeTheDiskAndWritesTheLatestTextOfEachFileInOrder)
{
    test::TempFolder tmp ("later");
    const auto zeta = tmp.file ("data/zeta.json"), alpha = tmp.file ("data/alpha.txt");
    juce::String zetaAtProbe, alphaAtProbe;
    {
        // The queued jobs run in this order: zeta's save, the probe, alpha's save. The second
        // saveLater of zeta replaces the queued text instead of adding a job, so zeta is written
        // once, with "z2", before the probe runs, and alpha only after it.
        test::SaveGate gate; // the writer is busy: whatever is queued now waits
        safefile::saveLater (zeta, "z1");
        safefile::saveWriter().post ([&] {
            zetaAtProbe = onDisk (zeta);
            alphaAtProbe = onDisk (alpha);
        });
        safefile::saveLater (alpha, "a1");
        safefile::saveLater (zeta, "z2"); // replaces z1, which is never written

        EXPECT_FALSE (zeta.exists()) << "the save waited for the disk";
        EXPECT_FALSE (alpha.exists());
        EXPECT_TRUE (safefile::savePending (zeta));
        // waitForSaves(0) returns false while saves are still queued, and true once the writer has
        // drained them.
        EXPECT_FALSE (safefile::waitForSaves (0));
        // A read in the meantime gets what the next write puts there.
        EXPECT_EQ (readBack (zeta), "z2");
        EXPECT_EQ (readBack (alpha), "a1");
        juce::MemoryBlock tooSmall;
        // The size limit applies to queued text too: "z2" is 2 bytes, over the limit of 1.
        EXPECT_EQ (safefile::readBytes (zeta, 1, tooSmall), safefile::ReadStatus::tooLarge);
    }
    EXPECT_TRUE (safefile::waitForSaves (0));
    // zeta's one write came first, with its latest text; alpha after the job queued before it.
    EXPECT_EQ (zetaAtProbe, "z2");
    EXPECT_EQ (alphaAtProbe, "(none)");
    EXPECT_EQ (onDisk (zeta), "z2");
    EXPECT_EQ (onDisk (alpha), "a1");
    EXPECT_FALSE (safefile::savePending (zeta));
    // The data folder holds only the two targets: the replaced "z1" left neither a file nor a
    // temporary.
    EXPECT_EQ (tmp.file ("data").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

// The quit's session file goes ahead of the saves queued before it: written once, with its
// latest text, and the write it had queued already writes nothing more.
TEST (SaveLater, ASaveFirstJumpsTheQueueAndIsWrittenOnce)
{
    test::TempFolder tmp ("first");
    const auto prepare = tmp.file ("prepare.txt"), session = tmp.file ("session.json"), lock = tmp.file ("running.lock");
    ASSERT_TRUE (lock.replaceWithText ("1"));
    std::vector<juce::String> writes; // the save writer's, in order, with what each wrote
    {
        test::SaveGate gate;
        safefile::saveLater (prepare, "p1");
        safefile::saveLater (session, "s1");
        // writeLater runs its job after everything queued before it, so the lock file disappearing
        // shows the earlier saves were done.
        safefile::writeLater (lock, [lock] { lock.deleteFile(); }); // after everything queued
        // saveFirst moves session ahead of prepare and replaces "s1", so session is written once,
        // with "s2".
        safefile::saveFirst (session, "s2");
        EXPECT_TRUE (safefile::savePending (lock));
        // The hook is set while the gate still holds the writer, so it sees every write of this
        // queue. It is cleared afterwards so that later tests are not recorded.
        safefile::setDiskHook ([&writes] (const juce::File& f) { writes.push_back (f.getFileName()); });
    }
    safefile::setDiskHook ({});
    // Only the two saves are recorded, session first; the lock job's deletion is not among them.
    EXPECT_EQ (writes, (std::vector<juce::String> { "session.json", "prepare.txt" }));
    EXPECT_EQ (onDisk (session), "s2");
    EXPECT_EQ (onDisk (prepare), "p1");
    EXPECT_FALSE (lock.exists());
    EXPECT_FALSE (safefile::savePending (lock));
}

// Rows appended to a file never wait behind the whole files still to sync; the quit's wait
// covers them too.
TEST (SaveLater, AnAppendNeverWaitsBehindAWholeFile)
{
    test::TempFolder tmp ("append");
    const auto log = tmp.file ("log.csv"), whole = tmp.file ("whole.json");
    // The event is shared so the job can signal it even after this scope ends, and it is made with
    // manual reset so the signal stays set.
    auto appended = std::make_shared<juce::WaitableEvent> (true);
    {
        test::SaveGate gate; // a whole file's write that does not end
        safefile::saveLater (whole, "w");
        // Appends run while the gated whole-file save is still waiting, and they run in the order
        // queued, so both rows land before whole.json exists.
        safefile::appendLater ([log] { safefile::appendText (log, "1;a\r\n"); });
        safefile::appendLater ([log, appended] {
            safefile::appendText (log, "2;b\r\n");
            appended->signal();
        });
        EXPECT_TRUE (appended->wait (30000)) << "the rows waited for the whole file";
        EXPECT_EQ (onDisk (log), "1;a\r\n2;b\r\n");
        EXPECT_FALSE (whole.exists());
        // The waiting whole-file save still keeps waitForSaves(0) false.
        EXPECT_FALSE (safefile::waitForSaves (0));
    }
    EXPECT_TRUE (safefile::waitForSaves (0));
    EXPECT_EQ (onDisk (whole), "w");
}

TEST (SaveLater, FailuresAreToldAfterTheCallReturnedAndDamagedFilesGoAsideFirst)
{
    test::TempFolder tmp ("laterfail");
    safefile::takeNotices();
    struct Row
    {
        const char* what;
        std::function<bool (const juce::File&)> prepare; // makes the place of the file
        bool damaged;
        bool written;
        const char* keptAside; // what the .bad copy holds afterwards
    };
    // Three outcomes. A folder in the file's place makes the write fail. A damaged file is moved
    // to .bad and then written over. A damaged file whose .bad place is a non-empty folder cannot
    // be moved aside, so the save fails and the damaged file stays.
    const Row rows[] = {
        { "a folder where the file goes", [] (const juce::File& f) { return f.createDirectory() && f.getChildFile ("in").replaceWithText ("x"); },
          false, false, "" },
        { "a damaged file, its .bad place free", [] (const juce::File& f) { return f.replaceWithText ("{broken"); },
          true, true, "{broken" },
        { "a damaged file whose .bad place is a folder",
          [] (const juce::File& f) {
              return f.replaceWithText ("{broken") && f.getSiblingFile (f.getFileName() + ".bad").getChildFile ("in").create().wasOk();
          },
          true, false, "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The targets are named f0.json, f1.json and f2.json, after the row's index.
        const auto target = tmp.file (juce::String ("f") + juce::String (&row - rows) + ".json");
        ASSERT_TRUE (row.prepare (target));
        const auto before = onDisk (target);
        bool damaged = row.damaged;
        {
            test::SaveGate gate;
            // saveLater clears the damaged flag it was passed by reference. The gate makes sure no
            // notice can appear before the call returns.
            safefile::saveLater (target, "[1]", damaged);
            EXPECT_FALSE (damaged) << "the writer keeps the duty to put the file aside";
            EXPECT_TRUE (safefile::takeNotices().empty()) << "told before the write was tried";
        }
        const auto notices = safefile::takeNotices();
        const auto bad = target.getSiblingFile (target.getFileName() + ".bad");
        // lastSaveFailed reports whether the most recent save of this file failed.
        EXPECT_EQ (safefile::lastSaveFailed (target), ! row.written);
        if (row.written)
        {
            EXPECT_EQ (onDisk (target), "[1]");
            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].kind, safefile::Notice::Kind::keptAside);
        }
        else
        {
            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].kind, safefile::Notice::Kind::saveFailed);
            EXPECT_EQ (notices[0].file, target);
            EXPECT_EQ (onDisk (target), before) << "the damaged file was written over";
            EXPECT_NE (readBack (target), "[1]") << "a read still gets a text that never reached the disk";
        }
        if (juce::String (row.keptAside).isNotEmpty())
        {
            EXPECT_EQ (onDisk (bad), row.keptAside);
        }
    }

    // The damaged file that could not go aside still goes aside before the next save writes.
    const auto blocked = tmp.file ("f2.json");
    ASSERT_TRUE (blocked.getSiblingFile ("f2.json.bad").deleteRecursively());
    bool damaged = false;
    safefile::saveLater (blocked, "[2]", damaged);
    ASSERT_TRUE (safefile::waitForSaves (60000));
    EXPECT_EQ (onDisk (blocked), "[2]");
    EXPECT_EQ (onDisk (blocked.getSiblingFile ("f2.json.bad")), "{broken");
    EXPECT_FALSE (safefile::lastSaveFailed (blocked));
    // This save's notices are taken so they do not reach later tests.
    safefile::takeNotices();
}
