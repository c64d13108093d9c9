/*
 * Walks the DJ through the 61 steps built by allSteps and turns controller events into a capture
 * for the current step. capture filters events by port, by a capture still waiting to advance and
 * by a repeat guard, then applies one rule per step kind. accept records the capture and sets
 * acceptedAt, and the 50 ms timer turns that into a move to the next step after advanceAfterMs.
 * moveTo resets the per-step state (values, lsbSeen, acceptedAt) but keeps captured and the
 * repeat-guard fields. buildProfile turns the captured step indices into jog slots and bindings,
 * and paint draws a centred card with header, progress bar, prompt and buttons.
 */
#include "midi/MidiWizard.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"

#include <algorithm>
#include <set>

namespace
{
constexpr int cardWidthMax = 760;
constexpr int cardHeight = 330;

bool isNote (int status) { return status >= 0x90 && status <= 0x9f; }
bool isControlChange (int status) { return status >= 0xb0 && status <= 0xbf; }

// The controls of one deck side, in the order the wizard asks for them (deck A's ids).
std::vector<MidiWizard::Step> deckSteps (int side)
{
    // Deck B ids are deck A's plus 100, e.g. PLAY 1 becomes 101; the negative jog ids -1 and -2
    // stay as they are so buildProfile can recognise them.
    const int offset = side == 0 ? 0 : 100;
    auto deckFn = [offset] (int fn) { return fn >= 0 ? fn + offset : fn; };
    std::vector<MidiWizard::Step> s;
    auto add = [&] (int kind, int fn, const juce::String& label) { s.push_back ({ kind, deckFn (fn), side, label }); };
    add (0, 1, "PLAY");
    add (0, 2, "CUE");
    add (0, 3, "SYNC");
    add (0, 27, "SHIFT");
    add (2, -1, "JOG");
    add (3, -2, "JOG");
    add (1, 60, "TEMPO");
    add (0, 4, "LOOP IN");
    add (0, 5, "LOOP OUT");
    add (0, 6, "RELOOP");
    // Pads get ids 40 to 47 on deck A and 140 to 147 on deck B.
    for (int pad = 1; pad <= 8; ++pad)
        add (0, 39 + pad, "PAD " + juce::String (pad) + " (HOT CUE)");
    add (1, 62, "TRIM");
    add (1, 63, "EQ HI");
    add (1, 64, "EQ MID");
    add (1, 65, "EQ LOW");
    add (1, 66, "FILTER");
    add (1, 67, "FADER");
    add (0, 21, "CUE (phones)");
    add (0, 26, "LOAD");
    return s;
}

std::vector<MidiWizard::Step> allSteps()
{
    auto s = deckSteps (0);
    const auto right = deckSteps (1);
    s.insert (s.end(), right.begin(), right.end());
    // FX ON and FX LEVEL/DEPTH carry side 0 or 1, so they are shown under the deck sections. Their
    // deck B ids (122, 161) are deck A's plus 100. BROWSE is the only kind 4 step.
    const MidiWizard::Step mixer[] = {
        { 1, 1060, -1, "CROSSFADER" },  { 1, 1061, -1, "MASTER" },        { 1, 1063, -1, "PHONES LEVEL" },
        { 1, 1062, -1, "PHONES MIX" },  { 4, 1065, -1, "BROWSE" },        { 0, 22, 0, "FX ON" },
        { 1, 61, 0, "FX LEVEL/DEPTH" }, { 0, 122, 1, "FX ON" },           { 1, 161, 1, "FX LEVEL/DEPTH" },
    };
    s.insert (s.end(), std::begin (mixer), std::end (mixer));
    return s;
}

// Takes a row of the given height off the top of area (what is left when less).
juce::Rectangle<int> row (juce::Rectangle<int>& area, int height) { return area.removeFromTop (std::min (height, area.getHeight())); }

const char* verbKey (int kind)
{
    switch (kind)
    {
        case 0: return "wizPress";
        case 1: return "wizMove";
        case 2: return "wizTouch";
        default: return "wizTurn";
    }
}

const char* hintKey (int kind)
{
    switch (kind)
    {
        case 0: return "wizHintButton";
        case 1: return "wizHintKnob";
        case 2: return "wizHintTouch";
        default: return "wizHintTurn";
    }
}
} // namespace

