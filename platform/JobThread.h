#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kvo
{
/** A thread its owner joins, for the waiting that the message thread must not do: a video
    player stopping, a recording writing out what it buffered, a movie writing its index.
    Jobs run one at a time in the order posted. The thread starts with the first job; the
    destructor runs every job still queued, then joins. Any thread may post. */
class JobThread
{
public:
    explicit JobThread (juce::String threadName);
    ~JobThread();

    /** Queues a job; it runs after every job posted before it. */
    void post (std::function<void()> job);
    /** Queues a job ahead of every job that has not started yet (one already running ends first). */
    void postFirst (std::function<void()> job);
    /** Returns once every job posted before this call has run (shutdown, tests). */
    void waitUntilIdle();
    /** The same, waiting at most timeoutMs; true when the queue ran empty in time. */
    bool waitUntilIdle (int timeoutMs);

private:
    void run();
    void enqueue (std::function<void()> job, bool first);

    const juce::String name;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false, quitting = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (JobThread)
};
} // namespace kvo
