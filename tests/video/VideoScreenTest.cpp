// The video screen: the picture fitted into its area, the control bar's layout, its texts
// and the AUTO transition it starts.
#include "video/VideoScreen.h"
#include "FakeVideoPlayer.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
/** Restores the preferences the screen reads and writes. */
struct ScreenPrefsGuard
{
    int style = prefs().videoTransition, beats = prefs().videoAutoBeats;
    juce::String language = prefs().language;
    bool visuals = prefs().visualsWhenNoVideo;
    std::function<void()> onChange = prefs().onChange;
    ~ScreenPrefsGuard()
    {
        prefs().videoTransition = style;
        prefs().videoAutoBeats = beats;
        prefs().language = language;
        prefs().visualsWhenNoVideo = visuals;
        prefs().onChange = onChange;
        ++lang::versionRef();
    }
};

void loadTempo (kvo::test::FakeVideoRig& rig, int deck, double bpm, double pitch)
{
    auto t = std::make_shared<kvo::Track>();
    t->path = "/music/track.mp3";
    t->bpm = bpm;
    t->length = 240.0;
    rig.dj.decks[deck].setTrack (t);
    rig.dj.decks[deck].pitch.store (pitch);
}

const juce::Colour screenBackground (0xff030308);
} // namespace

TEST (VideoScreen, PictureIsFittedAndLetterboxedNeverCropped)
{
    kvo::test::FakeVideoRig rig;
    rig.video.output = juce::Image (juce::Image::ARGB, 1280, 720, false);
    rig.video.output.clear (rig.video.output.getBounds(), juce::Colours::red);

    struct Case
    {
        bool big;
        int w, h;
        juce::Rectangle<int> picture; // where the 16:9 picture must land
    };
    const Case cases[] = {
        // Tall area: bands above and below. In-window, the area is (4, 24, 392, 370).
        { false, 400, 400, { 4, 99, 392, 220 } },
        { true, 400, 400, { 0, 87, 400, 225 } },
        // Wide area: bands left and right. In-window, the area is (4, 24, 592, 170).
        { false, 600, 200, { 149, 24, 302, 170 } },
        { true, 600, 200, { 122, 0, 356, 200 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.big ? "big " : "in-window ") << c.w << " x " << c.h);
        VideoScreen screen (rig.video, c.big);
        screen.setSize (c.w, c.h);
        const auto image = kvo::test::render (screen);
        ASSERT_TRUE (kvo::test::savePng (image, "video",
                                         juce::String (c.big ? "screen-big-" : "screen-") + juce::String (c.w) + "x" +
                                             juce::String (c.h) + ".png"));
        const auto red = kvo::test::inkBounds (image, image.getBounds(), juce::Colours::red, 60);
        // Within the resampled edge of the picture.
        EXPECT_LE (std::abs (red.getX() - c.picture.getX()), 2) << red.toString();
        EXPECT_LE (std::abs (red.getY() - c.picture.getY()), 2) << red.toString();
        EXPECT_LE (std::abs (red.getRight() - c.picture.getRight()), 2) << red.toString();
        EXPECT_LE (std::abs (red.getBottom() - c.picture.getBottom()), 2) << red.toString();
        // The whole picture shows: its full width (or height) fits inside the area.
        const float aspect = (float)red.getWidth() / (float)red.getHeight();
        EXPECT_NEAR (aspect, 16.0f / 9.0f, 0.03f);
        // The bands keep the screen's own background.
        const auto band = c.picture.getY() > 30 ? juce::Point<int> (c.w / 2, c.picture.getY() - 6)
                                                : juce::Point<int> (c.picture.getX() - 6, c.h / 2);
        EXPECT_EQ (image.getPixelAt (band.x, band.y), c.big ? juce::Colours::black : screenBackground);
    }
}

