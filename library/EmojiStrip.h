#pragma once

#include "library/Library.h"

/** The two rows of emoji buttons under the name field of the crate-name dialog. A click
    puts the emoji into the name at the caret and gives the field the keyboard focus back.
    The emoji come from the application's font chain (theme::font), whose fallback faces
    hold them. Message thread. */
class Library::EmojiStrip : public juce::Component
{
public:
    /** The strip for a name field (nullptr: the buttons do nothing). */
    explicit EmojiStrip (juce::TextEditor* nameEditor);

    /** Two rows of eight buttons, 32 by 30 pixels, 34 and 32 pixels apart. */
    void resized() override;

    /** The sixteen emoji in button order. */
    static const juce::StringArray& emoji();

    juce::TextEditor* editor = nullptr;        ///< the name field, or null
    juce::OwnedArray<juce::TextButton> buttons; ///< one per emoji, in order

private:
    JUCE_DECLARE_NON_COPYABLE (EmojiStrip)
};
