// Pictures of the DJ, Audio and Library tabs in the three languages, written under the
// build folder (settings-snapshots/) for a person to look at, with what they must show
// asserted: the veil, the card, the content box, every heading and label drawn, every
// text that fits its place, the stems status colour and the maker's symbol.

#include "SettingsFixture.h"
#include "app/MainComponent.h"
#include "engine/FxRegistry.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"
#include "support/MessageLoop.h"
#include "support/Snapshots.h"
#include "tracks/StemManager.h"

namespace
{
using kvo::test::SettingsFixture;

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels of the area whose colour is near c. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance = 24)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near (image.getPixelAt (x, y), c, tolerance) ? 1 : 0;
    return n;
}

/** Pixels of the area that differ from the background colour. */
int countDrawn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    return area.getIntersection (image.getBounds()).getWidth() * area.getIntersection (image.getBounds()).getHeight() -
           countNear (image, area, background, 10);
}

/** A one-line text fits its width (drawn with an ellipsis otherwise). */
void expectFits (const juce::String& text, const juce::Font& font, int width, const juce::String& what)
{
    EXPECT_LE (font.getStringWidthFloat (text), (float)width) << what << ": \"" << text << "\"";
}

/** A text fitted into at most `lines` lines fits without squeezing or cutting. */
void expectFitsLines (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int lines,
                      const juce::String& what)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, 0.0f, 0.0f, (float)area.getWidth(), (float)area.getHeight(), juce::Justification::topLeft,
                          lines, 1.0f);
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    EXPECT_LE (bounds.getBottom(), (float)area.getHeight() + 1.0f) << what;
    EXPECT_FALSE (glyphs.getNumGlyphs() > 0 && glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter() == '.' &&
                  !text.endsWithChar ('.'))
        << what << " was cut";
    int shown = 0;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown += glyphs.getGlyph (i).isWhitespace() ? 0 : 1;
    EXPECT_EQ (shown, text.removeCharacters (" \t\n").length()) << what << ": \"" << text << "\"";
}

/** What the L&F's toggle button leaves for its text (tick, gap and margin taken off). */
int toggleTextWidth (const juce::ToggleButton& b)
{
    const float fontSize = juce::jmin (15.0f, (float)b.getHeight() * 0.75f);
    return b.getWidth() - juce::roundToInt (fontSize * 1.1f) - 10 - 2;
}

struct Shot
{
    const char* language;
    int tab;
    int width, height;
};

class SnapshotFixture : public SettingsFixture
{
public:
    juce::Image shoot (const Shot& s, juce::AudioDeviceManager* dm = nullptr)
    {
        kvo::test::resetSettingsPrefs (s.language);
        prefs().onChange = [this] { ++changes; };
        panel.reset();
        panel = std::make_unique<SettingsPanel> (dm != nullptr ? *dm : devices);
        panel->setBounds (0, 0, s.width, s.height);
        auto& p = *panel;
        p.getMusicFolder = [] { return juce::String ("/home/dj/Music/ZI KARVELO"); };
        p.showTab (s.tab);
        auto image = kvo::test::render (p);
        const char* names[] = { "dj", "audio", "library", "skin", "video", "fx", "midi" };
        const auto file = juce::String ("settings-") + names[s.tab] + "-" + s.language + "-" + juce::String (s.width) + ".png";
        EXPECT_TRUE (kvo::test::savePng (image, "settings-snapshots", file)) << file;
        return image;
    }