TEST (VideoScreen, RecDotBlinksWhileAMovieRecords)
{
    kvo::test::FakeVideoRig rig;
    rig.video.output = juce::Image (juce::Image::ARGB, 1280, 720, true);
    VideoScreen screen (rig.video, true);
    screen.setSize (320, 180);
    const juce::Rectangle<int> dot (8, 8, 9, 9);

    EXPECT_EQ (kvo::test::pixelsNear (kvo::test::render (screen), dot, theme::red, 40), 0) << "no dot while not recording";

    rig.video.recording = true;
    struct Case
    {
        double ms;
        bool opaque;
    };
    for (const auto& c : { Case{ 100500.0, true }, Case{ 100999.0, true }, Case{ 101000.0, false }, Case{ 101600.0, true } })
    {
        SCOPED_TRACE (c.ms);
        rig.clock->ms.store (c.ms);
        const auto image = kvo::test::render (screen);
        const auto centre = image.getPixelAt (12, 12);
        if (c.opaque)
        {
            EXPECT_EQ (centre, theme::red);
        }
        else
        {
            // About 30 % of the red over black.
            EXPECT_NEAR (centre.getRed(), 0xff * 0x4c / 0xff, 3);
            EXPECT_NEAR (centre.getGreen(), 0x2d * 0x4c / 0xff, 3);
        }
    }
    rig.video.recording = false;
}

TEST (VideoScreen, ControlBarLayout)
{
    kvo::test::FakeVideoRig rig;
    theme::LookAndFeel lookAndFeel;
    struct Case
    {
        int w;
        int style, mode;
    };
    // Wide enough: the right-hand controls at their widths, the style box at its widest,
    // and the mode buttons sharing what is left, at most 64 each.
    for (const auto& c : { Case{ 480, 150, 62 }, Case{ 1000, 150, 62 } })
    {
        SCOPED_TRACE (c.w);
        VideoScreen screen (rig.video, false);
        screen.setSize (c.w, 300);
        const int r = c.w - 8;
        // From the right: big button, beats, AUTO, style, with their gaps.
        EXPECT_EQ (screen.bigButton.getBounds(), juce::Rectangle<int> (4 + r - 22, 3, 22, 16));
        EXPECT_EQ (screen.beatsBox.getBounds(), juce::Rectangle<int> (4 + r - 66, 3, 40, 16));
        EXPECT_EQ (screen.autoButton.getBounds(), juce::Rectangle<int> (4 + r - 112, 3, 44, 16));
        EXPECT_EQ (screen.styleBox.getBounds(), juce::Rectangle<int> (4 + r - 116 - c.style, 3, c.style, 16));
        // The mode buttons from the left, sharing what is left.
        const int slot = c.mode + 2;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (screen.modeButtons[k]->getBounds(), juce::Rectangle<int> (5 + k * slot, 3, c.mode, 16)) << k;
        EXPECT_LT (screen.modeButtons[2]->getRight(), screen.styleBox.getX());
        EXPECT_EQ (screen.videoArea, juce::Rectangle<int> (4, 24, c.w - 8, 300 - 28));
    }

    // Narrower (300 is the main window's default, 240 its least): the mode buttons keep
    // their words (whole, or short below that) and the style box takes what they leave.
    for (const int w : { 300, 240 })
    {
        SCOPED_TRACE (w);
        VideoScreen screen (rig.video, false);
        screen.setSize (w, 200);
        if (w == 300)
        {
            EXPECT_EQ (screen.beatsBox.getWidth(), 40);
            EXPECT_EQ (screen.autoButton.getWidth(), 44);
            EXPECT_EQ (screen.styleBox.getRight(), screen.autoButton.getX() - 4);
        }
        else // the least width: the gaps, the beat box and AUTO give room to the style's name
        {
            EXPECT_GE (screen.beatsBox.getWidth(), theme::LookAndFeel::comboWidthFor (screen.beatsBox.getText(), 16));
            EXPECT_GE (screen.autoButton.getWidth(), VideoScreen::modeButtonWidth ("AUTO", 16));
            EXPECT_LT (screen.styleBox.getRight(), screen.autoButton.getX());
            EXPECT_GE (screen.styleBox.getWidth(), theme::LookAndFeel::compactComboWidth (screen.styleBox.getText(), 16));
        }
        int x = 5;
        for (auto* b : screen.modeButtons)
        {
            EXPECT_EQ (b->getX(), x);
            EXPECT_GE (b->getWidth() + 2, VideoScreen::modeButtonWidth (b->getButtonText(), 16) + 2) << b->getButtonText();
            x = b->getRight() + 2;
        }
        EXPECT_LE (screen.modeButtons[2]->getRight(), screen.styleBox.getX() - (w == 300 ? 3 : 1));
        EXPECT_EQ (screen.modeButtons[0]->getButtonText(), w == 300 ? tr ("video") : tr ("videoShort"));
    }

    VideoScreen narrow (rig.video, false);
    narrow.setSize (0, 10);
    EXPECT_EQ (narrow.videoArea, juce::Rectangle<int> (4, 12, 0, 0));
    EXPECT_EQ (narrow.bigButton.getBounds(), juce::Rectangle<int> (4, 3, 0, 4));

    // The big variant has no controls and the whole component for the picture.
    VideoScreen big (rig.video, true);
    big.setSize (640, 360);
    EXPECT_EQ (big.getNumChildComponents(), 0);
    EXPECT_EQ (big.videoArea, juce::Rectangle<int> (0, 0, 640, 360));
    EXPECT_FALSE (big.isTimerRunning());
}

