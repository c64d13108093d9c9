// The whole main window with two loaded decks, rendered to PNG files under the build
// folder (window-*.png) to be looked at: start-up size in the three languages, the
// minimum size and the vertical form, each with a toast showing.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "support/DrawnTrack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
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
    for (const auto& s : shots)
    {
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
    }
    main.reset();
    pump (20);
    kvo::paths::dataFile ("running.lock").deleteFile();
    p.language = savedLanguage;
    p.verticalWaves = false;
}