MidiWizard::MidiWizard (const juce::String& portName, std::shared_ptr<kvo::Clock> clockToUse)
    : port (portName), steps (allSteps()), clock (clockToUse != nullptr ? std::move (clockToUse) : kvo::systemClock())
{
    jassert ((int) steps.size() == stepCount);

    skipButton.setButtonText (tr ("wizSkip"));
    backButton.setButtonText (tr ("wizBack"));
    cancelButton.setButtonText (tr ("cancel"));
    saveButton.setButtonText (tr ("wizSave"));
    for (auto* b : { &skipButton, &backButton, &cancelButton, &saveButton })
    {
        b->setColour (juce::TextButton::buttonOnColourId, theme::blue);
        addAndMakeVisible (*b);
    }
    saveButton.setColour (juce::TextButton::buttonColourId, theme::blue);
    saveButton.getProperties().set ("tint", true); // the application's look draws a coloured button from its "on" colour

    // On the done screen (current == steps.size()) Skip re-enters the same step, which only resets
    // the step state and repaints. Back on step 0 does the same.
    skipButton.onClick = [this] {
        if (current < (int) steps.size())
            moveTo (current + 1);
        else
            moveTo (current);
    };
    backButton.onClick = [this] {
        if (current >= 1)
            moveTo (current - 1);
        else
            moveTo (current);
    };
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
    saveButton.onClick = [this] {
        // Clears an earlier failure before the owner saves, so a failure reported again shows
        // afresh.
        showProblem ({});
        if (onSave)
            onSave (buildProfile());
    };

    setWantsKeyboardFocus (true);
    startTimer (50);
}

MidiWizard::~MidiWizard() { stopTimer(); }

double MidiWizard::now() const { return clock->nowMs(); }

void MidiWizard::capture (const MidiController::Event& event)
{
    if (event.device != port)
        return;
    // Once done, or while a capture waits for its advance, nothing is taken, so one gesture cannot
    // fill two steps.
    if (current >= (int) steps.size() || acceptedAt > 0.0)
        return;

    const int status = event.status, number = event.data1, value = event.data2;
    // A knob captured at 1000 ms that still sends at 1500 ms is ignored here; at 1800 ms it counts
    // again. The guard spans steps because moveTo keeps lastStatus.
    if (status == lastStatus && number == lastNumber && now() - lastTime < repeatGuardMs)
        return;

    const auto& step = steps[(size_t) current];
    // A note-on with non-zero velocity counts as a press for buttons and jog touch. Buttons also
    // accept a control change at 127. Both record encoding 0.
    if (step.kind == 0 || step.kind == 2)
    {
        const bool notePress = isNote (status) && value != 0;
        const bool ccPress = step.kind == 0 && isControlChange (status) && value == 127;
        if (notePress || ccPress)
            accept (status, number, 0);
        return;
    }

    if (! isControlChange (status))
        return;
    // The key packs status and number, e.g. status 0xB0 with controller 7 gives 176 * 256 + 7 =
    // 45063.
    auto& seen = values[status * 256 + number];
    seen.push_back (value);

    if (step.kind == 1)
    {
        // A controller 32 to 63 whose coarse partner (number - 32, same status) already has values
        // is the fine half of a 14-bit pair. It is only noted, so the coarse number is the one
        // bound; a fine half that arrives before its partner is treated like any knob.
        if (number >= 32 && number <= 63 && values.count (status * 256 + number - 32) > 0)
        {
            lsbSeen = true;
            return;
        }
        // A knob is taken at five distinct values, e.g. 10, 11, 12, 12, 13, 14 is accepted on the
        // sixth message.
        if (std::set<int> (seen.begin(), seen.end()).size() >= 5)
            accept (status, number, 0);
        return;
    }

    // Rotation and the BROWSE encoder (kinds 3 and 4) both reach this branch and need six values
    // first.
    if (seen.size() < 6)
        return;
    // Values 50 to 78 other than 64 look like steps around 64; values 1 to 20 or 108 to 127 look
    // like two's complement; 64 and all other values count for neither.
    int aroundCentre = 0, twosComplement = 0;
    for (int v : seen)
    {
        if (v >= 50 && v <= 78 && v != 64)
            ++aroundCentre;
        else if ((v >= 1 && v <= 20) || (v >= 108 && v <= 127))
            ++twosComplement;
    }
    // Needs more than four classified values. Encoding 1 only when two's complement strictly wins,
    // so a tie gives 0; e.g. 1, 2, 1, 127, 126, 127 gives 6 to 0, so encoding 1.
    if (aroundCentre + twosComplement > 4)
        accept (status, number, aroundCentre < twosComplement ? 1 : 0);
}

