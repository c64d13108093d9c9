/*
 * Classifies one raw MIDI message as dropped, queued, a jog touch, or jog motion in engine ticks.
 * filterMessage first normalises the bytes, then hands note-on and control-change messages either
 * to the profile rules, when the port has jog settings, or to the built-in per-family rules. The
 * only state carried between calls is each deck's leftover tick fraction in FilterState, which
 * only the profile rules update.
 */
#include "midi/InputFilter.h"

#include <cmath>

namespace kvo::midi
{
// The first matching substring wins, so a name containing two of them takes the earlier family.
int familyForName (const juce::String& name)
{
    if (name.containsIgnoreCase ("REV5"))
        return rev5;
    if (name.containsIgnoreCase ("REV7"))
        return rev7;
    if (name.containsIgnoreCase ("RX2"))
        return rx2;
    if (name.containsIgnoreCase ("FLX10"))
        return flx10;
    if (name.containsIgnoreCase ("FLX6"))
        return flx6;
    return generic;
}

namespace
{
constexpr double ticksPerRevolution = 720.0;

int profileTicks (const ctl::Jog& jog, int data2, double& fraction)
{
    // enc 1 reads data2 as signed seven-bit (1 is +1, 127 is -1); any other enc centres it on 64
    // (63 is -1).
    const int motion = jog.enc == 1 ? (data2 < 64 ? data2 : data2 - 128) : data2 - 64;
    // A profile written by hand may hold any resolution; the reader's rule applies here too.
    const double res = std::isfinite (jog.res) && jog.res >= ctl::minResolution ? jog.res : ticksPerRevolution;
    // Scales steps to 720-tick revolutions and carries the rounding rest: at res 1440 one step
    // gives exact 0.5, which rounds to 1 and leaves fraction -0.5; the next step then gives 0, so
    // two steps make one tick.
    const double exact = motion * ticksPerRevolution / res + fraction;
    const auto ticks = std::lround (exact);
    fraction = exact - (double) ticks;
    return (int) ticks;
}

Filtered profileRules (Filtered f, const std::array<ctl::Jog, 2>& jogs, FilterState& state)
{
    const bool note = (f.status & 0xF0) == 0x90;
    for (int d = 0; d < 2; ++d)
    {
        const auto& jog = jogs[(size_t) d];
        // A negative touchSt or turnSt disables that rule; deck 0's rules are tried before deck
        // 1's.
        if (note && jog.touchSt >= 0 && f.status == jog.touchSt && f.data1 == jog.touchN)
        {
            f.kind = Filtered::touch;
            f.deck = d;
            f.on = f.data2 != 0;
            return f;
        }
        if (! note && jog.turnSt >= 0 && f.status == jog.turnSt && f.data1 == jog.turnN)
        {
            f.kind = Filtered::turn;
            f.deck = d;
            f.ticks = profileTicks (jog, f.data2, state.fraction[d]);
            return f;
        }
    }
    return f; // queued
}

Filtered builtInRules (Filtered f, int family, bool fourDeckMode)
{
    const int channel = f.status & 0x0F;
    if (channel >= 4)
        return f;
    // Two-deck mode folds channels by their low bit: channel 2 is deck 0 and channel 3 is deck 1.
    f.deck = fourDeckMode ? channel : (f.status & 1);
    const bool note = (f.status & 0xF0) == 0x90;
    const int n = f.data1;

    if (note)
    {
        // On RX2, note 72 becomes 32, which is that family's touch note, so it is always
        // classified as a touch.
        if (family == rx2 && n == 72)
            f.data1 = 32;
        const int touchNote = family == rev5 ? 13 : family == rx2 ? 32 : 54;
        if (f.data1 == touchNote || ((family == flx6 || family == flx10) && f.data1 == 103))
        {
            f.kind = Filtered::touch;
            f.on = f.data2 != 0;
        }
        return f;
    }

    if ((family == rev7 && (n == 34 || n == 41)) || (family == rx2 && (n == 16 || n == 48 || n == 51 || n == 54)))
    {
        f.kind = Filtered::drop;
        return f;
    }
    if (n == 34 || n == 35 || n == 41)
        f.kind = Filtered::turn;
    else if (n == 33 || n == 38 || (family == rev5 && n == 31))
        f.kind = Filtered::bend;
    else
        return f;
    // Motion is centred on 64: data2 66 gives +2 ticks and 62 gives -2.
    f.ticks = f.data2 - 64;
    return f;
}
} // namespace

Filtered filterMessage (int family, const juce::uint8* bytes, int size, bool rawMode, bool fourDeckMode,
                        const std::array<ctl::Jog, 2>* jogs, FilterState& state)
{
    Filtered f;
    // Fewer than three bytes or a SysEx start drops the message before any byte past size is read.
    if (bytes == nullptr || size < 3 || bytes[0] == 0xF0)
        return f;
    f.status = bytes[0];
    f.data1 = bytes[1];
    f.data2 = bytes[2];
    if ((f.status & 0xF0) == 0x80)
    {
        // Note-off becomes note-on with velocity 0 on the same channel, so the later rules and
        // isRelease see a single form of release.
        f.status = (juce::uint8) (0x90 | (f.status & 0x0F));
        f.data2 = 0;
    }
    const int type = f.status & 0xF0;
    if (type != 0x90 && type != 0xB0)
        return f;
    f.kind = Filtered::queue;
    // Raw mode skips jog classification and queues every note-on and control change.
    if (rawMode)
        return f;
    return jogs != nullptr ? profileRules (f, *jogs, state) : builtInRules (f, family, fourDeckMode);
}
} // namespace kvo::midi
