/*
 * Builds and drives the MIDI-learn list. The rows are the deck function ids for deck A (offset 0)
 * and deck B (offset 100), followed by the global ids. Each painted row reads its bindings
 * directly from the midiMap preference through midimap::parse. A click arms or disarms a function
 * in the shared midimap::learning() slot, or removes its bindings through midimap::clear. A 100 ms
 * timer compares the preference text and the learn slot with the values seen at the last repaint
 * and repaints only when one changed, so bindings learned by the dispatcher appear without any
 * callback.
 */
#include "midi/MidiLearnPanel.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "midi/ControllerServices.h"
#include "midi/MidiMap.h"
#include "midi/Profile.h"

namespace
{
// Sets the text only when it differs, so applyTexts can run again, for example after a language
// change, without re-setting unchanged buttons.
void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}
} // namespace

MidiLearnPanel::MidiLearnPanel()
{
    // Each deck function is listed twice: id 1 (PLAY) gives row 1 for deck A and row 101 for deck
    // B. Only decks A and B are offered here.
    for (int offset : { 0, 100 })
        for (const auto& f : midimap::deckFunctions())
            rows.push_back ({ f.id + offset, f.kind });
    for (const auto& f : midimap::globalFunctions())
        rows.push_back ({ f.id, f.kind });

    list.setModel (this);
    list.setRowHeight (24);
    list.setColour (juce::ListBox::backgroundColourId, theme::bg0);

    wizardButton.setColour (juce::TextButton::buttonColourId, theme::blue);
    // dontSendNotification keeps onClick from firing, so loading the toggle does not write the
    // preference back or call the change hook.
    invertToggle.setToggleState (prefs().midiTempoInvert, juce::dontSendNotification);

    addAndMakeVisible (list);
    addAndMakeVisible (resetButton);
    addAndMakeVisible (invertToggle);
    addAndMakeVisible (wizardButton);
    addAndMakeVisible (profilesButton);

    wizardButton.onClick = [this]
    {
        if (onWizard)
            onWizard();
    };
    profilesButton.onClick = [this] { openProfiles(); };
    resetButton.onClick = [this]
    {
        midimap::reset();
        // Shown at once, so the next tick finds nothing new to repaint.
        shownMap = prefs().midiMap;
        shownLearning = midimap::learning();
        list.repaint();
    };
    invertToggle.onClick = [this]
    {
        // The preference is written first and the optional change hook is called afterwards, so
        // listeners see the new inversion.
        prefs().midiTempoInvert = invertToggle.getToggleState();
        if (prefs().onChange)
            prefs().onChange();
    };

    applyTexts();
    // shownLearning starts at -2, which never equals a learn state (-1 or a function id), so the
    // first tick always repaints.
    startTimer (100);
}

MidiLearnPanel::~MidiLearnPanel()
{
    // The timer is stopped and the model detached before the members go, so neither a tick nor a
    // list callback reaches a panel that is being destroyed.
    stopTimer();
    list.setModel (nullptr);
}

void MidiLearnPanel::applyTexts()
{
    setTextIfChanged (resetButton, tr ("midiReset"));
    setTextIfChanged (wizardButton, tr ("wizButton"));
    setTextIfChanged (profilesButton, tr ("openProfiles"));
    setTextIfChanged (invertToggle, tr ("midiInvertTempo"));
}

// Parses the whole preference text on every call. A status whose high nibble is 0x90 reads as NOTE
// and anything else as CC, and the channel is shown 1-based: st 0xB1 with n 7 reads "CC 7  ch 2".
juce::String MidiLearnPanel::assignedTo (int id)
{
    juce::StringArray pieces;
    for (const auto& b : midimap::parse (prefs().midiMap))
        if (b.fn == id)
            pieces.add (juce::String ((b.st & 0xF0) == 0x90 ? "NOTE " : "CC ") + juce::String (b.n) + "  ch " +
                        juce::String ((b.st & 0x0F) + 1));
    return pieces.joinIntoString ("  /  ");
}

juce::String MidiLearnPanel::rowName (int row) const
{
    if (row < 0 || row >= (int)rows.size())
        return {};
    const int id = rows[(size_t)row].id;
    juce::String name;
    // Ids below 1000 are deck rows: 100 and above get the B prefix and the rest get A. Global rows
    // get no prefix.
    if (id < 1000)
        name = id >= 100 ? "B  " : "A  ";
    // find maps deck ids through id % 100, so 117 resolves to the "STEM " row, and the translated
    // langKey text is appended after the label.
    if (const auto* f = midimap::find (id))
    {
        name += juce::String::fromUTF8 (f->label);
        if (f->langKey != nullptr)
            name += tr (f->langKey);
    }
    return name;
}

juce::String MidiLearnPanel::rowStatus (int row) const
{
    if (row < 0 || row >= (int)rows.size())
        return {};
    const int id = rows[(size_t)row].id;
    if (midimap::learning() == id)
        return tr ("midiTouch");
    const auto assigned = assignedTo (id);
    return assigned.isNotEmpty() ? assigned : juce::String ("-");
}

int MidiLearnPanel::getNumRows()
{
    return (int)rows.size();
}

void MidiLearnPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= (int)rows.size())
        return;
    const int id = rows[(size_t)row].id;
    const bool armed = midimap::learning() == id;
    // The armed highlight replaces the odd-row stripe instead of blending with it.
    if (armed)
        g.fillAll (theme::orange.withAlpha ((juce::uint8)0x59));
    else if (row % 2 == 1)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8)0x08));

    // Deck rows in their deck's colour, lifted so they read on the dark list.
    const auto nameColour = id < 1000 ? theme::deckColour (id >= 100 ? 1 : 0).brighter (0.3f) : theme::mint;
    // The name column is at most 190 px, with 8 px margins at the left and the right.
    const int nameWidth = juce::jmin (width - 16, 190);
    g.setFont (theme::font (12.5f, true));
    g.setColour (nameColour);
    g.drawText (rowName (row), 8, 0, nameWidth, height, juce::Justification::centredLeft, true);

    g.setFont (theme::font (12.0f, false));
    const auto assigned = assignedTo (id);
    int rest = width - 16 - nameWidth;
    // The clear mark is drawn only for a row that has bindings, in at most 22 px at the right end,
    // and the status text gives up that width.
    if (assigned.isNotEmpty())
    {
        const int boxWidth = juce::jmin (rest, 22);
        g.setColour (theme::dim);
        g.drawText (juce::String::fromUTF8 ("\xc3\x97"), width - 8 - boxWidth, 0, boxWidth, height, juce::Justification::centred,
                    false);
        rest -= boxWidth;
    }
    g.setColour (armed || assigned.isNotEmpty() ? theme::text : theme::dim.withAlpha ((juce::uint8)0x99));
    g.drawText (rowStatus (row), nameWidth + 8, 0, rest, height, juce::Justification::centredLeft, true);
}

void MidiLearnPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= (int)rows.size())
        return;
    const int id = rows[(size_t)row].id;
    // The clear strip is the last clearStripWidth (30) px of the visible row width, wider than the
    // 22 px box the mark is drawn in.
    const bool onClearStrip = e.x >= list.getVisibleRowWidth() - clearStripWidth;
    // On Linux the framework's popup test sees only the right button: Ctrl+click is the
    // other popup click a DJ coming from a one-button mouse expects.
    const bool popupClick = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    // On a row with bindings, a strip click or a popup click clears it. On an unbound row, a plain
    // click on the strip falls through and arms the row like any other click.
    if (onClearStrip || popupClick)
    {
        if (assignedTo (id).isNotEmpty())
        {
            midimap::clear (id); // the learn state stays as it was
            list.repaint();
            return;
        }
        if (popupClick)
            return; // nothing to clear, and a popup click never arms
    }
    // The slot holds one id: a click on the armed row disarms it (-1), and a click on any other
    // row arms that row, replacing the previously armed one.
    midimap::learning() = midimap::learning() == id ? -1 : id;
    list.repaint();
}

void MidiLearnPanel::paint (juce::Graphics& g)
{
    g.setColour (theme::dim);
    g.setFont (theme::font (12.0f, false));
    g.drawFittedText (tr ("midiLearnHelp"), helpArea, juce::Justification::topLeft, 3);
}

void MidiLearnPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Every height is clamped, so a panel shorter than its rows gives zero-sized controls instead
    // of negative ones.
    const int t = juce::jmin (h, 48);
    helpArea = { 0, 0, w, t };

    const int r1 = juce::jmin (h - t, 30);
    const int buttonHeight = juce::jmax (r1 - 4, 0);
    const int profilesWidth = juce::jmin (w, 170);
    profilesButton.setBounds (w - profilesWidth, t + 2, profilesWidth, buttonHeight);
    wizardButton.setBounds (0, t + 2, juce::jmax (0, w - profilesWidth - 8), buttonHeight);

    // Below the top button row come a gap of up to 8 px and the remaining height e. The bottom row
    // (at most 30 px) sits at the very bottom, and the list fills what lies between, stopping 6 px
    // above it.
    const int g = juce::jmin (h - t - r1, 8);
    const int e = h - t - r1 - g;
    const int r2 = juce::jmin (e, 30);
    const int y = h - r2;
    const int resetWidth = juce::jmin (w, 190);
    resetButton.setBounds (w - resetWidth, y + 2, resetWidth, juce::jmax (r2 - 4, 0));
    invertToggle.setBounds (0, y, w - resetWidth, r2);

    list.setBounds (0, t + r1 + g, w, juce::jmax (e - r2 - 6, 0));
}

void MidiLearnPanel::timerCallback()
{
    const auto& map = prefs().midiMap;
    const int learning = midimap::learning();
    // The map is compared by text, so any change to the bindings, from this panel or from learning
    // elsewhere, triggers one repaint.
    if (map != shownMap || learning != shownLearning)
    {
        shownMap = map;
        shownLearning = learning;
        list.repaint();
    }
}

void MidiLearnPanel::openProfiles()
{
    const auto folder = ctl::folder();
    folder.createDirectory(); // a folder that cannot be made is still shown (its parent opens)
    // Without a launcher service the folder is created but nothing is revealed.
    if (auto launcher = ControllerServices::current().launcher)
        launcher->reveal (folder);
}
