/*
 * Drives the JUCE message loop from a test in 10 ms slices, checking a condition between slices;
 * dismissModals also closes modal components one at a time, pumping after each.
 */
#include "support/MessageLoop.h"

#include "foundation/Logos.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvo::test
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (done())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    // One last check once the time is up, so a condition met during the final slice still counts;
    // with a timeout of 0 this is the only check.
    return done();
}

bool logoDecoded (int timeoutMs)
{
    return pumpUntil ([] { return !theme::customLogoPending(); }, timeoutMs);
}

void dismissModals()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    while (auto* c = modals->getModalComponent (0))
    {
        c->exitModalState (0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}
} // namespace kvo::test