    void checkFrame (const juce::Image& image, const juce::String& what)
    {
        auto& p = *panel;
        const auto card = p.cardArea, content = p.contentArea;
        // The veil: black at alpha 0x99 over nothing.
        const auto veil = image.getPixelAt (4, 4);
        EXPECT_NEAR (veil.getAlpha(), 0x99, 2) << what;
        EXPECT_EQ (veil.getRed() + veil.getGreen() + veil.getBlue(), 0) << what;
        // The card colour between the card's edge and the content box, and the blue outline.
        EXPECT_TRUE (near (image.getPixelAt (card.getX() + 10, content.getCentreY()), juce::Colour (0xff0e1026), 2)) << what;
        EXPECT_GT (countNear (image, card.withWidth (2).withTrimmedTop (20).withTrimmedBottom (20), theme::blue, 40), 0) << what;
        // The content box's fill in its left margin.
        EXPECT_TRUE (near (image.getPixelAt (content.getX() + 10, content.getCentreY()), theme::card, 2)) << what;
        // Title, tab buttons, close button, footer texts and the maker's symbol are drawn.
        EXPECT_GT (
            countDrawn (image, { card.getX() + 100, card.getY() + 10, card.getWidth() - 200, 30 }, juce::Colour (0xff0e1026)),
            200)
            << what;
        for (auto* b : p.tabButtons)
            EXPECT_GT (countDrawn (image, b->getBounds().reduced (4), juce::Colour (0xff0e1026)), 50) << what;
        const auto footer = p.footerArea;
        EXPECT_GT (countDrawn (image, footer.withWidth (360), juce::Colour (0xff0e1026)), 100) << what << " version";
        EXPECT_GT (countNear (image, footer.withTrimmedLeft (footer.getWidth() - 30), juce::Colour (0xff2de2e6), 20), 100)
            << what << " maker's symbol";
        EXPECT_GT (
            countDrawn (image, { footer.getRight() - 200, footer.getY(), 162, footer.getHeight() }, juce::Colour (0xff0e1026)),
            100)
            << what << " wordmark";
        // The headings of the shown tab are drawn and fit.
        for (const auto& h : p.headers)
        {
            EXPECT_GT (countDrawn (image, h.bounds, theme::card), 20) << what << " " << h.key;
            expectFits (tr (h.key), theme::font (11.5f, true), h.bounds.getWidth(), what + " heading");
        }
        // Texts that fit their places.
        expectFits (juce::String::fromUTF8 ("ZI KARVELO  ·  ") + tr ("settings"), theme::font (19.0f, true), card.getWidth(),
                    what);
        expectFits (SettingsPanel::versionLine(), theme::font (12.0f, false), 360, what);
        expectFits (tr ("language"), theme::font (12.0f, false), 84, what);
        expectFits ("ZI KARVELO", theme::font (16.0f, true), 162, what);
        expectFits ("by BV BLOMVARD", theme::font (10.0f, false), 162, what);
        int lastRight = 0;
        for (auto* b : p.tabButtons)
        {
            expectFits (b->getButtonText(), theme::font (13.0f, true), b->getWidth() - 36, what + " tab");
            lastRight = b->getRight();
        }
        EXPECT_LE (lastRight, card.getRight() - 22) << what;
        // Every check box and radio of the tab shows its whole text.
        for (auto* c : p.tabs[(size_t)p.currentTab])
            if (auto* t = dynamic_cast<juce::ToggleButton*> (c))
            {
                EXPECT_TRUE (t->isVisible()) << what;
                expectFits (t->getButtonText(), juce::Font (juce::jmin (15.0f, (float)t->getHeight() * 0.75f)),
                            toggleTextWidth (*t), what + " toggle");
                EXPECT_GT (countDrawn (image, t->getBounds(), theme::card), 50) << what << " " << t->getButtonText();
            }
    }
};
} // namespace

TEST_F (SnapshotFixture, DjTab)
{
    for (const Shot& s : { Shot{ "en", 0, 1500, 920 }, Shot{ "es", 0, 1500, 920 }, Shot{ "fr", 0, 1200, 760 } })
    {
        const auto image = shoot (s);
        const auto what = juce::String ("DJ ") + s.language;
        checkFrame (image, what);
        auto& p = *panel;
        EXPECT_EQ (p.headers.size(), 6u) << what;
        expectFits (tr ("jumpSize"), theme::font (13.0f, false), p.jumpLabelArea.getWidth(), what);
        EXPECT_GT (countDrawn (image, p.jumpLabelArea, theme::card), 50) << what;
        EXPECT_GT (countDrawn (image, p.jumpBox.getBounds(), theme::card), 50) << what;
        // The stored radios are drawn on: 33 RPM, simple sync, 24 bits, WAV.
        for (auto* on : { &p.rpm33Radio, &p.syncSimpleRadio, &p.bits24Radio, &p.wavRadio })
            EXPECT_TRUE (on->getToggleState()) << what;
    }
}

