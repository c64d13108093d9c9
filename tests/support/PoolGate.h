#pragma once

#include <juce_core/juce_core.h>

namespace kvo::test
{
/** A job that holds one thread of a pool until released (open), so that whatever is queued
    behind it stays pending; started is signalled once it runs. */
struct PoolGate : public juce::ThreadPoolJob
{
    explicit PoolGate (juce::ThreadPool& p) : juce::ThreadPoolJob ("gate"), pool (p) {}
    ~PoolGate() override
    {
        open.signal();
        pool.removeJob (this, true, 10000);
    }
    void add() { pool.addJob (this, false); }
    JobStatus runJob() override
    {
        started.signal();
        while (! open.wait (10))
            if (shouldExit())
                break;
        return jobHasFinished;
    }
    juce::ThreadPool& pool;
    juce::WaitableEvent open { true }, started { true };
};
} // namespace kvo::test
