#include "video/VideoScreen.h"

VideoScreen::VideoScreen (VideoEngine& e, bool isBig) : engine (e), big (isBig)
{
    engine.addChangeListener (this);
    if (! big)
    {
        bigButton.onClick = [this] { if (onOpenBigScreen) onOpenBigScreen(); };
        addAndMakeVisible (bigButton);
    }
    startTimer (250);
}

VideoScreen::~VideoScreen()
{
    stopTimer();
    engine.removeChangeListener (this);
}

void VideoScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto& image = engine.output;
    if (!image.isValid() || videoArea.isEmpty())
        return;
    // Fitted inside the area: letterboxed, never cropped.
    juce::Graphics::ScopedSaveState state (g);
    const auto area = videoArea.toFloat();
    g.reduceClipRegion (videoArea);
    const float s = juce::jmin (area.getWidth() / (float)image.getWidth(), area.getHeight() / (float)image.getHeight());
    const float w = (float)image.getWidth() * s, h = (float)image.getHeight() * s;
    g.drawImage (image, { area.getX() + (area.getWidth() - w) * 0.5f, area.getY() + (area.getHeight() - h) * 0.5f, w, h });
}

void VideoScreen::resized()
{
    const int W = getWidth(), H = getHeight();
    if (big)
    {
        videoArea = getLocalBounds();
        return;
    }
    const int bar = juce::jmin (H, 22);
    bigButton.setBounds (W - 26, 2, 24, 20);
    videoArea = { 4, bar + 2, juce::jmax (W - 8, 0), juce::jmax (H - bar - 6, 0) };
}
