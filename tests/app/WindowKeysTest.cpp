// The deck keys in the main window as the DJ meets it: the main component inside its
// document window, which the framework itself focuses when the window is activated. Clicks
// and keys arrive as X events on the window, so they take the framework's whole way in.

#include "LoadFixture.h"
#include "app/KarveloApp.h"
#include "platform/InputPump.h"

// Last: Xlib defines macros (KeyPress, None) that JUCE's headers use as names.
#include "support/XClicks.h"
#include <X11/keysym.h>

namespace
{
using kvo::test::LoadFixture;

struct WindowKeys : LoadFixture
{
    void SetUp() override
    {
        LoadFixture::SetUp();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        window = std::make_unique<KarveloApp::MainWindow>();
        m = dynamic_cast<MainComponent*> (window->getContentComponent());
        ASSERT_NE (m, nullptr);
        resetPrefs (true);
    }
    void TearDown() override
    {
        window.reset();
        if (display != nullptr)
            XCloseDisplay (display);
        LoadFixture::TearDown();
    }
    Window xwindow() const { return (Window)window->getPeer()->getNativeHandle(); }
    /** A point of a component of the main window, in the window's own X coordinates. */
    juce::Point<int> at (juce::Component& c, juce::Point<int> local) const
    {
        return window->getPeer()->globalToLocal (c.localPointToGlobal (local));
    }
    /** Increasing event times, as the server stamps them: a double-click is told by them. */
    static Time now() { return (Time)juce::Time::getMillisecondCounter(); }

