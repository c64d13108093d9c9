// The screens show the engine's output image fitted inside their picture area.
#include "FakeVideoPlayer.h"
#include "support/Snapshots.h"
#include "video/VideoScreen.h"

#include <gtest/gtest.h>

TEST (VideoScreen, PaintsTheOutputFittedAndLetterboxed)
{
    kvo::test::FakeVideoRig rig;
    rig.video.output = juce::Image (juce::Image::ARGB, 1280, 720, false);
    rig.video.output.clear (rig.video.output.getBounds(), juce::Colours::red);

    for (const bool big : { false, true })
    {
        SCOPED_TRACE (big ? "big screen" : "in-window monitor");
        VideoScreen screen (rig.video, big);
        screen.setSize (400, 400);
        const auto image = kvo::test::render (screen);
        ASSERT_TRUE (kvo::test::savePng (image, "video", big ? "screen-big.png" : "screen.png"));
        // 16:9 inside a square: a red band across the middle, black above and below it.
        const auto centre = image.getPixelAt (200, big ? 200 : 212);
        EXPECT_GT (centre.getRed(), 240);
        EXPECT_LT (centre.getGreen(), 10);
        EXPECT_EQ (image.getPixelAt (200, big ? 60 : 70), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (200, big ? 340 : 350), juce::Colours::black);
        EXPECT_GT (image.getPixelAt (10, big ? 200 : 212).getRed(), 240); // edge to edge: fitted, not cropped
    }
}
