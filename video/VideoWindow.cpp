#include "video/VideoWindow.h"

#include "platform/WindowStack.h"

VideoWindow::Content::Content (VideoEngine& engine) : screen (engine, true)
{
    // The picture lets the mouse through to this component, which moves the window.
    screen.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (screen);

    closeButton.setButtonText (juce::String::fromUTF8 ("×"));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha ((juce::uint8)0x99));
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    closeButton.getProperties().set ("ownColours", true); // drawn in the two colours above, over the picture
    // With the focus, space or return would press it: the keys belong to the decks.
    closeButton.setWantsKeyboardFocus (false);
    closeButton.setMouseClickGrabsKeyboardFocus (false);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);
    setSize (480, 270);
}

void VideoWindow::Content::resized()
{
    screen.setBounds (0, 0, getWidth(), getHeight());
    closeButton.setBounds (getWidth() - 34, 6, 28, 28);
}

void VideoWindow::Content::mouseDown (const juce::MouseEvent& e)
{
    if (auto* top = getTopLevelComponent())
        dragger.startDraggingComponent (top, e.getEventRelativeTo (top));
}

void VideoWindow::Content::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* top = getTopLevelComponent())
        dragger.dragComponent (top, e.getEventRelativeTo (top), nullptr);
}

void VideoWindow::Content::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        window->setFullScreen (!window->isFullScreen());
}

VideoWindow::VideoWindow (VideoEngine& engine)
    : juce::DocumentWindow ("ZI KARVELO  |  Video", juce::Colours::black, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);

    auto* content = new Content (engine);
    content->onClose = [this] { setVisible (false); };
    setContentOwned (content, true);

    setResizable (true, true);
    setResizeLimits (240, 135, 8000, 5000);
    setAlwaysOnTop (true);
    centreWithSize (480, 270);
}

void VideoWindow::closeButtonPressed()
{
    setVisible (false);
}

bool VideoWindow::keyPressed (const juce::KeyPress& key)
{
    return onKeyPressed ? onKeyPressed (key) : juce::DocumentWindow::keyPressed (key);
}

bool VideoWindow::keyStateChanged (bool isKeyDown)
{
    return onKeyStateChanged ? onKeyStateChanged (isKeyDown) : juce::DocumentWindow::keyStateChanged (isKeyDown);
}

bool VideoWindow::isSeen()
{
    return isVisible() && !isMinimised() && !kvo::windowstack::isCoveredByOwnWindow (*this);
}

void VideoWindow::renewNativeWindow()
{
    // The framework states what the window asks of the window manager (above the others,
    // out of the taskbar) only when it creates the native window, and a window manager
    // forgets it once the window is withdrawn: a new native window asks for it again.
    const bool full = isFullScreen();
    if (full)
        setFullScreen (false); // so that the size before full screen survives
    removeFromDesktop();
    addToDesktop();
    if (full)
        setFullScreen (true);
}

void VideoWindow::toggle (std::unique_ptr<VideoWindow>& window, VideoEngine& engine)
{
    if (window != nullptr && window->isSeen())
    {
        window->setVisible (false);
        return;
    }
    if (window == nullptr)
        window = std::make_unique<VideoWindow> (engine);
    else
        window->renewNativeWindow(); // hidden, or covered by the main window
    window->setVisible (true);
    window->toFront (true);
}
