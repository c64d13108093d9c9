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
    mapping wizard) are left as they are, with everything inside them. Message thread. */
class DeckKeys : private juce::MouseListener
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

private:
    void mouseDown (const juce::MouseEvent&) override;
    void releaseBelow (juce::Component& c);
    bool insideOverlay (const juce::Component* c) const;

    juce::Component& owner;
    OverlayTest isOverlay;

    JUCE_DECLARE_NON_COPYABLE (DeckKeys)
};
