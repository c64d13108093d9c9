#pragma once

#include "foundation/Logos.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kvo::test
{
/** Holds the logo thread (theme::postLogoJob) with a job of its own until released, so that
    the logo decodes asked for meanwhile stay undone. The destructor releases it and waits
    for the thread to finish what was queued. */
struct LogoGate
{
    LogoGate()
    {
        theme::postLogoJob (
            [open = open, started = started]
            {
                started->signal();
                open->wait (-1);
            });
        started->wait (-1);
    }
    ~LogoGate()
    {
        release();
        theme::waitForLogoJobs (60000);
    }
    void release() { open->signal(); }

    std::shared_ptr<juce::WaitableEvent> open = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<juce::WaitableEvent> started = std::make_shared<juce::WaitableEvent> (true);

    JUCE_DECLARE_NON_COPYABLE (LogoGate)
};
} // namespace kvo::test
