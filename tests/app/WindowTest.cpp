#include "app/KarveloApp.h"
#include "app/MainComponent.h"

#include <gtest/gtest.h>

TEST (MainWindow, OpensWithItsContentAtStartSizeCentredAndWithinLimits)
{
    KarveloApp::MainWindow window;
    EXPECT_EQ (window.getName(), "ZI KARVELO");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff08091a));

    auto* content = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (content, nullptr);

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    if (area.getWidth() >= 1500 && area.getHeight() >= 920)
    {
        EXPECT_EQ (content->getWidth(), 1500);
        EXPECT_EQ (content->getHeight(), 920);
        EXPECT_EQ (window.getBounds().getCentre(), area.getCentre());
    }

    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);

    EXPECT_EQ (limits->getMinimumWidth(), juce::jmin (1200, area.getWidth()));
    EXPECT_EQ (limits->getMinimumHeight(), juce::jmin (760, area.getHeight()));
    window.setBoundsConstrained (window.getBounds().withSize (800, 500));
    EXPECT_EQ (window.getWidth(), juce::jmin (1200, area.getWidth()));
    EXPECT_EQ (window.getHeight(), juce::jmin (760, area.getHeight()));
    window.setBoundsConstrained (window.getBounds().withSize (9000, 9000));
    EXPECT_EQ (window.getWidth(), 4000);
    EXPECT_EQ (window.getHeight(), 3000);
}

TEST (MainWindow, FitsIntoASmallScreen)
{
    struct Case
    {
        juce::Rectangle<int> area;
        KarveloApp::Fit expected;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, { 1500, 920, 1200, 760 } }, // room to spare: unchanged
        { { 0, 0, 1500, 920 }, { 1500, 920, 1200, 760 } },  // exactly fits
        { { 0, 25, 1440, 875 }, { 1440, 875, 1200, 760 } }, // 1440x900 laptop with a menu bar
        { { 0, 0, 1024, 700 }, { 1024, 700, 1024, 700 } },  // smaller than the minimum too
        { {}, { 1500, 920, 1200, 760 } },                   // no display known: leave it
    };
    for (const auto& c : cases)
    {
        const auto fit = KarveloApp::fitToArea (1500, 920, c.area);
        EXPECT_EQ (fit.width, c.expected.width) << c.area.toString();
        EXPECT_EQ (fit.height, c.expected.height) << c.area.toString();
        EXPECT_EQ (fit.minWidth, c.expected.minWidth) << c.area.toString();
        EXPECT_EQ (fit.minHeight, c.expected.minHeight) << c.area.toString();
    }
}
