#include "app/DeckKeys.h"

DeckKeys::DeckKeys (juce::Component& o, OverlayTest test) : owner (o), isOverlay (std::move (test))
{
    owner.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

DeckKeys::~DeckKeys()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    owner.removeMouseListener (this);
}

void DeckKeys::globalFocusChanged (juce::Component* focused)
{
    // Focus in other windows (or none at all) leaves the last one of this window in place.
    if (focused != nullptr && (focused == &owner || owner.isParentOf (focused)))
        lastFocused = focused;
}

juce::Component& DeckKeys::keyTarget() const
{
    auto* c = lastFocused.getComponent();
    if (c != nullptr && (c == &owner || owner.isParentOf (c)) && c->isShowing())
        return *c;
    return owner;
}

bool DeckKeys::passUp (const std::function<bool (juce::Component&)>& use) const
{
    for (auto* c = &keyTarget(); c != nullptr; c = c->getParentComponent())
    {
        if (c->isCurrentlyBlockedByAnotherModalComponent())
            return false;
        if (use (*c))
            return true;
        if (c == &owner)
            break;
    }
    return false;
}

bool DeckKeys::deliver (const juce::KeyPress& key)
{
    return passUp ([&key] (juce::Component& c) { return c.keyPressed (key); });
}

bool DeckKeys::deliverKeyState (bool isKeyDown)
{
    return passUp ([isKeyDown] (juce::Component& c) { return c.keyStateChanged (isKeyDown); });
}

bool DeckKeys::isTextBox (const juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (c) != nullptr)
            return true;
    return false;
}

bool DeckKeys::insideOverlay (const juce::Component* c) const
{
    for (; c != nullptr && c != &owner; c = c->getParentComponent())
        if (isOverlay && isOverlay (*c))
            return true;
    return false;
}

void DeckKeys::release()
{
    for (auto* child : owner.getChildren())
        releaseBelow (*child);
}

void DeckKeys::releaseBelow (juce::Component& c)
{
    if (isOverlay && isOverlay (c))
        return;
    // A text box keeps the focus it asks for; so do the editor and viewport inside it.
    if (dynamic_cast<juce::TextEditor*> (&c) != nullptr)
        return;
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
    for (auto* child : c.getChildren())
        releaseBelow (*child);
}

void DeckKeys::mouseDown (const juce::MouseEvent& e)
{
    auto* clicked = e.eventComponent;
    if (clicked == nullptr || insideOverlay (clicked))
        return;
    // Rows, menus' targets and panels built since the last walk.
    release();
    if (isTextBox (clicked))
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == &owner || (focused != nullptr && !owner.isParentOf (focused)))
        return; // already ours, or another window's (the big screen, a dialog)
    if (owner.isShowing())
        owner.grabKeyboardFocus();
}
