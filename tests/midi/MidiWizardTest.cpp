// The mapping wizard: its capture rules fed event by event on a clock the test moves, the
// steps' buttons, the profile that Save hands over, and what its card shows.
#include "midi/MidiWizard.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Theme.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Name of the port the wizard listens to; send() also uses it as each event's device unless a
// message names another, and an event from any other device captures nothing.
const juce::String port { "Acme Mixtrack X MIDI 1" };

// Step indices of the table (deck A first, then deck B, then the mixer).
constexpr int play = 0, cue = 1, jogTouch = 4, jogTurn = 5, tempo = 6, playB = 26, jogTouchB = 30, jogTurnB = 31,
              tempoB = 32, browse = 56, lastStep = 60;

// One MIDI message for the tests to feed, along with the clock time that passes before it arrives.
struct Msg
{
    // Added to the shared clock before capture(), so message spacing is what tests the 550 ms
    // advance and the 700 ms repeat rule.
    double afterMs; // clock advance before the event
    int status, data1, data2;
    const char* device = nullptr; // the wizard's port when null
};

// Each test gets its own clock and wizard, so time moves only when a test moves it.
struct WizardTest : ::testing::Test
{
    // The wizard holds the same clock, so advancing it here is what the wizard reads as now.
    // Starting above 0 lets the tests treat acceptedAt == 0 as "nothing waiting" and acceptedAt >
    // 0 as "a capture is waiting".
    std::shared_ptr<kvo::ManualClock> clock = [] {
        auto c = std::make_shared<kvo::ManualClock>();
        c->ms = 10000.0; // the high-resolution counter never reads 0 in practice
        return c;
    }();
    // Declared after the clock, so the clock is already built when the wizard receives it.
    MidiWizard wizard { port, clock };

    // Builds a controller event from a Msg and passes it to capture(), the same path live input
    // takes; status and data bytes are narrowed to uint8.
    void send (const Msg& m)
    {
        clock->advance (m.afterMs);
        MidiController::Event e;
        e.status = (juce::uint8) m.status;
        e.data1 = (juce::uint8) m.data1;
        e.data2 = (juce::uint8) m.data2;
        e.device = m.device != nullptr ? juce::String (m.device) : port;
        wizard.capture (e);
    }
    void sendAll (std::initializer_list<Msg> msgs)
    {
        for (const auto& m : msgs)
            send (m);
    }
    // No real timer runs in the tests, so this is the only thing that moves a waiting capture on
    // to the next step.
    void waitAndTick (double ms)
    {
        clock->advance (ms);
        wizard.timerCallback();
    }
    // Returns a copy of the capture stored for a step, or nullopt when that step holds none.
    std::optional<MidiWizard::Capture> captureOf (int step) const
    {
        const auto it = wizard.captured.find (step);
        if (it == wizard.captured.end())
            return std::nullopt;
        return it->second;
    }
};
} // namespace

// The table holds 61 steps. Deck B repeats deck A with function ids 100 higher (PLAY 1 becomes
// 101, PAD 1 40 becomes 140) and side 1. Jog touch and jog turn use the negative ids -1 and -2,
// and the mixer ids start at 1000.
TEST_F (WizardTest, StepTableHoldsTheControlsInOrder)
{
    ASSERT_EQ (wizard.steps.size(), 61u);
    const auto& s = wizard.steps;
    EXPECT_EQ (s[play].label, "PLAY");
    EXPECT_EQ (s[play].fn, 1);
    EXPECT_EQ (s[jogTouch].fn, -1);
    EXPECT_EQ (s[jogTurn].fn, -2);
    EXPECT_EQ (s[10].label, "PAD 1 (HOT CUE)");
    EXPECT_EQ (s[10].fn, 40);
    EXPECT_EQ (s[25].label, "LOAD");
    EXPECT_EQ (s[playB].fn, 101);
    EXPECT_EQ (s[playB].side, 1);
    EXPECT_EQ (s[36].fn, 140); // PAD 1 of deck B
    EXPECT_EQ (s[jogTurnB].fn, -2);
    EXPECT_EQ (s[54].label, "PHONES LEVEL");
    EXPECT_EQ (s[54].fn, 1063);
    EXPECT_EQ (s[55].fn, 1062);
    EXPECT_EQ (s[browse].kind, 4);
    EXPECT_EQ (s[lastStep].fn, 161);
    EXPECT_EQ (s[lastStep].side, 1);
}

