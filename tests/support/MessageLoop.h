#pragma once

#include <functional>

/** Driving the message loop from a test (decodes, scans and posted closures finish there). */
namespace kvo::test
{
/** Pumps the message loop until the condition holds or the time runs out; returns the condition. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000);

/** Starts the decode of the DJ's logo that the preferences name (it runs off the message
    thread) and pumps the message loop until it has answered; returns whether it did. */
bool logoDecoded (int timeoutMs = 30000);

/** Closes every modal component (alert boxes, menus) that a test left open. */
void dismissModals();
} // namespace kvo::test
