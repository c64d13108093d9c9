#include "app/MainComponent.h"

MainComponent::MainComponent()
{
    setSize (1500, 920);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff08091a));
}

void MainComponent::resized() {}

bool MainComponent::quitRequested()
{
    return false;
}
