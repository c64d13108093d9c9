#include "library/EmojiStrip.h"

namespace
{
juce::String codePoints (std::initializer_list<juce::juce_wchar> chars)
{
    juce::String s;
    for (auto c : chars)
        s += juce::String::charToString (c);
    return s;
}
} // namespace

const juce::StringArray& Library::EmojiStrip::emoji()
{
    static const juce::StringArray all {
        codePoints ({ 0x1F525 }),          codePoints ({ 0x1F1EB, 0x1F1F7 }), codePoints ({ 0x1F389 }),
        codePoints ({ 0x1F483 }),          codePoints ({ 0x1F3A4 }),          codePoints ({ 0x1F942 }),
        codePoints ({ 0x2764, 0xFE0F }),   codePoints ({ 0x1F334 }),          codePoints ({ 0x1F48D }),
        codePoints ({ 0x1F451 }),          codePoints ({ 0x26A1 }),           codePoints ({ 0x1F3A7 }),
        codePoints ({ 0x1F37E }),          codePoints ({ 0x1F319 }),          codePoints ({ 0x1F30D }),
        codePoints ({ 0x1F1EA, 0x1F1F8 }),
    };
    return all;
}

Library::EmojiStrip::EmojiStrip (juce::TextEditor* nameEditor) : editor (nameEditor)
{
    for (const auto& e : emoji())
    {
        auto* b = buttons.add (new juce::TextButton (e));
        // The caret stays in the name field while the DJ clicks emoji after emoji.
        b->setWantsKeyboardFocus (false);
        b->onClick = [this, e] {
            if (editor == nullptr)
                return;
            editor->insertTextAtCaret (e);
            // The field's text value follows at once. A value left behind (the field keeps
            // it only on demand, as when it loses the focus) reaches the field again with
            // its own change notice a moment later, as if set from outside: the field would
            // then drop this emoji. A press that is a message (an accessibility press, a
            // click posted while the window's focus moves on) lands just in between.
            editor->getTextValue();
            // Taking the focus may select the whole name (the dialog's field selects all when
            // focused): the caret goes back behind the emoji, so the next one follows it.
            const int caret = editor->getCaretPosition();
            editor->grabKeyboardFocus();
            editor->setCaretPosition (caret);
        };
        addAndMakeVisible (b);
    }
}

void Library::EmojiStrip::resized()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((i % 8) * 34, (i / 8) * 32, 32, 30);
}
