// The whole main window with two loaded decks, rendered to PNG files under the build
// folder (window-*.png) to be looked at: start-up size in the three languages, the
// minimum size and the vertical form, each with a toast showing. Each picture is checked
// for what the window must show: every panel drawn where the layout puts it, the header's
// colours and meter, and the toast whole in every language.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"
#include "support/DrawnTrack.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kvo::test::colourCount;
using kvo::test::colourDistance;
using kvo::test::inkBounds;
using kvo::test::pixelsNear;
using kvo::test::textShowsWhole;

/** Where the horizontal form puts the panels: left deck, video screen, right deck,
    waveform band, mixer, library. */
struct Regions
{
    juce::Rectangle<int> left, video, right, waves, mixer, library;
};

/** Every region is drawn, and the gaps between them show the window's background. */
void expectRegions (const juce::Image& img, const Regions& r)
{
    for (const auto& [name, area] : { std::pair{ "left deck", r.left }, std::pair{ "right deck", r.right },
                                      std::pair{ "waveform", r.waves }, std::pair{ "mixer", r.mixer },
                                      std::pair{ "library", r.library } })
        EXPECT_GT (colourCount (img, area), 50) << name << " not drawn in " << area.toString();
    EXPECT_GT (colourCount (img, r.video), 1) << "video screen";

    const auto gapAt = [&img] (int x, int y) { return colourDistance (img.getPixelAt (x, y), theme::bg0); };
    const int deckY = r.left.getCentreY();
    EXPECT_LT (gapAt ((r.left.getRight() + r.video.getX()) / 2, deckY), 12);
    EXPECT_LT (gapAt ((r.video.getRight() + r.right.getX()) / 2, deckY), 12);
    const int x = r.library.getCentreX();
    EXPECT_LT (gapAt (x, (r.left.getBottom() + r.waves.getY()) / 2), 12);
    EXPECT_LT (gapAt (x, (r.waves.getBottom() + r.mixer.getY()) / 2), 12);
    EXPECT_LT (gapAt (x, (r.mixer.getBottom() + r.library.getY()) / 2), 12);
    // The deck panels reach the outer edges the layout gives them.
    EXPECT_GT (gapAt (r.left.getX(), deckY), 12);
    EXPECT_GT (gapAt (r.right.getRight() - 1, deckY), 12);
}

/** The header strip: tricolour stripe, band, wordmark, toast, master meter and clock. */
void expectHeader (const juce::Image& img, const juce::String& toastText, bool toastOnOneLine)
{
    const int w = img.getWidth(), H = 42;
    const int level = theme::brightnessLevel();
    EXPECT_LT (colourDistance (img.getPixelAt (w / 6, 1), theme::blue), 12);
    EXPECT_LT (colourDistance (img.getPixelAt (w / 2, 1), juce::Colours::white), 12);
    EXPECT_LT (colourDistance (img.getPixelAt (w * 5 / 6, 1), theme::red), 12);
    EXPECT_LT (colourDistance (img.getPixelAt (5, 20), theme::brighten (juce::Colour (0xff0c0e1e), level)), 12);
    EXPECT_GT (pixelsNear (img, { 49, 7, 24, 28 }, theme::red, 100), 10) << "the wordmark's first word";

    // The toast lies between the maker line and the end of the device pill.
    const int pillRight = juce::jmin (w - 590, w / 2 + 200);
    const juce::Rectangle<int> toastArea (360, 0, pillRight - 360, H);
    if (toastOnOneLine)
    {
        EXPECT_EQ (textShowsWhole (img, toastArea, theme::orange, theme::font (12.0f, true), toastText, 0), "");
    }
    else
    {
        const auto ink = inkBounds (img, toastArea.expanded (8, 0), theme::orange, 100);
        EXPECT_FALSE (ink.isEmpty());
        EXPECT_TRUE (toastArea.contains (ink)) << ink.toString();
    }

    // Master meter with both holds at 20 lit segments: mint, then orange, then dark.
    for (const int rowY : { 12, 23 })
    {
        const auto segment = [&] (int i) { return img.getPixelAt (w - 418 + (int)std::lround (5.2 * i) + 2, rowY + 4); };
        EXPECT_LT (colourDistance (segment (0), theme::mint), 12);
        EXPECT_LT (colourDistance (segment (15), theme::mint), 12);
        EXPECT_LT (colourDistance (segment (17), theme::orange), 12);
        EXPECT_LT (colourDistance (segment (22), theme::brighten (juce::Colour (0xff1e2246), level)), 12);
    }
    EXPECT_GT (pixelsNear (img, { w - 110, 0, 70, H }, theme::text, 100), 10) << "the clock";
}

