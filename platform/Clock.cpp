/*
 * Supplies the real clock: one SystemClock shared by every caller, reading JUCE's high-resolution
 * counter and current time.
 */
#include "platform/Clock.h"

namespace kvo
{
namespace
{
struct SystemClock final : Clock
{
    double nowMs() const override { return juce::Time::getMillisecondCounterHiRes(); }
    juce::Time wallTime() const override { return juce::Time::getCurrentTime(); }
};
} // namespace

std::shared_ptr<Clock> systemClock()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}
} // namespace kvo
