/*
 * Turns mouse input on one hot-cue slot of a kvo::Deck into reads and writes of the deck's
 * hotCues, hotCueColours and hotCueNames at index, and paints that slot. A plain click goes to
 * deck.hotCue, a Shift-click to deleteCue, and a menu click to showMenu, whose asynchronous result
 * reaches handleMenuResult; rename opens a modal dialog whose OK reaches applyName. Every change
 * path ends in changed(), which repaints and calls onChanged, while refresh is the polling path
 * that repaints when the slot changed elsewhere. A position below zero marks an empty slot
 * throughout.
 */
#include "decks/HotCuePad.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Texts.h"

#include <functional>

HotCuePad::HotCuePad (kvo::Deck& d, int i) : deck (d), index (i) {}

HotCuePad::~HotCuePad() = default;

bool HotCuePad::isMenuClick (const juce::ModifierKeys& mods)
{
    // On Linux isPopupMenu() is the right button only; Control-click is asked for as well.
    return mods.isPopupMenu() || (mods.isCtrlDown() && mods.isLeftButtonDown());
}

void HotCuePad::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void HotCuePad::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void HotCuePad::mouseUp (const juce::MouseEvent&)
{
    repaint();
}

// The menu test runs first, so a Shift-right-click opens the menu and never deletes the cue.
void HotCuePad::mouseDown (const juce::MouseEvent& e)
{
    if (isMenuClick (e.mods))
    {
        showMenu();
        return;
    }
    if (e.mods.isShiftDown())
        deleteCue();
    else
        deck.hotCue (index);
    // Runs after a jump as well, even when the slot itself did not change, so onChanged hears of
    // every non-menu click.
    changed();
}

void HotCuePad::deleteCue()
{
    // -1.0 is the empty marker; buildMenu and paint treat any position >= 0.0 as set.
    deck.hotCues[index].store (-1.0);
    deck.hotCueColours[index] = kvo::Deck::defaultCueColour (index);
    deck.hotCueNames[index].clear();
}

void HotCuePad::changed()
{
    repaint();
    if (onChanged)
        onChanged();
}

bool HotCuePad::refresh()
{
    // The key holds the position, the colour, a hash of the name and the theme brightness, so a
    // brightness change repaints too without the name string being kept.
    kvo::PaintKey key;
    key << deck.hotCues[index].load() << deck.hotCueColours[index] << std::hash<std::string>{}(deck.hotCueNames[index])
        << theme::brightnessLevel();
    if (!shown.changed (key))
        return false;
    repaint();
    return true;
}

juce::PopupMenu HotCuePad::buildMenu() const
{
    // On an empty slot only item 1 ("setHere") is enabled; rename, colour and delete need a set
    // cue.
    const bool set = deck.hotCues[index].load() >= 0.0;
    juce::PopupMenu menu;
    menu.addItem (1, set ? tr ("jump") : tr ("setHere"), true);
    menu.addItem (2, tr ("rename"), set);
    juce::PopupMenu colours;
    for (int k = 0; k < (int)palette.size(); ++k)
    {
        // Labels each colour with six upper-case hex digits; paddedLeft restores the leading zeros
        // toHexString drops, e.g. 0x00cc88 shows as "00CC88".
        juce::PopupMenu::Item item (juce::String::toHexString (palette[(size_t)k]).paddedLeft ('0', 6).toUpperCase());
        // Ids 100 + k map back to palette[k] in handleMenuResult; 1, 2 and 3 are the plain items.
        item.itemID = 100 + k;
        item.colour = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32)palette[(size_t)k]));
        colours.addItem (item);
    }
    menu.addSubMenu (tr ("colour"), colours, set);
    menu.addSeparator();
    menu.addItem (3, tr ("delete"), set);
    return menu;
}

void HotCuePad::showMenu()
{
    // The menu is asynchronous, so the pad may be deleted before the callback; the SafePointer is
    // then null and the result is dropped.
    juce::Component::SafePointer<HotCuePad> safe (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                               [safe] (int result)
                               {
                                   if (safe != nullptr)
                                       safe->handleMenuResult (result);
                               });
}