// One step, a list of messages, and what that step holds afterwards.
TEST_F (WizardTest, CaptureRulesPerKind)
{
    // hires is the value the wizard's hires flag must have once all of the case's messages are in.
    struct Case
    {
        const char* name;
        int step;
        std::vector<Msg> msgs;
        std::optional<MidiWizard::Capture> expected;
        bool hires = false;
    };
    // Buttons need a note press or CC 127. A jog touch takes only a note. Knobs need five distinct
    // values on one CC, so 10,20,10,30,40,40 is four and fails. Jogs capture at the sixth message:
    // 65/66 around 64 gives encoding 0, and 1/2 or 1/127 gives encoding 1. CC 7 paired with 39 (7
    // + 32) sets hires and is stored under 7, while CC 40 alone stays a plain knob.
    const Case cases[] = {
        { "a release alone is ignored", play, { { 0, 0x90, 11, 0 } }, std::nullopt },
        { "a note press is captured", play, { { 0, 0x91, 11, 100 } }, MidiWizard::Capture { 0x91, 11, 0 } },
        { "CC 127 is a button", play, { { 0, 0xb0, 20, 127 } }, MidiWizard::Capture { 0xb0, 20, 0 } },
        { "CC 126 is no button", play, { { 0, 0xb0, 20, 126 } }, std::nullopt },
        { "CC 127 is no jog touch", jogTouch, { { 0, 0xb0, 20, 127 } }, std::nullopt },
        { "a note is a jog touch", jogTouch, { { 0, 0x90, 54, 127 } }, MidiWizard::Capture { 0x90, 54, 0 } },
        { "a note is no knob", tempo, { { 0, 0x90, 1, 1 }, { 0, 0x90, 1, 2 }, { 0, 0x90, 1, 3 }, { 0, 0x90, 1, 4 }, { 0, 0x90, 1, 5 } }, std::nullopt },
        { "four distinct values are not enough", tempo,
          { { 0, 0xb0, 7, 10 }, { 0, 0xb0, 7, 20 }, { 0, 0xb0, 7, 10 }, { 0, 0xb0, 7, 30 }, { 0, 0xb0, 7, 40 }, { 0, 0xb0, 7, 40 } },
          std::nullopt },
        { "the fifth distinct value captures", tempo,
          { { 0, 0xb0, 7, 10 }, { 0, 0xb0, 7, 20 }, { 0, 0xb0, 7, 30 }, { 0, 0xb0, 7, 40 }, { 0, 0xb0, 7, 50 } },
          MidiWizard::Capture { 0xb0, 7, 0 } },
        { "a 14-bit pair is captured under its coarse number", tempo,
          { { 0, 0xb0, 7, 1 }, { 0, 0xb0, 39, 90 }, { 0, 0xb0, 39, 91 }, { 0, 0xb0, 39, 92 }, { 0, 0xb0, 39, 93 },
            { 0, 0xb0, 39, 94 }, { 0, 0xb0, 7, 2 }, { 0, 0xb0, 7, 3 }, { 0, 0xb0, 7, 4 }, { 0, 0xb0, 7, 5 } },
          MidiWizard::Capture { 0xb0, 7, 0 }, true },
        { "a lone controller 40 is captured", tempo,
          { { 0, 0xb0, 40, 1 }, { 0, 0xb0, 40, 2 }, { 0, 0xb0, 40, 3 }, { 0, 0xb0, 40, 4 }, { 0, 0xb0, 40, 5 } },
          MidiWizard::Capture { 0xb0, 40, 0 } },
        { "jog steps around 64 at the sixth message", jogTurn,
          { { 0, 0xb0, 33, 65 }, { 0, 0xb0, 33, 66 }, { 0, 0xb0, 33, 65 }, { 0, 0xb0, 33, 66 }, { 0, 0xb0, 33, 65 },
            { 0, 0xb0, 33, 66 } },
          MidiWizard::Capture { 0xb0, 33, 0 } },
        { "jog two's-complement steps", jogTurn,
          { { 0, 0xb1, 34, 1 }, { 0, 0xb1, 34, 2 }, { 0, 0xb1, 34, 1 }, { 0, 0xb1, 34, 2 }, { 0, 0xb1, 34, 1 }, { 0, 0xb1, 34, 2 } },
          MidiWizard::Capture { 0xb1, 34, 1 } },
        { "a jog that only sends 64 is never captured", jogTurn,
          { { 0, 0xb0, 33, 64 }, { 0, 0xb0, 33, 64 }, { 0, 0xb0, 33, 64 }, { 0, 0xb0, 33, 64 }, { 0, 0xb0, 33, 64 },
            { 0, 0xb0, 33, 64 }, { 0, 0xb0, 33, 64 }, { 0, 0xb0, 33, 64 } },
          std::nullopt },
        { "a browse encoder in two's complement", browse,
          { { 0, 0xb6, 64, 1 }, { 0, 0xb6, 64, 1 }, { 0, 0xb6, 64, 127 }, { 0, 0xb6, 64, 1 }, { 0, 0xb6, 64, 1 }, { 0, 0xb6, 64, 1 } },
          MidiWizard::Capture { 0xb6, 64, 1 } },
        { "another port does nothing", play, { { 0, 0x90, 11, 127, "Other Port" } }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        // A fresh wizard for each case, so earlier cases leave no seen values, captures or hires
        // flag behind; only the clock carries over.
        MidiWizard w (port, clock);
        w.current = c.step;
        for (const auto& m : c.msgs)
        {
            clock->advance (m.afterMs);
            MidiController::Event e;
            e.status = (juce::uint8) m.status;
            e.data1 = (juce::uint8) m.data1;
            e.data2 = (juce::uint8) m.data2;
            e.device = m.device != nullptr ? juce::String (m.device) : port;
            w.capture (e);
        }
        const auto it = w.captured.find (c.step);
        if (c.expected.has_value())
        {
            ASSERT_NE (it, w.captured.end()) << c.name;
            EXPECT_EQ (it->second, *c.expected) << c.name;
            // A stored capture also starts its wait, which is why acceptedAt moves off zero.
            EXPECT_GT (w.acceptedAt, 0.0) << c.name;
        }
        else
        {
            EXPECT_EQ (it, w.captured.end()) << c.name;
            EXPECT_EQ (w.acceptedAt, 0.0) << c.name;
        }
        EXPECT_EQ (w.hires, c.hires) << c.name;
        EXPECT_EQ (w.current, c.step) << c.name; // only the timer advances
    }
}

// The capture line shows the channel as the status byte's low nibble plus one: 0x92 gives ch 3 and
// 0xbf gives ch 16.
TEST_F (WizardTest, CaptureShowsItsLineThenAdvancesAfter550Ms)
{
    send ({ 0, 0x92, 11, 100 });
    EXPECT_EQ (wizard.captureText, "NOTE 11  ch 3");
    // At exactly 550 ms the step does not move; the next tick, 1 ms later, moves it.
    waitAndTick (550);
    EXPECT_EQ (wizard.current, play); // not yet: more than 550 ms
    // Events while a capture waits are ignored.
    send ({ 0, 0x90, 12, 100 });
    EXPECT_FALSE (captureOf (cue).has_value());
    waitAndTick (1);
    EXPECT_EQ (wizard.current, cue);
    // Advancing clears the waiting mark, so the new step accepts input again.
    EXPECT_EQ (wizard.acceptedAt, 0.0);

    wizard.current = tempo;
    sendAll ({ { 700, 0xbf, 7, 1 }, { 0, 0xbf, 7, 2 }, { 0, 0xbf, 7, 3 }, { 0, 0xbf, 7, 4 }, { 0, 0xbf, 7, 5 } });
    EXPECT_EQ (wizard.captureText, "CC 7  ch 16");
}

// The 700 ms window is measured from the capture: 600 ms of waiting plus 99 is 699 and is refused,
// and one more millisecond reaches 700 and is accepted.
TEST_F (WizardTest, TheSameControlIsNotTakenTwiceWithin700Ms)
{
    send ({ 0, 0x90, 11, 127 }); // PLAY
    // The 600 ms tick has already moved PLAY's capture on to CUE.
    waitAndTick (600);
    ASSERT_EQ (wizard.current, cue);
    send ({ 99, 0x90, 11, 127 }); // 699 ms after the capture: the same button again
    EXPECT_FALSE (captureOf (cue).has_value());
    send ({ 1, 0x90, 11, 127 }); // 700 ms
    ASSERT_TRUE (captureOf (cue).has_value());
    EXPECT_EQ (*captureOf (cue), (MidiWizard::Capture { 0x90, 11, 0 }));
}

TEST_F (WizardTest, BackSkipAndCancelAdvance)
{
    send ({ 0, 0x90, 11, 127 });
    // Skipping while the capture waits moves one step, not two.
    wizard.skipButton.onClick();
    EXPECT_EQ (wizard.current, cue);
    // The skip dropped the waiting capture, so a later tick does not advance a second time.
    waitAndTick (1000);
    EXPECT_EQ (wizard.current, cue);

    // Back to PLAY and skip it again: its capture stays.
    wizard.backButton.onClick();
    EXPECT_EQ (wizard.current, play);
    wizard.skipButton.onClick();
    EXPECT_EQ (*captureOf (play), (MidiWizard::Capture { 0x90, 11, 0 }));

    // Capturing it again replaces it.
    wizard.backButton.onClick();
    send ({ 0, 0x90, 12, 127 });
    EXPECT_EQ (*captureOf (play), (MidiWizard::Capture { 0x90, 12, 0 }));

    // Values seen on a step are forgotten when the step changes.
    waitAndTick (600);
    wizard.current = tempo;
    // Four distinct values, one short of a capture. After skip and back, the fifth value is the
    // only one seen, so nothing is captured.
    sendAll ({ { 0, 0xb0, 7, 1 }, { 0, 0xb0, 7, 2 }, { 0, 0xb0, 7, 3 }, { 0, 0xb0, 7, 4 } });
    wizard.skipButton.onClick();
    wizard.backButton.onClick();
    send ({ 0, 0xb0, 7, 5 });
    EXPECT_FALSE (captureOf (tempo).has_value());
}

// The counter is 1-based over 61 steps. Index 61 is the done state one past the last step, and it
// is the only place where progress reaches 1.
TEST_F (WizardTest, CounterAndProgressAtTheEnd)
{
    EXPECT_EQ (wizard.counterText(), "1 / 61");
    EXPECT_EQ (wizard.progress(), 0.0f);
    wizard.current = lastStep;
    EXPECT_EQ (wizard.counterText(), "61 / 61");
    EXPECT_LT (wizard.progress(), 1.0f);
    // Five distinct values on CC 9 capture the last step, and the tick then moves to done.
    send ({ 0, 0xb1, 9, 1 });
    sendAll ({ { 0, 0xb1, 9, 2 }, { 0, 0xb1, 9, 3 }, { 0, 0xb1, 9, 4 }, { 0, 0xb1, 9, 5 } });
    waitAndTick (600);
    EXPECT_EQ (wizard.current, 61);
    EXPECT_EQ (wizard.counterText(), "61 / 61");
    EXPECT_EQ (wizard.progress(), 1.0f);

    // Done: events are ignored, skip stays, back returns to the last step.
    send ({ 800, 0x90, 1, 127 });
    EXPECT_EQ (wizard.captured.size(), 1u);
    wizard.skipButton.onClick();
    EXPECT_EQ (wizard.current, 61);
    wizard.backButton.onClick();
    EXPECT_EQ (wizard.current, lastStep);
}

// Save hands a profile to onSave, and Cancel only calls onCancel.
TEST_F (WizardTest, SaveBuildsTheProfile)
{
    std::vector<ctl::Profile> saved;
    wizard.onSave = [&saved] (const ctl::Profile& p) { saved.push_back (p); };
    int cancels = 0;
    wizard.onCancel = [&cancels] { ++cancels; };

    // Nothing captured yet: the port name and nothing else.
    wizard.saveButton.onClick();
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].device, port);
    EXPECT_EQ (saved[0].match, port);
    EXPECT_TRUE (saved[0].bindings.empty());
    EXPECT_EQ (saved[0].jogs[0], ctl::Jog());
    EXPECT_EQ (saved[0].jogs[1], ctl::Jog());

    // accept() stores a capture without going through the capture rules; the 1000 ms tick then
    // moves past it.
    auto captureAt = [this] (int step, int st, int n, int enc) {
        wizard.current = step;
        wizard.accept (st, n, enc);
        waitAndTick (1000);
    };
    captureAt (play, 0x90, 11, 0);
    captureAt (jogTouch, 0x90, 54, 0);
    captureAt (jogTurn, 0xb0, 33, 1);
    captureAt (playB, 0x91, 11, 0);
    captureAt (jogTouchB, 0x91, 54, 0);
    captureAt (jogTurnB, 0xb1, 33, 0);
    // Deck B's tempo as a 14-bit pair.
    wizard.current = tempoB;
    // CC 0 followed by CC 32 (0 + 32) is taken as a 14-bit pair, so the capture sets hires.
    sendAll ({ { 0, 0xb1, 0, 1 }, { 0, 0xb1, 32, 5 }, { 0, 0xb1, 0, 2 }, { 0, 0xb1, 0, 3 }, { 0, 0xb1, 0, 4 }, { 0, 0xb1, 0, 5 } });
    ASSERT_TRUE (wizard.hires);

    wizard.saveButton.onClick();
    ASSERT_EQ (saved.size(), 2u);
    const auto& p = saved[1];
    EXPECT_TRUE (p.hires);
    // Only steps with positive function ids become bindings: PLAY, PLAY B and deck B's tempo (160,
    // stored under coarse CC 0). The jog steps fill jogs[side] instead.
    const std::vector<ctl::Binding> expected { { 1, 0x90, 11, 0 }, { 101, 0x91, 11, 0 }, { 160, 0xb1, 0, 0 } };
    EXPECT_EQ (p.bindings, expected);
    EXPECT_EQ (p.jogs[0], (ctl::Jog { 0x90, 54, 0xb0, 33, 1, 720.0 }));
    EXPECT_EQ (p.jogs[1], (ctl::Jog { 0x91, 54, 0xb1, 33, 0, 720.0 }));

    wizard.cancelButton.onClick();
    EXPECT_EQ (cancels, 1);
}

