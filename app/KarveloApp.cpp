#include "app/KarveloApp.h"
#include "app/MainComponent.h"
#include "platform/Paths.h"

KarveloApp::~KarveloApp()
{
    mainWindow.reset();
}

void KarveloApp::initialise (const juce::String&)
{
    instanceLock = std::make_unique<InstanceLock> (kvo::paths::instanceLockFile());
    if (instanceLock->heldElsewhere())
    {
        // This user's program already runs: end without a window of our own.
        quit();
        return;
    }
    // Before the window: a logout during the start must already take the orderly way.
    systemQuit = std::make_unique<SystemQuit> ([this] { systemSignalledQuit(); });
    inputPump = std::make_unique<kvo::InputPump>();
    mainWindow = std::make_unique<MainWindow>();
}

void KarveloApp::shutdown()
{
    mainWindow.reset();
    inputPump.reset();
    systemQuit.reset();
}

void KarveloApp::systemSignalledQuit()
{
    quit();
}

void KarveloApp::systemRequestedQuit()
{
    // With a main component the DJ confirms first; without one there is nothing to lose.
    if (mainWindow != nullptr)
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
        {
            main->askToQuit();
            return;
        }
    quit();
}

KarveloApp::Fit KarveloApp::fitToArea (int width, int height, juce::Rectangle<int> userArea, juce::BorderSize<int> frame)
{
    Fit fit { width, height, minWidth, minHeight };
    if (userArea.isEmpty())
        return fit;
    const int roomW = juce::jmax (1, userArea.getWidth() - frame.getLeftAndRight());
    const int roomH = juce::jmax (1, userArea.getHeight() - frame.getTopAndBottom());
    fit.width = juce::jmin (width, roomW);
    fit.height = juce::jmin (height, roomH);
    fit.minWidth = juce::jmin (minWidth, fit.width);
    fit.minHeight = juce::jmin (minHeight, fit.height);
    return fit;
}

juce::Rectangle<int> KarveloApp::placeInArea (int width, int height, juce::Rectangle<int> userArea, juce::BorderSize<int> frame)
{
    auto outer = userArea.withSizeKeepingCentre (width + frame.getLeftAndRight(), height + frame.getTopAndBottom());
    outer.setPosition (juce::jmax (outer.getX(), userArea.getX()), juce::jmax (outer.getY(), userArea.getY()));
    return frame.subtractedFrom (outer);
}

namespace
{
juce::Rectangle<int> primaryUserArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}
} // namespace

KarveloApp::MainWindow::MainWindow() : MainWindow (primaryUserArea()) {}

KarveloApp::MainWindow::MainWindow (juce::Rectangle<int> area)
    : juce::DocumentWindow ("ZI KARVELO", juce::Colour (0xff08091a), juce::DocumentWindow::allButtons), userArea (area)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);

    // The whole window, title bar included, must fit on the screen it opens on. A native
    // title bar is usually known only once the window is mapped: the timer fits again then.
    if (auto* peer = getPeer())
        if (const auto known = peer->getFrameSizeIfPresent())
            fittedFrame = *known;
    fitInto (fittedFrame);
    setVisible (true);
    startTimer (100);
}

void KarveloApp::MainWindow::fitInto (juce::BorderSize<int> frame)
{
    const auto fit = fitToArea (getWidth(), getHeight(), userArea, frame);
    setResizeLimits (fit.minWidth, fit.minHeight, maxWidth, maxHeight);
    if (userArea.isEmpty())
        centreWithSize (fit.width, fit.height);
    else
        setBounds (placeInArea (fit.width, fit.height, userArea, frame));
}

void KarveloApp::MainWindow::timerCallback()
{
    // Watches for the frame for a while after opening (ticks, not time: a stalled start
    // still gets its turns); a bare X server without a window manager never tells one.
    auto* peer = getPeer();
    const auto known = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    if (known && *known != fittedFrame)
    {
        fittedFrame = *known;
        const auto outer = fittedFrame.addedTo (getBounds());
        if (! userArea.isEmpty() && ! userArea.contains (outer))
            fitInto (fittedFrame);
    }
    const bool frameKnown = known && (known->getTopAndBottom() > 0 || known->getLeftAndRight() > 0);
    if (frameKnown || ++framePolls >= 100)
        stopTimer();
}

void KarveloApp::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
