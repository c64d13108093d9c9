#pragma once

#include "platform/SafeFile.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <vector>

namespace kvo::test
{
/** A disk that is stuck: every write of a file of ours made off the message thread (the
    save writer's) waits until open() is called. The names of the files are noted in the
    order their writes began, with whether running.lock existed then; a write made on the
    message thread is let through at once and noted apart, for the test to refuse. The
    destructor opens the disk, waits for the writes queued and removes it. */
class HeldDisk
{
public:
    HeldDisk()
    {
        safefile::setDiskHook ([s = state] (const juce::File& f) {
            const bool lock = f.getSiblingFile ("running.lock").exists();
            {
                const std::lock_guard<std::mutex> l (s->lock);
                if (juce::MessageManager::existsAndIsCurrentThread())
                {
                    s->onMessageThread.push_back (f.getFileName());
                    return;
                }
                s->order.push_back (f.getFileName());
                s->lockThere.push_back (lock);
            }
            s->opened.wait (-1);
        });
    }
    ~HeldDisk()
    {
        open();
        safefile::waitForSaves (60000);
        safefile::setDiskHook ({});
    }

    /** Lets every write waiting, and every later one, through. */
    void open() { state->opened.signal(); }

    /** The files whose writes began off the message thread, in order. */
    std::vector<juce::String> order() const
    {
        const std::lock_guard<std::mutex> l (state->lock);
        return state->order;
    }
    /** For each entry of order(): running.lock existed beside the file when its write began. */
    std::vector<bool> lockThere() const
    {
        const std::lock_guard<std::mutex> l (state->lock);
        return state->lockThere;
    }
    /** The files written on the message thread (none may be). */
    std::vector<juce::String> onMessageThread() const
    {
        const std::lock_guard<std::mutex> l (state->lock);
        return state->onMessageThread;
    }

private:
    struct State
    {
        std::mutex lock;
        std::vector<juce::String> order, onMessageThread;
        std::vector<bool> lockThere;
        juce::WaitableEvent opened { true };
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    JUCE_DECLARE_NON_COPYABLE (HeldDisk)
};
} // namespace kvo::test
