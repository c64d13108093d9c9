// libFuzzer target for the key text parser: any text gives a key index in -1..23.
#include "tracks/collections/serato/KeyText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const int key = kvo::serato::keyIndexFromString (std::string (reinterpret_cast<const char*> (data), size));
    if (key < -1 || key > 23)
        abort();
    return 0;
}
