// The application's own ties to the system: one instance per user through a lock beside
// the user's data, and the system's quit signals reaching the message thread.
#include "app/InstanceLock.h"
#include "app/SystemQuit.h"
#include "platform/Paths.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>

TEST (InstanceLock, OneHolderPerLockFileAndItGoesWithItsHolder)
{
    kvo::test::TempFolder one ("user-one"), two ("user-two");
    const auto fileOne = one.file (".config/ZI KARVELO/instance.lock");
    const auto fileTwo = two.file (".config/ZI KARVELO/instance.lock");

    auto first = std::make_unique<InstanceLock> (fileOne);
    ASSERT_TRUE (first->isLocked()) << "the lock and its folder are created";
    EXPECT_FALSE (first->heldElsewhere());

    InstanceLock again (fileOne);
    EXPECT_FALSE (again.isLocked());
    EXPECT_TRUE (again.heldElsewhere()) << "a second instance of the same user is refused";

    InstanceLock otherUser (fileTwo);
    EXPECT_TRUE (otherUser.isLocked()) << "another user (another HOME) runs beside the first";

    first.reset();
    InstanceLock afterQuit (fileOne);
    EXPECT_TRUE (afterQuit.isLocked()) << "the file left behind does not block the next start";

    // A lock that cannot be taken at all lets the program run rather than never.
    InstanceLock unwritable (juce::File ("/proc/no-such-folder/instance.lock"));
    EXPECT_FALSE (unwritable.isLocked());
    EXPECT_FALSE (unwritable.heldElsewhere());
}

TEST (InstanceLock, LivesBesideTheUsersData)
{
    EXPECT_EQ (kvo::paths::instanceLockFile().getParentDirectory(), kvo::paths::dataFolder());
    EXPECT_TRUE (kvo::paths::instanceLockFile().isAChildOf (kvo::test::homeFolder()));
}

TEST (SystemQuit, EachQuitSignalReachesTheMessageThreadOnce)
{
    for (int sig : SystemQuit::signalsHandled)
    {
        int calls = 0;
        bool onMessageThread = false;
        {
            SystemQuit quit (
                [&]
                {
                    ++calls;
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                });
            // Without the handler the default action would end this test program here.
            ASSERT_EQ (std::raise (sig), 0);
            ASSERT_EQ (std::raise (sig), 0);
            EXPECT_TRUE (kvo::test::pumpUntil ([&] { return calls > 0; }, 5000)) << "signal " << sig;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        }
        EXPECT_EQ (calls, 1) << "signal " << sig << ": a burst of signals asks once";
        EXPECT_TRUE (onMessageThread);
    }

    // The handlers that were there before come back when it goes.
    struct sigaction before
    {
    }, after{};
    sigaction (SIGHUP, nullptr, &before);
    {
        SystemQuit quit ([] {});
        struct sigaction during
        {
        };
        sigaction (SIGHUP, nullptr, &during);
        EXPECT_NE (during.sa_handler, before.sa_handler);
    }
    sigaction (SIGHUP, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);
}
