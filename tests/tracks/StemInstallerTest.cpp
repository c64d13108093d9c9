// The stems installer: put into the data folder by the program, named by the stems
// message, and run here as the DJ runs it ("bash <path>") with a stand-in python3 first on
// PATH, so that every step (Python found, venv, pip, demucs starting) can succeed or fail
// without a network.
#include "tracks/StemManager.h"

#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "platform/Process.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace
{
// Stands in for python3 and, once copied by "-m venv", for the environment's interpreter:
// writes each call to $FAKE_LOG and fails the step that $FAKE_FAIL names. As in a real
// environment, demucs starts only once pip has installed it there (the file fake-demucs);
// with $FAKE_FAIL "wait", pip waits until it is killed, as a long download would.
const char* standIn = R"(#!/bin/sh
printf '%s\n' "$0 $*" >> "$FAKE_LOG"
envdir="${0%/bin/python3}"
case "$1 $2" in
  "-m venv") [ "$FAKE_FAIL" = venv ] && exit 1; mkdir -p "$3/bin" && cp "$0" "$3/bin/python3"; exit $? ;;
  "-m pip") [ "$FAKE_FAIL" = pip ] && { echo "ERROR: No matching distribution found"; exit 1; }
            [ "$FAKE_FAIL" = wait ] && exec sleep 60
            case "$*" in *demucs*) : > "$envdir/fake-demucs" ;; esac; exit 0 ;;
  "-m demucs") [ "$FAKE_FAIL" = demucs ] && exit 1
               [ -e "$envdir/fake-demucs" ] || { echo "No module named demucs" >&2; exit 1; }; exit 0 ;;
esac
if [ "$1" = "-c" ]; then
  case "$2" in
    *rmtree*) rm -rf "$3"; exit 0 ;;
    *os.remove*) rm -f "$3"; exit $? ;;
    *version_info*) [ "$FAKE_FAIL" = version ] && exit 1; exit 0 ;;
  esac
fi
exit 2
)";

