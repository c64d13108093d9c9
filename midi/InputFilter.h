#pragma once

/*  The byte logic of the controller input filter: what one incoming message is (dropped,
    queued for the dispatcher, a jog touch, or jog motion), given the port's family, the
    raw and four-deck modes and the jog settings of a profile installed for the port.
    Pure and allocation-free; needs juce_core only, so the fuzz target links it alone.
    MidiController applies the result to its counters and queue on the MIDI thread. */

#include "midi/Profile.h"

#include <juce_core/juce_core.h>

#include <array>

namespace kvo::midi
{
/** Controller families, by a case-insensitive substring of the port name. */
enum Family
{
    generic = 0, ///< the DDJ-GRV6 and every other port
    rev5 = 1,
    rev7 = 2,
    rx2 = 3,
    flx6 = 4,
    flx10 = 5
};

/** The family of a port name: "REV5", "REV7", "RX2", "FLX10", "FLX6" in that order, else 0. */
int familyForName (const juce::String& portName);

/** What one message is. */
struct Filtered
{
    enum Kind
    {
        drop,  ///< malformed, unsupported or a dropped controller
        queue, ///< for the dispatcher: status, data1, data2
        touch, ///< a jog's touch sensor: deck, on
        turn,  ///< jog motion: ticks to scratch while the deck is touched, else to bend
        bend   ///< jog motion that always bends: ticks
    };
    Kind kind = drop;
    juce::uint8 status = 0, data1 = 0, data2 = 0; ///< the message after the note-off rewrite
    int deck = 0;                                 ///< touch, turn, bend: deck 0..3
    bool on = false;                              ///< touch: pressed
    int ticks = 0;                                ///< turn, bend: engine ticks (720 per revolution)
};

/** What the filter keeps between messages (MIDI thread only): the part of a profile wheel's
    motion that did not make a whole tick yet, per deck, so a wheel finer than 720 steps per
    revolution turns at its true speed. */
struct FilterState
{
    double fraction[4] {};
};

/** Classifies one message. jogs is the port's installed profile jogs, or null for the
    built-in rules. Never reads beyond size bytes. */
Filtered filterMessage (int family, const juce::uint8* bytes, int size, bool rawMode, bool fourDeckMode,
                        const std::array<ctl::Jog, 2>* jogs, FilterState& state);

/** A note-on with velocity 0 (a note-off after the rewrite): a release, which must not be lost. */
inline bool isRelease (const Filtered& f) { return f.kind == Filtered::queue && (f.status & 0xF0) == 0x90 && f.data2 == 0; }
} // namespace kvo::midi
