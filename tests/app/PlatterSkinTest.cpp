// The branded platter skin under the platter's own writing: the program's name on an
// empty deck, the times and the pitch on a loaded one (pictures in platter-skin/). The picture turns with the record,
// so whatever lies under the text at any angle must be plain: no lettering of its own.
#include "decks/Platter.h"
#include "foundation/Logos.h"
#include "foundation/Prefs.h"
#include "foundation/Theme.h"
#include "support/LogoGate.h"
#include "support/MessageLoop.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max (
        { std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

juce::Image renderPlatter (kvo::Deck& deck, int skin, const juce::String& png)
{
    const int savedSkin = prefs().skin;
    prefs().skin = skin;
    Platter platter (deck, theme::deckA);
    platter.setSize (420, 420);
    auto image = kvo::test::render (platter);
    prefs().skin = savedSkin;
    kvo::test::savePng (image, "platter-skin", png);
    return image;
}
} // namespace

TEST (BrandedSkin, TheArtIsPlainWhereverThePlatterWrites)
{
    const auto art = theme::velmoraLogo();
    ASSERT_EQ (art.getWidth(), theme::velmoraSide);
    ASSERT_EQ (art.getHeight(), theme::velmoraSide);
    kvo::test::savePng (art, "platter-skin", "velmora-art.png");
    const float c = theme::velmoraSide / 2.0f;

    // The middle, up to just inside its frame: one colour, dark enough for white and blue text.
    const float quiet = theme::velmoraQuietRadius - 3.0f;
    const auto field = art.getPixelAt ((int)c, (int)c);
    int worst = 0;
    for (int y = 0; y < art.getHeight(); ++y)
        for (int x = 0; x < art.getWidth(); ++x)
            if (std::hypot (x + 0.5f - c, y + 0.5f - c) < quiet)
                worst = std::max (worst, channelDistance (art.getPixelAt (x, y), field));
    EXPECT_LE (worst, 4) << "the middle of the art carries drawing (lettering) under the platter's text";
    EXPECT_LT (field.getPerceivedBrightness(), 0.2f);

    // The brand is still there, in the rings around it.
    int coloured = 0;
    for (int y = 0; y < art.getHeight(); ++y)
        for (int x = 0; x < art.getWidth(); ++x)
        {
            const float r = std::hypot (x + 0.5f - c, y + 0.5f - c);
            const auto px = art.getPixelAt (x, y);
            if (r > theme::velmoraQuietRadius + 4.0f && r < 285.0f && px.getSaturation() > 0.5f && px.getBrightness() > 0.5f)
                ++coloured;
        }
    EXPECT_GT (coloured, 10000);
}