TEST (VideoScreen, BeatCountShowsItsNumberInItsNarrowBox)
{
    ScreenPrefsGuard guard;
    theme::LookAndFeel lookAndFeel;
    kvo::test::FakeVideoRig rig;
    for (const int width : { 300, 480 })
        for (const int beats : { 1, 2, 4, 8 })
        {
            SCOPED_TRACE (testing::Message() << beats << " beats at width " << width);
            prefs().videoAutoBeats = beats;
            VideoScreen screen (rig.video, false);
            screen.setSize (width, 300);
            ASSERT_EQ (screen.beatsBox.getText(), juce::String (beats));
            const auto box = screen.beatsBox.getBounds();
            ASSERT_EQ (box.getWidth(), 40);
            const auto image = kvo::test::render (screen);
            if (width == 480 && beats == 8)
            {
                ASSERT_TRUE (kvo::test::savePng (image, "video", "screen-beats-8.png"));
            }

            // The digit's ink in the left part of the box, about a digit's height tall; the
            // arrow keeps the right-hand part.
            const auto digit = kvo::test::inkBounds (image, box.withWidth (12), theme::text, 100);
            EXPECT_GE (digit.getHeight(), 6) << digit.toString();
            EXPECT_GE (digit.getX(), box.getX() + 2) << digit.toString();
            EXPECT_FALSE (kvo::test::inkBounds (image, box.withTrimmedLeft (24), theme::text, 100).isEmpty()) << "the arrow";
        }
}

TEST (VideoScreen, TextsFollowTheLanguageAndKeepTheChoices)
{
    ScreenPrefsGuard guard;
    kvo::test::FakeVideoRig rig;
    prefs().language = "es";
    prefs().videoTransition = 5;
    prefs().videoAutoBeats = 2;
    ++lang::versionRef();

    VideoScreen screen (rig.video, false);
    screen.setSize (480, 300); // room for the whole words
    EXPECT_TRUE (screen.isTimerRunning());
    EXPECT_EQ (screen.getTimerInterval(), 250);
    EXPECT_EQ (screen.modeButtons[0]->getButtonText(), tr ("video"));
    EXPECT_EQ (screen.styleBox.getNumItems(), 8);
    EXPECT_EQ (screen.styleBox.getSelectedId(), 6);
    EXPECT_EQ (screen.beatsBox.getText(), "2");
    EXPECT_EQ (screen.autoButton.getButtonText(), "AUTO");
    EXPECT_EQ (screen.autoButton.getTooltip(), "AUTO: 1 / 2 / 4 / 8 beats");
    EXPECT_EQ (screen.bigButton.getButtonText(), juce::String::fromUTF8 ("⤢"));
    EXPECT_TRUE (theme::hasGlyph (screen.bigButton.getButtonText()[0]));
    const auto spanishStyle = screen.styleBox.getItemText (0);
    const auto spanishOff = screen.modeButtons[2]->getButtonText();

    int hookCalls = 0;
    prefs().onChange = [&hookCalls] { ++hookCalls; };
    prefs().language = "en";
    ++lang::versionRef();
    screen.timerCallback(); // one call is enough
    EXPECT_EQ (screen.modeButtons[2]->getButtonText(), tr ("off"));
    EXPECT_NE (screen.modeButtons[2]->getButtonText(), spanishOff);
    EXPECT_EQ (screen.styleBox.getItemText (0), tr ("trFade"));
    EXPECT_NE (screen.styleBox.getItemText (0), spanishStyle);
    EXPECT_EQ (screen.styleBox.getItemText (7), tr ("trPixel"));
    EXPECT_EQ (screen.bigButton.getTooltip(), tr ("openBig"));
    EXPECT_EQ (screen.styleBox.getSelectedId(), 6);
    EXPECT_EQ (screen.beatsBox.getText(), "2");
    EXPECT_EQ (hookCalls, 0) << "re-applying texts changes no preference";

    // Choosing "8" stores 8 with one call of the change hook; a style likewise.
    screen.beatsBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (prefs().videoAutoBeats, 8);
    EXPECT_EQ (hookCalls, 1);
    screen.styleBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (prefs().videoTransition, 2);
    EXPECT_EQ (hookCalls, 2);

    // A mode button sets the engine's mode and lights itself alone.
    screen.modeButtons[1]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (rig.video.mode, 1);
    EXPECT_FALSE (screen.modeButtons[0]->getToggleState());
    EXPECT_TRUE (screen.modeButtons[1]->getToggleState());
    EXPECT_EQ (hookCalls, 2) << "the mode is never stored";
}

