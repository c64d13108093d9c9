// The render step on 160 x 90 canvases: red deck A, blue deck B, each transition
// style sampled away from its edges, and a contact sheet of the styles to look at.
#include "FakeVideoPlayer.h"
#include "foundation/Prefs.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
const juce::Colour red (255, 0, 0), blue (0, 0, 255), white (255, 255, 255), black (0, 0, 0);

juce::Image solid (juce::Colour c, int w = 160, int h = 90)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), c);
    return image;
}

/** A horizontal ramp: every column has its own red level. */
juce::Image ramp (int w = 160, int h = 90)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    for (int x = 0; x < w; ++x)
        image.clear ({ x, 0, 1, h }, juce::Colour ((juce::uint8)(x * 255 / (w - 1)), 0, 60));
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

std::string describe (juce::Colour c)
{
    return "(" + std::to_string (c.getRed()) + "," + std::to_string (c.getGreen()) + "," + std::to_string (c.getBlue()) + ")";
}

struct Compositor : kvo::test::FakeVideoRig
{
    Compositor (juce::Image a = solid (red), juce::Image b = solid (blue))
    {
        video.output = juce::Image (juce::Image::ARGB, 160, 90, true);
        video.paths[0] = "/videos/a.mp4";
        video.paths[1] = "/videos/b.mp4";
        video.frames[0] = a;
        video.frames[1] = b;
        prefs().visualsWhenNoVideo = true;
    }
    ~Compositor() { prefs().videoTransition = 0; }

    const juce::Image& render (int style, float u)
    {
        prefs().videoTransition = style;
        video.mix = u;
        video.renderCanvas (0.0);
        return video.output;
    }

    /** Number of distinct colours along row y, away from the canvas edges. */
    int distinctInRow (int y) const
    {
        std::set<juce::uint32> seen;
        for (int x = 2; x < 158; ++x)
            seen.insert (video.output.getPixelAt (x, y).getARGB());
        return (int)seen.size();
    }

    /** True when two neighbouring columns of row y have the same colour. */
    bool hasRepeatedColumn (int y) const
    {
        for (int x = 1; x < 160; ++x)
            if (video.output.getPixelAt (x, y) == video.output.getPixelAt (x - 1, y))
                return true;
        return false;
    }
};

#define EXPECT_PIXEL(image, x, y, colour) \
    EXPECT_TRUE (near ((image).getPixelAt (x, y), colour)) << "at " << (x) << "," << (y) << ": " << describe ((image).getPixelAt (x, y))
} // namespace

struct PixelCase
{
    const char* name;
    int style;
    float u;
    std::vector<std::tuple<int, int, juce::Colour>> samples;
};

