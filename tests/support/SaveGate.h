#pragma once

#include "platform/SafeFile.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kvo::test
{
/** Holds the save writer (kvo::safefile::saveWriter) with a job of its own until released,
    so that the saves queued meanwhile stay unwritten. The destructor releases it and waits
    for the writer to finish what was queued. */
struct SaveGate
{
    SaveGate()
    {
        safefile::saveWriter().post ([open = open, started = started] {
            started->signal();
            open->wait (-1);
        });
        started->wait (-1);
    }
    ~SaveGate()
    {
        release();
        safefile::waitForSaves (60000);
    }
    void release() { open->signal(); }

    std::shared_ptr<juce::WaitableEvent> open = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<juce::WaitableEvent> started = std::make_shared<juce::WaitableEvent> (true);

    JUCE_DECLARE_NON_COPYABLE (SaveGate)
};
} // namespace kvo::test
