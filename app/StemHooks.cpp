// Stems on the decks: attaching separated stems to the track a deck holds, and the hooks
// that connect the stem manager, the library and the deck panels.
//
// An attach reads the three stem files on the loader's deck-load pool into a private copy
// of the track (a pool the loader stops at quit, never a detached thread; the read looks
// at the job's stop request at every step); the message thread swaps the copy in only
// while the deck still holds the same file, so the deck plays its old track (without
// stems) until then.

#include "app/MainComponent.h"

#include "foundation/Texts.h"
#include "platform/SafeFile.h"

#include <cmath>
#include <new>

namespace
{
std::shared_ptr<kvo::Track> trackOf (const kvo::Deck& deck)
{
    return std::atomic_load (&deck.track);
}

juce::String pathOf (const kvo::Track& t)
{
    return juce::String::fromUTF8 (t.path.c_str());
}

bool hasStemsAttached (const kvo::Track& t)
{
    return !t.stems[kvo::storedVocals].left.empty();
}

void stemsBox (const juce::String& text)
{
    MainComponent::showMessage (juce::MessageBoxIconType::InfoIcon, "STEMS", text);
}

} // namespace

void MainComponent::attachStemsIfLoaded (int deck, const juce::String& path)
{
    if (deck < 0 || deck > 3)
        return;
    auto track = trackOf (engine.decks[deck]);
    if (track == nullptr || hasStemsAttached (*track) || pathOf (*track) != path || stemsBusy[deck])
        return;
    stemsBusy[deck] = true;

    juce::Component::SafePointer<MainComponent> safe (this);
    loader.loadPool.addJob (
        [safe, track, path, deck]
        {
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            auto result = StemManager::readStems (*track, path, [job] { return job != nullptr && job->shouldExit(); });
            if (job != nullptr && job->shouldExit())
                return; // stopped at quit: nothing is handed back
            juce::MessageManager::callAsync (
                [safe, result, path, deck]() mutable
                {
                    if (safe != nullptr)
                        safe->applyStems (deck, path, std::move (result));
                });
        });
}

void MainComponent::applyStems (int deck, const juce::String& path, std::shared_ptr<kvo::Track> result)
{
    stemsBusy[deck] = false;
    auto& d = engine.decks[deck];
    auto now = trackOf (d);
    if (now == nullptr)
        return;
    if (pathOf (*now) == path)
    {
        if (result != nullptr)
        {
            // A grid edit made while the stems were read survives the swap.
            result->bpm = now->bpm;
            result->firstBeat = now->firstBeat;
            d.setTrack (std::move (result));
        }
    }
    else if (!hasStemsAttached (*now) && StemManager::hasStems (pathOf (*now)))
    {
        // Another file arrived on the deck during the read and its own attach was turned
        // away as busy: it gets its turn now.
        attachStemsIfLoaded (deck, pathOf (*now));
    }
    deckPanels[deck].repaint();
}

int MainComponent::stemsState (int deck) const
{
    auto track = trackOf (engine.decks[deck & 3]);
    if (track == nullptr)
        return 0;
    if (hasStemsAttached (*track))
        return 2;
    if (stemsBusy[deck & 3])
        return 1;
    bool work = false;
    {
        const juce::ScopedLock sl (stems.queueLock);
        work = !stems.queue.empty() || stems.current.isNotEmpty();
    }
    return work && StemManager::hasEnvironment() && !StemManager::hasStems (pathOf (*track)) ? 1 : 0;
}

void MainComponent::requestStems (int deck)
{
    auto track = trackOf (engine.decks[deck & 3]);
    if (track == nullptr)
        return;
    if (!StemManager::hasEnvironment())
    {
        stemsBox (StemManager::missingText());
        return;
    }
    if (!track->left.empty() && track->sampleRate > 0.0 && (double)track->left.size() / track->sampleRate > StemManager::maxSeconds)
    {
        stemsBox (tr ("stemsTooLong"));
        return;
    }
    const auto path = pathOf (*track);
    if (StemManager::hasStems (path))
        attachStemsIfLoaded (deck & 3, path);
    else
        stems.enqueue (path, true);
}

juce::String MainComponent::stemsStatusText() const
{
    juce::String current;
    size_t total = 0;
    {
        const juce::ScopedLock sl (stems.queueLock);
        current = stems.current;
        total = stems.queue.size() + (current.isNotEmpty() ? 1u : 0u);
    }
    if (total == 0)
        return {};
    auto text = tr ("separating") + ": ";
    if (juce::File::isAbsolutePath (current))
        text << juce::File (current).getFileNameWithoutExtension();
    if (total > 1)
        text << "  (+" << juce::String ((int)total - 1) << ")";
    return text;
}

void MainComponent::installStemHooks()
{
    // The stems message names the installer in the data folder: it is put there at start,
    // renewed when this program ships a different one. A few kilobytes, once, written by
    // the save writer: a slow disk never holds the start.
    kvo::safefile::writeLater (StemManager::installer(), [] { StemManager::placeInstaller(); });

    juce::Component::SafePointer<MainComponent> safe (this);
    stems.onDone = [safe] (const juce::String& path, bool ok)
    {
        if (safe == nullptr)
            return;
        auto& lib = safe->library;
        const auto it = lib.itemIndex.find (path);
        if (it != lib.itemIndex.end() && it->second >= 0 && (size_t)it->second < lib.items.size())
        {
            lib.items[(size_t)it->second].hasStems = -1;
            lib.table.repaint();
        }
        if (ok)
            for (int d = 0; d < 4; ++d)
                safe->attachStemsIfLoaded (d, path);
    };
    stems.onChanged = [safe]
    {
        if (safe == nullptr)
            return;
        auto& lib = safe->library;
        const auto text = safe->stemsStatusText();
        if (text != lib.statusText)
        {
            lib.statusText = text;
            const auto area = lib.statusArea.getIntersection (lib.getLocalBounds());
            if (!area.isEmpty())
                lib.repaint (area);
        }
    };
    library.onSeparateStems = [this] (const juce::StringArray& paths)
    {
        if (!StemManager::hasEnvironment())
        {
            stemsBox (StemManager::missingText());
            return;
        }
        for (const auto& p : paths)
            stems.enqueue (p, false);
    };
    for (int i = 0; i < 4; ++i)
    {
        deckPanels[i].onRequestStems = [this, i] { requestStems (i); };
        deckPanels[i].stemsState = [this, i] { return stemsState (i); };
    }
}
