/*
 * A deck selector tab that paints its deck number, its selection, and a dot while a track is
 * loaded, and accepts drops. Internal drags whose description starts with "file:" and external
 * file drops go to onLoadFile. "deck:" drags from another deck go to onCopyFromDeck. Each hook is
 * checked before it is called. dragOver is set on enter and cleared on exit or drop, so the fill
 * and border show a pending drop.
 */
#include "decks/DeckTab.h"

#include "decks/DeckMath.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Theme.h"

DeckTab::DeckTab (int d) : juce::Button ("deck"), deck (d)
{
    setName ("deck");
}

DeckTab::~DeckTab()
{
    // Assigning nullptr destroys whatever the hooks captured before the button base is torn down.
    onLoadFile = nullptr;
    onCopyFromDeck = nullptr;
}

void DeckTab::setDragOver (bool on)
{
    dragOver = on;
    repaint();
}

void DeckTab::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float W = (float)getWidth(), H = (float)getHeight();
    // The half-pixel inset puts a 1-pixel stroke on whole pixels, and jmax keeps the size
    // non-negative for a zero-sized tab.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f));
    const auto c = theme::deckColour (deck);
    const bool selected = getToggleState();

    // A selected tab is filled with the deck colour at alpha 0xd9 (about 85%); otherwise it gets
    // the card colour, brightened on hover or drag-over.
    if (selected)
        g.setColour (c.withAlpha ((juce::uint8)0xd9));
    else
        g.setColour (highlighted || dragOver ? theme::cardHi : theme::card);
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (selected ? c : c.withAlpha ((juce::uint8)0x99));
    g.drawRoundedRectangle (r, 6.0f, dragOver ? 2.0f : 1.0f);

    g.setColour (selected ? juce::Colours::white : theme::text);
    g.setFont (theme::font (12.5f, true));
    g.drawText ("DECK " + juce::String (deck + 1), r, juce::Justification::centred, true);

    if (loaded)
    {
        if (playing)
            g.setColour (theme::mint);
        else
            g.setColour ((selected ? juce::Colours::white : c).withAlpha ((juce::uint8)0xcc));
        // The 7-pixel dot sits 14.5 px from the right and is centred vertically: for H = 29 its
        // top is 14 - 3 = 11.
        g.fillEllipse (W - 14.5f, (H - 1.0f) / 2.0f - 3.0f, 7.0f, 7.0f);
    }
}

bool DeckTab::isInterestedInDragSource (const SourceDetails& details)
{
    const auto desc = details.description.toString();
    if (desc.startsWith ("file:"))
        return true;
    if (desc.startsWith ("deck:"))
    {
        const int from = kvo::deckmath::payloadDeck (desc);
        // A negative index (unreadable payload) or this tab's own deck is refused, so a deck is
        // never copied onto itself.
        return from >= 0 && from != deck;
    }
    return false;
}

void DeckTab::itemDragEnter (const SourceDetails&)
{
    setDragOver (true);
}

void DeckTab::itemDragExit (const SourceDetails&)
{
    setDragOver (false);
}

void DeckTab::itemDropped (const SourceDetails& details)
{
    setDragOver (false);
    const auto desc = details.description.toString();
    if (desc.startsWith ("deck:"))
    {
        const int from = kvo::deckmath::payloadDeck (desc);
        if (from >= 0 && onCopyFromDeck != nullptr)
            onCopyFromDeck (from);
        return;
    }
    // Any other description is read as a file; a default-constructed File is skipped.
    const auto file = kvo::deckmath::payloadFile (desc);
    if (onLoadFile != nullptr && file != juce::File())
        onLoadFile (file);
}

bool DeckTab::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every file drag is accepted so the highlight shows; filesDropped then checks only the first
    // file with loadablePath and ignores the rest.
    return true;
}

void DeckTab::filesDropped (const juce::StringArray& files, int, int)
{
    setDragOver (false);
    if (!files.isEmpty() && onLoadFile != nullptr && kvo::deckmath::loadablePath (files[0]))
        onLoadFile (juce::File (files[0]));
}

void DeckTab::fileDragEnter (const juce::StringArray&, int, int)
{
    setDragOver (true);
}

void DeckTab::fileDragExit (const juce::StringArray&)
{
    setDragOver (false);
}
