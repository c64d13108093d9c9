// libFuzzer target for the safe XML loader: any text is parsed or refused without a
// crash, a hang or undefined behaviour. Small limits keep deep nesting within reach.
#include "PooledStrings.h"
#include "foundation/SafeXml.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const ClearPooledStrings clear;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    (void)kvo::xml::parse (text);
    kvo::xml::Limits small;
    small.maxBytes = 4096;
    small.maxDepth = 8;
    (void)kvo::xml::parse (text, small);
    return 0;
}
