#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace kvo
{
/** Where the application reads the time, so that tests can set it. */
class Clock
{
public:
    virtual ~Clock() = default;
    /** Milliseconds from an arbitrary start, monotonic, high resolution. */
    virtual double nowMs() const = 0;
    /** The wall-clock time (file names, toasts, captures). */
    virtual juce::Time wallTime() const = 0;
};

/** The system's clocks: JUCE's high-resolution counter and the current time. */
std::shared_ptr<Clock> systemClock();

/** A clock that moves only when told to (tests, benchmarks). Any thread. */
class ManualClock final : public Clock
{
public:
    double nowMs() const override { return ms.load(); }
    juce::Time wallTime() const override { return juce::Time (wallMs.load()); }
    /** Moves both clocks forward. */
    void advance (double milliseconds)
    {
        ms.store (ms.load() + milliseconds);
        wallMs.store (wallMs.load() + (juce::int64) milliseconds);
    }

    std::atomic<double> ms { 0.0 };                      ///< what nowMs() returns
    std::atomic<juce::int64> wallMs { 1767225600000 };   ///< what wallTime() returns (2026-01-01 UTC)
};
} // namespace kvo
