#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvo::test
{
/** Writes the bytes to the file, creating its folder first. */
inline void writeBytes (const juce::File& f, const std::vector<uint8_t>& b)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (b.data(), b.size()));
}
} // namespace kvo::test
