/*
 * Runs posted jobs one at a time on a thread that the first post starts. enqueue adds a job at
 * either end under the mutex. run takes the front job, runs it with the lock released, and signals
 * idle once the queue empties. The destructor sets quitting, but run returns only after draining
 * the queue.
 */
#include "platform/JobThread.h"

namespace kvo
{
JobThread::JobThread (juce::String threadName) : name (std::move (threadName)) {}

JobThread::~JobThread()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
        wake.notify_all();
    }
    if (thread.joinable())
        thread.join();
}

void JobThread::post (std::function<void()> job) { enqueue (std::move (job), false); }

void JobThread::postFirst (std::function<void()> job) { enqueue (std::move (job), true); }

void JobThread::enqueue (std::function<void()> job, bool first)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (first)
        jobs.push_front (std::move (job));
    else
        jobs.push_back (std::move (job));
    // The check and the start happen under the lock, so two threads posting at once cannot both
    // start a thread.
    if (! thread.joinable())
        thread = std::thread ([this] { run(); });
    wake.notify_all();
}

void JobThread::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    idle.wait (lock, [this] { return jobs.empty() && ! busy; });
}

bool JobThread::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    return idle.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                          [this] { return jobs.empty() && ! busy; });
}

void JobThread::run()
{
    juce::Thread::setCurrentThreadName (name);
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return ! jobs.empty() || quitting; });
        if (jobs.empty())
            return; // quitting, and nothing left to do
        auto job = std::move (jobs.front());
        jobs.pop_front();
        // busy keeps waitUntilIdle waiting while the last job runs, because the queue is already
        // empty by then.
        busy = true;
        lock.unlock();
        job();
        job = nullptr; // what the job held goes here too, off the poster's thread
        lock.lock();
        busy = false;
        if (jobs.empty())
            idle.notify_all();
    }
}
} // namespace kvo
