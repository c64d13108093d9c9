#pragma once

#include "engine/Deck.h"
#include "foundation/PaintKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** One of the eight hot-cue pads of a deck panel: shows hot cue `index` of its deck;
    a click jumps to the cue or sets it, Shift-click deletes it, a right-click (or
    Control-click) opens a menu to jump or set, rename, recolour and delete. Every
    change made through the pad is reported through onChanged. Message thread only. */
class HotCuePad : public juce::Component
{
public:
    /** The 14 menu colours (0xRRGGBB), menu ids 100..113. */
    static constexpr std::array<int, 14> palette{ 0xcc0000, 0xcc4400, 0xcc8800, 0xcccc00, 0x88cc00, 0x00cc00, 0x00cc88,
                                                  0x00cccc, 0x0088cc, 0x0000cc, 0x8800cc, 0xcc00cc, 0xcc0088, 0xffffff };

    /** The pad of slot index (0..7) of deck. */
    HotCuePad (kvo::Deck& deck, int index);
    ~HotCuePad() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Opens the pad's popup menu asynchronously. */
    void showMenu();
    /** The menu that showMenu opens (jump/set, rename, colour, delete). */
    juce::PopupMenu buildMenu() const;
    /** Acts on a menu result as the menu's callback does (0 does nothing). */
    void handleMenuResult (int result);
    /** Opens the rename dialog asynchronously. */
    void rename();
    /** Sets the cue's name as the rename dialog's OK does. */
    void applyName (const juce::String& name);
    /** Empties the slot: position -1, default colour, no name. */
    void deleteCue();

    /** Repaints the pad when what it shows (its cue's place, colour and name) differs from
        what it last asked to show. The deck panel's timer calls it, so a cue that the
        keyboard, a controller or a load sets, clears, renames or recolours shows at once.
        True when it asked for a repaint. */
    bool refresh();

    /** True when a mouse-down is the popup-menu click: right button, or Control with the left. */
    static bool isMenuClick (const juce::ModifierKeys& mods);

    std::function<void()> onChanged; ///< called after a change through this pad
    kvo::Deck& deck;                 ///< the deck whose cue it shows
    const int index;                 ///< cue slot 0..7

private:
    void changed();

    kvo::RepaintGate shown; ///< what the pad last asked to show

    JUCE_DECLARE_WEAK_REFERENCEABLE (HotCuePad)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotCuePad)
};