    void click (juce::Point<int> p, unsigned int state = 0, int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            kvo::test::sendButton (display, xwindow(), ButtonPress, p.x, p.y, state, now());
            kvo::test::sendButton (display, xwindow(), ButtonRelease, p.x, p.y, state, now());
            XFlush (display);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    /** A key pressed and released in the window (X hands them over in order, after the clicks). */
    void key (KeySym sym) { keyIn (xwindow(), sym); }
    /** A key pressed and released in another X window (the big screen's). */
    void keyIn (Window w, KeySym sym)
    {
        kvo::test::sendKey (display, w, KeyPress, sym, 0, now());
        kvo::test::sendKey (display, w, KeyRelease, sym, 0, now());
        XFlush (display);
    }
    /** Presses a key and says whether the deck then plays as expected. */
    bool keyTurns (KeySym sym, int deck, bool playing)
    {
        key (sym);
        return pumpUntil ([&] { return m->engine.decks[deck].playing.load() == playing; }, 10000);
    }
    /** The centre of the library row that shows this file. */
    juce::Point<int> row (const juce::File& f)
    {
        auto& lib = m->library;
        for (int r = 0; r < (int)lib.shown.size(); ++r)
            if (lib.items[(size_t)lib.shown[(size_t)r]].file == f)
                return at (lib.table, lib.table.getRowPosition (r, true).getCentre());
        ADD_FAILURE() << "no row for " << f.getFullPathName();
        return {};
    }
    bool holds (int deck, const juce::File& f)
    {
        return pumpUntil (
            [&]
            {
                auto t = trackOn (*m, deck);
                return !m->deckPanels[deck].loading && t != nullptr && juce::File (juce::String (t->path)) == f;
            });
    }

    kvo::InputPump inputPump; // as the program runs: no X event waits in Xlib's queue
    Display* display = nullptr;
    std::unique_ptr<KarveloApp::MainWindow> window;
    MainComponent* m = nullptr;
};
} // namespace

TEST_F (WindowKeys, DeckKeysWorkWhateverWasClickedAndTheSearchBoxStillTypes)
{
    const auto a = clickFile ("keys-a.wav"), b = clickFile ("keys-b.wav");
    auto& deckA = m->engine.decks[0];
    m->library.musicFolder = a.getParentDirectory();
    m->library.reloadAll();
    ASSERT_TRUE (pumpUntil ([&] { return m->library.shown.size() >= 2; }));
    ASSERT_NE (loadAndWait (*m, b, 0), nullptr);

    // Right after the window is activated, before any click: the window itself has the focus.
    window->toFront (true);
    if (!pumpUntil ([&] { return window->getPeer()->isFocused(); }, 5000))
        GTEST_SKIP() << "the test display gives the main window no keyboard focus";
    EXPECT_TRUE (keyTurns (XK_q, 0, true)) << "Q right after activation";
    EXPECT_TRUE (keyTurns (XK_space, 0, false)) << "Space right after activation";

    // A library row double-clicked loads deck A; Shift+double-click loads deck B.
    const struct
    {
        juce::File file;
        unsigned int state;
        int deck;
        KeySym play;
    } loads[] = { { a, 0, 0, XK_q }, { b, ShiftMask, 1, XK_p } };
    for (const auto& l : loads)
    {
        SCOPED_TRACE (l.file.getFileName());
        click (row (l.file), l.state, 2);
        ASSERT_TRUE (holds (l.deck, l.file));
        EXPECT_TRUE (keyTurns (l.play, l.deck, true));
    }

    // The search box keeps its typing: Q types a "q" there and leaves deck A playing.
    auto& search = m->library.searchBox;
    click (at (search, search.getLocalBounds().getCentre()));
    key (XK_q);
    EXPECT_TRUE (pumpUntil ([&] { return search.getText() == "q"; }, 10000)) << search.getText();
    EXPECT_TRUE (deckA.playing.load());

    // A click on deck B's panel, then on the mixer: the keys are the decks' again.
    click (at (m->deckPanels[1], { 10, 10 }));
    EXPECT_TRUE (keyTurns (XK_p, 1, false)) << "P after a click on the deck panel";
    click (at (m->mixer, { 5, 5 }));
    EXPECT_TRUE (keyTurns (XK_q, 0, false)) << "Q after a click on the mixer";
}

// The search box keeps the keys only while the DJ types. Return or Escape ends the typing:
// the text and the rows it found stay, and Q and P reach the decks again. Keys pressed in the
// big screen go to the decks even when the search box was the last to have the keys.
TEST_F (WindowKeys, TheSearchBoxGivesTheKeysBack)
{
    const auto a = clickFile ("keys-a.wav"), b = clickFile ("keys-b.wav"), z = clickFile ("keys-z.wav");
    auto& deckA = m->engine.decks[0];
    auto& deckB = m->engine.decks[1];
    auto& lib = m->library;
    m->library.musicFolder = a.getParentDirectory();
    m->library.reloadAll();
    ASSERT_TRUE (pumpUntil ([&] { return lib.shown.size() >= 3; }));
    ASSERT_NE (loadAndWait (*m, a, 0), nullptr);
    ASSERT_NE (loadAndWait (*m, b, 1), nullptr);
    window->toFront (true);
    if (!pumpUntil ([&] { return window->getPeer()->isFocused(); }, 5000))
        GTEST_SKIP() << "the test display gives the main window no keyboard focus";

    auto& search = m->library.searchBox;
    const auto all = lib.shown.size();
    /** Clicks into the box and types a "z": only some rows are left. */
    auto typeZ = [&]
    {
        search.setText ("", true);
        click (at (search, search.getLocalBounds().getCentre()));
        key (XK_z);
        EXPECT_TRUE (pumpUntil ([&] { return search.getText() == "z" && lib.shown.size() < all; }, 10000))
            << "\"" << search.getText() << "\", " << lib.shown.size() << " rows";
    };

    const struct
    {
        const char* what;
        KeySym end;
    } ends[] = { { "Return", XK_Return }, { "Escape", XK_Escape } };
    for (const auto& e : ends)
    {
        SCOPED_TRACE (e.what);
        typeZ();
        const auto found = lib.shown;
        ASSERT_FALSE (found.empty());
        key (e.end);
        EXPECT_TRUE (pumpUntil ([&] { return !search.hasKeyboardFocus (true); }, 10000)) << "the box kept the keys";
        EXPECT_TRUE (keyTurns (XK_q, 0, !deckA.playing.load())) << "Q after " << e.what;
        EXPECT_TRUE (keyTurns (XK_p, 1, !deckB.playing.load())) << "P after " << e.what;
        EXPECT_EQ (search.getText(), "z");
        EXPECT_EQ (lib.shown, found) << "the rows found changed";
    }

    // Typing, then the big screen clicked: its keys are the decks', never the box's.
    typeZ();
    m->openBigScreen();
    ASSERT_NE (m->bigScreen, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return m->bigScreen->isShowing() && m->bigScreen->getPeer() != nullptr; }, 5000));
    auto* big = m->bigScreen->getPeer();
    const auto bigWindow = (Window)big->getNativeHandle();
    const auto centre = m->bigScreen->getLocalBounds().getCentre();
    kvo::test::sendButton (display, bigWindow, ButtonPress, centre.x, centre.y, 0, now());
    kvo::test::sendButton (display, bigWindow, ButtonRelease, centre.x, centre.y, 0, now());
    XFlush (display);
    const auto bigHasKeys = [&]
    {
        auto* f = juce::Component::getCurrentlyFocusedComponent();
        return f != nullptr && (f == m->bigScreen.get() || m->bigScreen->isParentOf (f));
    };
    if (!pumpUntil (bigHasKeys, 5000))
        GTEST_SKIP() << "the test display gives the big screen no keyboard focus";
    const bool wasPlaying = deckA.playing.load();
    keyIn (bigWindow, XK_q);
    EXPECT_TRUE (pumpUntil ([&] { return deckA.playing.load() != wasPlaying; }, 10000)) << "Q in the big screen";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (search.getText(), "z") << "the big screen's key typed into the search box";
    m->bigScreen.reset();
}