std::shared_ptr<kvo::Track> shownTrack (int index)
{
    auto t = kvo::test::drawnTrack (240.0, index == 0 ? 124.0 : 126.0, index);
    t->path = index == 0 ? "/music/Nadia Ferrer - Luz de Marzo.mp3" : "/music/The Oakline - Harbour Lights (Extended).mp3";
    t->title = index == 0 ? "Luz de Marzo" : "Harbour Lights (Extended)";
    t->artist = index == 0 ? "Nadia Ferrer" : "The Oakline";
    t->firstBeat = 0.12;
    t->key = index == 0 ? 9 : 16;
    return t;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST (WindowSnapshot, WholeWindowWithTwoLoadedDecks)
{
    kvo::paths::dataFile ("running.lock").deleteFile();
    kvo::paths::dataFile ("session.json").deleteFile();
    kvo::paths::settingsFile().deleteFile();
    auto& p = prefs();
    p.onChange = nullptr;
    p.fourDecks = false;
    p.verticalWaves = false;
    p.showVideoScreen = true;
    const auto savedLanguage = p.language;

    auto main = std::make_unique<MainComponent>();
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = main->engine.decks[d];
        deck.setTrack (shownTrack (d));
        deck.position.store (61.5 + 20.0 * d);
        deck.cuePoint = 60.0;
        main->library.deckPaths[d] = juce::String::fromUTF8 (deck.track->path.c_str());
    }
    main->masterHold[0] = 0.5f;
    main->masterHold[1] = 0.4f;

    const juce::File dir (KARVELO_BUILD_DIR);
    struct Shot
    {
        const char* name;
        const char* language;
        int w, h;
        bool vertical;
    };
    const Shot shots[] = {
        { "window-1500x920-es.png", "es", 1500, 920, false },         { "window-1500x920-en.png", "en", 1500, 920, false },
        { "window-1500x920-fr.png", "fr", 1500, 920, false },         { "window-1200x760-es.png", "es", 1200, 760, false },
        { "window-vertical-1500x920-en.png", "en", 1500, 920, true },
    };
    // The horizontal form at the start-up size and at the minimum size.
    const Regions startUp{ { 8, 48, 584, 312 },  { 600, 48, 300, 312 }, { 908, 48, 584, 312 },
                           { 8, 366, 1484, 65 }, { 8, 437, 1484, 84 },  { 8, 527, 1484, 387 } };
    const Regions smallest{ { 8, 48, 464, 258 },  { 480, 48, 240, 258 }, { 728, 48, 464, 258 },
                            { 8, 312, 1184, 54 }, { 8, 372, 1184, 84 },  { 8, 462, 1184, 292 } };
    for (const auto& s : shots)
    {
        SCOPED_TRACE (s.name);
        p.language = s.language;
        p.verticalWaves = s.vertical;
        ++lang::versionRef();
        main->setSize (s.w, s.h);
        main->resized();
        main->toast (tr ("automixEmpty"));
        pump (250); // panels follow the language in their own timers
        main->masterHold[0] = 0.5f;
        main->masterHold[1] = 0.4f;
        const auto image = main->createComponentSnapshot (main->getLocalBounds());
        ASSERT_EQ (image.getWidth(), s.w);
        const auto file = dir.getChildFile (s.name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        // The start-up width leaves room for the toast on one line; the minimum may wrap it.
        expectHeader (image, tr ("automixEmpty"), s.w >= 1500);
        if (!s.vertical)
        {
            expectRegions (image, s.w == 1500 ? startUp : smallest);
        }
        else
        {
            for (auto* c : std::initializer_list<juce::Component*>{ &main->deckPanels[0], &main->deckPanels[1], &main->waveView,
                                                                    &main->mixer, &main->library })
            {
                EXPECT_TRUE (c->isVisible());
                EXPECT_GT (colourCount (image, c->getBounds()), 50) << c->getBounds().toString();
            }
            // The waveform columns stand between the decks.
            EXPECT_GT (main->waveView.getX(), main->deckPanels[0].getRight());
            EXPECT_LT (main->waveView.getRight(), main->deckPanels[1].getX());
        }
    }
    main.reset();
    pump (20);
    kvo::paths::dataFile ("running.lock").deleteFile();
    p.language = savedLanguage;
    p.verticalWaves = false;
}
