#pragma once

#include "midi/ProfileFetcher.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace kvo::test
{
/** The maker's profile service as a table of address -> answer: a text, a failure (any
    address not in the table), or a request that hangs until it is cancelled. Records
    every address asked. Any thread. */
class TableFetcher final : public ctl::ProfileFetcher
{
public:
    /** The answer that never comes: the request waits for its cancel flag. */
    static constexpr const char* hang = "\x01hang";

    Result fetch (const juce::String& url, int, size_t maxBytes, const std::atomic<bool>& cancel) override
    {
        juce::String answer;
        bool known = false;
        {
            const std::lock_guard<std::mutex> l (lock);
            requests.add (url);
            const auto it = answers.find (url);
            known = it != answers.end();
            if (known)
                answer = it->second;
        }
        if (known && answer == hang)
        {
            hanging = true;
            while (! cancel.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            hanging = false;
            return {};
        }
        if (! known || (size_t) answer.getNumBytesAsUTF8() > maxBytes)
            return {};
        return { true, answer };
    }

    void set (const juce::String& url, const juce::String& text)
    {
        const std::lock_guard<std::mutex> l (lock);
        answers[url] = text;
    }
    juce::StringArray asked() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

    std::atomic<bool> hanging { false }; ///< a request waits for its cancel flag now

private:
    mutable std::mutex lock;
    std::map<juce::String, juce::String> answers;
    juce::StringArray requests;
};
} // namespace kvo::test