TEST_F (SnapshotFixture, AudioTabWithoutAnyDevice)
{
    // The application's device manager, initialised as at start-up (on the build
    // machines there is no device to open).
    kvo::paths::dataFile ("running.lock").deleteFile();
    kvo::paths::dataFile ("session.json").deleteFile();
    auto main = std::make_unique<MainComponent>();
    auto& dm = main->deviceManager;
    for (const Shot& s : { Shot{ "en", 1, 1500, 920 }, Shot{ "es", 1, 1500, 920 }, Shot{ "fr", 1, 1200, 760 } })
    {
        const auto image = shoot (s, &dm);
        const auto what = juce::String ("Audio ") + s.language;
        checkFrame (image, what);
        auto& p = *panel;
        EXPECT_TRUE (p.headers.empty());
        ASSERT_NE (p.deviceSelector, nullptr);
        EXPECT_TRUE (p.deviceSelector->isVisible());
        EXPECT_GT (p.deviceSelector->getNumChildComponents(), 0) << what;
        // The framework's selector draws its rows (device type and device lists) in its top part.
        EXPECT_GT (countDrawn (image, p.deviceSelector->getBounds().withHeight (120), theme::card), 500) << what;
        // Its first list offers the device types: ALSA and JACK.
        juce::StringArray types;
        for (auto* c : p.deviceSelector->getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (c); box != nullptr && types.isEmpty())
                for (int i = 0; i < box->getNumItems(); ++i)
                    types.add (box->getItemText (i));
        EXPECT_TRUE (types.contains ("ALSA")) << what << " " << types.joinIntoString (",");
        EXPECT_TRUE (types.contains ("JACK")) << what << " " << types.joinIntoString (",");
    }
    const auto setupBefore = dm.getAudioDeviceSetup();
    panel.reset();
    EXPECT_TRUE (dm.getAudioDeviceSetup() == setupBefore);
    main.reset();
    kvo::paths::dataFile ("running.lock").deleteFile();

    // A device manager that was never initialised still gives a selector that builds and draws.
    const auto image = shoot ({ "en", 1, 1500, 920 });
    checkFrame (image, "Audio, bare device manager");
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
}

