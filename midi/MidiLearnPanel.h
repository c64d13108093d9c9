#pragma once

/*  The MIDI-learn list of the settings overlay's MIDI tab: every deck function of decks A
    and B and every global function, each with the controls learned for it. A click arms a
    function (the dispatcher learns the next control touched), the "×" at a row's right end
    or a popup click clears it. The learn state lives in midimap::learning(), not here, so
    an armed function stays armed after the overlay closes. Message thread only. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace midimap
{
/** One row of the learn list. */
struct Row
{
    int id = 0;   ///< full function id (deck offset included)
    int kind = 0; ///< 0 button, 1 continuous
};
} // namespace midimap

/** The MIDI-learn list with its reset, wizard, profiles and invert-tempo controls. */
class MidiLearnPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    /** Builds the 106 rows and the controls and starts the 100 ms refresh. */
    MidiLearnPanel();
    ~MidiLearnPanel() override;

    /** Sets the four control texts in the current language (each only when it changed). */
    void applyTexts();

    /** The controls learned for a function id: "NOTE 11  ch 1  /  CC 7  ch 2", in map order;
        empty when none. */
    static juce::String assignedTo (int id);

    /** The shown name of a row: "A  " or "B  " before deck rows, then the label and its text. */
    juce::String rowName (int row) const;
    /** The status text of a row: the learn prompt when armed, else the assignment, else "-". */
    juce::String rowStatus (int row) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    /** Repaints the list when the map or the learn state changed since the last repaint. */
    void timerCallback() override;

    /** Asks the owner to open the mapping wizard's port chooser. */
    std::function<void()> onWizard;

    std::vector<midimap::Row> rows; ///< 43 deck functions of A, the same of B, 20 global functions
    juce::ListBox list;
    juce::TextButton resetButton;
    juce::TextButton wizardButton;
    juce::TextButton profilesButton;
    juce::ToggleButton invertToggle;
    juce::Rectangle<int> helpArea; ///< where the help text is drawn
    juce::String shownMap;         ///< the map text at the last repaint
    int shownLearning = -2;        ///< the learn state at the last repaint (-2: none yet)

    /** Width of the strip at a row's right end whose click clears the row. */
    static constexpr int clearStripWidth = 30;

private:
    void openProfiles();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnPanel)
};
