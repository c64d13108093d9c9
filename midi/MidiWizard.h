#pragma once

/*  The mapping wizard: a full-window overlay that teaches the system a two-deck controller
    it has no handler or profile for. It asks for 61 controls one at a time, recognises the
    note or control change the controller sends for each (capture), shows it for 550 ms and
    moves on by itself. The DJ can skip, go back, cancel or save at any moment; saving
    builds a ctl::Profile and hands it to the owner, which removes the wizard afterwards.

    Message thread only: events arrive through the dispatcher, buttons and the 50 ms timer
    are message-thread callbacks. Times come from the clock given at construction. */

#include "midi/MidiController.h"
#include "midi/Profile.h"
#include "platform/Clock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The mapping wizard for one MIDI input port. */
class MidiWizard : public juce::Component, private juce::Timer
{
public:
    /** One control to capture. */
    struct Step
    {
        int kind = 0;       ///< 0 button, 1 knob or fader, 2 jog touch, 3 jog rotation, 4 relative encoder
        int fn = 0;         ///< controller function id; -1 jog touch, -2 jog rotation
        int side = -1;      ///< 0 deck A (left), 1 deck B (right), -1 mixer
        juce::String label; ///< the control's name as shown
    };

    /** What was captured for one step. */
    struct Capture
    {
        int st = 0;  ///< status byte
        int n = 0;   ///< note or controller number
        int enc = 0; ///< 0 steps around 64 (and anything absolute), 1 two's complement
        bool operator== (const Capture&) const = default;
    };

    /** The same control is not captured twice within this time. */
    static constexpr double repeatGuardMs = 700.0;
    /** A capture stays on screen this long before the next step. */
    static constexpr double advanceAfterMs = 550.0;
    /** The number of steps: 26 per deck side and 9 for the mixer and effects. */
    static constexpr int stepCount = 61;

    /** Builds the steps and the buttons and starts the 50 ms timer. */
    explicit MidiWizard (const juce::String& port, std::shared_ptr<kvo::Clock> clock = kvo::systemClock());
    ~MidiWizard() override;

    /** The capture rules for one controller event (the dispatcher hands every event here
        while a wizard is open, and does nothing else with it). */
    void capture (const MidiController::Event& event);
    /** Records a capture for the current step. */
    void accept (int status, int number, int enc);
    /** The profile of what was captured so far: device and match the port name. */
    ctl::Profile buildProfile() const;

    /** The counter in the header: "1 / 61" on the first step, "61 / 61" on the last and when done. */
    juce::String counterText() const;
    /** The share of the progress bar filled: steps done over all steps (1 only when done). */
    float progress() const;
    /** Shows a problem (a save that failed) in the header line in place of the title, in red,
        until the DJ saves again; the overlay hides the main window's own messages. */
    void showProblem (const juce::String& text);
    /** The left text of the header line: the problem when there is one, else the title and port. */
    juce::String headerText() const;

    /** Advances to the next step once a capture has been shown for 550 ms. */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (const ctl::Profile&)> onSave; ///< the DJ saves
    std::function<void()> onCancel;                   ///< the DJ cancels
    const juce::String port;                          ///< the MIDI input port being mapped
    std::vector<Step> steps;                          ///< the 61 steps
    std::map<int, Capture> captured;                  ///< capture per step index
    std::map<int, std::vector<int>> values;           ///< current step: data values per (status * 256 + number)
    int current = 0;                                  ///< step shown; == steps.size() when done
    int lastStatus = -1;                              ///< status of the last capture
    int lastNumber = -1;                              ///< number of the last capture
    double lastTime = 0.0;                            ///< clock time of the last capture (ms)
    double acceptedAt = 0.0;                          ///< capture waiting to advance; 0 none
    bool hires = false;                               ///< a 14-bit pair was seen
    bool lsbSeen = false;                             ///< current step: a fine half with a coarse partner was seen
    juce::String captureText;                         ///< "NOTE 12  ch 1" of the last capture
    juce::String problem;                             ///< shown in the header line; empty when none
    juce::Rectangle<int> card;                        ///< the card's bounds
    juce::TextButton skipButton, backButton, cancelButton, saveButton;

private:
    void moveTo (int step);
    double now() const;

    std::shared_ptr<kvo::Clock> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiWizard)
};
