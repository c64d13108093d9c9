// libFuzzer target for the byte logic of the controller input filter. The first bytes
// choose the port's family, the modes and an optional profile wheel; the rest is a run of
// messages of any length. Nothing may read out of bounds, and every result must be one
// the controller can apply (a deck in range, ticks a 7-bit value can give).
#include "midi/InputFilter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const int family = data[0] % 6;
    const bool raw = data[1] & 1, four = data[1] & 2, profile = data[1] & 4;
    std::array<ctl::Jog, 2> jogs;
    jogs[0] = { data[2] & 1 ? -1 : 0x90, data[3] & 0x7f, 0xB0, data[4] & 0x7f, data[2] >> 7, 1.0 + data[5] * 40.0 };
    jogs[1] = { 0x91, data[3] & 0x7f, data[2] & 2 ? -1 : 0xB1, data[4] & 0x7f, data[2] & 4 ? 1 : 0, (double) (data[6] * data[7]) };

    kvo::midi::FilterState state;
    for (size_t at = 8; at < size;)
    {
        const size_t length = data[at] % 5; // 0 to 4 bytes
        const uint8_t* message = data + at + 1;
        if (at + 1 + length > size)
            break;
        const auto f = kvo::midi::filterMessage (family, message, (int) length, raw, four, profile ? &jogs : nullptr, state);
        switch (f.kind)
        {
            case kvo::midi::Filtered::queue:
                if ((f.status & 0xF0) != 0x90 && (f.status & 0xF0) != 0xB0)
                    abort();
                break;
            case kvo::midi::Filtered::touch:
            case kvo::midi::Filtered::turn:
            case kvo::midi::Filtered::bend:
                if (f.deck < 0 || f.deck > 3 || std::abs (f.ticks) > 255 * 720 / 50 + 1)
                    abort();
                break;
            case kvo::midi::Filtered::drop:
                break;
        }
        for (double fraction : state.fraction)
            if (! (std::abs (fraction) <= 0.5))
                abort();
        at += 1 + length;
    }
    return 0;
}