TEST (VideoCompositor, StylesPaintWhatTheirFormulasSay)
{
    const juce::Colour mid (128, 0, 127);
    const std::vector<PixelCase> cases = {
        { "fade 0.5: the mid colour", 0, 0.5f, { { 80, 45, mid }, { 10, 10, mid } } },
        // Away from the middle the fade shows its direction: B comes in as u grows.
        { "fade 0.25: mostly A", 0, 0.25f, { { 80, 45, juce::Colour (191, 0, 64) } } },
        { "fade 0.75: mostly B", 0, 0.75f, { { 80, 45, juce::Colour (64, 0, 191) } } },
        { "cut 0.4999: A", 1, 0.4999f, { { 80, 45, red } } },
        { "cut 0.5: B", 1, 0.5f, { { 80, 45, blue } } },
        { "wipe 0.25: B, white front, A", 2, 0.25f,
          { { 10, 45, blue }, { 37, 45, blue }, { 38, 45, white }, { 39, 45, white }, { 40, 45, red }, { 120, 45, red } } },
        { "push 0.5: halves", 3, 0.5f, { { 20, 45, red }, { 70, 45, red }, { 90, 45, blue }, { 140, 45, blue } } },
        // The push eases in and out (s = u²(3 − 2u)): the seam is at 135 for u = 0.25 and at 25
        // for 0.75, where a linear push would put it at 120 and at 40.
        { "push 0.25: eased seam", 3, 0.25f, { { 128, 45, red }, { 133, 45, red }, { 137, 45, blue } } },
        { "push 0.75: eased seam", 3, 0.75f, { { 23, 45, red }, { 27, 45, blue }, { 36, 45, blue } } },
        { "iris 0.5: centre B, corners A", 5, 0.5f, { { 80, 45, blue }, { 2, 2, red }, { 157, 87, red }, { 2, 87, red } } },
        { "flash 0.5: white", 6, 0.5f, { { 80, 45, white }, { 5, 5, white } } },
        { "flash 0.1667: none", 6, 0.1667f, { { 80, 45, red } } },
        { "zoom 0.5: B over the centre", 4, 0.5f, { { 80, 45, juce::Colour (51, 0, 204) }, { 3, 3, red } } },
        { "style -1 is the fade", -1, 0.5f, { { 80, 45, mid } } },
        { "threshold 0.001: A alone", 0, 0.001f, { { 80, 45, red } } },
        { "threshold 0.999: B alone", 0, 0.999f, { { 80, 45, blue } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Compositor comp;
        const auto& out = comp.render (c.style, c.u);
        for (const auto& [x, y, colour] : c.samples)
            EXPECT_PIXEL (out, x, y, colour);
    }
}

TEST (VideoCompositor, PixelateIsCoarsestHalfWayAndSharpAtTheEnds)
{
    {
        SCOPED_TRACE ("0.5: 8 x 4 cells of B");
        Compositor comp (solid (red), ramp());
        const auto& out = comp.render (7, 0.5f);
        EXPECT_EQ (comp.distinctInRow (45), 8);
        EXPECT_EQ (out.getPixelAt (1, 30), out.getPixelAt (18, 30)); // one cell: 20 x 22.5 pixels
        EXPECT_NE (out.getPixelAt (18, 30), out.getPixelAt (22, 30));
        EXPECT_EQ (out.getPixelAt (10, 23), out.getPixelAt (10, 44));
    }
    {
        SCOPED_TRACE ("style 9 draws the pixelate");
        Compositor comp (solid (red), ramp());
        comp.render (9, 0.5f);
        EXPECT_EQ (comp.distinctInRow (45), 8);
    }
    // Just inside the thresholds the picture is pixelated; at them it is the side alone.
    {
        Compositor comp (ramp(), ramp());
        comp.render (7, 0.001f);
        EXPECT_FALSE (comp.hasRepeatedColumn (45)) << "0.001 draws A alone";
        comp.render (7, 0.0015f);
        EXPECT_TRUE (comp.hasRepeatedColumn (45)) << "0.0015 pixelates";
        comp.render (7, 0.999f);
        EXPECT_FALSE (comp.hasRepeatedColumn (45)) << "0.999 draws B alone";
        comp.render (7, 0.9985f);
        EXPECT_TRUE (comp.hasRepeatedColumn (45)) << "0.9985 pixelates";
    }
}

TEST (VideoCompositor, ModeOffIsBlackAndNoVideoFallsBackToVisuals)
{
    {
        SCOPED_TRACE ("mode 2");
        Compositor comp;
        comp.video.mode = 2;
        const auto& out = comp.render (0, 0.0f);
        EXPECT_PIXEL (out, 80, 45, black);
        EXPECT_PIXEL (out, 5, 5, black);
    }
    {
        SCOPED_TRACE ("a side without video shows the visuals canvas");
        Compositor comp (solid (red), juce::Image());
        const auto& out = comp.render (0, 0.5f);
        EXPECT_PIXEL (out, 5, 5, juce::Colour (128, 0, 0)); // black beyond the glow
        EXPECT_FALSE (near (out.getPixelAt (69, 35), juce::Colour (128, 0, 0))) << "the logo, half faded in";
        ASSERT_TRUE (comp.video.visualsCanvas.isValid());
        // 640 x 360 at most, and never larger than the canvas it is drawn onto.
        EXPECT_EQ (comp.video.visualsCanvas.getBounds(), comp.video.output.getBounds());
    }
    {
        SCOPED_TRACE ("a path without a frame yet counts as no video");
        Compositor comp;
        comp.video.frames[0] = {};
        comp.video.paths[1] = {};
        const auto& out = comp.render (0, 0.0f);
        EXPECT_PIXEL (out, 5, 5, black);
        EXPECT_FALSE (near (out.getPixelAt (69, 35), black)) << "the logo, not side A";
    }
}

TEST (VideoCompositor, CoverCropsAndNeverLetterboxes)
{
    // 4:3 red with a green band across its top 10 rows: on a 16:9 canvas the top and
    // bottom 15 rows of the scaled picture fall outside, the sides are filled.
    auto fourThree = solid (red, 120, 90);
    fourThree.clear ({ 0, 0, 120, 10 }, juce::Colours::lime);
    Compositor comp (fourThree, solid (blue));
    const auto& out = comp.render (0, 0.0f);
    for (int x = 0; x < 160; x += 3)
        EXPECT_PIXEL (out, x, 0, red);
    EXPECT_PIXEL (out, 0, 45, red);
    EXPECT_PIXEL (out, 159, 45, red);
    EXPECT_PIXEL (out, 80, 89, red);
}

namespace
{
/** A canvas that adds up the pixels every write access to it may change. */
class CountingPixels : public juce::ImagePixelData
{
public:
    CountingPixels (int w, int h) : juce::ImagePixelData (juce::Image::ARGB, w, h), pixels ((size_t)w * (size_t)h * 4) {}

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = ((size_t)y * (size_t)width + (size_t)x) * 4;
        bitmap.data = pixels.data() + offset;
        bitmap.size = pixels.size() - offset;
        bitmap.pixelFormat = juce::Image::ARGB;
        bitmap.lineStride = width * 4;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            written += (int64_t)bitmap.width * bitmap.height;
    }

    juce::ImagePixelData::Ptr clone() override
    {
        auto* copy = new CountingPixels (width, height);
        copy->pixels = pixels;
        return copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    std::vector<uint8_t> pixels;
    int64_t written = 0;
};
} // namespace

struct CoverCase
{
    const char* name;
    int style;
    float u;
    juce::Image a;
    double canvasWrites; // pixels written / canvas pixels; < 0: not counted (drawn by JUCE)
    juce::Colour centre;
};

TEST (VideoCompositor, EveryPixelIsPaintedOnceUnderACoveringPicture)
{
    // The canvas starts magenta, as a recycled movie canvas holds an old picture: every
    // pixel must be painted, and a picture that covers the canvas is written once, with no
    // black fill first. A picture resampled to cover gets black only where its edges
    // may be partly transparent.
    const juce::Colour magenta (255, 0, 255);
    auto small = solid (red, 40, 20);
    const std::vector<CoverCase> cases = {
        { "A alone", 0, 0.0f, solid (red), 1.0, red },
        { "B alone", 0, 1.0f, solid (red), 1.0, blue },
        { "fade: A, then B blended", 0, 0.5f, solid (red), 2.0, juce::Colour (128, 0, 127) },
        { "cut", 1, 0.7f, solid (red), 1.0, blue },
        { "push: two halves", 3, 0.5f, solid (red), 1.0, blue },
        { "4:3 picture cropped to cover", 0, 0.0f, solid (red, 120, 90), -1.0, red },
        { "small picture enlarged to cover", 0, 0.0f, small, -1.0, red },
        { "push of an enlarged picture", 3, 0.5f, small, -1.0, blue },
        { "pixelate", 7, 0.3f, solid (red), -1.0, red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Compositor comp (c.a, solid (blue));
        auto* canvas = new CountingPixels (160, 90);
        comp.video.output = juce::Image (canvas);
        comp.video.output.clear (comp.video.output.getBounds(), magenta);
        canvas->written = 0;
        comp.render (c.style, c.u);
        if (c.canvasWrites >= 0.0)
        {
            EXPECT_DOUBLE_EQ ((double)canvas->written / (160.0 * 90.0), c.canvasWrites);
        }
        int unpainted = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
                unpainted += comp.video.output.getPixelAt (x, y) == magenta ? 1 : 0;
        EXPECT_EQ (unpainted, 0);
        EXPECT_PIXEL (comp.video.output, 120, 45, c.centre);
    }
}

struct HiddenCase
{
    const char* name;
    int style;
    float u;
    int sideWithoutVideo;
    bool visualsDrawn;
};

TEST (VideoCompositor, ASideTheCrossfaderHidesIsNotDrawn)
{
    // The side without video would show the visuals canvas: it is made and painted only
    // when the mix shows that side.
    const HiddenCase cases[] = {
        { "A alone hides B", 0, 0.0f, 1, false },
        { "B alone hides A", 0, 1.0f, 0, false },
        { "cut before the middle hides B", 1, 0.3f, 1, false },
        { "flash after the middle hides A", 6, 0.9f, 0, false },
        { "pixelate before the middle hides B", 7, 0.3f, 1, false },
        { "fade shows both", 0, 0.5f, 1, true },
        { "cut after the middle shows B", 1, 0.6f, 1, true },
        { "wipe shows both", 2, 0.2f, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Compositor comp;
        comp.video.frames[c.sideWithoutVideo] = {};
        comp.video.paths[c.sideWithoutVideo] = {};
        const auto& out = comp.render (c.style, c.u);
        EXPECT_EQ (comp.video.visualsCanvas.isValid(), c.visualsDrawn);
        if (!c.visualsDrawn)
        {
            EXPECT_PIXEL (out, 80, 45, c.sideWithoutVideo == 0 ? blue : red);
        }
    }
}

TEST (VideoCompositor, ContactSheetOfTheStylesAtTheMiddle)
{
    // Ten-pixel stripes make motion and scaling visible on the sheet.
    auto a = solid (red), b = solid (blue);
    for (int y = 0; y < 90; y += 20)
    {
        a.clear ({ 0, y, 160, 10 }, juce::Colour (255, 200, 0));
        b.clear ({ 0, y, 160, 10 }, juce::Colour (0, 200, 255));
    }
    juce::Image sheet (juce::Image::ARGB, 4 * 160, 2 * 90, true);
    std::vector<juce::Image> tiles;
    for (int style = 0; style < 8; ++style)
    {
        Compositor comp (a, b);
        tiles.push_back (comp.render (style, 0.5f).createCopy());
        juce::Graphics g (sheet);
        g.drawImageAt (tiles.back(), (style % 4) * 160, (style / 4) * 90);
    }
    ASSERT_TRUE (kvo::test::savePng (sheet, "video", "transition-styles.png"));

    // Every tile shows a picture, and no two styles paint the same one.
    for (int style = 0; style < 8; ++style)
    {
        SCOPED_TRACE (style);
        int lit = 0;
        for (int y = 0; y < 90; y += 3)
            for (int x = 0; x < 160; x += 3)
                lit += tiles[(size_t)style].getPixelAt (x, y).getBrightness() > 0.1f ? 1 : 0;
        EXPECT_GT (lit, 30 * 54 * 9 / 10);
        for (int other = 0; other < style; ++other)
        {
            bool differs = false;
            for (int y = 1; y < 90 && !differs; y += 2)
                for (int x = 1; x < 160 && !differs; x += 2)
                    differs = !near (tiles[(size_t)style].getPixelAt (x, y), tiles[(size_t)other].getPixelAt (x, y), 8);
            EXPECT_TRUE (differs) << "styles " << other << " and " << style;
        }
    }
    // The sheet holds what each tile is: flash white, iris blue at its centre, push split.
    EXPECT_PIXEL (sheet, 2 * 160 + 80, 90 + 5, white);
    EXPECT_PIXEL (sheet, 1 * 160 + 80, 90 + 15, juce::Colour (0, 0, 255));
    EXPECT_PIXEL (sheet, 3 * 160 + 30, 15, red);
    EXPECT_PIXEL (sheet, 3 * 160 + 130, 15, blue);
}