TEST (VideoScreen, AutoTransitionLength)
{
    struct Case
    {
        double bpm, pitch;
        int beats;
        double ms;
    };
    const Case cases[] = {
        { 128.0, 0.0, 4, 1875.0 },   { 0.0, 0.0, 4, 2000.0 },                            // no tempo: 4 beats at 120
        { 125.0, 0.08, 4, 1777.78 },                                                     // the tempo that plays: 135 BPM
        { 120.0, 0.0, 1, 500.0 },    { 120.0, 0.0, 0, 500.0 },                           // below 2: one beat
        { 120.0, 0.0, -3, 500.0 },   { 120.0, 0.0, 8, 4000.0 }, { 0.5, 0.0, 2, 1000.0 }, // a tempo not above 1 counts as none
        { 100.0, -1.0, 2, 1000.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (VideoScreen::autoTransitionMs (c.bpm, c.pitch, c.beats), c.ms, 0.01)
            << c.bpm << " BPM, pitch " << c.pitch << ", " << c.beats << " beats";
}

TEST (VideoScreen, AutoGoesToTheOtherSideAndLightsWhileItRuns)
{
    ScreenPrefsGuard guard;
    prefs().videoAutoBeats = 4;
    kvo::test::FakeVideoRig rig;
    loadTempo (rig, 0, 128.0, 0.0);
    loadTempo (rig, 1, 100.0, 0.0);
    VideoScreen screen (rig.video, false);

    // From the crossfader's middle (mix 0.5): to A, timed by deck B, the side shown.
    rig.dj.crossfader.store (0.0f);
    rig.tick();
    ASSERT_FLOAT_EQ (rig.video.mix, 0.5f);
    screen.autoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (rig.video.transitionRunning);
    EXPECT_TRUE (rig.video.holdAfterTransition);
    EXPECT_FLOAT_EQ (rig.video.transitionFrom, 0.5f);
    EXPECT_FLOAT_EQ (rig.video.transitionTo, 0.0f);
    EXPECT_DOUBLE_EQ (rig.video.transitionDurMs, 2400.0); // 4 beats at 100
    EXPECT_DOUBLE_EQ (rig.video.transitionStartMs, rig.clock->ms.load());
    EXPECT_FLOAT_EQ (rig.video.xfaderAtTrigger, 0.0f);

    screen.timerCallback();
    EXPECT_TRUE (screen.autoButton.getToggleState());

    // Halfway, a second press restarts from where the mix is, back towards B.
    rig.tick (1200.0);
    const float halfway = rig.video.mix;
    EXPECT_NEAR (halfway, 0.25f, 1.0e-4f);
    screen.startAutoTransition();
    EXPECT_FLOAT_EQ (rig.video.transitionFrom, halfway);
    EXPECT_FLOAT_EQ (rig.video.transitionTo, 1.0f);
    EXPECT_DOUBLE_EQ (rig.video.transitionDurMs, 1875.0); // now deck A sets the time
    rig.tick (1.0);
    EXPECT_NEAR (rig.video.mix, halfway, 1.0e-3f);

    // At its end AUTO goes dark while the hold continues.
    rig.tick (1875.0);
    EXPECT_FLOAT_EQ (rig.video.mix, 1.0f);
    EXPECT_FALSE (rig.video.transitionRunning);
    EXPECT_TRUE (rig.video.holdAfterTransition);
    screen.timerCallback();
    EXPECT_FALSE (screen.autoButton.getToggleState());

    // An empty reference deck: 4 beats at 120.
    rig.load (1, {});
    screen.startAutoTransition(); // mix 1: deck B is shown
    EXPECT_FLOAT_EQ (rig.video.transitionTo, 0.0f);
    EXPECT_DOUBLE_EQ (rig.video.transitionDurMs, 2000.0);
}

TEST (VideoScreen, SnapshotsWithVisualsAndWithAPicture)
{
    ScreenPrefsGuard guard;
    prefs().visualsWhenNoVideo = true;
    theme::LookAndFeel lookAndFeel;
    kvo::test::FakeVideoRig rig;

    // A picture: left half blue, right half yellow.
    juce::Image picture (juce::Image::ARGB, 1280, 720, true);
    picture.clear ({ 0, 0, 640, 720 }, juce::Colours::blue);
    picture.clear ({ 640, 0, 640, 720 }, juce::Colours::yellow);

    for (const auto size : { juce::Point<int> (300, 312), juce::Point<int> (480, 300) })
    {
        VideoScreen screen (rig.video, false);
        screen.setSize (size.x, size.y);
        const auto name = juce::String (size.x) + "x" + juce::String (size.y);

        rig.video.output = {};
        rig.video.mode = 1;
        rig.tick(); // renders the visuals into a new output
        ASSERT_TRUE (rig.video.output.isValid());
        screen.updateButtons();
        const auto visuals = kvo::test::render (screen);
        ASSERT_TRUE (kvo::test::savePng (visuals, "video", "screen-visuals-" + name + ".png"));
        // The symbol in the middle of the picture, the visuals mode lit.
        const auto area = screen.videoArea;
        EXPECT_GT (kvo::test::pixelsNear (visuals, area, juce::Colour (0xff2de2e6), 30), 100);
        EXPECT_TRUE (screen.modeButtons[1]->getToggleState());
        // Every control of the bar shows something.
        for (auto* c :
             std::initializer_list<juce::Component*>{ screen.modeButtons[0], screen.modeButtons[1], screen.modeButtons[2],
                                                      &screen.styleBox, &screen.autoButton, &screen.beatsBox, &screen.bigButton })
            EXPECT_GT (kvo::test::colourCount (visuals, c->getBounds()), 2) << c->getBounds().toString();
        // The "⤢" draws: light pixels on the button's plain fill (no font fallback on Linux).
        const auto inside = screen.bigButton.getBounds().reduced (4);
        EXPECT_GT (inside.getWidth() * inside.getHeight() - kvo::test::pixelsNear (visuals, inside, theme::card, 60), 3);

        rig.video.output = picture;
        const auto withPicture = kvo::test::render (screen);
        ASSERT_TRUE (kvo::test::savePng (withPicture, "video", "screen-picture-" + name + ".png"));
        const auto centre = area.getCentre();
        EXPECT_EQ (withPicture.getPixelAt (centre.x - 20, centre.y), juce::Colours::blue);
        EXPECT_EQ (withPicture.getPixelAt (centre.x + 20, centre.y), juce::Colours::yellow);
        // The outline in the theme's line colour.
        EXPECT_LE (kvo::test::colourDistance (withPicture.getPixelAt (size.x / 2, size.y - 1), theme::line), 30);
    }
    rig.video.mode = 0;
}

TEST (VideoScreen, PictureComposedAtItsShownSizeLooksAsTheFullCanvasDid)
{
    // The reference is the screen as it was: the engine composing the full 1280 x 720
    // canvas and the screen scaling it down. Now the engine composes at the size the screen
    // reports. Both, for the visuals and for a video with the visuals on its other side
    // half-way through a fade, at two sizes of the in-window screen and of the big screen.
    ScreenPrefsGuard guard;
    prefs().visualsWhenNoVideo = true;
    prefs().videoTransition = 0;
    theme::LookAndFeel lookAndFeel;

    struct Case
    {
        int w, h;
        bool big;
        bool video;
    };
    const Case cases[] = { { 320, 200, false, false }, { 480, 300, false, false }, { 480, 270, true, false },
                           { 960, 540, true, false },  { 320, 200, false, true },  { 960, 540, true, true } };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.w) + "x" + juce::String (c.h) + (c.big ? "-big" : "") + (c.video ? "-video" : "-visuals");
        SCOPED_TRACE (name.toStdString());
        auto picture = [&c] (juce::Point<int> shown)
        {
            kvo::test::FakeVideoRig rig;
            rig.dj.crossfader.store (0.0f); // half-way
            VideoScreen screen (rig.video, c.big);
            screen.setSize (c.w, c.h);
            rig.video.mode = c.video ? 0 : 1;
            rig.video.shownSize = shown.x < 0 ? screen.pictureSize() : shown;
            if (c.video)
            {
                rig.load (0, "/videos/a.mp4");
                rig.tick();
                // Stripes that the fitting must keep in place, given at the canvas's size as the player scales them.
                auto* p = rig.player ("/videos/a.mp4");
                const auto canvas = rig.video.canvasSize();
                p->setFrame (canvas.x, canvas.y, 0, 0, 0);
                for (int y = 0; y < canvas.y; ++y)
                    for (int x = 0; x < canvas.x; ++x)
                        if ((x * 8 / canvas.x) % 2 == 0)
                        {
                            auto* px = p->pixels.data() + (size_t)y * (size_t)p->stride + (size_t)x * 4;
                            px[0] = 230, px[1] = 120, px[2] = 20;
                        }
            }
            rig.tick();
            return kvo::test::render (screen);
        };
        const auto reference = picture ({});          // nothing known: the full canvas
        const auto drawn = picture ({ -1, -1 });      // the size the screen reports
        ASSERT_TRUE (kvo::test::savePng (reference, "video", "screen-reference-" + name + ".png"));
        ASSERT_TRUE (kvo::test::savePng (drawn, "video", "screen-shown-size-" + name + ".png"));
        const auto d = kvo::test::pictureDifference (reference, drawn);
        EXPECT_LT (d.mean, 2.0);
        EXPECT_LT (d.farShare, 0.03);
    }
}

