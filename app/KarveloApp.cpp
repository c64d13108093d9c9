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

KarveloApp::Fit KarveloApp::fitToArea (int width, int height, juce::Rectangle<int> userArea)
{
    Fit fit { width, height, minWidth, minHeight };
    if (userArea.isEmpty())
        return fit;
    fit.width = juce::jmin (width, userArea.getWidth());
    fit.height = juce::jmin (height, userArea.getHeight());
    fit.minWidth = juce::jmin (minWidth, fit.width);
    fit.minHeight = juce::jmin (minHeight, fit.height);
    return fit;
}

KarveloApp::MainWindow::MainWindow()
    : juce::DocumentWindow ("ZI KARVELO", juce::Colour (0xff08091a), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);

    // The whole window, title bar included, must fit on the screen it opens on.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>();
    const auto fit = fitToArea (getWidth(), getHeight(), area);
    setResizeLimits (fit.minWidth, fit.minHeight, maxWidth, maxHeight);
    if (fit.width != getWidth() || fit.height != getHeight())
        setSize (fit.width, fit.height);

    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void KarveloApp::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