void MidiWizard::accept (int status, int number, int enc)
{
    if (current < 0 || current >= (int) steps.size())
        return;
    // Capturing a step again, after Back, replaces its earlier capture.
    captured[current] = { status, number, enc };
    lastStatus = status;
    lastNumber = number;
    lastTime = now();
    // The channel is the low nibble plus one, e.g. status 0x91 shows "ch 2".
    captureText = juce::String (isNote (status) ? "NOTE " : "CC ") + juce::String (number) + "  ch "
                  + juce::String ((status & 15) + 1);
    acceptedAt = lastTime;
    // hires is never cleared, so one 14-bit knob marks the whole profile.
    if (steps[(size_t) current].kind == 1 && lsbSeen)
        hires = true;
    repaint();
}

void MidiWizard::moveTo (int step)
{
    current = step;
    values.clear();
    lsbSeen = false;
    acceptedAt = 0.0;
    repaint();
}

void MidiWizard::timerCallback()
{
    // Advancing from the done screen stays there and only clears acceptedAt.
    if (acceptedAt > 0.0 && now() - acceptedAt > advanceAfterMs)
        moveTo (current < (int) steps.size() ? current + 1 : current);
}

ctl::Profile MidiWizard::buildProfile() const
{
    ctl::Profile p;
    p.device = port;
    p.match = port;
    p.hires = hires;
    // The map runs in step order. Skipped steps have no entry and add nothing.
    for (const auto& [index, c] : captured)
    {
        if (index < 0 || index >= (int) steps.size())
            continue;
        const auto& step = steps[(size_t) index];
        // Jog steps fill the slot of their side. Only the rotation keeps the encoding, and a side
        // outside 0 and 1 would index past jogs, so it is skipped.
        if (step.fn == -1 || step.fn == -2)
        {
            if (step.side != 0 && step.side != 1)
                continue;
            auto& jog = p.jogs[(size_t) step.side];
            if (step.fn == -1)
            {
                jog.touchSt = c.st;
                jog.touchN = c.n;
            }
            else
            {
                jog.turnSt = c.st;
                jog.turnN = c.n;
                jog.enc = c.enc;
            }
            continue;
        }
        // Every other step becomes a binding with its function id, already offset for deck B.
        p.bindings.push_back ({ step.fn, c.st, c.n, c.enc });
    }
    return p;
}

juce::String MidiWizard::counterText() const
{
    const int total = (int) steps.size();
    // Caps at the total, so the done screen shows "61 / 61" and not "62 / 61".
    return juce::String (std::min (current + 1, total)) + " / " + juce::String (total);
}

float MidiWizard::progress() const
{
    const int total = (int) steps.size();
    // The total < 2 guard avoids dividing by zero with no steps. Example: on step 30 the bar is 30
    // / 61, about 0.49.
    return (float) std::min (current, total) / (float) (total < 2 ? 1 : total);
}

void MidiWizard::showProblem (const juce::String& text)
{
    // The same text again causes no repaint.
    if (problem == text)
        return;
    problem = text;
    repaint();
}

juce::String MidiWizard::headerText() const
{
    if (problem.isNotEmpty())
        return problem;
    return tr ("wizTitle") + "  " + juce::String::fromUTF8 ("\xc2\xb7") + "  " + port; // middle dot
}

