#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Keeps the deck keys with the main window's owner component.

    The keyboard shortcuts act on the keys that no focused child used, but the framework's
    controls take the focus when clicked, and lists and combo boxes then use the arrow
    keys themselves: one click on an effect list and Left/Right changed the list instead
    of jumping the deck. So no control of the window keeps the focus but text boxes (the
    library's search field): every other component below the owner stops wanting it and
    stops taking it on a click (walked again at each click, so that rows and panels built
    later follow the same rule), and a click anywhere outside a text box hands the keys
    back to the owner, also from a text box that had them.

    Overlays that take every key themselves (the quit confirmation, the settings, the
    mapping wizard) are left as they are, with everything inside them.

    The window around the owner is part of it: when the window is activated the framework
    gives the focus to the window itself (or to nothing), and a key then stops there, past
    the owner. A window holding the focus hands it to the owner's side at once, and keys
    that reach the window meanwhile are passed on as deliver() does.

    A text box keeps the keys only while the DJ types: Return or Escape in it ends the
    typing (the text, and so the filter it sets, stays) and hands the keys back to the owner.

    Another window of ours can hold the keyboard while the DJ means this one: the big
    screen takes the focus whenever it is shown or clicked (X focuses the window clicked).
    Keys it receives are handed over with deliver(), to the component of this window that
    last had the focus, as if that window still had it; but never to a text box: typed in
    another window, they are the decks'. Message thread. */
class DeckKeys : private juce::MouseListener,
                 private juce::FocusChangeListener,
                 private juce::ComponentListener,
                 private juce::KeyListener
{
public:
    /** Says whether a component is an overlay that keeps its own keys. */
    using OverlayTest = std::function<bool (const juce::Component&)>;

    /** Watches every click below owner; call release() once its children exist. */
    DeckKeys (juce::Component& owner, OverlayTest isOverlay);
    ~DeckKeys() override;

    /** Walks the owner's components and takes the focus away from all but text boxes. */
    void release();

    /** True for a text box or any part of one (its viewport, its caret). */
    static bool isTextBox (const juce::Component* c);

    /** A key pressed in another window: offered to this window's last focused component and
        its parents up to the owner, as the framework would; true when one used it. */
    bool deliver (const juce::KeyPress& key);
    /** A key going up or down in another window, passed along the same components. */
    bool deliverKeyState (bool isKeyDown);

private:
    void mouseDown (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component* focused) override;
    /** Follows the owner into its window (and out of it), to hear the keys stopping there. */
    void componentParentHierarchyChanged (juce::Component&) override;
    /** Keys that reached the window while it, not a component of the owner, had the focus;
        and Return or Escape typed in a text box of the owner. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* window) override;
    /** True for the owner and the components below it. */
    bool withOwner (const juce::Component* c) const;
    /** True for a component of the owner's window (the window itself included). */
    bool inWindow (const juce::Component* c) const;
    void watchWindow (juce::Component* window);
    /** The component that would take this window's keys: the last focused one below the
        owner while it still shows, else the owner. */
    juce::Component& keyTarget() const;
    /** Offers a key event to keyTarget() (or, for a text box, the first component above it
        that is none) and its parents up to the owner, until one uses it; none past a modal
        box, as the framework does. */
    bool passUp (const std::function<bool (juce::Component&)>& use) const;
    void releaseBelow (juce::Component& c);
    bool insideOverlay (const juce::Component* c) const;

    juce::Component& owner;
    OverlayTest isOverlay;
    juce::Component::SafePointer<juce::Component> lastFocused;
    juce::Component::SafePointer<juce::Component> window; ///< the owner's top level, when not the owner
    juce::Array<juce::Component::SafePointer<juce::Component>> typingBoxes; ///< text boxes whose Return and Escape are heard

    JUCE_DECLARE_NON_COPYABLE (DeckKeys)
};
