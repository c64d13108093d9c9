#pragma once

/*  The MIDI monitor of the settings overlay's MIDI tab: listens to one input port on a
    connection of its own (the controller's ports are not touched) and shows one row per
    control: type, channel, number, last value, range, count and whether it behaves as a
    button, a knob or a jog wheel. The table can be saved as a capture file in the music
    folder.

    Threads: the backend's MIDI thread calls handleIncomingMidiMessage, which only appends
    to `pending` under `lock`. Everything else runs on the message thread: the 66 ms timer
    folds what is pending into the rows and repaints. */

#include "midi/MidiBackend.h"
#include "platform/Clock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

/** The MIDI monitor panel. */
class MidiMonitor : public juce::Component, public juce::Timer, public juce::ListBoxModel
{
public:
    /** One pending message (data2 is 0 for a two-byte message). */
    struct Raw
    {
        juce::uint8 status = 0, data1 = 0, data2 = 0;
    };

    /** One row of the table, one per control. */
    struct Entry
    {
        juce::String name;      ///< name typed for the control, may be empty
        juce::uint8 status = 0; ///< status with channel; a note-off 0x8n is kept as 0x9n
        juce::uint8 number = 0; ///< note or controller number; 0 for pitch bend
        int value = 0;          ///< last value
        int min = 127;          ///< smallest value seen
        int max = 0;            ///< largest value seen
        int count = 0;          ///< messages seen
        int total = 0;          ///< sum of value - 64 over controller values other than 0, 64 and 127
        double last = 0.0;      ///< clock time of the last message (ms)
    };

    /** Messages waiting for the next tick at most; more are dropped. */
    static constexpr size_t pendingCap = 4096;
    /** A row whose last message is younger than this is highlighted. */
    static constexpr double highlightMs = 400.0;

    /** Lists the ports and starts the 66 ms timer. The ports, the clock, the launcher that
        reveals a saved capture come from ControllerServices::current(). */
    MidiMonitor();
    /** Stops and closes an open input first. */
    ~MidiMonitor() override;

    /** Refills the port chooser; an open input stays open. */
    void refreshDevices();
    /** Sets the texts in the current language (the overlay calls it on a language change). */
    void applyTexts();

    /** The receive filter (MIDI thread): drops messages shorter than 2 bytes, system
        exclusive, clock and active sensing; keeps at most pendingCap waiting. */
    void handleIncomingMidiMessage (const juce::uint8* bytes, int size);
    /** Folds what is pending into the rows and repaints (message thread, every 66 ms). */
    void timerCallback() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void paint (juce::Graphics&) override;
    /** The empty-port message, drawn over the (opaque) list. */
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Listen button: stops an open input, or opens the chosen port. */
    void toggleListening();
    /** Clear button: empties the rows and what is pending. */
    void clearRows();
    /** Save button: writes the capture file, then reveals it; a file that could not be
        written is reported and not revealed. Returns the file on success. */
    juce::File saveCapture();

    /** Whether an input is open. */
    bool isListening() const { return input != nullptr; }

    /** Folds messages, in arrival order, into the rows at time nowMs. The first new row
        takes `name` (trimmed), which is then emptied. Returns true when a row was added. */
    static bool fold (std::deque<Entry>& rows, const std::vector<Raw>& messages, double nowMs, juce::String& name);
    /** The type text of a row: NOTE, AFTERT., CC, PROGRAM, PITCH or the status in hex. */
    static juce::String typeName (const Entry&);
    /** What a row behaves as: button press or release, knob range, jog sum, 14-bit value. */
    static juce::String describe (const Entry&);
    /** The port to preselect: the last whose name holds "DDJ" or "GRV" (any case), else the
        first; -1 with none. */
    static int preselect (const juce::StringArray& names);
    /** The capture file's name for a device at a time ("/", ":" and "\" become "-"). */
    static juce::String captureName (const juce::String& device, juce::Time time);
    /** The widths of the six table columns, in order, for a table of that width: the usual
        widths when there is room, else the first five narrowed so the description keeps some. */
    static std::array<int, 6> columnsFor (int width);
    /** The capture file's text ("\r\n" line ends). */
    static juce::String captureText (const juce::String& device, const std::deque<Entry>& rows);

    juce::Array<kvo::midi::Port> devices;    ///< the ports of the last refresh
    std::unique_ptr<kvo::midi::Input> input; ///< set while listening
    juce::ComboBox chooser;                  ///< item id = device index + 1
    juce::TextButton listenButton, clearButton, saveButton, refreshButton;
    juce::TextEditor nameField; ///< names the next new control
    juce::ListBox list;
    juce::Rectangle<int> header; ///< where the column titles are drawn
    std::array<int, 6> columns = columnsFor (0); ///< column widths of the header and the rows
    juce::CriticalSection lock;  ///< guards pending (and rows against Clear)
    std::vector<Raw> pending;    ///< filled by the MIDI thread
    std::deque<Entry> rows;      ///< in order of first appearance

private:
    juce::String selectedDeviceName() const;

    std::shared_ptr<kvo::midi::Backend> backend;
    std::shared_ptr<kvo::Clock> clock;
    std::vector<Raw> taken; // the tick's spare, swapped with pending under the lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