void MidiWizard::resized()
{
    const int w = getWidth(), h = getHeight();
    // The card is the window width capped at 760, less 40, centred at a fixed height of 330.
    const int cw = std::min (w, cardWidthMax) - 40;
    card = { (w - cw) / 2, (h - cardHeight) / 2, cw, cardHeight };

    const int y = card.getY() + 270, rowH = 36;
    const int left = card.getX() + 32;
    // The span is the card width less 32 padding on each side. take hands out widths left to right
    // from what remains, so the buttons taken last shrink first: a full span is 526, and at a
    // width of 600 the span of 496 leaves Skip 90.
    const int span = std::max (0, std::min (w, cardWidthMax) - 104);
    int rest = span;
    auto take = [&rest] (int wanted) {
        const int got = std::max (0, std::min (wanted, rest));
        rest -= got;
        return got;
    };
    const int cancelW = take (120);
    const int gapLeft = take (8);
    const int backW = take (110);
    const int saveW = take (160);
    const int gapRight = take (8);
    const int skipW = take (120);
    cancelButton.setBounds (left, y, cancelW, rowH);
    backButton.setBounds (left + cancelW + gapLeft, y, backW, rowH);
    // Save is right-aligned with Skip to its left; Cancel and Back start from the left.
    saveButton.setBounds (left + span - saveW, y, saveW, rowH);
    skipButton.setBounds (left + span - saveW - gapRight - skipW, y, skipW, rowH);
}

void MidiWizard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xbf));

    const auto cardF = card.toFloat();
    g.setColour (theme::bg1);
    g.fillRoundedRectangle (cardF, 16.0f);
    g.setColour (theme::line);
    g.drawRoundedRectangle (cardF, 16.0f, 1.5f);

    auto area = card;
    // Each inset is clamped so a tiny card never yields a negative size.
    area.removeFromLeft (std::min (32, area.getWidth()));
    area.removeFromRight (std::min (32, area.getWidth()));
    area.removeFromTop (std::min (24, area.getHeight()));
    area.removeFromBottom (std::min (24, area.getHeight()));

    const int total = (int) steps.size();
    const auto tick = juce::String::fromUTF8 ("\xe2\x9c\x93"); // check mark

    auto header = row (area, 22);
    g.setFont (theme::font (13.0f, true));
    g.setColour (theme::dim);
    g.drawText (counterText(), header, juce::Justification::centredRight, true);
    if (problem.isNotEmpty())
    {
        // A long problem text stops short of the counter rather than running under it.
        const int counterW = juce::roundToInt (g.getCurrentFont().getStringWidthFloat (counterText())) + 16;
        g.setColour (theme::red);
        g.drawText (problem, header.withTrimmedRight (std::min (counterW, header.getWidth())),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (headerText(), header, juce::Justification::centredLeft, true);
    }

    // Spacer rows around the progress bar.
    row (area, 10);
    const auto bar = row (area, 6).toFloat();
    g.setColour (theme::line);
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (theme::mint);
    g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * progress()), 3.0f);
    row (area, 34);

    if (current < total)
    {
        const auto& step = steps[(size_t) current];
        // Mixer steps (side -1) use the mixer section name and the mint colour.
        const char* section = step.side == 0 ? "deckLeft" : step.side == 1 ? "deckRight" : "mixerSec";
        g.setColour (step.side == 0 ? theme::deckA : step.side == 1 ? theme::deckB : theme::mint);
        g.setFont (theme::font (14.0f, true));
        g.drawText (tr (section), row (area, 24), juce::Justification::centred, true);

        g.setColour (theme::text);
        g.setFont (theme::font (32.0f, true));
        g.drawText (tr (verbKey (step.kind)) + " " + step.label, row (area, 54), juce::Justification::centred, true);

        g.setColour (theme::dim);
        g.setFont (theme::font (14.0f, false));
        g.drawText (tr (hintKey (step.kind)), row (area, 26), juce::Justification::centred, true);

        // The check line shows only while a capture waits for its advance.
        if (acceptedAt > 0.0)
        {
            g.setColour (theme::mint);
            g.setFont (theme::font (18.0f, true));
            g.drawText (tick + "  " + captureText, row (area, 40), juce::Justification::centred, true);
        }
        return;
    }

    g.setColour (theme::text);
    g.setFont (theme::font (30.0f, true));
    g.drawText (tr ("wizDone"), row (area, 50), juce::Justification::centred, true);
    g.setColour (theme::dim);
    g.setFont (theme::font (15.0f, false));
    // The count excludes skipped steps, since only captures are in the map.
    g.drawText (juce::String ((int) captured.size()) + " " + tr ("wizControls"), row (area, 30),
                juce::Justification::centred, true);
}
