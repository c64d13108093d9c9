// The input filter on the MIDI thread: what each message becomes, for every family,
// mode and installed profile.
#include "ControllerFixture.h"

#include <optional>

using kvo::test::ControllerFixture;

namespace
{
// The outcome that each table row expects from its single message.
enum class Is
{
    queued,   // an event {status, data1, data2} with the port's family
    touchOn,  // the deck's jog is touched (deck scratching)
    touchOff, // released
    scratch,  // ticks counted for scratching
    bend,     // ticks counted for bending
    dropped
};

// Rows are filled by position, so every initialiser in the table follows this field order.
struct Row
{
    const char* what;
    const char* port;
    std::vector<juce::uint8> bytes;
    Is is;
    int deck = 0;   // touch, scratch, bend: the deck
    int value = 0;  // scratch, bend: ticks
    juce::uint8 status = 0, data1 = 0, data2 = 0; // queued: the event
    // raw turns on the controller's raw mode; four turns on the shared four-deck mode.
    bool raw = false, four = false;
    int touched = -1; // a deck whose jog is held before the message
    // When set, these are installed as the profile jogs of the row's port before the message
    // arrives.
    std::optional<std::array<ctl::Jog, 2>> jogs {};
};

// Value-initialised jogs: a profile is installed but matches nothing, which turns off the built-in
// rules, so touches and wheels just queue.
std::array<ctl::Jog, 2> unsetJogs() { return {}; }
// Deck A's jog on channel 1 (touch note 20 on 0x90, wheel controller 33 on 0xB0) and deck B's on
// channel 2, with the given encoding and steps per turn.
std::array<ctl::Jog, 2> wheel (int enc, double res)
{
    std::array<ctl::Jog, 2> j;
    j[0] = { 0x90, 20, 0xB0, 33, enc, res };
    j[1] = { 0x91, 20, 0xB1, 33, enc, res };
    return j;
}
} // namespace