TEST (VideoScreen, ReportsThePictureSizeItShows)
{
    kvo::test::FakeVideoRig rig;
    struct Case
    {
        int w, h;
        bool big;
        juce::Point<int> size;
    };
    const Case cases[] = {
        { 480, 270, true, { 480, 270 } },   // exactly 16:9
        { 400, 400, true, { 400, 225 } },   // letterboxed above and below
        { 600, 200, true, { 356, 200 } },   // pillarboxed at the sides
        { 320, 200, false, { 1, 1 } },      // the bar and the margins taken off first
        { 10, 10, false, {} },              // no room
    };
    for (const auto& c : cases)
    {
        VideoScreen screen (rig.video, c.big);
        screen.setSize (c.w, c.h);
        const auto size = screen.pictureSize();
        const auto area = screen.videoArea;
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " area " + area.toString());
        if (c.size == juce::Point<int>())
        {
            EXPECT_EQ (size, juce::Point<int>());
            continue;
        }
        // 16:9 within a pixel, filling the area's width or height, never larger than the area.
        EXPECT_NEAR (size.x * 9.0 / 16.0, size.y, 1.0);
        EXPECT_LE (size.x, area.getWidth());
        EXPECT_LE (size.y, area.getHeight());
        EXPECT_TRUE (size.x == area.getWidth() || size.y == area.getHeight());
        if (c.big)
            EXPECT_EQ (size, c.size);
        else
            EXPECT_GT (size.x, 100);
    }
}
