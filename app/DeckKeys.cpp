/*
 * Keeps keyboard input with an owner component even when focus lands elsewhere in its window. A
 * key listener on the top-level window forwards presses and key states up the parent chain, from
 * the component inside the owner that last had focus to the owner itself. Clicks strip the wish
 * for keyboard focus from the owner's descendants, skipping overlays, so that focus stays with the
 * owner. Text boxes are left focusable and get their own key listener, through which Return or
 * Escape hands focus back to the owner. Global focus changes record the last focused descendant
 * and, when the window itself takes focus, send focus back down to it.
 */
#include "app/DeckKeys.h"

DeckKeys::DeckKeys (juce::Component& o, OverlayTest test) : owner (o), isOverlay (std::move (test))
{
    owner.addMouseListener (this, true);
    owner.addComponentListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // Starts on the current top-level; watchWindow skips it while the owner has no parent.
    watchWindow (owner.getTopLevelComponent());
}

DeckKeys::~DeckKeys()
{
    // Only text boxes that still exist need their listener removed; registrations are then undone
    // in reverse order.
    for (auto& box : typingBoxes)
        if (auto* c = box.getComponent())
            c->removeKeyListener (this);
    watchWindow (nullptr);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    owner.removeComponentListener (this);
    owner.removeMouseListener (this);
}

bool DeckKeys::withOwner (const juce::Component* c) const
{
    return c != nullptr && (c == &owner || owner.isParentOf (c));
}

bool DeckKeys::inWindow (const juce::Component* c) const
{
    auto* top = owner.getTopLevelComponent();
    return c != nullptr && (c == top || top->isParentOf (c));
}

void DeckKeys::watchWindow (juce::Component* top)
{
    // An owner that is its own top-level has no separate window to listen on.
    if (top == &owner)
        top = nullptr;
    // Watching the same window again would add the listener twice.
    if (top == window.getComponent())
        return;
    if (auto* old = window.getComponent())
        old->removeKeyListener (this);
    window = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

void DeckKeys::componentParentHierarchyChanged (juce::Component&)
{
    // A new parent can mean a new top-level window, so the listener moves with it.
    watchWindow (owner.getTopLevelComponent());
}

void DeckKeys::globalFocusChanged (juce::Component* focused)
{
    // Focus in other windows (or none at all) leaves the last one of this window in place.
    if (withOwner (focused))
    {
        lastFocused = focused;
        return;
    }
    // The window itself took the focus (it does when activated): the keys belong below.
    if (inWindow (focused) && owner.isShowing() && !owner.isCurrentlyBlockedByAnotherModalComponent())
        keyTarget().grabKeyboardFocus();
}

bool DeckKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (isTextBox (origin))
    {
        // A text box hears its keys here before it handles them.
        if (key != juce::KeyPress::returnKey && key != juce::KeyPress::escapeKey)
            return false;
        // Return or Escape ends typing: focus goes to the owner and the key is consumed.
        if (owner.isShowing())
            owner.grabKeyboardFocus();
        return true;
    }
    // A key that went through the owner's components first bubbles up here too.
    if (withOwner (juce::Component::getCurrentlyFocusedComponent()))
        return false;
    return deliver (key);
}

bool DeckKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (withOwner (juce::Component::getCurrentlyFocusedComponent()))
        return false;
    return deliverKeyState (isKeyDown);
}

juce::Component& DeckKeys::keyTarget() const
{
    // The remembered component may have been deleted, moved out of the owner or hidden; in each of
    // those cases the owner takes the keys.
    auto* c = lastFocused.getComponent();
    if (withOwner (c) && c->isShowing())
        return *c;
    return owner;
}

bool DeckKeys::passUp (const std::function<bool (juce::Component&)>& use) const
{
    auto* start = &keyTarget();
    // Delivery starts at the nearest ancestor that is not a text box, so typed keys are never sent
    // again into an editor.
    while (start != &owner && isTextBox (start))
        start = start->getParentComponent();
    for (auto* c = start; c != nullptr; c = c->getParentComponent())
    {
        // Any modal component blocking a component on the chain ends delivery unhandled.
        if (c->isCurrentlyBlockedByAnotherModalComponent())
            return false;
        if (use (*c))
            return true;
        // Delivery never climbs above the owner.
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
    // A component inside a TextEditor counts as a text box too.
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (c) != nullptr)
            return true;
    return false;
}

bool DeckKeys::insideOverlay (const juce::Component* c) const
{
    // The owner itself and anything above it are never tested.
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
    {
        // Walks backwards so remove (i) skips no entry; pointers to deleted boxes are pruned, and
        // an already listed box returns before a second listener is added.
        for (int i = typingBoxes.size(); --i >= 0;)
        {
            if (typingBoxes.getReference (i).getComponent() == &c)
                return;
            if (typingBoxes.getReference (i).getComponent() == nullptr)
                typingBoxes.remove (i);
        }
        typingBoxes.add (&c);
        c.addKeyListener (this);
        return;
    }
    // Every other component stops taking focus, whether asked for or from a click, down the whole
    // subtree.
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
    for (auto* child : c.getChildren())
        releaseBelow (*child);
}

void DeckKeys::mouseDown (const juce::MouseEvent& e)
{
    // Clicks inside an overlay leave focus handling to the overlay.
    auto* clicked = e.eventComponent;
    if (clicked == nullptr || insideOverlay (clicked))
        return;
    // Rows, menus' targets and panels built since the last walk.
    release();
    if (isTextBox (clicked))
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == &owner || (focused != nullptr && !inWindow (focused)))
        return; // already ours, or another window's (the big screen, a dialog)
    if (owner.isShowing())
        owner.grabKeyboardFocus();
}
