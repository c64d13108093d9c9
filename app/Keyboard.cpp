// Keyboard shortcuts: a fixed map of keys to decks A and B, whatever the two sides show.
// Keys reach the main component only when no focused child (the library's search box,
// say) has used them.

#include "app/MainComponent.h"

#include "foundation/Prefs.h"

namespace
{
constexpr int cueKeys[2] = { 'w', 'o' };
}

int MainComponent::hotCueDigit (const juce::KeyPress& key) const
{
    const int code = key.getKeyCode();
    if (code >= '0' && code <= '9')
        return code - '0';
    // X11 delivers Shift+3 as '#' (or whatever the layout puts there), and an AZERTY
    // keyboard gives symbols for the unshifted digit row: ask which digit key is held.
    const auto c = key.getTextCharacter();
    if (juce::CharacterFunctions::isLetterOrDigit (c) || code == juce::KeyPress::spaceKey)
        return -1;
    for (int digit = 1; digit <= 8; ++digit)
        if (keyIsDown != nullptr && keyIsDown ('0' + digit))
            return digit;
    return -1;
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    // Ctrl+letter arrives with a control character as its text: the key code names the key.
    auto c = key.getTextCharacter();
    if (c < 0x20)
        c = (juce::juce_wchar)code;
    c = juce::CharacterFunctions::toLowerCase (c);

    auto& a = engine.decks[0];
    auto& b = engine.decks[1];
    const bool plain = !(mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if (c == 'q' || (code == juce::KeyPress::spaceKey && plain))
    {
        a.togglePlay();
        return true;
    }
    if (c == 'e')
    {
        syncDeck (0);
        return true;
    }
    if (c == 'i')
    {
        syncDeck (1);
        return true;
    }
    if (c == 'o' && !cueKeyLatch[1])
    {
        cueKeyLatch[1] = true;
        b.cueDown();
        return true;
    }
    if (c == 'p')
    {
        b.togglePlay();
        return true;
    }
    if (c == 'w' && !cueKeyLatch[0])
    {
        cueKeyLatch[0] = true;
        a.cueDown();
        return true;
    }
    if (prefs().hotCuesEnabled)
    {
        const int digit = hotCueDigit (key);
        if (digit >= 1 && digit <= 8)
        {
            hotCuePress (0, digit - 1, mods.isShiftDown());
            return true;
        }
    }
    if (c == 'l')
    {
        a.autoLoop (4.0);
        return true;
    }
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey)
    {
        const double beats = (double)prefs().beatJumpBeats;
        (mods.isShiftDown() ? b : a).beatJump (code == juce::KeyPress::rightKey ? beats : -beats);
        return true;
    }
    return false;
}

bool MainComponent::keyStateChanged (bool isKeyDown)
{
    if (isKeyDown)
        return false;
    for (int side = 0; side < 2; ++side)
    {
        if (!cueKeyLatch[side] || keyIsDown == nullptr)
            continue;
        const int k = cueKeys[side];
        if (keyIsDown (k) || keyIsDown (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)k)))
            continue;
        cueKeyLatch[side] = false;
        auto& d = engine.decks[side];
        if (d.cuePreview)
        {
            d.cuePreview = false;
            d.playing.store (false);
            d.seekTo.store (juce::jmax (d.cuePoint, 0.0));
        }
    }
    return false;
}
