// Renders the look-and-feel's controls, the texts and the logos into PNG files under
// the build folder (build/<name>/foundation-png/) for a person to look at, and checks
// the pixels where the drawing rules leave no doubt.
#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include "support/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
// ASSERT inside a void helper only leaves the helper, so the calling test goes on after a failed
// save.
void savePng (const juce::Image& img, const juce::String& name)
{
    ASSERT_TRUE (kvo::test::savePng (img, "foundation-png", name));
}

// A panel with one of each control the look-and-feel draws, at fixed bounds so that pixel checks
// can name exact coordinates; the "tint" and "thin" component properties set here are what the
// colour checks depend on.
struct Controls : public juce::Component
{
    Controls()
    {
        for (auto* b : { &plain, &toggled, &tinted, &tintedOn, &longText })
            addAndMakeVisible (b);
        plain.setButtonText ("LOAD");
        toggled.setButtonText ("SYNC");
        toggled.setToggleState (true, juce::dontSendNotification);
        tinted.setButtonText (juce::CharPointer_UTF8 ("SLIP ▶"));
        tinted.getProperties().set ("tint", true);
        tintedOn.setButtonText (juce::CharPointer_UTF8 ("CUE ●"));
        tintedOn.getProperties().set ("tint", true);
        tintedOn.setToggleState (true, juce::dontSendNotification);
        longText.setButtonText ("QUANTIZE CUES AND LOOPS");
        // toggled gets orange with the tinted buttons and then blue just below; the later call
        // wins, and the brightness test expects blue.
        for (auto* b : { &toggled, &tinted, &tintedOn })
            b->setColour (juce::TextButton::buttonOnColourId, theme::orange);
        toggled.setColour (juce::TextButton::buttonOnColourId, theme::blue);

        for (auto* s : { &fader, &bipolar, &thin })
        {
            s->setSliderStyle (juce::Slider::LinearVertical);
            s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            s->setColour (juce::Slider::trackColourId, theme::mint);
            addAndMakeVisible (s);
        }
        fader.setRange (0.0, 1.0);
        fader.setValue (0.75);
        bipolar.setRange (-1.0, 1.0);
        bipolar.setValue (0.5);
        thin.setRange (0.0, 1.0);
        thin.setValue (0.25);
        thin.getProperties().set ("thin", true);

        crossfader.setSliderStyle (juce::Slider::LinearHorizontal);
        crossfader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        crossfader.setRange (-1.0, 1.0);
        crossfader.setValue (0.0);
        addAndMakeVisible (crossfader);

        // Knobs 0..2 run over 0..1 in blue and knobs 3..5 over -1..1 in red; each row is set to
        // its minimum, middle and maximum.
        const double values[] = { 0.0, 0.5, 1.0, -1.0, 0.0, 1.0 };
        for (int i = 0; i < 6; ++i)
        {
            // The OwnedArray deletes the knobs together with the panel.
            auto* k = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
            k->setRange (i < 3 ? 0.0 : -1.0, 1.0);
            k->setValue (values[i]);
            k->setColour (juce::Slider::rotarySliderFillColourId, i < 3 ? theme::blue : theme::red);
            addAndMakeVisible (k);
        }

        toggle.setButtonText (juce::CharPointer_UTF8 ("Quantize ♯♭"));
        toggle.setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (toggle);
        combo.addItem ("33 RPM", 1);
        combo.setSelectedId (1);
        addAndMakeVisible (combo);
        // setSize calls resized, so every child has its bounds before the first snapshot.
        setSize (620, 300);
    }

