// The build passes the version and the day of the build to this file alone (see
// cmake/BuildInfo.cmake): ccache is told to ignore the compiler's time macros, so
// __DATE__ would keep the day of the first compile; the generated header changes
// with the day and recompiles this one file.
#include "settings/BuildInfo.h"

#include "karvelo/BuildDate.h"

namespace kvo::build
{
juce::String version()
{
    return KARVELO_VERSION;
}

juce::String date()
{
    return normaliseDate (KARVELO_BUILD_DATE);
}

juce::String architecture()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i386";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "ppc64";
#else
    return "unknown";
#endif
}

juce::String normaliseDate (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, " \t", "");
    parts.removeEmptyStrings();
    for (auto& p : parts)
        if (p.containsOnly ("0123456789") && p.length() > 1 && p.startsWithChar ('0') && p.length() <= 2)
            p = p.substring (1);
    return parts.joinIntoString (" ");
}
} // namespace kvo::build
