// The main of the library's ThreadSanitizer run: a temporary HOME for the whole run (the
// library reads and writes its files there), then JUCE's GUI support.
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (! kvo::test::useTemporaryHome ("karvelo-tsan-home"))
        return 2;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    kvo::test::homeFolder().deleteRecursively();
    return result;
}