TEST_F (WizardTest, CardShowsTheStepTheCaptureAndTheSummary)
{
    // The theme font must contain both characters, otherwise the rendered shots below could not
    // show them.
    for (auto c : { 0x2713, 0x00b7 })
        EXPECT_TRUE (theme::hasGlyph ((juce::juce_wchar) c)) << c;

    theme::LookAndFeel lnf;
    wizard.setLookAndFeel (&lnf);
    // A 1200×800 box centres the 720×330 card at (1200 − 720) / 2 = 240 and (800 − 330) / 2 = 235.
    // Cancel sits 32 px inside the card's left edge (x 272). Save's right edge is 32 px inside the
    // card's right edge (768 + 160 = 928 = 960 − 32). Both buttons' bottoms are 24 px above the
    // card's bottom edge (505 + 36 = 541 = 565 − 24).
    wizard.setBounds (0, 0, 1200, 800);
    const auto card = wizard.card;
    EXPECT_EQ (card, juce::Rectangle<int> (240, 235, 720, 330));
    EXPECT_EQ (wizard.cancelButton.getBounds(), juce::Rectangle<int> (272, 505, 120, 36));
    EXPECT_EQ (wizard.saveButton.getBounds(), juce::Rectangle<int> (768, 505, 160, 36));

    // A step holding a capture: the line in mint under the hint.
    wizard.current = jogTurn;
    wizard.accept (0xb0, 33, 0);
    auto shot = kvo::test::render (wizard);
    kvo::test::savePng (shot, "midi-wizard", "capture.png");
    // The offsets add up to 200, so the row spans y 435 to 475 and x 272 to 928.
    const juce::Rectangle<int> captureRow (card.getX() + 32, card.getY() + 24 + 22 + 10 + 6 + 34 + 24 + 54 + 26, card.getWidth() - 64, 40);
    const auto ink = kvo::test::inkBounds (shot, captureRow, theme::mint);
    EXPECT_FALSE (ink.isEmpty());
    // Centred text: ink about equally far from both sides of the row.
    EXPECT_NEAR (ink.getX() - captureRow.getX(), captureRow.getRight() - ink.getRight(), 12);
    // Save stands out in blue; Skip does not.
    EXPECT_GT (kvo::test::pixelsNear (shot, wizard.saveButton.getBounds().reduced (4), theme::blue, 90), 0);
    EXPECT_EQ (kvo::test::pixelsNear (shot, wizard.skipButton.getBounds().reduced (4), theme::blue, 90), 0);
    // Deck A's section name in its colour above the verb.
    const juce::Rectangle<int> sectionRow (card.getX() + 32, card.getY() + 24 + 22 + 10 + 6 + 34, card.getWidth() - 64, 24);
    EXPECT_GT (kvo::test::pixelsNear (shot, sectionRow, theme::deckA), 20);
    // The progress bar: mint only over the first steps' share.
    const int barY = card.getY() + 24 + 22 + 10 + 3;
    EXPECT_GT (kvo::test::pixelsNear (shot, { card.getX() + 34, barY, 4, 1 }, theme::mint, 60), 0);
    // At step 5 of 61, the filled part does not reach 40 px from the card's right edge.
    EXPECT_EQ (kvo::test::pixelsNear (shot, { card.getRight() - 40, barY, 4, 1 }, theme::mint, 60), 0);

    // Done: summary, and the bar full.
    wizard.current = 61;
    // Clearing acceptedAt means no capture is waiting, so no capture line is drawn.
    wizard.acceptedAt = 0.0;
    shot = kvo::test::render (wizard);
    kvo::test::savePng (shot, "midi-wizard", "done.png");
    EXPECT_GT (kvo::test::pixelsNear (shot, { card.getRight() - 40, barY, 4, 1 }, theme::mint, 60), 0);
    EXPECT_EQ (kvo::test::pixelsNear (shot, captureRow, theme::mint), 0);
    const juce::Rectangle<int> doneRow (card.getX() + 32, card.getY() + 24 + 22 + 10 + 6 + 34, card.getWidth() - 64, 50);
    EXPECT_GT (kvo::test::pixelsNear (shot, doneRow, theme::text), 30);

    // The local look-and-feel is destroyed at the end of the test, but the fixture's wizard is
    // still alive at that point, so the wizard must let go of it first.
    wizard.setLookAndFeel (nullptr);
}