    void resized() override
    {
        plain.setBounds (10, 10, 90, 30);
        toggled.setBounds (110, 10, 90, 30);
        tinted.setBounds (210, 10, 90, 30);
        tintedOn.setBounds (310, 10, 90, 30);
        longText.setBounds (410, 10, 120, 20);
        fader.setBounds (10, 60, 50, 200);
        bipolar.setBounds (70, 60, 50, 200);
        thin.setBounds (130, 60, 50, 200);
        crossfader.setBounds (200, 60, 200, 40);
        for (int i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds (200 + (i % 3) * 70, 110 + (i / 3) * 70, 64, 64);
        toggle.setBounds (420, 60, 180, 26);
        combo.setBounds (420, 100, 150, 26);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (theme::bg1);
        g.setColour (theme::text);
        g.setFont (theme::font (16.0f, false));
        // Symbols and emoji are drawn in the theme font so that the saved picture shows how each
        // one renders.
        g.drawText (juce::CharPointer_UTF8 ("▶ ◀ ↻ ⤢ ● ■ ♯ ♭ … · × ¿¡ ñ é 🔥🎧🌙"), 420, 150, 200, 24,
                    juce::Justification::centredLeft);
        g.setFont (theme::font (13.0f, true));
        g.drawText (theme::timeString (83.47, true), 420, 180, 200, 20, juce::Justification::centredLeft);
    }

    juce::TextButton plain, toggled, tinted, tintedOn, longText;
    juce::Slider fader, bipolar, thin, crossfader;
    juce::OwnedArray<juce::Slider> knobs;
    juce::ToggleButton toggle;
    juce::ComboBox combo;
};

// Pixel lookup by point, so that checks can write { x, y }.
juce::Colour at (const juce::Image& img, juce::Point<int> p) { return img.getPixelAt (p.x, p.y); }
} // namespace

TEST (Render, ControlsAtEveryBrightnessLevel)
{
    // Declared before the panel so that it outlives it; it is detached again before the test ends.
    theme::LookAndFeel lnf;
    Controls controls;
    controls.setLookAndFeel (&lnf);

    for (int level = 0; level < 5; ++level)
    {
        SCOPED_TRACE (level);
        // Each level is applied before its snapshot; the pixels checked below must hold the same
        // colours at all five levels.
        theme::applyBrightness (level, lnf, controls);
        // Scale 1, so image pixels match component coordinates.
        const auto img = controls.createComponentSnapshot (controls.getLocalBounds(), true, 1.0f);
        savePng (img, "controls-level" + juce::String (level) + ".png");

        // Toggled button: the solid on-colour.
        EXPECT_EQ (at (img, { 115, 14 }), theme::blue);
        // Untinted off button: the card fill at its edge, the line outline.
        EXPECT_EQ (at (img, { 14, 25 }), theme::card);
        // Thin fader: dark track above the thumb, light thumb at the value.
        const int thinX = 130 + 25;
        // x 155 is the middle of the 50-px thin fader; y 100 is 40 px below the top of a 200-px
        // track whose value is 0.25, so it lies above the thumb.
        EXPECT_EQ (at (img, { thinX, 60 + 40 }), juce::Colour (0xff0b0d22));
        // Bipolar fader at +0.5: value fill between the middle and the thumb, over the track.
        const auto fill = at (img, { 70 + 25, 60 + 80 });
        // Mint at alpha 0xcc over the line colour, compared per channel within 2 for rounding; on
        // the 200-px track from y 60 the middle is near 160 and +0.5 near 110, so y 140 lies in
        // the fill.
        const auto expected = theme::line.overlaidWith (theme::mint.withAlpha ((juce::uint8) 0xcc));
        EXPECT_NEAR (fill.getRed(), expected.getRed(), 2) << fill.toString();
        EXPECT_NEAR (fill.getGreen(), expected.getGreen(), 2) << fill.toString();
        EXPECT_NEAR (fill.getBlue(), expected.getBlue(), 2) << fill.toString();
        // Unipolar fader at 0.75: no fill in its upper part, fill near the bottom.
        EXPECT_NE (at (img, { 10 + 25, 60 + 20 }).getGreen(), at (img, { 10 + 25, 60 + 190 }).getGreen());
    }
    // Brightness goes back to level 0, and the look-and-feel is detached before lnf is destroyed.
    theme::applyBrightness (0, lnf, controls);
    controls.setLookAndFeel (nullptr);
}

