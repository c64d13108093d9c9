// The deck keys after a click on each kind of control of the main window: clicks and key
// presses go in through the window's peer, as the X server's events do, so the framework's
// own focus rules (a click focuses, the focused control sees the key first) are the ones
// under test. The peer is a stand-in that always has the input focus: the shared test
// display's focus belongs to whichever test program asked last.
#include "LoadFixture.h"

namespace
{
using juce::KeyPress;

struct FocusedPeer : juce::ComponentPeer
{
    FocusedPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags)
    {
        // The mouse cursor is set on a real window of the display: an unmapped one.
        nativeWindow.addToDesktop (0);
    }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void* getNativeHandle() const override { return nativeWindow.getWindowHandle(); }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    juce::Rectangle<int> bounds;
    juce::Component nativeWindow;
};

struct WindowedMain : MainComponent
{
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new FocusedPeer (*this, styleFlags); }
};

struct DeckKeysFixture : kvo::test::LoadFixture
{
    MainComponent& show()
    {
        main = std::make_unique<WindowedMain>();
        resetPrefs (true);
        main->addToDesktop (0);
        main->setVisible (true);
        peer = main->getPeer();
        for (int d = 0; d < 2; ++d)
        {
            main->engine.decks[d].setTrack (fakeTrack ("/music/deck" + juce::String (d) + ".mp3"));
            main->engine.decks[d].position.store (1.0);
            main->engine.decks[d].seekTo.store (-1.0);
        }
        return *main;
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        LoadFixture::TearDown();
    }

    // A left click in the middle of the control, as the window receives it.
    void click (juce::Component& control)
    {
        const auto at = main->getLocalArea (&control, control.getLocalBounds()).getCentre().toFloat();
        auto t = juce::Time::currentTimeMillis() + clicks * 1000; // never a double click
        ++clicks;
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto p = juce::MouseInputSource::defaultPressure;
        const auto o = juce::MouseInputSource::defaultOrientation;
        peer->handleMouseEvent (mouse, at, {}, p, o, t);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), p, o, t + 1);
        peer->handleMouseEvent (mouse, at, {}, p, o, t + 2);
        // A combo box opens its menu a moment later; the DJ closes it without choosing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    bool press (const KeyPress& key) { return peer->handleKeyPress (key); }

    juce::ComponentPeer* peer = nullptr;
    int clicks = 0;
};
} // namespace

TEST_F (DeckKeysFixture, AfterAClickOnAnyControlTheArrowsJumpTheDeck)
{
    auto& m = show();
    auto& a = m.engine.decks[0];
    auto& strip = m.mixer.strips[0];
    ASSERT_TRUE (m.isShowing());

    struct Case
    {
        const char* name;
        juce::Component& control;
    };
    const Case cases[] = {
        { "effect list (combo box)", strip.fxList },
        { "beat list (combo box)", strip.fxBeats },
        { "button", m.deckPanels[0].syncButton },
        { "mixer button", strip.fx },
        { "slider", strip.trim },
        { "sources list", m.library.sidebar },
        { "track table", m.library.table },
        { "the window itself", m },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.control.isShowing());
        const int fxChoice = strip.fxList.getSelectedId(), beatChoice = strip.fxBeats.getSelectedId();
        click (c.control);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &m) << "the control kept the keyboard focus";

        a.seekTo.store (-1.0);
        EXPECT_TRUE (press (KeyPress (KeyPress::rightKey)));
        EXPECT_NEAR (a.seekTo.load(), 3.0, 1e-9) << "Right did not jump deck A";
        a.seekTo.store (-1.0);
        EXPECT_TRUE (press (KeyPress (KeyPress::leftKey)));
        EXPECT_GE (a.seekTo.load(), 0.0) << "Left did not jump deck A";
        EXPECT_EQ (strip.fxList.getSelectedId(), fxChoice);
        EXPECT_EQ (strip.fxBeats.getSelectedId(), beatChoice);
    }
}

TEST_F (DeckKeysFixture, TheSearchBoxKeepsItsTextUntilAnotherControlIsClicked)
{
    auto& m = show();
    auto& a = m.engine.decks[0];
    auto& search = m.library.searchBox;
    ASSERT_TRUE (search.isShowing());

    click (search);
    ASSERT_TRUE (search.hasKeyboardFocus (true));
    for (auto ch : juce::String ("qe "))
        EXPECT_TRUE (press (KeyPress (ch, {}, ch)));
    EXPECT_EQ (search.getText(), "qe ") << "the deck letters went into the search text";
    EXPECT_FALSE (a.playing.load()) << "Q and Space typed into the search box played deck A";
    a.seekTo.store (-1.0);
    press (KeyPress (KeyPress::leftKey));
    EXPECT_EQ (a.seekTo.load(), -1.0) << "Left moves the caret, not the deck";

    // One click on something else and the keys drive the decks again.
    click (m.mixer.strips[1].fxBeats);
    EXPECT_FALSE (search.hasKeyboardFocus (true));
    EXPECT_TRUE (press (KeyPress (KeyPress::rightKey)));
    EXPECT_NEAR (a.seekTo.load(), 3.0, 1e-9);
    EXPECT_TRUE (press (KeyPress ('q', {}, 'q')));
    EXPECT_TRUE (a.playing.load());
    a.playing.store (false);
    EXPECT_EQ (search.getText(), "qe ");
}
