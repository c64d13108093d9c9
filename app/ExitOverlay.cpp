/*
 * The quit confirmation dims the whole window and draws a centred 460x200 box with two buttons
 * whose actions match the Return and Escape keys. Quitting stops the message manager's dispatch
 * loop directly. Cancelling only calls onCancel, which the owner sets. resized() computes the box
 * that both paint() and the buttons use, so the box is only placed correctly after a layout.
 */
#include "app/ExitOverlay.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"

ExitOverlay::ExitOverlay (juce::String why) : reason (std::move (why))
{
    for (auto* b : { &yesButton, &noButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a0a0e));
        b->setColour (juce::TextButton::buttonOnColourId, theme::blue);
        addAndMakeVisible (*b);
    }
    // Quitting goes straight to the dispatch loop; the owner gets no callback first.
    yesButton.onClick = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };
    noButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
}

ExitOverlay::~ExitOverlay() = default;

void ExitOverlay::refresh()
{
    // Each text is set only when the current language gives a different one.
    if (yesButton.getButtonText() != tr ("yes"))
        yesButton.setButtonText (tr ("yes"));
    if (noButton.getButtonText() != tr ("no"))
        noButton.setButtonText (tr ("no"));
    repaint();
}

void ExitOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xa6));
    const auto b = box.toFloat();
    g.setColour (juce::Colour (0xff2a2c36));
    g.fillRoundedRectangle (b, 12.0f);
    g.setColour (juce::Colour (0xff474a5c));
    g.drawRoundedRectangle (b, 12.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (theme::font (24.0f, false));
    // The title fills 90 pixels from 10 below the box's top, and the reason line is drawn at 78
    // inside that same band.
    g.drawText (tr ("exitQ"), box.getX(), box.getY() + 10, 460, 90, juce::Justification::centred, true);
    if (reason.isNotEmpty())
    {
        g.setColour (theme::orange);
        g.setFont (theme::font (13.0f, false));
        g.drawText (reason, box.getX(), box.getY() + 78, 460, 22, juce::Justification::centred, true);
    }
}

// Returns true for every key, handled or not, so no key reaches the components behind the overlay.
bool ExitOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Any modifier disables both actions: Shift+Return neither quits nor cancels, but it is still
    // swallowed.
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    if (plain && key.getKeyCode() == juce::KeyPress::returnKey)
        juce::MessageManager::getInstance()->stopDispatchLoop();
    else if (plain && key.getKeyCode() == juce::KeyPress::escapeKey && onCancel)
        onCancel();
    return true;
}

void ExitOverlay::resized()
{
    // Centred: in a 1200-pixel-wide window the box starts at x = 370.
    box = { (getWidth() - 460) / 2, (getHeight() - 200) / 2, 460, 200 };
    yesButton.setBounds (box.getX() + 60, box.getY() + 118, 140, 50);
    noButton.setBounds (box.getX() + 260, box.getY() + 118, 140, 50);
}