TEST_F (ControllerFixture, FilterTable)
{
    using kvo::test::grv;
    // For the built-in jogs and enc 0, wheel values count from 64: 70 gives 6 ticks and 60 gives
    // −4. With enc 1 and 360 steps, 3 is three steps forward and 125 is three back (128 − 125),
    // each worth 2 ticks, since a 720-step wheel gives one tick per step.
    const Row rows[] = {
        { "note-off becomes note-on 0", grv, { 0x80, 11, 64 }, Is::queued, 0, 0, 0x90, 11, 0 },
        { "button", grv, { 0x90, 11, 127 }, Is::queued, 0, 0, 0x90, 11, 127 },
        { "knob", grv, { 0xB0, 19, 40 }, Is::queued, 0, 0, 0xB0, 19, 40 },
        { "two bytes", grv, { 0x90, 11 }, Is::dropped },
        { "one byte", grv, { 0xF8 }, Is::dropped },
        { "sysex", grv, { 0xF0, 0x7E, 0x7F, 0xF7 }, Is::dropped },
        { "aftertouch", grv, { 0xA0, 11, 5 }, Is::dropped },
        { "pitch bend", grv, { 0xE0, 0, 64 }, Is::dropped },
        { "program change", grv, { 0xC0, 1, 0 }, Is::dropped },
        // Raw mode: jog messages and high channels queue like any other.
        { "raw touch", grv, { 0x90, 54, 127 }, Is::queued, 0, 0, 0x90, 54, 127, true },
        { "raw jog", grv, { 0xB0, 34, 70 }, Is::queued, 0, 0, 0xB0, 34, 70, true },
        { "raw channel 9", grv, { 0x99, 1, 1 }, Is::queued, 0, 0, 0x99, 1, 1, true },
        { "raw note-off", grv, { 0x85, 3, 9 }, Is::queued, 0, 0, 0x95, 3, 0, true },
        // Built-in jogs (generic family).
        { "touch A", grv, { 0x90, 54, 127 }, Is::touchOn, 0 },
        { "touch B", grv, { 0x91, 54, 127 }, Is::touchOn, 1 },
        { "release by note-off", grv, { 0x80, 54, 64 }, Is::touchOff, 0, 0, 0, 0, 0, false, false, 0 },
        { "scratch 34", grv, { 0xB0, 34, 70 }, Is::scratch, 0, 6, 0, 0, 0, false, false, 0 },
        { "scratch 41 on B", grv, { 0xB1, 41, 60 }, Is::scratch, 1, -4, 0, 0, 0, false, false, 1 },
        { "34 untouched bends", grv, { 0xB0, 34, 70 }, Is::bend, 0, 6 },
        { "38 bends while touched", grv, { 0xB0, 38, 66 }, Is::bend, 0, 2, 0, 0, 0, false, false, 0 },
        { "other controller", grv, { 0xB0, 31, 62 }, Is::queued, 0, 0, 0xB0, 31, 62 },
        { "channel 4 unchanged", grv, { 0x94, 54, 127 }, Is::queued, 0, 0, 0x94, 54, 127 },
        { "channel 2 in two-deck mode drives A", grv, { 0xB2, 33, 70 }, Is::bend, 0, 6 },
        { "channel 2 in four-deck mode drives C", grv, { 0xB2, 33, 70 }, Is::bend, 2, 6, 0, 0, 0, false, true },
        { "channel 3 touch in four-deck mode", grv, { 0x93, 54, 1 }, Is::touchOn, 3, 0, 0, 0, 0, false, true },
        { "note 103 is no touch on generic", grv, { 0x90, 103, 127 }, Is::queued, 0, 0, 0x90, 103, 127 },
        // REV5: touch note 13, controller 31 bends.
        { "REV5 touch", "DDJ-REV5", { 0x90, 13, 127 }, Is::touchOn, 0 },
        { "REV5 note 54 queued", "DDJ-REV5", { 0x90, 54, 127 }, Is::queued, 0, 0, 0x90, 54, 127 },
        { "REV5 31 bends", "DDJ-REV5", { 0xB1, 31, 62 }, Is::bend, 1, -2 },
        // REV7: 34 and 41 dropped, touched or not; 35 scratches or bends.
        { "REV7 34 untouched", "DDJ-REV7", { 0xB0, 34, 70 }, Is::dropped },
        { "REV7 34 touched", "DDJ-REV7", { 0xB0, 34, 70 }, Is::dropped, 0, 0, 0, 0, 0, false, false, 0 },
        { "REV7 41", "DDJ-REV7", { 0xB0, 41, 70 }, Is::dropped },
        { "REV7 35 touched", "DDJ-REV7", { 0xB0, 35, 70 }, Is::scratch, 0, 6, 0, 0, 0, false, false, 0 },
        { "REV7 35 untouched", "DDJ-REV7", { 0xB0, 35, 70 }, Is::bend, 0, 6 },
        // RX2: note 72 is its touch (renumbered to 32); 16, 48, 51, 54 dropped.
        { "RX2 note 72 touches B", "DDJ-RX2", { 0x91, 72, 127 }, Is::touchOn, 1 },
        { "RX2 note 32 touches", "DDJ-RX2", { 0x90, 32, 127 }, Is::touchOn, 0 },
        { "RX2 48", "DDJ-RX2", { 0xB1, 48, 70 }, Is::dropped },
        { "RX2 16", "DDJ-RX2", { 0xB0, 16, 70 }, Is::dropped },
        { "RX2 note 54 queued", "DDJ-RX2", { 0x90, 54, 127 }, Is::queued, 0, 0, 0x90, 54, 127 },
        // FLX6 and FLX10: notes 54 and 103 both touch.
        { "FLX6 54", "DDJ-FLX6", { 0x90, 54, 127 }, Is::touchOn, 0 },
        { "FLX6 103", "DDJ-FLX6", { 0x91, 103, 127 }, Is::touchOn, 1 },
        { "FLX10 103", "DDJ-FLX10", { 0x90, 103, 127 }, Is::touchOn, 0 },
        // Installed profile jogs replace every built-in and family rule.
        { "unset profile jogs queue the touch", grv, { 0x90, 54, 127 }, Is::queued, 0, 0, 0x90, 54, 127, false, false, -1,
          unsetJogs() },
        { "unset profile jogs queue the wheel", grv, { 0xB0, 33, 70 }, Is::queued, 0, 0, 0xB0, 33, 70, false, false, -1,
          unsetJogs() },
        { "profile on RX2 keeps 48", "DDJ-RX2", { 0xB1, 48, 70 }, Is::queued, 0, 0, 0xB1, 48, 70, false, false, -1, unsetJogs() },
        { "profile touch B", grv, { 0x91, 20, 127 }, Is::touchOn, 1, 0, 0, 0, 0, false, false, -1, wheel (0, 720) },
        { "profile release B", grv, { 0x81, 20, 0 }, Is::touchOff, 1, 0, 0, 0, 0, false, false, 1, wheel (0, 720) },
        { "profile touch on wrong channel", grv, { 0x92, 20, 127 }, Is::queued, 0, 0, 0x92, 20, 127, false, false, -1,
          wheel (0, 720) },
        { "profile enc 1 res 360 forward", grv, { 0xB0, 33, 3 }, Is::bend, 0, 6, 0, 0, 0, false, false, -1, wheel (1, 360) },
        { "profile enc 1 res 360 back", grv, { 0xB0, 33, 125 }, Is::bend, 0, -6, 0, 0, 0, false, false, -1, wheel (1, 360) },
        { "profile enc 0 touched", grv, { 0xB1, 33, 60 }, Is::scratch, 1, -4, 0, 0, 0, false, false, 1, wheel (0, 720) },
        { "profile four-deck channel 1 is still B", grv, { 0xB1, 33, 66 }, Is::bend, 1, 2, 0, 0, 0, false, true, -1,
          wheel (0, 720) },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        // A fresh controller for each row starts with an empty queue, zero counters and no jog
        // held. The engine is shared between rows, so its decks' scratching flags are cleared by
        // hand.
        ctl = std::make_unique<MidiController> (engine, fake, false);
        for (auto& d : engine.decks)
            d.scratching.store (false);
        // Four-deck mode is static and outlives each controller, so every row sets it; the fixture
        // resets it after the test.
        MidiController::fourDeckMode().store (r.four);
        ctl->rawMode.store (r.raw);
        if (r.jogs)
            ctl->jogs[r.port] = *r.jogs;
        // Holds that deck's jog before the message, which the release and scratch rows rely on.
        if (r.touched >= 0)
            ctl->touching[r.touched].store (true);

        ctl->handleIncomingMidiMessage (r.port, r.bytes.data(), (int) r.bytes.size());

        // A copy taken under the queue's lock.
        const auto q = queued();
        int scratch[4], bend[4];
        for (int d = 0; d < 4; ++d)
        {
            scratch[d] = ctl->scratchTicks[d].load();
            bend[d] = ctl->bendTicks[d].load();
        }
        // Checked for every row, so a message that should be dropped or counted fails here if it
        // was queued instead.
        EXPECT_EQ (q.size(), r.is == Is::queued ? 1u : 0u);
        switch (r.is)
        {
            case Is::queued:
                // On failure this leaves the whole test, not just the row, and so q[0] is never
                // read from an empty queue.
                ASSERT_EQ (q.size(), 1u);
                EXPECT_EQ (q[0].status, r.status);
                EXPECT_EQ (q[0].data1, r.data1);
                EXPECT_EQ (q[0].data2, r.data2);
                // The event carries the port's family number as profileForName gives it, for
                // example 0 for the generic port.
                EXPECT_EQ (q[0].model, MidiController::profileForName (r.port));
                EXPECT_EQ (q[0].device, r.port);
                break;
            case Is::touchOn:
            case Is::touchOff:
                // A touch sets both the controller's touching flag and the deck's scratching flag;
                // a release clears both.
                EXPECT_EQ (ctl->touching[r.deck].load(), r.is == Is::touchOn);
                EXPECT_EQ (engine.decks[r.deck].scratching.load(), r.is == Is::touchOn);
                break;
            case Is::scratch:
                EXPECT_EQ (scratch[r.deck], r.value);
                EXPECT_EQ (bend[r.deck], 0);
                break;
            case Is::bend:
                EXPECT_EQ (bend[r.deck], r.value);
                EXPECT_EQ (scratch[r.deck], 0);
                break;
            case Is::dropped:
                break;
        }
        // Nothing else moved.
        for (int d = 0; d < 4; ++d)
        {
            // Only the row's own deck may hold ticks, and only for scratch or bend rows.
            const bool counted = (r.is == Is::scratch || r.is == Is::bend) && d == r.deck;
            if (! counted)
            {
                EXPECT_TRUE (scratch[d] == 0 && bend[d] == 0) << "deck " << d;
            }
            // A deck must be held afterwards exactly when it was held before or was just touched,
            // unless this message released it.
            const bool touchedNow = d == r.touched || (r.is == Is::touchOn && d == r.deck);
            const bool released = r.is == Is::touchOff && d == r.deck;
            EXPECT_EQ (ctl->touching[d].load(), touchedNow && ! released) << "deck " << d;
        }
    }
}

