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
    /** The main window on the desktop with a track on deck A, once its own focus event has
        handed the keys to the main component. */
    MainComponent& showWithATrackOnA()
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
        pumpUntil ([&m] { return m.getPeer()->isFocused() && m.hasKeyboardFocus (false); }, 5000);
        return m;
    }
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
    // The window's own focus event first: it hands the keys to the main component.
    auto& m = showWithATrackOnA();
    auto& a = m.engine.decks[0];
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

// The search box had the keys last, then the big screen took them: what the DJ presses there
// goes to the decks, never into the box.
TEST_F (BigScreenKeys, KeysNeverTypeIntoTheSearchBoxThatHadThemLast)
{
    auto& m = showWithATrackOnA();
    auto& a = m.engine.decks[0];
    m.openBigScreen();
    ASSERT_NE (m.bigScreen, nullptr);
    if (!pumpUntil ([this] { return bigScreenHasFocus(); }, 5000))
        GTEST_SKIP() << "the test display gives the big screen no keyboard focus";
    // The DJ types in the search box, then clicks the big screen.
    // The main window's own focus event comes after the grab: the box takes the keys again
    // until it holds them once that has passed.
    auto& search = m.library.searchBox;
    const bool typing = pumpUntil (
        [&]
        {
            if (!search.hasKeyboardFocus (true))
                search.grabKeyboardFocus();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            return m.getPeer()->isFocused() && search.hasKeyboardFocus (true);
        },
        5000);
    if (!typing)
        GTEST_SKIP() << "the test display gives the main window no keyboard focus";
    m.bigScreen->toFront (true);
    if (!pumpUntil ([this] { return bigScreenHasFocus(); }, 5000))
        GTEST_SKIP() << "the test display gives the big screen no keyboard focus";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const struct
    {
        const char* what;
        juce::KeyPress key;
        bool playing; ///< deck A after the key
    } keys[] = {
        { "Q plays deck A", juce::KeyPress ('q', {}, 'q'), true },
        { "Space stops it", juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '), false },
        { "W held previews the cue", juce::KeyPress ('w', {}, 'w'), true },
    };
    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.what);
        held = { k.key.getKeyCode() };
        EXPECT_TRUE (press (k.key));
        EXPECT_EQ (a.playing.load(), k.playing);
        releaseAll();
        EXPECT_EQ (search.getText(), "") << "typed into the search box";
    }
    EXPECT_FALSE (a.playing.load()) << "W released: the preview stops";

    m.bigScreen.reset();
    m.removeFromDesktop();
}
