#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace kvo::test
{
/** A named pipe. A reader that opens it blocking waits for a writer for good; release()
    plays that writer once, so a test that found a hang can still end. */
struct Fifo
{
    explicit Fifo (const juce::File& f) : file (f)
    {
        f.getParentDirectory().createDirectory();
        made = ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0;
    }
    void release() const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    juce::File file;
    bool made = false;
};

/** Runs work on a thread of its own; false when it did not end within the time (a hang),
    after which the pipes are released until it ends. */
inline bool endsInTime (std::function<void()> work, const std::vector<const Fifo*>& fifos, int seconds = 20)
{
    auto done = std::async (std::launch::async, std::move (work));
    if (done.wait_for (std::chrono::seconds (seconds)) == std::future_status::ready)
        return true;
    while (done.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
        for (auto* f : fifos)
            if (f != nullptr)
                f->release();
    return false;
}

inline bool endsInTime (std::function<void()> work, const Fifo& fifo, int seconds = 20)
{
    return endsInTime (std::move (work), std::vector<const Fifo*> { &fifo }, seconds);
}

/** The same for work that belongs to the calling thread (closing a component on the
    message thread): a watchdog releases the pipes once the time is up. */
inline bool endsInTimeHere (const std::function<void()>& work, const std::vector<const Fifo*>& fifos, int seconds = 20)
{
    std::atomic<bool> done { false }, late { false };
    std::thread watchdog ([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
        while (! done.load())
        {
            if (std::chrono::steady_clock::now() > until)
            {
                late = true;
                for (auto* f : fifos)
                    if (f != nullptr)
                        f->release();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    });
    work();
    done = true;
    watchdog.join();
    return ! late.load();
}
} // namespace kvo::test
