// The flows that put a file on a deck or into a sampler pad, and the sampler's file.
//
// Both flows decode on the track loader's pool and finish on the message thread, where
// the new track or sample is published through the engine's hand-over so that the audio
// thread never frees the one it replaces.

#include "app/MainComponent.h"

#include "foundation/Numbers.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "library/SessionHistory.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
void warn (const juce::String& text)
{
    MainComponent::showMessage (juce::MessageBoxIconType::WarningIcon, "ZI KARVELO", text);
}

// sampler.txt holds eight short lines; a far larger file is not ours.
constexpr juce::int64 maxSamplerBytes = 1 << 20;
} // namespace

juce::File MainComponent::samplerFile()
{
    return kvo::paths::dataFile ("sampler.txt");
}

//==============================================================================
// Deck load

void MainComponent::loadTrack (const juce::File& file, int deck)
{
    deck &= 3;

    // A pending copy or crash restore belongs to this load alone: taken here, so that a
    // refused or failed load never leaves it behind for a later, unrelated load.
    LoadCarry carry;
    carry.copyFrom = std::exchange (copiedFrom[deck], -1);
    carry.restoreAt = std::exchange (restorePos[deck], -1.0);
    carry.restorePitch = std::exchange (restorePitch[deck], 0.0);

    if (prefs().lockPlayingDeck && engine.decks[deck].playing.load())
    {
        warn (tr ("deckBusy"));
        return;
    }

    saveDeckState (deck, false, false);
    deckPanels[deck].loading = true;
    deckPanels[deck].repaint();

    // Decodes finish in any order; only the newest request for a deck may land on it.
    const int serial = ++loadSerial[deck];
    juce::Component::SafePointer<MainComponent> safe (this);
    const auto path = file.getFullPathName();
    loader.load (file,
                 [safe, deck, serial, path, carry] (std::shared_ptr<kvo::Track> track, juce::String error)
                 {
                     if (safe != nullptr)
                         safe->finishLoad (deck, serial, path, std::move (track), error, carry);
                 });
}

void MainComponent::finishLoad (int deck, int serial, const juce::String& path, std::shared_ptr<kvo::Track> track,
                                const juce::String& error, const LoadCarry& carry)
{
    // A slower decode of an earlier request: the DJ has already asked for another file.
    if (serial != loadSerial[deck])
        return;

    auto& panel = deckPanels[deck];
    panel.loading = false;
    panel.repaint();
    if (track == nullptr)
    {
        warn (error.startsWithChar ('@') ? tr (error.substring (1).toRawUTF8()) : error);
        return;
    }

    // Edited grid: the DJ's tempo wins over the fresh analysis.
    TrackCache::Entry entry;
    const bool found = cache.get (path, entry);
    if (found && entry.bpmEdited && entry.bpm >= 50.0 && track->bpm > 0.0)
    {
        track->bpm = entry.bpm;
        track->firstBeat = entry.first;
    }

    // Stopped and rewound before the new track is published: an audio block that falls
    // between the two would otherwise play the new track from the old one's position.
    auto& d = engine.decks[deck];
    d.playing.store (false);
    d.loopActive.store (false);
    d.seekTo.store (0.0);
    d.setTrack (track);
    d.cuePoint = track->bpm > 0.0 ? track->firstBeat : 0.0;
    d.cuePreview = false;
    d.keyShift.store (0);
    d.clearCues();
    for (auto& g : d.stemGains)
        g.store (1.0f);
    d.quantize = prefs().quantize;

    // Hot cues: the DJ's edited ones, else the file's Serato markers, else the cached ones.
    const auto setCue = [&d] (int slot, double pos, int colour, const juce::String& name)
    {
        d.hotCues[slot].store (std::isfinite (pos) ? pos : -1.0);
        d.hotCueColours[slot] = colour & 0xffffff;
        d.hotCueNames[slot] = name.toStdString();
    };
    if (found && entry.cuesEdited)
    {
        for (int i = 0; i < 8; ++i)
            setCue (i, entry.cues[(size_t)i], entry.rgb[(size_t)i], entry.names[(size_t)i]);
    }
    else if (!track->tags.cues.empty())
    {
        for (const auto& cue : track->tags.cues)
            if (cue.index >= 0 && cue.index < 8)
                setCue (cue.index, cue.pos, cue.colour, juce::String::fromUTF8 (cue.name.c_str()));
    }
    else if (found)
    {
        for (int i = 0; i < 8; ++i)
            if (entry.cues[(size_t)i] >= 0.0)
                setCue (i, entry.cues[(size_t)i], entry.rgb[(size_t)i], entry.names[(size_t)i]);
    }

    saveDeckState (deck, false, false);
    library.deckPaths[deck] = path;

    kvo::history::recordLoad (library, path, deck);

    // The Prepare list: a track that reached a deck is no longer waiting.
    auto& prepare = library.prepareList;
    const auto before = prepare.size();
    prepare.erase (std::remove (prepare.begin(), prepare.end(), path), prepare.end());
    if (prepare.size() != before)
    {
        library.savePrepare();
        library.rebuildSources();
    }
    const int sourceType = library.currentSource().type;
    if (sourceType == 1 || sourceType == 8)
        library.applyFilter();
    else
        library.table.repaint();

    const auto& p = prefs();
    if (p.keepSyncOnLoad && p.syncMode != 0 && engine.decks[sideDeck[1 - (deck & 1)] & 3].playing.load())
        syncDeck (deck);

    if (p.loadPlayFromFirstCue)
    {
        double first = -1.0;
        for (const auto& cue : d.hotCues)
        {
            const double c = cue.load();
            if (c >= 0.0 && (first < 0.0 || c < first))
                first = c;
        }
        if (first >= 0.0)
        {
            d.seekTo.store (first);
            d.playing.store (true);
        }
    }
    else if (p.loadPlayFromStart)
    {
        d.seekTo.store (0.0);
        d.playing.store (true);
    }

    if (carry.copyFrom >= 0 && carry.copyFrom < 4)
    {
        const auto& src = engine.decks[carry.copyFrom];
        d.pitch.store (src.pitch.load());
        d.keyLock.store (src.keyLock.load());
        d.keyShift.store (juce::jlimit (-12, 12, src.keyShift.load()));
        d.seekTo.store (juce::jmax (0.0, src.targetPosition()));
        d.playing.store (src.playing.load());
    }

    // A deck restored after a crash always ends stopped at its old place.
    if (carry.restoreAt >= 0.0)
    {
        d.playing.store (false);
        d.seekTo.store (carry.restoreAt);
        d.pitch.store (carry.restorePitch);
    }

    if (StemManager::hasStems (path))
        attachStemsIfLoaded (deck, path);
    else if (StemManager::hasEnvironment() && !track->isVideo &&
             (track->left.empty() || track->sampleRate <= 0.0 ||
              (double)track->left.size() / track->sampleRate <= StemManager::maxSeconds))
        stems.enqueue (path, true);
}

