// The main of the ThreadSanitizer run: no display and no HOME is needed, the tests here
// touch neither files nor windows.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::MessageManager::getInstance();
    const int result = RUN_ALL_TESTS();
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
