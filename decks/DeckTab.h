#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One of the four tabs of four-deck mode that choose the deck a side shows. A tab also
    takes tracks from the library or the desktop (load onto its deck) and decks dragged
    from another deck panel (copy onto its deck). */
class DeckTab : public juce::Button, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget
{
public:
    /** A tab for deck 0..3 (component name "deck"). */
    explicit DeckTab (int deck);
    ~DeckTab() override;

    int deck = 0;          ///< the deck this tab selects
    bool loaded = false;   ///< last seen: the deck holds a track
    bool playing = false;  ///< last seen: the deck plays
    bool dragOver = false; ///< an acceptable drag hovers over the tab

    /** Hook: show this deck on its side, then load the file onto it. */
    std::function<void (const juce::File&)> onLoadFile;
    /** Hook: show this deck, then copy the source deck's track onto it. */
    std::function<void (int)> onCopyFromDeck;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    void fileDragEnter (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;

private:
    void setDragOver (bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckTab)
};