TEST (Render, SliderFillStartsFromTheMiddleForBipolarRanges)
{
    theme::LookAndFeel lnf;
    juce::Slider s (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    s.setLookAndFeel (&lnf);
    s.setColour (juce::Slider::trackColourId, juce::Colours::red);
    s.setSize (40, 220);
    // A fresh snapshot on every call, so it sees the latest range and value; red above 150 with
    // green below 80 counts as the red fill.
    auto filled = [&s] (int y)
    {
        const auto img = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
        const auto c = img.getPixelAt (20, y);
        return c.getRed() > 150 && c.getGreen() < 80;
    };
    // -1..1 at -1: filled from the middle down to the bottom, not above the middle.
    s.setRange (-1.0, 1.0);
    // On the 220-px slider the middle is near y 110: y 150 lies below it and y 60 above it.
    s.setValue (-1.0);
    EXPECT_TRUE (filled (150));
    EXPECT_FALSE (filled (60));
    // 0..1 at 0.5: filled from the bottom to the middle.
    s.setRange (0.0, 1.0);
    // 0.5 of 0..1 reaches about y 110 from the bottom, so y 180 is filled and y 60 is not.
    s.setValue (0.5);
    EXPECT_TRUE (filled (180));
    EXPECT_FALSE (filled (60));
    s.setLookAndFeel (nullptr);
}

TEST (Render, ButtonTextUsesTheRightColours)
{
    theme::LookAndFeel lnf;
    // Solid glyph interiors give pixels of exactly the text colour, where antialiased edges would
    // blend.
    juce::TextButton b (juce::CharPointer_UTF8 ("\xe2\x96\xa0\xe2\x96\xa0"));
    b.setLookAndFeel (&lnf);
    b.setSize (120, 40);
    b.setColour (juce::TextButton::buttonOnColourId, theme::orange);
    // Pixels inside the squares of the text carry the text colour exactly.
    auto countOf = [&b] (juce::Colour c)
    {
        // Counts pixels within 1 per channel of c over x 8..111 and y 4..35, inside the button's
        // outer margin.
        const auto img = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
        int n = 0;
        for (int y = 4; y < 36; ++y)
            for (int x = 8; x < 112; ++x)
            {
                const auto p = img.getPixelAt (x, y);
                n += std::abs (p.getRed() - c.getRed()) <= 1 && std::abs (p.getGreen() - c.getGreen()) <= 1
                             && std::abs (p.getBlue() - c.getBlue()) <= 1
                         ? 1
                         : 0;
            }
        return n;
    };

    // Three states: untinted off text is the text colour at alpha 0xcc over the card, tinted off
    // text is the orange on-colour, and tinted on text is white; more than 20 matches is the bar
    // each time.
    EXPECT_GT (countOf (theme::card.overlaidWith (theme::text.withAlpha ((juce::uint8) 0xcc))), 20);
    b.getProperties().set ("tint", true);
    EXPECT_GT (countOf (theme::orange), 20);
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (countOf (juce::Colours::white), 20);
    b.setLookAndFeel (nullptr);
}

TEST (Render, GlyphsShowOnScreen)
{
    theme::LookAndFeel lnf;
    // Includes emoji and a flag made of two code points; each symbol gets its own 40 x 40 cell.
    const char* const symbols[] = { "▶", "◀", "↻", "⤢", "●", "■", "♯", "♭", "…", "¿", "🔥", "🇪🇸", "👑" };
    juce::Image img (juce::Image::RGB, 40 * (int) std::size (symbols), 40, true);
    {
        juce::Graphics g (img);
        g.setColour (juce::Colours::white);
        g.setFont (theme::font (26.0f, false));
        for (size_t i = 0; i < std::size (symbols); ++i)
            g.drawText (juce::String (juce::CharPointer_UTF8 (symbols[i])), (int) i * 40, 0, 40, 40, juce::Justification::centred);
    }
    savePng (img, "glyphs.png");
    for (size_t i = 0; i < std::size (symbols); ++i)
    {
        int lit = 0;
        // A cell passes when more than 10 of its 1600 pixels have brightness above 0.5 on the
        // black cleared image.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                lit += img.getPixelAt ((int) i * 40 + x, y).getBrightness() > 0.5f ? 1 : 0;
        EXPECT_GT (lit, 10) << symbols[i];
    }

    // A framework label with the default font draws through the same typefaces.
    juce::Label label ({}, juce::CharPointer_UTF8 ("⤢ 🔥"));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    label.setSize (80, 30);
    // Only the left 30 px are counted, where the label's left-justified text begins.
    const auto shot = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
    int lit = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            lit += shot.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (lit, 10);
}

TEST (Render, TextsInEveryLanguage)
{
    theme::LookAndFeel lnf;
    const auto& rows = lang::rows();
    // One 14-px row per text key plus a margin, with es, en and fr in 560-px columns; nothing is
    // asserted, so the saved PNG is there to be read by a person.
    juce::Image img (juce::Image::RGB, 1800, 14 * (int) rows.size() + 10, true);
    juce::Graphics g (img);
    g.fillAll (theme::bg1);
    g.setColour (theme::text);
    g.setFont (theme::font (11.0f, false));
    int y = 4;
    for (const auto& [key, entry] : rows)
    {
        g.drawText (key, 4, y, 110, 14, juce::Justification::centredLeft);
        g.drawText (juce::CharPointer_UTF8 (entry.es), 120, y, 560, 14, juce::Justification::centredLeft);
        g.drawText (juce::CharPointer_UTF8 (entry.en), 680, y, 560, 14, juce::Justification::centredLeft);
        g.drawText (juce::CharPointer_UTF8 (entry.fr), 1240, y, 560, 14, juce::Justification::centredLeft);
        y += 14;
    }
    savePng (img, "texts.png");
}

TEST (Render, LogosAtEveryBrightnessLevel)
{
    theme::LookAndFeel lnf;
    juce::Component root;
    for (int level = 0; level < 5; ++level)
    {
        // The disc pixels checked below must hold the same colours at every brightness level.
        theme::applyBrightness (level, lnf, root);
        juce::Image img (juce::Image::ARGB, 560, 200, true);
        {
            juce::Graphics g (img);
            g.fillAll (theme::bg1);
            logo::drawDisc (g, { 10.0f, 10.0f, 180.0f, 180.0f });
            logo::drawDisc (g, { 200.0f, 10.0f, 28.0f, 28.0f });
            logo::drawBvSymbol (g, { 240.0f, 10.0f, 180.0f, 180.0f }, theme::card, theme::text);
            g.drawImage (theme::velmoraLogo(), { 430.0f, 10.0f, 120.0f, 120.0f });
        }
        savePng (img, "logos-level" + juce::String (level) + ".png");

        // Disc of 180 px: body (radius 79.2 px), label stripes, the red arc at twelve o'clock + 30 degrees.
        const float u = 180.0f / 200.0f;
        const juce::Point<float> c (10.0f + 100.0f * u, 10.0f + 100.0f * u);
        // 60 units above the centre, y = 100 - 54 = 46, lands on the body inside its 79.2-px
        // radius.
        EXPECT_EQ (img.getPixelAt ((int) c.x, (int) (c.y - 60.0f * u)), juce::Colour (0xff151834));
        // x = 10 + 78 * 0.9 = 80.2, cut to 80, is the blue stripe; x = 10 + 122 * 0.9 = 119.8, cut
        // to 119, is the red one.
        EXPECT_EQ (img.getPixelAt ((int) (10.0f + 78.0f * u), (int) c.y), theme::blue);
        EXPECT_EQ (img.getPixelAt ((int) (10.0f + 122.0f * u), (int) c.y), theme::red);
        EXPECT_EQ (img.getPixelAt ((int) c.x, (int) c.y), theme::bg0);
        const float a = juce::degreesToRadians (30.0f);
        // 96 units at 30 degrees from straight up: x = 100 + 0.5 * 86.4 = 143.2 and y = 100 -
        // 0.866 * 86.4 ≈ 25.2, on the red arc.
        EXPECT_EQ (img.getPixelAt ((int) (c.x + std::sin (a) * 96.0f * u), (int) (c.y - std::cos (a) * 96.0f * u)), theme::red);
    }
    theme::applyBrightness (0, lnf, root);
    EXPECT_EQ (theme::velmoraLogo().getWidth(), 640);
    EXPECT_EQ (theme::velmoraLogo().getHeight(), 640);
    // juce::Image equality compares shared pixel data, so both calls return the same image and it
    // is not rebuilt.
    EXPECT_TRUE (theme::velmoraLogo() == theme::velmoraLogo());
}

TEST (Logos, CustomLogoIsShrunkOnceAndCachedByPath)
{
    kvo::test::TempFolder dir;
    auto write = [&dir] (const juce::String& name, int w, int h)
    {
        juce::Image img (juce::Image::RGB, w, h, true);
        juce::Graphics (img).fillAll (juce::Colours::orange);
        auto file = dir.file (name);
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (img, out);
        return file.getFullPathName();
    };
    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // The longer side is cut to 1024 with the aspect kept: 4000 x 2000 gives 1024 x 512, and 1025
    // x 10 gives 10 * 1024 / 1025 = 9.99, truncated to 9; sides up to 1024 stay as they are.
    const Case cases[] = { { 4000, 2000, 1024, 512 }, { 1024, 1024, 1024, 1024 }, { 1025, 10, 1024, 9 }, { 30, 20, 30, 20 } };
    for (const auto& c : cases)
    {
        // A new file name for each case, since decoded logos are cached by path.
        prefs().customLogo = write ("logo" + juce::String (c.w) + "x" + juce::String (c.h) + ".png", c.w, c.h);
        ASSERT_TRUE (kvo::test::logoDecoded());
        const auto img = theme::customLogo();
        EXPECT_EQ (img.getWidth(), c.expectedW);
        EXPECT_EQ (img.getHeight(), c.expectedH);
    }

    // Same path: no reload even when the file changes; another path reloads.
    const auto path = write ("same.png", 50, 50);
    prefs().customLogo = path;
    ASSERT_TRUE (kvo::test::logoDecoded());
    EXPECT_EQ (theme::customLogo().getWidth(), 50);
    // The same path is rewritten at 70 x 70, yet no decode is pending and the width stays 50.
    write ("same.png", 70, 70);
    EXPECT_FALSE (theme::customLogoPending());
    EXPECT_EQ (theme::customLogo().getWidth(), 50);
    prefs().customLogo = write ("other.png", 60, 60);
    ASSERT_TRUE (kvo::test::logoDecoded());
    EXPECT_EQ (theme::customLogo().getWidth(), 60);

    // An empty path clears the logo with no wait; a missing file, or text under a .png name,
    // decodes to an invalid image.
    prefs().customLogo = {};
    EXPECT_FALSE (theme::customLogo().isValid());
    prefs().customLogo = dir.file ("missing.png").getFullPathName();
    ASSERT_TRUE (kvo::test::logoDecoded());
    EXPECT_FALSE (theme::customLogo().isValid());
    auto text = dir.file ("notes.png");
    text.replaceWithText ("not an image");
    prefs().customLogo = text.getFullPathName();
    ASSERT_TRUE (kvo::test::logoDecoded());
    EXPECT_FALSE (theme::customLogo().isValid());
    // Emptied so that later tests see no custom logo.
    prefs().customLogo = {};
}

TEST (Logos, HostileImageHeadersAreRefusedBeforeDecoding)
{
    kvo::test::TempFolder dir;
    // A PNG header claiming 100000 x 100000 pixels.
    const unsigned char png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0, 0, 0, 0, 0 };
    auto pngFile = dir.file ("huge.png");
    pngFile.replaceWithData (png, sizeof (png));
    EXPECT_FALSE (theme::loadLogoFile (pngFile).isValid());

    // A JPEG frame header claiming 60000 x 60000, and a truncated JPEG.
    const unsigned char jpg[] = { 0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, 0xea, 0x60, 0xea, 0x60, 3, 0, 0, 0 };
    auto jpgFile = dir.file ("huge.jpg");
    jpgFile.replaceWithData (jpg, sizeof (jpg));
    EXPECT_FALSE (theme::loadLogoFile (jpgFile).isValid());
    auto cut = dir.file ("cut.jpg");
    cut.replaceWithData (jpg, 6);
    EXPECT_FALSE (theme::loadLogoFile (cut).isValid());

    // A real JPEG decodes.
    juce::Image img (juce::Image::RGB, 64, 32, true);
    juce::Graphics (img).fillAll (juce::Colours::blue);
    auto ok = dir.file ("ok.jpg");
    {
        juce::FileOutputStream out (ok);
        juce::JPEGImageFormat().writeImageToStream (img, out);
    }
    // A whole 64 x 32 JPEG passes the same header checks and decodes at full width.
    EXPECT_EQ (theme::loadLogoFile (ok).getWidth(), 64);
}
