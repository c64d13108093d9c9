// Automix: plays the auto-folder queue and then the Prepare list on decks A and B, one
// track after another, with a beat-timed crossfade shortly before each track ends. One
// step runs per main-timer tick; all timing reads automixClock so that tests can drive it.
#include "app/MainComponent.h"

#include "foundation/Prefs.h"
#include "foundation/Texts.h"

namespace
{
// Read through atomic_load because another thread may store a new track into the deck; the
// returned pointer keeps that track alive while the caller uses it.
std::shared_ptr<kvo::Track> trackOn (const kvo::Deck& deck)
{
    return std::atomic_load (&deck.track);
}

// An empty deck gives an empty string; automixStep compares this path with automixPendingPath to
// see whether a requested load has landed.
juce::String pathOf (const kvo::Deck& deck)
{
    auto t = trackOn (deck);
    return t != nullptr ? juce::String::fromUTF8 (t->path.c_str()) : juce::String();
}

// Through the mixer's slider, so that the slider shows where automix put the crossfader;
// the engine value is stored as well for a slider that already sat at that value.
void moveCrossfader (MainComponent& m, float value)
{
    value = juce::jlimit (-1.0f, 1.0f, value);
    m.mixer.crossfader.setValue (value, juce::sendNotificationSync);
    m.engine.crossfader.store (value);
}

void buttonsOff (MainComponent& m)
{
    m.library.automixButton.setToggleState (false, juce::dontSendNotification);
    m.library.autoFolderButton.setToggleState (false, juce::dontSendNotification);
}
} // namespace