TEST (BrandedSkin, ThePlattersTextStaysInsideThePlainMiddle)
{
    kvo::Deck deck;
    auto track = std::make_shared<kvo::Track>();
    track->sampleRate = 44100.0;
    track->left.assign (44100 * 600, 0.0f); // ten minutes: the longest time texts
    track->right = track->left;
    track->length = 600.0;

    for (bool loaded : { false, true })
    {
        SCOPED_TRACE (loaded ? "loaded deck" : "empty deck");
        deck.setTrack (loaded ? track : nullptr);
        deck.position.store (loaded ? 48.0 : 0.0);
        deck.pitch.store (loaded ? -0.035 : 0.0);
        const auto name = juce::String (loaded ? "loaded" : "empty");
        const auto plain = renderPlatter (deck, 0, name + "-plain.png");
        const auto branded = renderPlatter (deck, 1, name + "-branded.png");

        // The platter's geometry (drawing radius r, label radius L) at this size.
        const float w = (float)plain.getWidth(), h = (float)plain.getHeight();
        const float r = (std::min (w, h) - 6.0f) / 2.0f, L = 0.46f * r, cx = w / 2.0f, cy = h / 2.0f;
        const float imageRadiusPerPixel = (theme::velmoraSide / 2.0f / 1.12f) / L;

        // Text pixels: where the plain label is not its own fill (its rim left out).
        const juce::Colour plainFill (0xff1b1f45);
        float reach = 0.0f;
        int textPixels = 0;
        juce::Array<juce::Colour> behindText;
        juce::Rectangle<int> textBox;
        for (int y = 0; y < plain.getHeight(); ++y)
            for (int x = 0; x < plain.getWidth(); ++x)
            {
                const float d = std::hypot (x + 0.5f - cx, y + 0.5f - cy);
                if (d > L - 4.0f)
                    continue;
                if (channelDistance (plain.getPixelAt (x, y), plainFill) > 24)
                {
                    ++textPixels;
                    reach = std::max (reach, d);
                    textBox = textBox.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : textBox.getUnion ({ x, y, 1, 1 });
                }
            }
        ASSERT_GT (textPixels, 200) << "no text drawn";
        // The program's name fits the plain middle whole. The remaining time of a loaded
        // deck is wider than the label on every skin (its box spans the platter, and the
        // label is darkened under it); there the middle stays plain as far as it goes.
        if (!loaded)
            EXPECT_LT (reach * imageRadiusPerPixel, theme::velmoraQuietRadius)
                << "the name reaches " << reach / L << " of the label radius, past the art's plain middle";
        const float plainUpTo = std::min (L, theme::velmoraQuietRadius / imageRadiusPerPixel) - 3.0f;

        // Behind the text on the branded skin: the art's plain middle only. Where the plain
        // render shows bare label, the branded one must show one even colour.
        int worst = 0, compared = 0;
        juce::Colour field;
        for (int y = textBox.getY(); y < textBox.getBottom(); ++y)
            for (int x = textBox.getX(); x < textBox.getRight(); ++x)
            {
                if (std::hypot (x + 0.5f - cx, y + 0.5f - cy) > plainUpTo || plain.getPixelAt (x, y) != plainFill)
                    continue;
                if (compared++ == 0)
                    field = branded.getPixelAt (x, y);
                worst = std::max (worst, channelDistance (branded.getPixelAt (x, y), field));
            }
        ASSERT_GT (compared, 1000);
        EXPECT_LE (worst, 6) << "the branded art shows through between the letters";
    }
}

// The DJ's logo is decoded off the message thread (a large picture takes seconds): at the
// first paint after a start the platter shows its plain label, and once the decode lands it
// asks for a repaint by itself and shows the logo.
TEST (OwnLogoSkin, ThePlatterShowsTheLogoOnceItsDecodeLands)
{
    kvo::test::TempFolder dir;
    const auto file = dir.file ("mine.png");
    {
        juce::Image red (juce::Image::RGB, 64, 64, true);
        red.clear (red.getBounds(), juce::Colours::red);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (red, out));
    }
    const auto savedSkin = prefs().skin;
    const auto savedLogo = prefs().customLogo;
    prefs().skin = 2;
    prefs().customLogo = file.getFullPathName();
    auto redPixels = [] (const juce::Image& image)
    { return kvo::test::pixelsNear (image, image.getBounds().withSizeKeepingCentre (120, 120), juce::Colours::red, 40); };

    kvo::Deck deck;
    {
        kvo::test::LogoGate gate;
        Platter platter (deck, theme::deckA);
        platter.setSize (420, 420);
        platter.refresh();
        EXPECT_FALSE (theme::customLogo().isValid()); // the message thread did not decode it
        const auto before = kvo::test::render (platter);
        kvo::test::savePng (before, "platter-skin", "own-logo-decoding.png");
        EXPECT_EQ (redPixels (before), 0);

        gate.release();
        ASSERT_TRUE (kvo::test::logoDecoded());
        EXPECT_TRUE (platter.refresh());
        const auto after = kvo::test::render (platter);
        kvo::test::savePng (after, "platter-skin", "own-logo-decoded.png");
        EXPECT_GT (redPixels (after), 120 * 120 / 2);
    }
    prefs().skin = savedSkin;
    prefs().customLogo = savedLogo;
}
