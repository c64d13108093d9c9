#pragma once

#include <juce_core/juce_core.h>

// JUCE pools the names it reads (JSON keys, XML attribute names) and clears the pool on a
// 30-second clock, so that a run of many inputs would follow the machine's speed. A target
// that makes such names holds one of these for each input: the pool is cleared after every
// input, and the clock never comes into play.
struct ClearPooledStrings
{
    ~ClearPooledStrings() { juce::StringPool::getGlobalPool().garbageCollect(); }
};