bool isExecutable (const juce::File& f)
{
    struct stat st
    {
    };
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

juce::File envFolder()
{
    return StemManager::baseDir().getChildFile ("stems-env");
}

struct InstallRun
{
    int exitCode = -1;
    juce::String output;
    juce::StringArray calls; // what the stand-ins were asked, one call a line
};

struct StemInstaller : ::testing::Test
{
    void SetUp() override
    {
        envFolder().deleteRecursively();
        StemManager::installer().deleteRecursively();
        bin = kvo::test::homeFolder().getChildFile ("fake-bin");
        bin.deleteRecursively();
        ASSERT_TRUE (bin.createDirectory());
        ASSERT_TRUE (bin.getChildFile ("python3").replaceWithText (standIn, false, false, "\n"));
        ASSERT_EQ (::chmod (bin.getChildFile ("python3").getFullPathName().toRawUTF8(), 0755), 0);
        emptyBin = kvo::test::homeFolder().getChildFile ("empty-bin");
        ASSERT_TRUE (emptyBin.createDirectory());
        log = kvo::test::homeFolder().getChildFile ("python-calls.txt");
        log.deleteFile();
    }
    void TearDown() override
    {
        envFolder().deleteRecursively();
        StemManager::installer().deleteFile();
    }

    /** "bash <installer>", as the stems message says, with this PATH. With a signal, it
        is sent once pip has started: to the installer's whole process group (a closed
        terminal, Ctrl+C) or to the installer alone. */
    InstallRun run (const juce::String& path, const juce::String& failing = {}, int signal = 0, bool wholeGroup = true)
    {
        kvo::process::Child child;
        InstallRun r;
        if (!child.start ({ "/usr/bin/env", "PATH=" + path, "FAKE_LOG=" + log.getFullPathName(), "FAKE_FAIL=" + failing, "/bin/bash",
                            StemManager::installer().getFullPathName() }))
            return r;
        if (signal != 0)
        {
            for (int i = 0; i < 6000 && !log.loadFileAsString().contains (" -m pip "); ++i)
                juce::Thread::sleep (10);
            ::kill (wholeGroup ? -child.pid() : child.pid(), signal);
        }
        r.output = child.readAllOutput (1 << 20, 60000);
        child.waitForExit (10000);
        if (const auto e = child.ending(); e.has_value() && e->exited)
            r.exitCode = e->exitCode;
        r.calls = juce::StringArray::fromLines (log.loadFileAsString().trim());
        r.calls.removeEmptyStrings();
        return r;
    }

    enum class Before
    {
        none,       // no environment
        installed,  // a finished one, with the installer's mark
        unmarked,   // demucs works, but an older installer wrote no mark
        unfinished  // an interpreter without demucs and without the mark: an interrupted install
    };

    /** An environment as an earlier run left it, with a file of its own in it. */
    void makeEnvironment (Before before)
    {
        envFolder().deleteRecursively();
        if (before == Before::none)
            return;
        ASSERT_TRUE (envFolder().getChildFile ("bin").createDirectory());
        ASSERT_TRUE (bin.getChildFile ("python3").copyFileTo (StemManager::python()));
        ASSERT_EQ (::chmod (StemManager::python().getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (envFolder().getChildFile ("earlier").replaceWithText ("x"));
        if (before != Before::unfinished)
        {
            ASSERT_TRUE (envFolder().getChildFile ("fake-demucs").replaceWithText (""));
        }
        if (before == Before::installed)
        {
            ASSERT_TRUE (StemManager::installedMark().replaceWithText ("demucs\n"));
        }
    }

    juce::File bin, emptyBin, log;
};
} // namespace

TEST_F (StemInstaller, IsPutIntoTheDataFolderAndRenewedWhenItDiffers)
{
    const auto file = StemManager::installer();
    EXPECT_EQ (file.getParentDirectory(), StemManager::baseDir());
    EXPECT_EQ (file.getFileName(), "install_stems.sh");
    EXPECT_EQ (StemManager::python().getParentDirectory().getParentDirectory(), file.getParentDirectory().getChildFile ("stems-env"))
        << "the script makes the environment where the stem manager looks";

    ASSERT_TRUE (StemManager::placeInstaller());
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (isExecutable (file));
    const auto shipped = file.loadFileAsString();
    EXPECT_TRUE (shipped.startsWith ("#!/usr/bin/env bash\n"));
    EXPECT_TRUE (shipped.contains ("stems-env"));

    // An edited or damaged copy is replaced by the one the program ships; a right one stays.
    ASSERT_TRUE (file.replaceWithText ("echo hacked\n"));
    ASSERT_TRUE (file.setExecutePermission (false));
    ASSERT_TRUE (StemManager::placeInstaller());
    EXPECT_EQ (file.loadFileAsString(), shipped);
    EXPECT_TRUE (isExecutable (file));
    const auto written = file.getLastModificationTime();
    juce::Thread::sleep (20);
    ASSERT_TRUE (StemManager::placeInstaller());
    EXPECT_EQ (file.getLastModificationTime(), written);

    // A folder in its place is not overwritten, and the start goes on.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (StemManager::placeInstaller());
    EXPECT_TRUE (file.isDirectory());
}

TEST_F (StemInstaller, TheMessageNamesTheCommandThatRunsIt)
{
    const auto saved = prefs().language;
    for (const char* language : { "es", "en", "fr" })
    {
        SCOPED_TRACE (language);
        prefs().language = language;
        const auto text = StemManager::missingText();
        EXPECT_TRUE (text.endsWith ("bash '" + StemManager::installer().getFullPathName() + "'")) << text;
        EXPECT_FALSE (text.contains ("%s"));
        EXPECT_FALSE (text.contains ("Downloads"));
    }
    prefs().language = saved;
}

TEST_F (StemInstaller, StepsAndWhatTheySay)
{
    ASSERT_TRUE (StemManager::placeInstaller());
    const auto fakePath = bin.getFullPathName() + ":/usr/bin:/bin";
    const auto env = envFolder().getFullPathName();
    struct Case
    {
        const char* name;
        bool onPath;         // the stand-in python3 is on PATH
        const char* failing; // the step the stand-in fails
        Before before;       // what an earlier run left
        int exitCode;
        const char* says;
        bool installed;      // the program counts stems as installed afterwards
        bool envAfter;       // stems-env exists afterwards
        bool earlierKept;    // what the earlier environment held is still there
    };
    const Case cases[] = {
        { "installs", true, "", Before::none, 0, "STEMS INSTALLED in ", true, true, false },
        { "no python3", false, "", Before::none, 1, "python3 was not found", false, false, false },
        { "too old a python3", true, "version", Before::none, 1, "older than Python 3.8", false, false, false },
        { "no venv module", true, "venv", Before::none, 1, "could not create the environment", false, false, false },
        { "pip fails offline: the half-made environment goes", true, "pip", Before::none, 1, "pip could not install PyTorch", false, false, false },
        { "demucs does not start: the environment goes", true, "demucs", Before::none, 1, "demucs was installed but does not start", false, false, false },
        { "an earlier environment is updated", true, "", Before::installed, 0, "The environment exists: it is updated.", true, true, true },
        { "an earlier environment stays installed when pip fails", true, "pip", Before::installed, 1, "pip could not install PyTorch", true, true, true },
        { "an older installer's working environment is kept and marked", true, "", Before::unmarked, 0, "The environment exists: it is updated.", true, true, true },
        { "an unfinished environment is made afresh", true, "", Before::unfinished, 0, "The environment was never finished: it is made afresh.", true, true, false },
        { "an unfinished environment made afresh goes when pip fails", true, "pip", Before::unfinished, 1, "pip could not install PyTorch", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeEnvironment (c.before);
        log.deleteFile();
        const auto r = run (c.onPath ? fakePath : emptyBin.getFullPathName(), c.failing);
        EXPECT_EQ (r.exitCode, c.exitCode) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_TRUE (r.output.contains (c.exitCode == 0 ? "STEMS INSTALLED" : "STEMS NOT INSTALLED")) << r.output;
        EXPECT_EQ (StemManager::hasEnvironment(), c.installed) << r.output;
        EXPECT_EQ (envFolder().isDirectory(), c.envAfter) << r.output;
        EXPECT_EQ (envFolder().getChildFile ("earlier").existsAsFile(), c.earlierKept) << r.output;
    }

    // What a successful install asks of Python: its own venv where the stem manager looks,
    // then pip inside that environment (the processor-only PyTorch, then demucs), then a check.
    envFolder().deleteRecursively();
    log.deleteFile();
    const auto r = run (fakePath);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto base = bin.getChildFile ("python3").getFullPathName();
    const auto inEnv = StemManager::python().getFullPathName();
    ASSERT_EQ (r.calls.size(), 5) << r.calls.joinIntoString ("\n");
    EXPECT_TRUE (r.calls[0].startsWith (base + " -c ")) << r.calls[0];
    EXPECT_EQ (r.calls[1], base + " -m venv " + env);
    EXPECT_EQ (r.calls[2], inEnv + " -m pip install --upgrade torch torchaudio --index-url https://download.pytorch.org/whl/cpu");
    EXPECT_EQ (r.calls[3], inEnv + " -m pip install --upgrade demucs soundfile");
    EXPECT_EQ (r.calls[4], inEnv + " -m demucs --help");
    EXPECT_TRUE (StemManager::hasEnvironment());
}

// Closing the terminal, Ctrl+C or a kill while pip downloads: what the run made goes, and
// the script says so; an earlier working environment stays installed.
TEST_F (StemInstaller, AnInterruptedInstallLeavesNoHalfMadeEnvironment)
{
    ASSERT_TRUE (StemManager::placeInstaller());
    const auto fakePath = bin.getFullPathName() + ":/usr/bin:/bin";
    struct Case
    {
        const char* name;
        int signal;
        bool wholeGroup;
        Before before;
        const char* says;
        bool installed;
        bool envAfter;
    };
    const Case cases[] = {
        { "terminal closed", SIGHUP, true, Before::none, "the environment it had begun was removed", false, false },
        { "Ctrl+C", SIGINT, true, Before::none, "the environment it had begun was removed", false, false },
        { "killed", SIGTERM, false, Before::none, "the environment it had begun was removed", false, false },
        { "terminal closed over an unfinished one", SIGHUP, true, Before::unfinished, "the environment it had begun was removed", false, false },
        { "terminal closed during an update", SIGHUP, true, Before::installed, "the install was interrupted", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeEnvironment (c.before);
        log.deleteFile();
        const auto r = run (fakePath, "wait", c.signal, c.wholeGroup);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains ("STEMS NOT INSTALLED: ")) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_EQ (StemManager::hasEnvironment(), c.installed) << r.output;
        EXPECT_EQ (envFolder().exists(), c.envAfter) << r.output;
    }
}