// Every automix timestamp (pendingSinceMs, fadeStartMs) comes from here, so a test clock and the
// real counter are never mixed.
double MainComponent::automixNow() const
{
    return automixClock != nullptr ? automixClock() : juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::toggleAutomix()
{
    // Turning off drops the auto-folder queue but leaves the Prepare list and the decks as they
    // are.
    if (automixOn)
    {
        automixOn = false;
        automixFading = false;
        autoQueue.clear();
        buttonsOff (*this);
        toast ("AUTOMIX OFF");
        return;
    }
    // Nothing to play anywhere: automix stays off and the button, already toggled by the click, is
    // set back.
    if (library.prepareList.empty() && autoQueue.isEmpty() && trackOn (engine.decks[0]) == nullptr &&
        trackOn (engine.decks[1]) == nullptr)
    {
        toast (tr ("automixEmpty"));
        library.automixButton.setToggleState (false, juce::dontSendNotification);
        return;
    }
    armAutomix();
    toast ("AUTOMIX ON");
}

// Automix starts from a clean state, whether the DJ pressed AUTOMIX or queued a folder.
void MainComponent::armAutomix()
{
    automixOn = true;
    automixFading = false;
    automixReady = false;
    automixDeck = -1;
    automixPending = -1;
    library.automixButton.setToggleState (true, juce::dontSendNotification);
}

// The auto-folder queue goes before the Prepare list. Each Prepare entry is removed and saved
// before it is checked, so an unusable entry is gone for good, not retried. With nothing usable,
// no load is marked pending.
void MainComponent::automixLoad (int deck)
{
    juce::String path;
    if (!autoQueue.isEmpty())
    {
        path = autoQueue[0];
        autoQueue.remove (0);
    }
    else
    {
        while (!library.prepareList.empty())
        {
            const auto candidate = library.prepareList.front();
            library.prepareList.erase (library.prepareList.begin());
            library.savePrepare();
            library.rebuildSources();
            if (library.currentSource().type == 8)
                library.applyFilter();
            // A relative or empty entry names no file of the DJ's: dropped like a missing one.
            if (juce::File::isAbsolutePath (candidate) && juce::File (candidate).existsAsFile())
            {
                path = candidate;
                break;
            }
        }
    }
    if (path.isEmpty())
        return;
    // The pending marker makes automixStep wait until this load shows on the deck, and the
    // timestamp starts its 30-second limit.
    automixPending = deck;
    automixPendingPath = path;
    pendingSinceMs = automixNow();
    loadTrack (juce::File (path), deck);
}

void MainComponent::startDeckForAutomix (int deck)
{
    auto& d = engine.decks[deck & 3];
    auto t = trackOn (d);
    if (t == nullptr)
        return;
    // A track with a beat grid starts at its first beat (never before 0); one without a tempo
    // starts at 0.
    d.seekTo.store (t->bpm > 0.0 ? juce::jmax (0.0, t->firstBeat) : 0.0);
    d.playing.store (true);
}

// Stages run in order and each returning stage ends the tick: a pending load, choosing a leading
// deck, a running fade, preloading the other deck, starting a fade, and finishing.
void MainComponent::automixStep()
{
    if (!automixOn)
        return;
    const double now = automixNow();
    const bool queued = !library.prepareList.empty() || !autoQueue.isEmpty();

    if (automixPending >= 0)
    {
        const int p = automixPending;
        if (pathOf (engine.decks[p]) != automixPendingPath)
        {
            // After 30000 ms without the path appearing the wait is dropped, so a failed load
            // cannot stall automix; the next tick loads or chooses again.
            if (now - pendingSinceMs > 30000.0)
                automixPending = -1;
            return;
        }
        automixPending = -1;
        // The first track loaded becomes the leader and plays at once with the crossfader fully on
        // its side; a later one only waits, ready for the next fade.
        if (automixDeck < 0)
        {
            automixDeck = p;
            startDeckForAutomix (p);
            moveCrossfader (*this, p == 0 ? -1.0f : 1.0f);
        }
        else
            automixReady = true;
        return;
    }

    if (automixDeck < 0)
    {
        // A playing deck is kept as it is; a loaded but idle deck is started; only with both decks
        // empty is deck A loaded, and with nothing queued either automix turns itself off.
        if (engine.decks[0].playing.load())
            automixDeck = 0;
        else if (engine.decks[1].playing.load())
            automixDeck = 1;
        else if (trackOn (engine.decks[0]) != nullptr)
        {
            automixDeck = 0;
            startDeckForAutomix (0);
            moveCrossfader (*this, -1.0f);
        }
        else if (trackOn (engine.decks[1]) != nullptr)
        {
            automixDeck = 1;
            startDeckForAutomix (1);
            moveCrossfader (*this, 1.0f);
        }
        else if (queued)
            automixLoad (0);
        else
        {
            automixOn = false;
            buttonsOff (*this);
        }
        return;
    }

    const int c = automixDeck, o = 1 - c;
    auto& current = engine.decks[c];
    auto& other = engine.decks[o];

    if (automixFading)
    {
        // Smoothstep easing: u is the elapsed share of the fade, clamped to 0..1, and s = 3u² -
        // 2u³, so u = 0.25 gives s = 0.15625 and u = 0.5 gives 0.5.
        const double u = juce::jlimit (0.0, 1.0, (now - fadeStartMs) / fadeLengthMs);
        const double s = u * u * (3.0 - 2.0 * u);
        moveCrossfader (*this, (float)(fadeFrom + (fadeTo - fadeFrom) * s));
        if (u >= 1.0)
        {
            // At the end the outgoing deck stops and the other leads; clearing automixReady lets
            // the next tick preload a track onto the freed deck.
            if (trackOn (current) != nullptr)
                current.playing.store (false);
            automixDeck = o;
            automixFading = false;
            automixReady = false;
        }
        return;
    }

    // The other deck gets the next track only while it is idle and holds no ready track.
    if (!automixReady && !other.playing.load() && queued)
    {
        automixLoad (o);
        return;
    }

    auto t = trackOn (current);
    if (t == nullptr)
        return;

    // Fade length is automixBeats beats at the playing tempo, any setting below 2 counting as one
    // beat: 120 bpm with pitch 0.05 is 126 bpm, and 16 beats take 16 × 60 / 126 ≈ 7.62 s. Without
    // a tempo it is 8 s.
    double fadeSeconds = 8.0;
    const double tempo = t->bpm * (1.0 + current.pitch.load());
    if (tempo > 1.0)
    {
        const int beats = prefs().automixBeats;
        fadeSeconds = (beats < 2 ? 1 : beats) * 60.0 / tempo;
    }
    const double length = t->sampleRate > 0.0 ? (double)t->left.size() / t->sampleRate : 0.0;
    const double remaining = length - current.position.load();

    // The fade starts 0.3 s before the full fade length remains; its length is the shorter of
    // remaining and fadeSeconds, but at least 500 ms, so 0.2 s left still gives a 500 ms fade.
    if (automixReady && remaining <= fadeSeconds + 0.3)
    {
        startDeckForAutomix (o);
        if (prefs().syncMode != 0)
            other.syncTo (current, 0.12);
        automixFading = true;
        fadeStartMs = now;
        fadeLengthMs = juce::jmax (juce::jmin (remaining, fadeSeconds) * 1000.0, 500.0);
        // The fade starts from where the crossfader actually is, so a hand move causes no jump,
        // and ends fully on the incoming deck's side.
        fadeFrom = engine.crossfader.load();
        fadeTo = c == 0 ? 1.0f : -1.0f;
        return;
    }

    // Automix ends only when the leader has stopped and nothing is ready or queued.
    if (!current.playing.load() && !automixReady && !queued)
    {
        automixOn = false;
        buttonsOff (*this);
        toast (tr ("automixDone"));
    }
}