// Names match without regard to case. When a port name carries two family names, FLX10 wins over
// FLX6 and REV5 wins over REV7, and an empty name falls to the generic family 0.
TEST_F (ControllerFixture, FamiliesByPortName)
{
    const std::pair<const char*, int> rows[] = { { "DDJ-GRV6 MIDI 1", 0 }, { "ddj-rev5", 1 },  { "DDJ-REV7", 2 },
                                                 { "DDJ-RX2", 3 },         { "DDJ-FLX6", 4 },  { "DDJ-FLX10", 5 },
                                                 { "flx10 flx6", 5 },      { "REV5 REV7", 1 }, { "", 0 } };
    for (const auto& [name, family] : rows)
        EXPECT_EQ (MidiController::profileForName (name), family) << name;
}

TEST_F (ControllerFixture, ProfileWheelFractionsAddUp)
{
    // A 1440-step wheel moves half a tick per step, a 2880-step one a quarter: rounding
    // each message would give 1 tick per step (twice too fast) or none at all.
    struct Row
    {
        // Steps per full turn of the wheel.
        double res;
        int steps;
        // Whole bend ticks expected after the steps, at 720 ticks per full turn.
        int ticks;
    };
    // A 2880-step wheel moved 3 steps makes 0.75 tick, and the expected count is 1, so the running
    // total is not cut off; 4096 steps of a 4096-step wheel, one full turn, give 720.
    for (const auto& r : { Row { 1440, 10, 5 }, Row { 2880, 8, 2 }, Row { 2880, 3, 1 }, Row { 4096, 4096, 720 }, Row { 720, 5, 5 } })
    {
        // A new controller for each row, so no fraction left over from the previous wheel carries
        // into the next.
        ctl = std::make_unique<MidiController> (engine, fake, false);
        ctl->jogs["Wheel"] = wheel (0, r.res);
        for (int i = 0; i < r.steps; ++i)
            send ("Wheel", 0xB0, 33, 65);
        EXPECT_EQ (ctl->bendTicks[0].load(), r.ticks) << r.res << " " << r.steps;
        // And back again to where it started.
        for (int i = 0; i < r.steps; ++i)
            send ("Wheel", 0xB0, 33, 63);
        // Going back the same number of steps must undo the held fraction exactly, leaving no
        // rounded tick behind.
        EXPECT_EQ (ctl->bendTicks[0].load(), 0) << r.res;
    }
}
