// libFuzzer target for the controller-profile reader (built and run by `make fuzz`).
// Any file must be read without a crash, a hang or undefined behaviour; a profile that
// reads must hold only what the reader promises, and write out and read back the same.
#include "PooledStrings.h"
#include "midi/Profile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const ClearPooledStrings clear;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    ctl::Profile p;
    if (! ctl::fromJson (text, p))
        return 0;
    if (p.device.isEmpty() || p.match.isEmpty())
        abort();
    for (const auto& j : p.jogs)
        if (! std::isfinite (j.res) || j.res < ctl::minResolution)
            abort();
    ctl::Profile back;
    if (! ctl::fromJson (ctl::toJson (p), back) || back.device != p.device || back.match != p.match || back.hires != p.hires
        || back.bindings != p.bindings)
        abort();
    // A jog that was written reads back the same; one that was not comes back default.
    for (size_t i = 0; i < 2; ++i)
        if (p.jogs[i].touchSt >= 0 || p.jogs[i].turnSt >= 0 ? back.jogs[i] != p.jogs[i] : back.jogs[i] != ctl::Jog())
            abort();
    (void) ctl::fileNameFor (p.device);
    return 0;
}
