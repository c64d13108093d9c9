// The desktop launcher's commands (never a shell, never an option of xdg-open) and the
// clocks that tests set by hand.
#include "platform/Clock.h"
#include "platform/Launcher.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

// The file's name holds shell syntax, quotes and spaces, yet revealCommand gives xdg-open and the
// containing folder, so the name itself never reaches the command. Revealing the folder gives the
// same two arguments.
TEST (Launcher, RevealShowsTheFolder)
{
    kvo::test::TempFolder root ("reveal");
    const auto file = root.file ("$(touch x) \"a b\".mp3");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const juce::StringArray expected ("xdg-open", root.get().getFullPathName());
    EXPECT_EQ (kvo::Launcher::revealCommand (file), expected);
    EXPECT_EQ (kvo::Launcher::revealCommand (root.get()), expected);
}

TEST (Launcher, OnlyLinksWithASchemeAreOpened)
{
    // The accepted rows start with a letter and reach a colon through letters, digits, "+", "." or
    // "-". Every refused row breaks that form, so option-like text, paths and the empty string
    // give an empty list.
    const std::pair<const char*, bool> rows[] = {
        { "https://example.org/profiles/", true },
        { "mailto:support@example.org?subject=DDJ%20map", true },
        { "x-scheme+1.2:rest", true },
        { "-rf", false },
        { "--help", false },
        { ":nothing", false },
        { "1http://x", false },
        { "/home/dj/file", false },
        { "no scheme here", false },
        { "ht tp://x", false },
        { "", false },
    };
    for (const auto& [url, ok] : rows)
    {
        const auto args = kvo::Launcher::linkCommand (url);
        if (ok)
            EXPECT_EQ (args, juce::StringArray ("xdg-open", url)) << url;
        else
            EXPECT_TRUE (args.isEmpty()) << url;
    }

    // RecordingLauncher records calls instead of launching anything; a refused link returns false
    // and is not recorded.
    kvo::RecordingLauncher recorder;
    EXPECT_TRUE (recorder.openLink ("mailto:a@b.c"));
    EXPECT_FALSE (recorder.openLink ("--version"));
    recorder.reveal (juce::File ("/tmp"));
    EXPECT_EQ (recorder.links, juce::StringArray ("mailto:a@b.c"));
    EXPECT_EQ (recorder.revealed.size(), 1);
}

TEST (Clock, ManualAndSystem)
{
    kvo::ManualClock clock;
    const auto wall = clock.wallTime();
    // ManualClock moves only through advance, so the same 1500 ms shows in both nowMs and the wall
    // time.
    clock.advance (1500.0);
    EXPECT_DOUBLE_EQ (clock.nowMs(), 1500.0);
    EXPECT_EQ ((clock.wallTime() - wall).inMilliseconds(), 1500);

    auto system = kvo::systemClock();
    // Two readings of systemClock never go backwards, and its wall time stays within 5 s of JUCE's
    // current time.
    const double a = system->nowMs(), b = system->nowMs();
    EXPECT_LE (a, b);
    EXPECT_NEAR ((double) system->wallTime().toMilliseconds(), (double) juce::Time::currentTimeMillis(), 5000.0);
}
