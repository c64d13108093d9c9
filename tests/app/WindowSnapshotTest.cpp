// The whole main window with two loaded decks, rendered to PNG files under the build
// folder (window-*.png) to be looked at: start-up size in the three languages, the
// minimum size and the vertical form, each with a toast showing.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::shared_ptr<kvo::Track> shownTrack (int index)
{
    auto t = std::make_shared<kvo::Track>();
    const double seconds = 240.0;
    t->sampleRate = 1000.0;
    t->left.assign ((size_t)(seconds * t->sampleRate), 0.0f);
    t->right = t->left;
    t->path = index == 0 ? "/music/Nadia Ferrer - Luz de Marzo.mp3" : "/music/The Oakline - Harbour Lights (Extended).mp3";
    t->title = index == 0 ? "Luz de Marzo" : "Harbour Lights (Extended)";
    t->artist = index == 0 ? "Nadia Ferrer" : "The Oakline";
    t->bpm = index == 0 ? 124.0 : 126.0;
    t->firstBeat = 0.12;
    t->key = index == 0 ? 9 : 16;
    t->length = seconds;
    t->secondsPerPoint = 1.0 / 150.0;
    t->waveform.resize ((size_t)(seconds * 150.0));
    for (size_t i = 0; i < t->waveform.size(); ++i)
    {
        const double s = (double)i / 150.0;
        const double kick = std::exp (-std::fmod (s * t->bpm / 60.0, 1.0) * 6.0);
        t->waveform[i].low = (uint8_t)(60.0 + 190.0 * kick);
        t->waveform[i].mid = (uint8_t)(90.0 + 80.0 * std::sin (s * (3.0 + index)));
        t->waveform[i].high = (uint8_t)(40.0 + 60.0 * std::fabs (std::sin (s * 29.0)));
    }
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