TEST_F (SnapshotFixture, LibraryTab)
{
    const auto python = StemManager::python();
    python.getParentDirectory().getParentDirectory().deleteRecursively();
    for (const Shot& s : { Shot{ "en", 2, 1500, 920 }, Shot{ "es", 2, 1500, 920 }, Shot{ "fr", 2, 1200, 760 } })
    {
        const auto image = shoot (s);
        const auto what = juce::String ("Library ") + s.language;
        checkFrame (image, what);
        auto& p = *panel;
        const auto body = theme::font (13.0f, false);
        for (auto area : { p.fontLabelArea, p.folderLabelArea, p.rekordboxRowArea, p.appleMusicRowArea, p.libraryHelpArea })
            EXPECT_GT (countDrawn (image, area, theme::card), 50) << what;
        expectFits (tr ("fontSize"), body, p.fontLabelArea.getWidth(), what);
        expectFits (tr ("musicFolder") + ":  /home/dj/Music/ZI KARVELO", body, p.folderLabelArea.getWidth(), what);
        expectFits (SettingsPanel::rekordboxLine(), body, p.rekordboxRowArea.getWidth(), what);
        expectFits (SettingsPanel::appleMusicLine(), body, p.appleMusicRowArea.getWidth(), what);
        expectFitsLines (StemManager::missingText(), body, p.stemsTextArea, 3, what + " stems");
        expectFitsLines (tr ("stemsReady"), body, p.stemsTextArea, 3, what + " stems");
        expectFitsLines (tr ("otherLibsHelp"), body, p.libraryHelpArea, 3, what + " help");
        for (auto* b : { &p.folderButton, &p.rekordboxButton, &p.appleMusicButton })
            EXPECT_GE (theme::LookAndFeel::buttonTextHeight (b->getButtonText(), b->getWidth(), b->getHeight()), 10.0f)
                << what << " " << b->getButtonText();
        // Not installed: the stems line is orange.
        EXPECT_GT (countNear (image, p.stemsTextArea, theme::orange, 30), 30) << what;
        EXPECT_EQ (countNear (image, p.stemsTextArea, theme::mint, 30), 0) << what;
    }

    // An interpreter without the installer's mark (an install interrupted during pip) is
    // still not installed: orange.
    ASSERT_TRUE (python.getParentDirectory().createDirectory());
    ASSERT_TRUE (python.replaceWithText ("#!/bin/sh\n"));
    auto& p = *panel;
    const auto halfMade = kvo::test::render (p);
    EXPECT_GT (countNear (halfMade, p.stemsTextArea, theme::orange, 30), 30);
    EXPECT_EQ (countNear (halfMade, p.stemsTextArea, theme::mint, 30), 0);

    // With the finished environment in place the next paint shows the ready text in mint.
    ASSERT_TRUE (StemManager::installedMark().replaceWithText ("demucs\n"));
    const auto image = kvo::test::render (p);
    EXPECT_TRUE (kvo::test::savePng (image, "settings-snapshots", "settings-library-stems-ready.png"));
    EXPECT_GT (countNear (image, p.stemsTextArea, theme::mint, 30), 30);
    EXPECT_EQ (countNear (image, p.stemsTextArea, theme::orange, 30), 0);
    python.getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST_F (SnapshotFixture, CardFollowsTheBrightness)
{
    auto& p = build (1500, 920);
    const juce::Point<int> inCard (p.cardArea.getX() + 10, p.contentArea.getCentreY());
    for (int level = 0; level <= 4; ++level)
    {
        const int before = theme::brightnessLevel();
        theme::brightnessLevel() = level;
        const auto image = kvo::test::render (p);
        theme::brightnessLevel() = before;
        const auto expected = theme::brighten (juce::Colour (0xff0e1026), level);
        EXPECT_TRUE (near (image.getPixelAt (inCard.x, inCard.y), expected, 2)) << level;
        if (level == 4)
        {
            // min (1, B (1 + 1.9) + 0.06) for the card's own brightness B = 0x26 / 255.
            const float b = juce::jmin (1.0f, (float)0x26 / 255.0f * 2.9f + 0.06f);
            EXPECT_NEAR (expected.getBrightness(), b, 0.01f);
        }
    }
}

TEST_F (SnapshotFixture, VideoTab)
{
    for (const Shot& s : { Shot{ "en", 4, 1500, 920 }, Shot{ "es", 4, 1500, 920 } })
    {
        const auto image = shoot (s);
        const auto what = juce::String ("Video ") + s.language;
        checkFrame (image, what);
        auto& p = *panel;
        EXPECT_EQ (p.headers.size(), 2u) << what;
        // The button and the three combos show their texts whole.
        EXPECT_GE (theme::LookAndFeel::buttonTextHeight (p.bigScreenButton.getButtonText(), p.bigScreenButton.getWidth(),
                                                         p.bigScreenButton.getHeight()),
                   10.0f)
            << what;
        EXPECT_GT (countDrawn (image, p.bigScreenButton.getBounds().reduced (6), theme::card), 100) << what;
        for (auto* box : { &p.codecBox, &p.resBox, &p.fpsBox })
        {
            EXPECT_GT (countDrawn (image, box->getBounds().reduced (4), theme::card), 100) << what << " " << box->getText();
            // The look-and-feel leaves about the height for the arrow at the right.
            expectFits (box->getText(), juce::Font (juce::jmin (15.0f, (float)box->getHeight() * 0.85f)),
                        box->getWidth() - box->getHeight() - 4, what + " combo");
        }
        EXPECT_EQ (p.codecBox.getText(), "MP4  (H.264)") << what;
        EXPECT_EQ (p.resBox.getText(), "1080p  (1920 x 1080)") << what;
        EXPECT_EQ (p.fpsBox.getText(), "30 fps") << what;
    }
}

TEST_F (SnapshotFixture, FxTab)
{
    for (const Shot& s : { Shot{ "en", 5, 1500, 920 }, Shot{ "es", 5, 1500, 920 } })
    {
        const auto image = shoot (s);
        const auto what = juce::String ("FX ") + s.language;
        checkFrame (image, what);
        auto& p = *panel;
        auto& f = p.fx;
        const auto origin = f.getPosition();
        const auto inPanel = [origin] (juce::Rectangle<int> r) { return r + origin; };
        const auto avail = inPanel (f.availList.getBounds()), mine = inPanel (f.mineList.getBounds());

        // The titles over the lists and the help text below the right list.
        const auto titleFont = theme::font (12.0f, true);
        EXPECT_EQ (kvo::test::textShowsWhole (image, avail.withY (avail.getY() - 24).withHeight (20), theme::text, titleFont,
                                              tr ("fxAvailable")),
                   "")
            << what;
        EXPECT_EQ (
            kvo::test::textShowsWhole (image, mine.withY (mine.getY() - 24).withHeight (20), theme::text, titleFont, tr ("fxMine")),
            "")
            << what;
        expectFitsLines (tr ("fxHelp"), theme::font (11.5f, false), { 0, 0, mine.getWidth(), 36 }, 2, what + " help");
        EXPECT_GT (countNear (image, { mine.getX(), mine.getBottom() + 6, mine.getWidth(), 36 }, theme::dim, 30), 30) << what;

        // Row 0 of the left list is a category header in its own colour, with its name.
        const auto header = avail.withHeight (26).reduced (1);
        EXPECT_GT (countNear (image, header, juce::Colour (0xff15172c), 4), header.getWidth() * header.getHeight() / 2) << what;
        EXPECT_EQ (kvo::test::textShowsWhole (image, header.withTrimmedLeft (9), theme::text, theme::font (12.5f, true),
                                              kvo::fx::categoryNames()[0]),
                   "")
            << what;
        // Listed effects show in mint with a tick at the right; the others in the text colour.
        int ticks = 0, plain = 0;
        for (int row = 0; row < f.availList.getNumRowsOnScreen() && row < (int)f.availRows.size(); ++row)
        {
            const auto& r = f.availRows[(size_t)row];
            if (r.header)
                continue;
            const juce::Rectangle<int> bounds (avail.getX() + 1, avail.getY() + 1 + 26 * row, avail.getWidth() - 2, 26);
            if (bounds.getBottom() > avail.getBottom())
                break;
            const auto tick = bounds.withTrimmedLeft (bounds.getWidth() - 28).withWidth (20);
            const auto name = bounds.withTrimmedLeft (29).withTrimmedRight (30);
            if (f.isMine (r.info))
            {
                ++ticks;
                EXPECT_GE (countNear (image, tick, theme::mint, 40), 3) << what << " tick " << r.info->id;
                EXPECT_GT (countNear (image, name, theme::mint, 40), 10) << what << " " << r.info->id;
            }
            else
            {
                ++plain;
                EXPECT_EQ (countNear (image, tick, theme::mint, 40), 0) << what << " " << r.info->id;
                EXPECT_GT (countNear (image, name, theme::text, 40), 10) << what << " " << r.info->id;
            }
        }
        EXPECT_GT (ticks, 0) << what;
        EXPECT_GT (plain, 0) << what;

        // The right list numbers its rows and names the effects.
        for (int row = 0; row < 3; ++row)
        {
            const juce::Rectangle<int> bounds (mine.getX() + 1, mine.getY() + 1 + 26 * row, mine.getWidth() - 2, 26);
            EXPECT_GT (countNear (image, bounds.withTrimmedLeft (8).withWidth (22), theme::dim, 30), 5) << what << " number";
            const auto name = juce::String::fromUTF8 (f.mine[(size_t)row]->name);
            expectFits (name, theme::font (13.0f, false), bounds.getWidth() - 40, what);
            EXPECT_GT (countNear (image, bounds.withTrimmedLeft (31).withTrimmedRight (8), theme::text, 40), 20) << what << " " << name;
        }

        // The arrows and the add button's arrow are drawn: the buttons hold text ink.
        for (auto* b : { &f.upButton, &f.downButton, &f.addButton, &f.removeButton, &f.resetButton })
        {
            const auto area = inPanel (b->getBounds()).reduced (4);
            EXPECT_GT (kvo::test::colourCount (image, area), 4) << what << " " << b->getButtonText();
            EXPECT_GE (theme::LookAndFeel::buttonTextHeight (b->getButtonText(), b->getWidth(), b->getHeight()), 10.0f)
                << what << " " << b->getButtonText();
        }
        // The arrow of the add button draws: the button with it shows more ink than without.
        const auto addArea = inPanel (f.addButton.getBounds()).reduced (2);
        const auto plainAt = [&addArea] (const juce::Image& im) { return im.getPixelAt (addArea.getX() + 3, addArea.getCentreY()); };
        const int withArrow = countDrawn (image, addArea, plainAt (image));
        f.addButton.setButtonText (tr ("fxAdd"));
        const auto plainImage = kvo::test::render (p);
        const int without = countDrawn (plainImage, addArea, plainAt (plainImage));
        f.applyTexts();
        EXPECT_GT (without, 10) << what;
        EXPECT_GT (withArrow, without + 5)
            << what << " arrow";
    }
}

TEST_F (SnapshotFixture, SkinTab)
{
    const auto logoFile = kvo::test::pngFolder ("settings-snapshots").getChildFile ("test-logo.png");
    {
        juce::Image logo (juce::Image::RGB, 64, 48, true);
        logo.clear (logo.getBounds(), juce::Colour (0xffe02020));
        logoFile.deleteFile();
        juce::FileOutputStream out (logoFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (logo, out));
    }
    for (const Shot& s : { Shot{ "en", 3, 1500, 920 }, Shot{ "es", 3, 1500, 920 } })
    {
        auto image = shoot (s);
        const auto what = juce::String ("Skin ") + s.language;
        checkFrame (image, what);
        auto& p = *panel;
        ASSERT_EQ (p.skinCards.size(), 3);
        expectFits (tr ("visualsLogo"), theme::font (13.0f, false), p.visualsLogoLabelArea.getWidth(), what);
        EXPECT_GT (countDrawn (image, p.visualsLogoLabelArea, theme::card), 50) << what;
        EXPECT_GT (countDrawn (image, p.loadImageButton.getBounds().reduced (6), theme::card), 50) << what;

        auto disc = [&p] (int i)
        {
            const auto& card = *p.skinCards[i];
            const auto c = SettingsPanel::SkinCard::discCentre ((float)card.getWidth(), (float)card.getHeight());
            return std::pair{ card.getPosition().toFloat() + c,
                              SettingsPanel::SkinCard::discRadius ((float)card.getWidth(), (float)card.getHeight()) };
        };
        // The chosen (branded) card is outlined in blue with a mint dot; the others are not.
        for (int i = 0; i < 3; ++i)
        {
            const auto b = p.skinCards[i]->getBounds();
            const int blue = countNear (image, b.withWidth (5).reduced (0, 20), theme::blue, 30);
            EXPECT_EQ (blue > 20, i == 1) << what << " card " << i;
            const int dot = countNear (image, { b.getX() + 20, b.getBottom() - 32, 14, 14 }, theme::mint, 30);
            EXPECT_EQ (dot > 20, i == 1) << what << " card " << i;
            // The name under the disc is drawn and fits.
            EXPECT_GT (countNear (image, { b.getX() + 42, b.getBottom() - 40, b.getWidth() - 54, 30 }, theme::text, 40), 30)
                << what << " card " << i;
        }
        expectFits (tr ("skinMine"), theme::font (14.0f, true), 250 - 54, what);
        expectFits (tr ("skinClassic"), theme::font (14.0f, true), 250 - 54, what);
        // Classic: "124.0" in the middle; branded: its picture; own logo missing: "+" in dim.
        const auto [c0, r0] = disc (0);
        EXPECT_GT (countNear (image, juce::Rectangle<float> (c0.x - r0, c0.y - 0.2f * r0, 2 * r0, 0.4f * r0).toNearestInt(),
                              theme::text, 40),
                   50)
            << what;
        const auto [c1, r1] = disc (1);
        EXPECT_GT (kvo::test::colourCount (image, juce::Rectangle<float> (c1.x - 0.7f * r1, c1.y - 0.7f * r1, 1.4f * r1, 1.4f * r1)
                                                      .toNearestInt()),
                   20)
            << what;
        const auto [c2, r2] = disc (2);
        const auto plusArea = juce::Rectangle<float> (c2.x - 0.3f * r2, c2.y - 0.3f * r2, 0.6f * r2, 0.6f * r2).toNearestInt();
        EXPECT_GT (countNear (image, plusArea, theme::dim, 30), 30) << what;

        // With a logo: red inside the clip circle of 0.76 R, the disc's own black outside it.
        prefs().customLogo = logoFile.getFullPathName();
        ASSERT_TRUE (kvo::test::logoDecoded());
        image = kvo::test::render (p);
        EXPECT_TRUE (kvo::test::savePng (image, "settings-snapshots", juce::String ("settings-skin-logo-") + s.language + ".png"));
        const float r = 0.76f * r2;
        const juce::Colour red (0xffe02020);
        EXPECT_TRUE (near (image.getPixelAt ((int)c2.x, (int)c2.y), red, 8)) << what;
        EXPECT_TRUE (near (image.getPixelAt ((int)(c2.x + r - 3), (int)c2.y), red, 8)) << what;
        EXPECT_TRUE (near (image.getPixelAt ((int)(c2.x + 0.5f * (r + r2)), (int)c2.y), juce::Colour (0xff0b0b0f), 6)) << what;
        EXPECT_EQ (countNear (image, plusArea, theme::dim, 30), 0) << what;
        prefs().customLogo = {};
    }
    logoFile.deleteFile();
}
