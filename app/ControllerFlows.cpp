#include "app/MainComponent.h"

void MainComponent::installProfile (const juce::String& port)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* profile = profiles.find (port);
    if (profile == nullptr || midi == nullptr)
        return;
    // Only the jogs are copied: the dispatcher reads the bindings from the store per event.
    const std::lock_guard<std::mutex> l (midi->jogLock);
    midi->jogs[port] = profile->jogs;
}