void HotCuePad::handleMenuResult (int result)
{
    // 0 is the result of a dismissed menu.
    if (result == 0)
        return;
    // rename returns before changed() because the name changes only later, in applyName, which
    // calls changed itself.
    if (result == 2)
    {
        rename();
        return;
    }
    // Any id that is not 1, 3 or a palette id returns below without calling changed.
    if (result == 1)
        deck.hotCue (index);
    else if (result == 3)
        deleteCue();
    else if (result >= 100 && result < 100 + (int)palette.size())
        deck.hotCueColours[index] = palette[(size_t)(result - 100)];
    else
        return;
    changed();
}

void HotCuePad::rename()
{
    // Passing true as enterModalState's last argument makes the modal system delete this window
    // once it is dismissed.
    auto* window =
        new juce::AlertWindow (tr ("cueRename") + " " + juce::String (index + 1), {}, juce::MessageBoxIconType::NoIcon);
    // Names are stored as UTF-8 std::string and converted both ways.
    window->addTextEditor ("name", juce::String::fromUTF8 (deck.hotCueNames[index].c_str()));
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<HotCuePad> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, safeWindow] (int result)
                                 {
                                     // 1 is the OK button's id (Return); Cancel or Escape gives 0.
                                     // Both pointers are checked because the pad or the window may
                                     // be gone by then.
                                     if (result == 1 && safe != nullptr && safeWindow != nullptr)
                                         safe->applyName (safeWindow->getTextEditorContents ("name"));
                                 }),
                             true);
}

void HotCuePad::applyName (const juce::String& name)
{
    deck.hotCueNames[index] = name.toStdString();
    changed();
}

void HotCuePad::paint (juce::Graphics& g)
{
    // Insets 2 px on every side, with width and height clamped so a tiny pad gives an empty
    // rectangle, not a negative one.
    const auto r = juce::Rectangle<float> (2.0f, 2.0f, (float)std::max (0, getWidth() - 4), (float)std::max (0, getHeight() - 4));
    const double pos = deck.hotCues[index].load();
    const bool set = pos >= 0.0;
    const auto c = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32)deck.hotCueColours[index])).brighter (0.25f);

    if (set)
        g.setColour (isMouseButtonDown() ? theme::cardHi.brighter (0.3f) : theme::cardHi);
    else
        g.setColour (isMouseOver() ? theme::bg1.brighter (0.1f) : theme::bg1);
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (set ? c.withAlpha ((juce::uint8)0x8c) : theme::line);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    if (set)
    {
        juce::Path stripe;
        // A 5 px stripe along the left edge, rounded only at its top-left and bottom-left corners.
        stripe.addRoundedRectangle (2.0f, 2.0f, 5.0f, r.getHeight(), 3.0f, 3.0f, true, false, true, false);
        g.setColour (c.withAlpha (1.0f));
        g.fillPath (stripe);
    }

    // Font height is 32 % of the inner height within 10..14; e.g. a 40 px pad gives r height 36
    // and n = 11.52.
    const float n = juce::jlimit (10.0f, 14.0f, 0.32f * r.getHeight());
    // A set cue moves the number right so it clears the stripe.
    const float x = set ? 14.0f : 11.0f;
    const float right = r.getRight() - 8.0f;
    g.setFont (theme::font (n, true));
    g.setColour (set ? theme::text : theme::dim);
    g.drawText (juce::String (index + 1), juce::Rectangle<float> (x, r.getY(), std::max (0.0f, right - x), r.getHeight()),
                juce::Justification::centredLeft, false);

    if (set)
    {
        const auto& name = deck.hotCueNames[index];
        // Without a name the label shows the cue's position as a time string.
        const auto label = name.empty() ? theme::timeString (pos, false) : juce::String::fromUTF8 (name.c_str());
        // The label starts 1.3 font heights past the number and is right-justified, with an
        // ellipsis when too long.
        const float lx = x + 1.3f * n;
        g.setFont (theme::font (0.85f * n, false));
        g.setColour (theme::dim);
        g.drawText (label, juce::Rectangle<float> (lx, r.getY(), std::max (0.0f, right - lx), r.getHeight()),
                    juce::Justification::centredRight, true);
    }
}
