#pragma once

#include <juce_core/juce_core.h>

/** What the build knows about itself, for the settings footer and the application. */
namespace kvo::build
{
/** The version the build states (the project version in CMakeLists.txt), e.g. "0.9.1". */
juce::String version();

/** The day the program was built: "May 3 2024" (month, day and year, single spaces). */
juce::String date();

/** The processor architecture the program was compiled for, e.g. "x86_64". */
juce::String architecture();

/** A date in the compiler's form ("May  3 2024", a one-digit day padded with a space)
    or with a leading zero ("May 03 2024") written with single spaces and no zero. */
juce::String normaliseDate (const juce::String& text);
} // namespace kvo::build
