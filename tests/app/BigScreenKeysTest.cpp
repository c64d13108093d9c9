// The big-screen window takes the keyboard focus when it opens (X focuses a window that is
// brought to the front, and any window that is clicked): the keys the DJ presses then must
// still reach the main window, synthesized here as X key events arrive, on the big screen's
// own window.

#include "LoadFixture.h"
#include "video/VideoWindow.h"

#include <set>

namespace
{
using kvo::test::LoadFixture;

struct BigScreenKeys : LoadFixture
{
    /** Whether the big screen (or a part of it) has the keyboard focus. */
    bool bigScreenHasFocus() const
    {
        auto* f = juce::Component::getCurrentlyFocusedComponent();
        auto* window = main->bigScreen.get();
        return window != nullptr && f != nullptr && (f == window || window->isParentOf (f));
    }
    /** A key press as the big screen's window receives it. */
    bool press (juce::KeyPress key) { return main->bigScreen->getPeer()->handleKeyPress (key); }
    /** Every key up again, as the big screen's window reports it. */
    void releaseAll()
    {
        held.clear();
        main->bigScreen->getPeer()->handleKeyUpOrDown (false);
    }
    std::set<int> held;
};
} // namespace

TEST_F (BigScreenKeys, DeckKeysAndEscapeReachTheMainWindow)
{
    auto& m = build();
    auto& a = m.engine.decks[0];
    a.setTrack (fakeTrack ("/music/a.mp3"));
    a.position.store (0.0);
    a.seekTo.store (-1.0);
    m.keyIsDown = [this] (int code) { return held.count (code) > 0; };
    m.addToDesktop (0);
    m.setVisible (true);
    m.toFront (true);
    // The window's own focus event first: it hands the keys to the main component.
    pumpUntil ([&m] { return m.getPeer()->isFocused() && m.hasKeyboardFocus (false); }, 5000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // Opened from the settings, which have the keys.
    m.showSettings();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    if (!m.settingsPanel->hasKeyboardFocus (true))
        GTEST_SKIP() << "the test display gives the main window no keyboard focus";
    m.settingsPanel->onOpenBigScreen();
    ASSERT_NE (m.bigScreen, nullptr);
    ASSERT_TRUE (m.bigScreen->isVisible());
    if (!pumpUntil ([this] { return bigScreenHasFocus(); }, 5000))
        GTEST_SKIP() << "the test display gives the big screen no keyboard focus";

    // W held: deck A's cue preview plays; released: it stops at the cue point.
    held = { 'w' };
    EXPECT_TRUE (press (juce::KeyPress ('w', {}, 'w')));
    EXPECT_TRUE (a.playing.load());
    EXPECT_TRUE (a.cuePreview);
    releaseAll();
    EXPECT_FALSE (a.playing.load());
    EXPECT_FALSE (a.cuePreview);

    // Escape closes the settings, which still count as where the keys go.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([&m] { return m.settingsPanel == nullptr; }, 5000));

    // With nothing else open, the deck keys go to the main component: Q plays deck A.
    EXPECT_TRUE (bigScreenHasFocus());
    EXPECT_TRUE (press (juce::KeyPress ('q', {}, 'q')));
    EXPECT_TRUE (a.playing.load());
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_FALSE (a.playing.load());
    // The big screen is still up and still the one holding the focus.
    EXPECT_TRUE (m.bigScreen->isVisible());

    m.bigScreen.reset();
    m.removeFromDesktop();
}
