#pragma once

/*  The control surface of one deck.

    DeckPanel holds the header (badge, title, artist, stem buttons, BPM and key boxes), the
    track overview, the left column (loops, cue call, slip, quantize, censor, reverse, beat
    jump, CUE, PLAY), the platter, the right column (tempo x2 and /2, grid editing, key lock,
    beat sync, key sync, pitch fader and range) and the pad area (five pad modes above
    eight pads, or the eight grid-edit buttons in grid mode).

    Everything runs on the message thread. The panel writes its deck's atomics directly and
    publishes an edited track (tempo or beat grid) as one changed copy through
    Deck::setTrack, so the audio thread sees the old or the new track and never frees one.
    It reaches the rest of the application only through the std::function hooks, which the
    main component sets; each is checked before it is called. */

#include "decks/HotCuePad.h"
#include "decks/Overview.h"
#include "decks/Platter.h"
#include "decks/RoundButton.h"
#include "engine/DJEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class DeckPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget, private juce::Timer
{
public:
    /** The panel of deck deckIndex (0..3) of engine. */
    DeckPanel (DJEngine& engine, int deckIndex);
    ~DeckPanel() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** Re-applies every language-dependent label (only those that differ). */
    void applyTexts();
    /** Switches the pad mode (0 HOT CUE, 1 STEMS, 2 B.JUMP, 3 SAMPLER, 4 LOOP). */
    void setPadMode (int mode);
    /** Re-ranges the pitch slider from the engine's shared range and relabels the range button. */
    void updateRange();
    /** Seeks to the previous (-1) or next (+1) hot cue. */
    void callCue (int direction);
    /** Publishes the loaded track with this grid (tempo clamped to 40..250, first beat normalised). */
    void applyGrid (double bpm, double firstBeat);
    /** Moves the beat grid by seconds. */
    void shiftGrid (double seconds);
    /** Changes the tempo by deltaBpm keeping the beat nearest the playhead in place. */
    void nudgeBpm (double deltaBpm);
    /** Multiplies the tempo when the result stays within 50..220. */
    void scaleBpm (double factor);

    /** One TAP at nowSeconds (the TAP button passes the high-resolution clock). */
    void tap (double nowSeconds);
    /** The timer's refresh of labels and states; returns how many values it assigned. */
    int refresh();
    /** The key box's menu (header, KEY SYNC, key up, key down, key reset). */
    juce::PopupMenu buildKeyMenu() const;
    /** Acts on a key-menu result as the menu's callback does (0 does nothing). */
    void handleKeyMenuResult (int result);

    std::function<void (const juce::File&)> onLoadFile;                   ///< load a file onto this deck
    std::function<void()> onSync;                                         ///< sync this deck to the other side
    std::function<void (int from)> onCopyFromDeck;                        ///< copy deck from's track onto this deck
    std::function<void (bool cuesEdited, bool gridEdited)> onTrackEdited; ///< persist the edited cues or grid
    std::function<int()> stemsState;                                      ///< 2 stems ready, 1 loading or separating, 0 none
    std::function<void()> onRequestStems;                                 ///< attach or separate stems
    std::function<void()> onKeySync;                                      ///< shift the key toward the other side's

    DJEngine& engine;          ///< the playback engine
    const int deckIndex;       ///< 0..3, deck A..D
    kvo::Deck& deck;           ///< the engine's deck deckIndex
    const juce::Colour colour; ///< deck colour

    Overview overview;                                 ///< track overview strip
    Platter platter;                                   ///< jog wheel
    RoundButton playButton;                            ///< PLAY
    RoundButton cueButton;                             ///< CUE
    juce::TextButton syncButton;                       ///< BEAT SYNC
    juce::TextButton rangeButton;                      ///< pitch range "±8"
    juce::TextButton keySyncButton;                    ///< KEY SYNC
    juce::TextButton bpmDoubleButton;                  ///< x2
    juce::TextButton bpmHalveButton;                   ///< /2
    juce::TextButton keyLockButton;                    ///< KEY LOCK
    juce::TextButton jumpBackButton;                   ///< "◀ n"
    juce::TextButton jumpForwardButton;                ///< "n ▶"
    juce::TextButton loopInButton;                     ///< IN
    juce::TextButton loopOutButton;                    ///< OUT
    juce::TextButton reloopButton;                     ///< RELOOP
    juce::TextButton slipButton;                       ///< SLIP
    juce::TextButton reverseButton;                    ///< REV
    juce::TextButton censorButton;                     ///< CENSOR (held)
    juce::TextButton gridButton;                       ///< GRID (grid mode)
    juce::TextButton quantizeButton;                   ///< QUANTIZE
    juce::TextButton tapButton;                        ///< TAP
    juce::TextButton gridBackBigButton;                ///< grid -20 ms
    juce::TextButton gridBackButton;                   ///< grid -5 ms
    juce::TextButton gridSetButton;                    ///< SET: the playhead becomes a beat
    juce::TextButton gridForwardButton;                ///< grid +5 ms
    juce::TextButton gridForwardBigButton;             ///< grid +20 ms
    juce::TextButton bpmDownButton;                    ///< BPM-
    juce::TextButton bpmUpButton;                      ///< BPM+
    std::vector<double> tapTimes;                      ///< TAP times in seconds, at most 8
    bool gridMode = false;                             ///< grid-edit buttons replace the pad area
    juce::OwnedArray<HotCuePad> hotCuePads;            ///< pad i is hot cue i
    juce::OwnedArray<juce::TextButton> stemButtons;    ///< V, M, B, D
    juce::OwnedArray<juce::TextButton> padModeButtons; ///< HOT CUE, STEMS, B.JUMP, SAMPLER, LOOP
    juce::OwnedArray<juce::TextButton> padButtons;     ///< the pads of modes 1..4
    juce::TextButton callPrevButton;                   ///< "◀ CALL"
    juce::TextButton callNextButton;                   ///< "CALL ▶"
    int padMode = 0;                                   ///< 0 HOT CUE .. 4 LOOP
    juce::Rectangle<int> stemsLabelArea;               ///< where "STEMS" is painted
    juce::Slider pitchSlider;                          ///< the pitch fader (value = -pitch)
    juce::Rectangle<int> headerArea;                   ///< the header strip
    juce::Rectangle<int> keyArea;                      ///< the key box
    juce::Rectangle<int> bpmArea;                      ///< the BPM box
    bool dragStarted = false;                          ///< a deck drag began in this gesture
    bool cueHeld = false;                              ///< the CUE button is held
    bool loading = false;                              ///< a load into this deck is running (written by the load flow)
    bool dropHighlight = false;                        ///< something is dragged over the panel
    int textsVersion = 0;                              ///< lang::versionRef() of the last applyTexts

    /** The timer's repaints: the header, the overview, the end-warning frame and the hot-cue
        pads, each only when what it shows changed since the repaint last asked for. */
    void repaintChanged();

private:
    void timerCallback() override;
    void installHandlers();
    void padClicked (int pad);
    void stemClicked (int stem);
    bool stemsReady() const;
    void publishGrid (double bpm, double firstBeat);
    void setHighlight (bool on);

    kvo::RepaintGate headerShown, warningShown; ///< what the header and the frame were last asked to show

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeckPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
