#pragma once

#include <functional>

/** Driving the message loop from a test (decodes, scans and posted closures finish there). */
namespace kvo::test
{
/** Pumps the message loop until the condition holds or the time runs out; returns the condition. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000);

/** Closes every modal component (alert boxes, menus) that a test left open. */
void dismissModals();
} // namespace kvo::test
