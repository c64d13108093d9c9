// The logo visuals: which deck sets the beat, where in the beat it is, how the glow and the
// logo follow the pulse, and what the picture shows.
#include "video/Visuals.h"
#include "FakeVideoPlayer.h"
#include "engine/DJEngine.h"
#include "foundation/Prefs.h"
#include "support/MessageLoop.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vis = kvo::visuals;

namespace
{
vis::Inputs playingA (double bpm, double pitch, double sinceFirstBeat)
{
    vis::Inputs in;
    in.playing[0] = true;
    in.bpm[0] = bpm;
    in.pitch[0] = pitch;
    in.firstBeat[0] = 1.3;
    in.position[0] = 1.3 + sinceFirstBeat;
    return in;
}

/** Restores the logo preferences. */
struct LogoPrefsGuard
{
    int choice = prefs().visualsLogo;
    juce::String path = prefs().customLogo;
    ~LogoPrefsGuard()
    {
        prefs().visualsLogo = choice;
        prefs().customLogo = path;
    }
};

juce::Image paint (int w, int h, const vis::Beat& beat, int logoChoice = 1, const juce::Image& logo = {})
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    vis::draw (g, image.getBounds().toFloat(), beat, logoChoice, logo);
    return image;
}
} // namespace

TEST (Visuals, BeatPhaseFollowsTheTracksGrid)
{
    struct Case
    {
        const char* what;
        vis::Inputs in;
        double phase;
    };
    auto clockOnly = [] (double seconds)
    {
        vis::Inputs in;
        in.playing[0] = true;
        in.seconds = seconds;
        return in;
    };
    auto stopped = []
    {
        vis::Inputs in = playingA (120.0, 0.0, 0.25);
        in.playing[0] = false;
        return in;
    }();
    const Case cases[] = {
        { "120 BPM, a quarter of a second after the first beat: half a beat", playingA (120.0, 0.0, 0.25), 0.5 },
        // The playhead is in track seconds, so the tempo is already in it: one beat of
        // the track later is on the grid again at any pitch.
        { "+8 %, one track beat after the first beat: on the grid", playingA (120.0, 0.08, 0.5), 0.0 },
        { "+8 %, six beats on: still on the grid", playingA (120.0, 0.08, 3.0), 0.0 },
        { "-8 %, a third of a beat", playingA (100.0, -0.08, 0.2), 1.0 / 3.0 },
        { "before the first beat: counted back from it", playingA (120.0, 0.0, -0.125), 0.75 },
        { "no tempo: 120 per minute from the clock", clockOnly (10.2), 0.4 },
        { "no tempo, on the clock's beat", clockOnly (7.5), 0.0 },
        { "a stopped deck keeps its grid phase", stopped, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto b = vis::beat (c.in);
        EXPECT_EQ (b.deck, 0);
        EXPECT_GE (b.phase, 0.0);
        EXPECT_LT (b.phase, 1.0);
        // 0 and 1 are the same place in the beat.
        EXPECT_NEAR (std::min (std::abs (b.phase - c.phase), 1.0 - std::abs (b.phase - c.phase)), 0.0, 1.0e-9);
    }
}

TEST (Visuals, TheDeckThatIsHeardSetsTheBeat)
{
    struct Case
    {
        float crossfader;
        bool playingA, playingB;
        float faderA, faderB;
        int deck;
    };
    // At -1 the gain of B is 0, so B never beats a score of 0 and A is the default: B's
    // beat is never used there. At 0 both gains are 1 and A wins a tie.
    const Case cases[] = {
        { -1.0f, true, true, 1.0f, 1.0f, 0 }, { -1.0f, true, true, 0.0f, 1.0f, 0 }, { -1.0f, false, true, 1.0f, 1.0f, 0 },
        { 0.0f, true, true, 1.0f, 1.0f, 0 },  { 0.0f, true, true, 0.0f, 1.0f, 1 },  { 0.0f, false, true, 1.0f, 1.0f, 1 },
        { 0.0f, true, true, 0.5f, 1.0f, 0 },  { 0.0f, true, true, 1.0f, 0.0f, 0 },  { 0.0f, false, false, 1.0f, 1.0f, 0 },
        { 0.5f, true, true, 1.0f, 1.0f, 1 },  { -0.5f, true, true, 1.0f, 1.0f, 0 }, { 1.0f, true, true, 1.0f, 1.0f, 1 },
        { 1.0f, true, true, 1.0f, 0.0f, 0 },  { 1.0f, true, false, 1.0f, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "crossfader " << c.crossfader << ", playing " << c.playingA << c.playingB
                                         << ", faders " << c.faderA << " " << c.faderB);
        vis::Inputs in;
        in.crossfader = c.crossfader;
        in.playing[0] = c.playingA;
        in.playing[1] = c.playingB;
        in.fader[0] = c.faderA;
        in.fader[1] = c.faderB;
        // Different grids, so the phase shows whose beat it is.
        in.bpm[0] = 120.0;
        in.position[0] = 0.125; // a quarter beat
        in.bpm[1] = 120.0;
        in.position[1] = 0.375; // three quarters
        const auto b = vis::beat (in);
        EXPECT_EQ (b.deck, c.deck);
        EXPECT_NEAR (b.phase, c.deck == 0 ? 0.25 : 0.75, 1.0e-9);
    }
}

TEST (Visuals, PulseGlowAndLogoFollowTheMasterLevel)
{
    const juce::Rectangle<float> standBy (0.0f, 0.0f, 640.0f, 360.0f);

    // Both decks stopped: a steady glow at its base.
    vis::Inputs rest = playingA (120.0, 0.0, 0.0);
    rest.playing[0] = false;
    rest.peak[0] = rest.peak[1] = 1.0f;
    const auto still = vis::beat (rest);
    EXPECT_EQ (still.pulse, 0.0);
    const auto base = vis::geometry (standBy, still.pulse);
    EXPECT_FLOAT_EQ (base.glowAlpha, 0.1f);
    EXPECT_FLOAT_EQ (base.glowRadius, 198.0f);
    EXPECT_FLOAT_EQ (base.scale, 1.0f);
    EXPECT_FLOAT_EQ (base.logo.getWidth(), 108.0f);
    EXPECT_EQ (vis::alphaByte (base.glowAlpha), 26);

    struct Case
    {
        float peakL, peakR;
        double sinceBeat; // 120 BPM: half a second per beat
        double pulse;
    };
    const Case cases[] = {
        { 1.0f, 0.2f, 0.0, 1.0 },              // full level on the beat
        { 0.0f, 0.5f, 0.0, 0.6 * 0.7 + 0.4 },  // the louder side counts, times 1.4
        { 0.0f, 0.0f, 0.0, 0.4 },              // silence still pulses a little
        { 1.0f, 1.0f, 0.25, std::exp (-2.5) }, // half a beat later
        { 3.0f, 0.0f, 0.1, std::exp (-1.0) },  // the level stops at 1
    };
    for (const auto& c : cases)
    {
        auto in = playingA (120.0, 0.0, c.sinceBeat);
        in.peak[0] = c.peakL;
        in.peak[1] = c.peakR;
        EXPECT_NEAR (vis::beat (in).pulse, c.pulse, 1.0e-6);
    }

    // Whatever the pulse, the glow on the stand-by canvas stays between 198 and 234 pixels.
    for (double pulse = 0.0; pulse <= 1.0; pulse += 0.05)
    {
        const auto geo = vis::geometry (standBy, pulse);
        EXPECT_GE (geo.glowRadius, 198.0f - 1.0e-3f);
        EXPECT_LE (geo.glowRadius, 234.0f + 1.0e-3f);
    }
    const auto peak = vis::geometry (standBy, 1.0);
    EXPECT_FLOAT_EQ (peak.glowRadius, 234.0f);
    EXPECT_FLOAT_EQ (peak.glowAlpha, 0.32f);
    EXPECT_FLOAT_EQ (peak.logo.getWidth(), 108.0f * 1.06f);
    // The logo sits mostly above the centre, the name under it.
    EXPECT_LT (peak.logo.getCentreY(), 180.0f);
    EXPECT_GT (peak.nameTop, peak.logo.getBottom());
}

TEST (Visuals, PictureAtRestAndOnThePeak)
{
    const auto rest = paint (640, 360, { 0, 0.0, 0.0 });
    const auto peak = paint (640, 360, { 0, 0.0, 1.0 });
    ASSERT_TRUE (kvo::test::savePng (rest, "video", "visuals-rest.png"));
    ASSERT_TRUE (kvo::test::savePng (peak, "video", "visuals-peak.png"));

    const juce::Colour cyan (0xff2de2e6);
    for (const auto* image : { &rest, &peak })
    {
        // The corners stay black; the glow is cyan-tinted at the sides of the logo.
        EXPECT_EQ (image->getPixelAt (2, 2), juce::Colours::black);
        const auto side = image->getPixelAt (320 - 80, 160);
        EXPECT_GT (side.getGreen(), side.getRed());
        EXPECT_GT (side.getBlue(), side.getRed());
        // The symbol: a cyan rounded square centred across, mostly above the middle.
        const auto symbol = kvo::test::inkBounds (*image, { 200, 0, 240, 200 }, cyan, 30);
        EXPECT_NEAR (symbol.getCentreX(), 320, 2);
        EXPECT_LT (symbol.getCentreY(), 180);
    }
    // On the peak the glow is brighter and wider.
    EXPECT_GT (peak.getPixelAt (320 - 120, 180).getGreen(), rest.getPixelAt (320 - 120, 180).getGreen() + 10);
    EXPECT_EQ (rest.getPixelAt (320 + 200, 180), juce::Colours::black); // beyond 198 px
    EXPECT_GT (peak.getPixelAt (320 + 200, 180).getGreen(), 0);         // within 234 px
    const auto restSymbol = kvo::test::inkBounds (rest, { 200, 0, 240, 200 }, cyan, 30);
    const auto peakSymbol = kvo::test::inkBounds (peak, { 200, 0, 240, 200 }, cyan, 30);
    EXPECT_GT (peakSymbol.getWidth(), restSymbol.getWidth() + 3); // swells by 6 %

    // The name under the logo: "BV " in cyan, "BLOMVARD" in white, apart and centred together.
    const auto geo = vis::geometry ({ 0.0f, 0.0f, 640.0f, 360.0f }, 0.0);
    const juce::Rectangle<int> nameLine (0, (int)geo.nameTop, 640, (int)std::ceil (1.2f * geo.nameHeight));
    const auto first = kvo::test::inkBounds (rest, nameLine, cyan, 60);
    const auto second = kvo::test::inkBounds (rest, nameLine, juce::Colour (0xfff4f5f8), 60);
    ASSERT_FALSE (first.isEmpty());
    ASSERT_FALSE (second.isEmpty());
    EXPECT_GT (first.getY(), restSymbol.getBottom());
    EXPECT_GE (second.getX() - first.getRight(), 6) << "the words touch";
    EXPECT_NEAR ((first.getX() + second.getRight()) / 2, 320, 8);
}

TEST (Visuals, TheDJsLogoOrTheSymbol)
{
    LogoPrefsGuard guard;
    const auto folder = kvo::test::homeFolder().getChildFile ("visuals-logo");
    folder.createDirectory();

    // A decodable logo: a red picture, wider than high.
    juce::Image red (juce::Image::RGB, 300, 200, true);
    red.clear (red.getBounds(), juce::Colours::red);
    const auto logoFile = folder.getChildFile ("logo.png");
    {
        logoFile.deleteFile();
        juce::FileOutputStream out (logoFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (red, out));
    }
    const auto brokenFile = folder.getChildFile ("broken.png");
    const char broken[] = "\x89PNG\r\n\x1a\n not really a picture";
    ASSERT_TRUE (brokenFile.replaceWithData (broken, sizeof (broken) - 1));

    DJEngine engine;
    auto render = [&engine]
    {
        juce::Image image (juce::Image::ARGB, 640, 360, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        vis::draw (g, image.getBounds().toFloat(), engine, 3.0);
        return image;
    };
    const auto square = vis::geometry ({ 0.0f, 0.0f, 640.0f, 360.0f }, 0.0).logo.toNearestInt();
    const juce::Colour cyan (0xff2de2e6);

    struct Case
    {
        int choice;
        juce::File file;
        bool showsLogo;
        const char* png;
    };
    const Case cases[] = {
        { 2, logoFile, true, "visuals-logo.png" },
        { 1, logoFile, false, nullptr },
        { 2, brokenFile, false, "visuals-logo-unreadable.png" },
        { 2, juce::File(), false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "visualsLogo " << c.choice << " " << c.file.getFileName());
        prefs().visualsLogo = c.choice;
        prefs().customLogo = c.file == juce::File() ? juce::String() : c.file.getFullPathName();
        ASSERT_TRUE (kvo::test::logoDecoded());
        const auto image = render();
        if (c.png != nullptr)
        {
            ASSERT_TRUE (kvo::test::savePng (image, "video", c.png));
        }
        const int area = square.getWidth() * square.getHeight();
        const int redPixels = kvo::test::pixelsNear (image, square, juce::Colours::red, 30);
        const int cyanPixels = kvo::test::pixelsNear (image, square, cyan, 30);
        if (c.showsLogo)
        {
            // The picture covers the square, its corners rounded off.
            EXPECT_GT (redPixels, area * 85 / 100);
            EXPECT_EQ (cyanPixels, 0);
            EXPECT_NE (image.getPixelAt (square.getX() + 1, square.getY() + 1), juce::Colours::red);
            EXPECT_EQ (image.getPixelAt (square.getCentreX(), square.getY() + 1), juce::Colours::red);
        }
        else
        {
            EXPECT_EQ (redPixels, 0);
            EXPECT_GT (cyanPixels, area / 3);
        }
    }
}

TEST (Visuals, TheOutputPulsesTickByTick)
{
    LogoPrefsGuard guard;
    prefs().visualsLogo = 1;
    kvo::test::FakeVideoRig rig;
    rig.load (0, "/music/beat.mp3", false);
    auto track = std::make_shared<kvo::Track> (*std::atomic_load (&rig.dj.decks[0].track));
    track->bpm = 120.0;
    track->firstBeat = 0.0;
    rig.dj.decks[0].setTrack (track);
    rig.dj.decks[0].playing.store (true);
    rig.dj.masterPeak[0].store (1.0f);

    // 1280 x 720: the glow reaches 396 to 468 pixels from the centre.
    auto glowAt = [&rig] (double position)
    {
        rig.dj.decks[0].position.store (position);
        rig.tick();
        return (int)rig.video.output.getPixelAt (640 - 300, 360).getGreen();
    };
    const int onBeat = glowAt (0.0);
    const int halfBeat = glowAt (0.25);
    const int nextBeat = glowAt (0.5);
    EXPECT_GT (onBeat, halfBeat + 15);
    EXPECT_EQ (onBeat, nextBeat);

    // Switched off, the canvas is black and stays black.
    rig.video.mode = 2;
    glowAt (0.0);
    EXPECT_EQ (rig.video.output.getPixelAt (640 - 300, 360), juce::Colours::black);
    EXPECT_EQ (rig.video.output.getPixelAt (640, 300), juce::Colours::black);
    rig.video.mode = 1;
    EXPECT_EQ (glowAt (0.0), onBeat);
}

TEST (Visuals, PainterShowsTheFullCanvasPictureAtTheShownSize)
{
    // The reference is how the screens showed the visuals before: drawn straight onto the
    // full 1280 x 720 canvas and scaled down to the picture's size. The painter draws at
    // that size from images it keeps, for two sizes, at rest, mid-pulse and on the peak,
    // with the maker's symbol and with the DJ's logo.
    juce::Image djLogo (juce::Image::ARGB, 300, 200, true, juce::SoftwareImageType());
    {
        juce::Graphics g (djLogo);
        g.fillAll (juce::Colours::orange);
        g.setColour (juce::Colours::darkblue);
        g.fillEllipse (60.0f, 20.0f, 180.0f, 160.0f);
    }
    struct Size
    {
        int w, h;
    };
    for (const auto size : { Size { 304, 171 }, Size { 640, 360 } })
        for (const int logoChoice : { 1, 2 })
        {
            vis::Painter painter; // kept across the pulses, as the engine keeps it across ticks
            for (const double pulse : { 0.0, 0.55, 1.0 })
            {
                const auto what = juce::String (size.w) + "x" + juce::String (size.h) + "-logo" + juce::String (logoChoice)
                                  + "-pulse" + juce::String (pulse, 2);
                SCOPED_TRACE (what.toStdString());
                const vis::Beat beat { 0, 0.0, pulse };
                const auto reference = kvo::test::scaledTo (paint (1280, 720, beat, logoChoice, djLogo), size.w, size.h);
                juce::Image drawn (juce::Image::ARGB, size.w, size.h, true, juce::SoftwareImageType());
                {
                    juce::Graphics g (drawn);
                    g.fillAll (juce::Colours::black);
                    painter.draw (g, drawn.getBounds().toFloat(), beat, logoChoice, djLogo);
                }
                ASSERT_TRUE (kvo::test::savePng (reference, "video", "visuals-reference-" + what + ".png"));
                ASSERT_TRUE (kvo::test::savePng (drawn, "video", "visuals-painter-" + what + ".png"));
                const auto d = kvo::test::pictureDifference (reference, drawn);
                // Edges of the logo and the letters land a fraction of a pixel apart.
                EXPECT_LT (d.mean, 2.0);
                EXPECT_LT (d.farShare, 0.03);
            }
        }

    // The tolerance tells pictures apart: the peak is not the rest.
    const auto rest = kvo::test::scaledTo (paint (1280, 720, { 0, 0.0, 0.0 }), 304, 171);
    const auto peak = kvo::test::scaledTo (paint (1280, 720, { 0, 0.0, 1.0 }), 304, 171);
    const auto d = kvo::test::pictureDifference (rest, peak);
    EXPECT_TRUE (d.mean >= 2.0 || d.farShare >= 0.03);
}
