#include "midi/MidiController.h"

MidiController::MidiController (DJEngine& e) : engine (e)
{
    juce::Timer::startTimer (5);
    juce::HighResolutionTimer::startTimer (4);
}

MidiController::~MidiController()
{
    juce::HighResolutionTimer::stopTimer();
    juce::Timer::stopTimer();
    onEvent = nullptr;
    onDeviceAdded = nullptr;
    outs.clear();
}

std::atomic<bool>& MidiController::fourDeckMode()
{
    static std::atomic<bool> flag { false };
    return flag;
}

// No port is opened yet, so no jog tick is ever counted and there is nothing to apply.
void MidiController::hiResTimerCallback() {}

// No port is opened yet, so nothing is ever queued.
void MidiController::timerCallback() {}

namespace midimap
{
juce::String toString (const std::vector<Binding>& bindings)
{
    juce::StringArray items;
    for (auto& b : bindings)
        items.add (juce::String (b.fn) + ":" + juce::String (b.status) + ":" + juce::String (b.number));
    return items.joinIntoString (",");
}

std::vector<Binding> parse (const juce::String& text)
{
    std::vector<Binding> result;
    for (auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto fields = juce::StringArray::fromTokens (item, ":", "");
        if (fields.size() != 3)
            continue;
        result.push_back ({ fields[0].getIntValue(), fields[1].getIntValue(), fields[2].getIntValue() });
    }
    return result;
}
} // namespace midimap