//==============================================================================
// Sampler pads

void MainComponent::loadSample (int pad, const juce::File& file, float gain, bool loop)
{
    if (pad < 0 || pad >= 8)
        return;
    const int serial = ++padSerial[pad];
    juce::Component::SafePointer<MainComponent> safe (this);
    const auto path = file.getFullPathName();
    loader.load (file,
                 [safe, pad, serial, path, gain, loop] (std::shared_ptr<kvo::Track> sample, juce::String)
                 {
                     if (safe != nullptr)
                         safe->finishSampleLoad (pad, serial, path, std::move (sample), gain, loop);
                 });
}

void MainComponent::finishSampleLoad (int pad, int serial, const juce::String& path, std::shared_ptr<kvo::Track> sample,
                                      float gain, bool loop)
{
    // A failed load is silent and leaves the pad as it was; so does one overtaken by a
    // newer load of the same pad.
    if (sample == nullptr || serial != padSerial[pad])
        return;

    auto& p = engine.sampler.pads[(size_t)pad];
    p.stop.store (true);
    engine.sampler.setSample (p, std::move (sample));
    if (gain >= 0.0f)
        p.volume.store (gain);
    p.loop.store (loop);
    padPaths[pad] = path;
    padKeptLines[pad].clear();

    if (pad < sampler.pads.size())
    {
        sampler.pads[pad]->name = juce::File (path).getFileNameWithoutExtension();
        sampler.pads[pad]->repaint();
    }
    writeSamplerFile();
}

void MainComponent::samplerPadCleared (int pad)
{
    if (pad < 0 || pad >= 8)
        return;
    padPaths[pad].clear();
    padKeptLines[pad].clear();
    // Written now, or the cleared sample would come back at the next start.
    writeSamplerFile();
}

juce::String MainComponent::samplerText() const
{
    juce::StringArray lines;
    for (int i = 0; i < 8; ++i)
    {
        const auto& p = engine.sampler.pads[(size_t)i];
        if (std::atomic_load (&p.sample) != nullptr && padPaths[i].isNotEmpty())
            lines.add (padPaths[i] + "|" + juce::String (p.volume.load(), 2) + "|" + (p.loop.load() ? "1" : "0"));
        else
            lines.add (padKeptLines[i]);
    }
    return lines.joinIntoString ("\r\n");
}

void MainComponent::writeSamplerFile()
{
    kvo::safefile::saveLater (samplerFile(), samplerText());
}

MainComponent::SamplerLine MainComponent::parseSamplerLine (const juce::String& line)
{
    juce::StringArray fields;
    fields.addTokens (line, "|", "");
    SamplerLine result;
    if (fields.isEmpty())
        return result;
    result.path = fields[0];
    if (fields.size() > 1)
    {
        // A negative volume means "keep the pad's volume"; nothing louder than the pad
        // menu's 100 % is taken from a file, and nan, inf or no number reads as 0.
        const auto v = kvo::num::parseDouble (fields[1], -1.0e9, 1.0e300);
        result.volume = v ? (float)juce::jmin (*v, 1.0) : 0.0f;
    }
    result.loop = fields.size() > 2 && fields[2] == "1";
    return result;
}

void MainComponent::reloadSamplerPads()
{
    const auto file = samplerFile();
    juce::String text;
    if (kvo::safefile::readText (file, (size_t)maxSamplerBytes, text) != kvo::safefile::ReadStatus::ok)
        return;
    juce::StringArray lines;
    lines.addTokens (text.replace ("\r\n", "\n").replace ("\r", "\n"), "\n", "");
    for (int i = 0; i < juce::jmin (lines.size(), 8); ++i)
    {
        const auto line = parseSamplerLine (lines[i]);
        if (line.path.isEmpty() || !juce::File::isAbsolutePath (line.path))
            continue;
        const juce::File sample (line.path);
        if (sample.existsAsFile())
            loadSample (i, sample, line.volume, line.loop);
        else if (!sample.exists())
            // Missing now (a drive not yet mounted, say): stays listed for the next start.
            padKeptLines[i] = lines[i];
    }
}
