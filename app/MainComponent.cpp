/*
 * Builds the DJ window. It creates the deck panels and tabs, the mixer, library, sampler and video
 * views, opens the audio device and the MIDI controller, and wires their callbacks to the deck
 * commands defined here, which act on the shared engine. Preference changes go through
 * prefs().onChange, which saves them and then calls applyPrefs. A lock file next to session.json
 * detects an unclean exit: the lock is written at start, the session is autosaved from the timer,
 * and the destructor queues the lock's deletion behind every other save. A 33 ms timer drives the
 * meters, header, deck tabs, file notices, video sizing, the harmonic reference key and automix,
 * each at its own tick rate.
 */
#include "app/MainComponent.h"

#include "app/HeaderGeometry.h"

#include "foundation/Json.h"
#include "foundation/Prefs.h"
#include "foundation/SafeXml.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "tracks/Keys.h"

#include <cmath>

namespace
{
// The lock only counts as a sign of a crash when this session file also exists; see
// checkUncleanExit.
juce::File sessionFile() { return kvo::paths::dataFile ("session.json"); }
juce::File lockFile() { return kvo::paths::dataFile ("running.lock"); }

// Atomic load, because the deck's track pointer can be swapped while the UI reads it. The result
// is null when no track is loaded.
std::shared_ptr<kvo::Track> trackOf (const kvo::Deck& deck) { return std::atomic_load (&deck.track); }

bool deckHoldsFileOn (const DJEngine& engine, const juce::String& volume)
{
    // The trailing slash keeps a volume "/Volumes/USB" from matching a file under
    // "/Volumes/USB2/...". Only tracks loaded on decks are checked.
    const auto prefix = volume.endsWithChar ('/') ? volume : volume + "/";
    for (const auto& deck : engine.decks)
        if (auto t = trackOf (deck))
            if (juce::String::fromUTF8 (t->path.c_str()).startsWith (prefix))
                return true;
    return false;
}

// What the DJ reads about a file of theirs that could not be saved or read.
juce::String noticeText (const kvo::safefile::Notice& n)
{
    // keptAside fills %1 with the file name and %2 with the full path of the kept copy. Every
    // other kind gets the dataUnsaved text with %s.
    if (n.kind == kvo::safefile::Notice::Kind::keptAside)
        return tr ("keptAside").replace ("%1", n.file.getFileName()).replace ("%2", n.copy.getFullPathName());
    return tr ("dataUnsaved").replace ("%s", n.file.getFileName());
}

// Largest tempo range the deck panels offer (rate 0.5 .. 1.5): a stored pitch outside it
// did not come from this program.
constexpr double maxStoredPitch = 0.5;
// The decoder refuses files longer than four hours.
constexpr double maxStoredPosition = 4.0 * 3600.0;
// session.json is a few hundred bytes; anything far larger is not ours.
constexpr juce::int64 maxSessionBytes = 1 << 20;
} // namespace

//==============================================================================
MainComponent::MainComponent()
{
    // The look-and-feel is set first, so every child added below is created under it.
    setLookAndFeel (&lnf);

    // Notices from before this window are no one's to tell (only tests build several).
    kvo::safefile::takeNotices();
    // Temporaries of saves that a crash or a kill interrupted are of use to no one.
    kvo::safefile::removeStaleTemporaries (kvo::paths::dataFolder());
    // The settings file can live outside the data folder, so its own folder is swept too, with the
    // file name given.
    const auto settings = kvo::paths::settingsFile();
    kvo::safefile::removeStaleTemporaries (settings.getParentDirectory(), settings.getFileName());

    // props must be open before prefs load and before anything below reads a stored value from it.
    props = Prefs::openSettingsFile();
    prefs().load (*props);
    // timerCallback compares this counter with textVersion and reapplies the library texts when
    // they differ.
    ++lang::versionRef();
    // From here on, every preference change is written to the settings file and then applied.
    prefs().onChange = [this] {
        prefs().save (*props);
        applyPrefs();
    };

    // The audio device is opened before the views, so the engine is already feeding the player
    // when the window appears.
    openAudioDevice();

    addAndMakeVisible (waveView);
    addAndMakeVisible (deckPanels[0]);
    addAndMakeVisible (deckPanels[1]);
    // Decks 2 and 3 are added hidden; showDeck and the layout decide which deck each side shows.
    addChildComponent (deckPanels[2]);
    addChildComponent (deckPanels[3]);
    for (int i = 0; i < 4; ++i)
    {
        // One tab per deck, added hidden. A load or a copy through a tab first makes that deck the
        // shown one of its side.
        auto* tab = deckTabs.add (new DeckTab (i));
        tab->onClick = [this, i] { showDeck (i); };
        tab->onLoadFile = [this, i] (const juce::File& f) {
            showDeck (i);
            loadTrack (f, i);
        };
        tab->onCopyFromDeck = [this, i] (int from) {
            showDeck (i);
            copyDeck (from, i);
        };
        addChildComponent (tab);
    }
    addAndMakeVisible (mixer);
    addAndMakeVisible (library);
    addAndMakeVisible (videoScreen);
    addAndMakeVisible (gearButton);
    addAndMakeVisible (sunButton);

    wireHooks();

    // The saved music folder, when it still exists.
    const juce::File folder (props->getValue ("libraryFolder"));
    // The stored path is used only when it is non-empty, absolute and still a directory.
    // applyPrefs reads this flag to avoid loading the library a second time.
    libraryLoadedAtStart = props->getValue ("libraryFolder").isNotEmpty() && juce::File::isAbsolutePath (props->getValue ("libraryFolder"))
                           && folder.isDirectory();
    if (libraryLoadedAtStart)
    {
        library.musicFolder = folder;
        library.reloadAll();
    }

    installStemHooks();

    // The sampler's visibility is restored without notification, so restoring it does not call
    // toggleSampler.
    samplerShown = props->getBoolValue ("samplerShown", false);
    library.samplerButton.setToggleState (samplerShown, juce::dontSendNotification);
    reloadSamplerPads();

    // This is the first call, so it sets prefsApplied; after it, applyPrefs reloads the library
    // only when an import source changes.
    applyPrefs();

    deckKeys.release();
    setWantsKeyboardFocus (true);
    setSize (1500, 920);
    // 33 ms is about 30 ticks a second. planTick and the autosave counter are measured in these
    // ticks.
    startTimer (33);

    // This runs after the components are built, because a recovery would load tracks into them.
    checkUncleanExit();
    applyBrightness();

    // The controller is made last and reset first in the destructor, because its callbacks reach
    // into everything made above.
    midi = std::make_unique<MidiController> (engine, services.backend, services.startTimers);
    midi->onEvent = [this] (const MidiController::Event& e) { handleMidi (e); };
    midi->onDeviceAdded = [this] (const juce::String& port) { deviceAdded (port); };
    MidiController::fourDeckMode().store (prefs().fourDecks);
}

void MainComponent::openAudioDevice()
{
    // A saved state whose root is not DEVICESETUP (or that is not XML at all) opens the
    // default device; so does a saved device that cannot be opened now.
    std::unique_ptr<juce::XmlElement> saved = kvo::xml::parse (props->getValue ("audio"));
    // A parsed document with another root tag is treated like no saved state at all.
    if (saved != nullptr && ! saved->hasTagName ("DEVICESETUP"))
        saved.reset();
    // When the service is empty, no device is opened here, but the player is still connected to
    // the engine and the callback is still registered.
    if (services.openAudioDevice)
        services.openAudioDevice (deviceManager, saved.get());
    player.setSource (&engine);
    deviceManager.addAudioCallback (&player);
}

void MainComponent::wireHooks()
{
    // This only sets the level and fires onChange. That saves the prefs and runs applyPrefs, which
    // applies the brightness.
    sunButton.onLevel = [] (int level) {
        prefs().brightness = level;
        if (prefs().onChange)
            prefs().onChange();
    };
    addAndMakeVisible (recButton);
    gearButton.onClick = [this] { showSettings(); };
    recButton.setColour (juce::TextButton::buttonOnColourId, theme::red);
    recButton.onClick = [this] { toggleRecording(); };
    videoScreen.onOpenBigScreen = [this] { openBigScreen(); };
    waveView.onLoadFile = [this] (const juce::File& f, int deck) { loadTrack (f, deck); };

    for (int i = 0; i < 4; ++i)
    {
        auto& p = deckPanels[i];
        p.onLoadFile = [this, i] (const juce::File& f) { loadTrack (f, i); };
        p.onCopyFromDeck = [this, i] (int from) { copyDeck (from, i); };
        p.onSync = [this, i] { syncDeck (i); };
        p.onTrackEdited = [this, i] (bool cues, bool grid) { saveDeckState (i, cues, grid); };
        p.onKeySync = [this, i] { keySync (i); };
    }
    // The library names a side, not a deck. side & 1 picks the side, and sideDeck maps it to
    // whichever deck that side shows now.
    library.onLoadFile = [this] (const juce::File& f, int side) { loadTrack (f, sideDeck[side & 1]); };
    library.onToggleSampler = [this] { toggleSampler(); };
    library.onAutomix = [this] { toggleAutomix(); };
    library.onAutoFolder = [this] { autoFolder(); };

    addChildComponent (sampler);
    sampler.onLoadSample = [this] (int pad, const juce::File& f) { loadSample (pad, f, -1.0f, false); };
    sampler.onMic = [this] (bool on) { micSwitched (on); };
    sampler.onClearSample = [this] (int pad) { samplerPadCleared (pad); };

    library.onFolderChanged = [this] (const juce::File& f) {
        // The settings are written only when the folder really differs, so reloading the same
        // folder does not write the file.
        if (props->getValue ("libraryFolder") != f.getFullPathName())
        {
            props->setValue ("libraryFolder", f.getFullPathName());
            Prefs::saveFile (*props);
        }
    };
    // Ejecting is refused while any deck holds a track from that volume.
    library.canEject = [this] (const juce::String& volume) { return ! deckHoldsFileOn (engine, volume); };
    library.onDriveRemoved = [this] (const juce::String& volume) {
        if (deckHoldsFileOn (engine, volume))
            toast (tr ("driveGone"));
    };
}

//==============================================================================
// Session file and crash recovery

void MainComponent::checkUncleanExit()
{
    // This check must come before the lock is written below, or this run's own lock would look
    // like a crash.
    const bool had = lockFile().existsAsFile() && sessionFile().existsAsFile();
    // The save writer makes the data folder and puts the lock on the disk: a slow disk
    // never holds the start.
    kvo::safefile::saveLater (lockFile(), juce::String (juce::Time::currentTimeMillis()));
    recoveryOffered = had;
    if (! had)
        return;

    // The question is posted, so it appears after construction finishes. The SafePointer makes the
    // dialog and its answer do nothing if the window is gone by then.
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe == nullptr)
            return;
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle ("ZI KARVELO")
                           .withMessage (tr ("recoverQ"))
                           .withButton (tr ("yes"))
                           .withButton (tr ("no"));
        juce::AlertWindow::showAsync (options, juce::ModalCallbackFunction::create ([safe] (int result) {
                                          // Result 1 is the first button, "yes". Any other answer
                                          // leaves the session file unused.
                                          if (result == 1 && safe != nullptr)
                                              safe->recoverSession();
                                      }));
    });
}

void MainComponent::recoverSession()
{
    juce::var root;
    juce::String text;
    // A file that cannot be read within the size bound, or that does not parse, leaves root void.
    // Every lookup below then finds nothing.
    if (kvo::safefile::readText (sessionFile(), (size_t) maxSessionBytes, text) == kvo::safefile::ReadStatus::ok)
        kvo::json::parse (text, root);

    if (auto* decks = root["decks"].getArray())
    {
        // Only the first two entries are used, matching the two decks saveSession writes.
        for (int i = 0; i < juce::jmin (decks->size(), 2); ++i)
        {
            const auto& entry = decks->getReference (i);
            const auto path = entry["path"].toString();
            // Only an absolute path to a file that is still there; anything else is skipped.
            if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
                continue;
            const auto& pos = entry["pos"];
            const auto& pitch = entry["pitch"];
            // A value that is not a number becomes 0.
            const double p = pos.isDouble() || pos.isInt() || pos.isInt64() ? (double) pos : 0.0;
            const double q = pitch.isDouble() || pitch.isInt() || pitch.isInt64() ? (double) pitch : 0.0;
            // Out-of-range values fall back to 0. For example, a position of 20000 s exceeds the
            // 14400 s bound and becomes 0, and a pitch of 0.8 exceeds 0.5 and becomes 0. Both are
            // stored per deck before loadTrack is called for that deck.
            restorePos[i] = std::isfinite (p) && p >= 0.0 && p <= maxStoredPosition ? p : 0.0;
            restorePitch[i] = std::isfinite (q) && std::abs (q) <= maxStoredPitch ? q : 0.0;
            loadTrack (juce::File (path), i);
        }
    }

    // The crossfader is part of the session too; restore it through the mixer so that the
    // slider shows it.
    const auto& x = root["xfader"];
    if (x.isDouble() || x.isInt() || x.isInt64())
    {
        const double v = (double) x;
        if (std::isfinite (v))
        {
            // For example, 1.7 becomes 1.0. NaN and infinity were rejected just above.
            const auto clamped = (float) juce::jlimit (-1.0, 1.0, v);
            // The synchronous notification lets the slider's own handler run, and the engine value
            // is then stored directly as well.
            mixer.crossfader.setValue (clamped, juce::sendNotificationSync);
            engine.crossfader.store (clamped);
        }
    }

    // The toast shows even when nothing in the file could be restored.
    toast (tr ("recovered"));
}

void MainComponent::saveSession (bool first)
{
    juce::Array<juce::var> decks;
    // Only decks 0 and 1 are written. An empty deck is saved with an empty path, which
    // recoverSession skips.
    for (int i = 0; i < 2; ++i)
    {
        // Each DynamicObject is owned by the var it is wrapped in, so none is deleted by hand.
        auto* d = new juce::DynamicObject();
        auto t = trackOf (engine.decks[i]);
        d->setProperty ("path", t != nullptr ? juce::String::fromUTF8 (t->path.c_str()) : juce::String());
        d->setProperty ("pos", engine.decks[i].position.load());
        d->setProperty ("pitch", engine.decks[i].pitch.load());
        decks.add (juce::var (d));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("decks", decks);
    root->setProperty ("xfader", (double) engine.crossfader.load());
    // Only the text is made here; the save writer puts it on the disk.
    const auto text = kvo::json::toString (juce::var (root), kvo::json::Layout::indented);
    // saveFirst puts the text ahead of the queued saves, which the quit sequence relies on. The
    // periodic autosave uses saveLater.
    if (first)
        kvo::safefile::saveFirst (sessionFile(), text);
    else
        kvo::safefile::saveLater (sessionFile(), text);
}

MainComponent::~MainComponent()
{
    // 1. Nothing the controller could call may go away before it does.
    midi.reset();

    // 2. Cues and grids of decks A and B to the analysis cache.
    saveDeckState (0, false, false);
    // Both calls pass false for the edit flags, so quitting never marks cues or grids as edited.
    // Decks 2 and 3 are not saved here.
    saveDeckState (1, false, false);

    // 3. A movie being recorded is finished before the video engine goes.
    stopMovie();

    // 4. An audio recording is flushed and closed while the engine still exists.
    mixRecorder.finish();

    // 5. The DJ's files, all through the save writer and within one bound (quitSaveWaitMs):
    //    session.json first, ahead of every save still queued (the next start restores
    //    it), then those saves with the analysis cache (their failures known), then those
    //    whose last save failed once more, with the settings, and last the lock goes; the
    //    history rows go on their own lane meanwhile. Past the bound the quit goes on: a
    //    file whose write did not end keeps its previous whole text, and the lock left
    //    behind offers the recovery at the next start.
    const auto saveDeadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, quitSaveWaitMs);
    // The difference is taken as int64, so a passed deadline gives 0 rather than a wrapped
    // unsigned value. For example, if 1200 ms have passed against a 1000 ms bound, the result is
    // 0.
    const auto saveTimeLeft = [saveDeadline] {
        return (int) juce::jmax<juce::int64> (0, (juce::int64) saveDeadline - (juce::int64) juce::Time::getMillisecondCounter());
    };
    saveSession (true);
    cache.save();
    // The wait takes only the time left, so both waits together stay within quitSaveWaitMs.
    kvo::safefile::waitForSaves (saveTimeLeft());
    library.saveUnsaved();
    if (kvo::safefile::lastSaveFailed (samplerFile()))
        writeSamplerFile();
    cache.save(); // a failed write of the cache is tried once more
    // Cleared so that nothing from here on calls back into applyPrefs on a component being
    // destroyed.
    prefs().onChange = nullptr;
    // The device state is put into props before the prefs are saved, so that same write carries
    // it.
    if (auto state = deviceManager.createStateXml())
        props->setValue ("audio", state.get());
    prefs().save (*props);
    // Everything before it is on the disk when the lock says the quit was clean.
    kvo::safefile::writeLater (lockFile(), [] { lockFile().deleteFile(); });
    kvo::safefile::waitForSaves (saveTimeLeft());

    // The callback is removed before the source is cleared, so the audio thread never plays from a
    // cleared player.
    deviceManager.removeAudioCallback (&player);
    player.setSource (nullptr);

    stopTimer();
    setLookAndFeel (nullptr);
    // The look-and-feel member, destroyed last, resets the default look-and-feel, which
    // repaints every window at once: this component must not be painted half gone.
    setVisible (false);
}

//==============================================================================
// Deck commands

void MainComponent::saveDeckState (int deck, bool cuesEdited, bool gridEdited)
{
    // Masking keeps any index within the four decks.
    deck &= 3;
    const auto& d = engine.decks[deck];
    auto t = trackOf (d);
    if (t == nullptr)
        return;
    const auto path = juce::String::fromUTF8 (t->path.c_str());
    TrackCache::Entry entry;
    // Reading the existing entry first keeps the fields not set below, such as earlier edited
    // flags.
    cache.get (path, entry);
    entry.bpm = t->bpm;
    entry.first = t->firstBeat;
    entry.key = t->key;
    // Length is in seconds: for example, 441000 samples at 44100 Hz give 10.0. An empty track or a
    // zero rate gives 0.
    entry.len = t->left.empty() || t->sampleRate <= 0.0 ? 0.0 : (double) t->left.size() / t->sampleRate;
    entry.title = juce::String::fromUTF8 (t->title.c_str());
    entry.artist = juce::String::fromUTF8 (t->artist.c_str());
    for (size_t i = 0; i < 8; ++i)
    {
        entry.cues[i] = d.hotCues[i].load();
        entry.rgb[i] = d.hotCueColours[i];
        entry.names[i] = juce::String::fromUTF8 (d.hotCueNames[i].c_str());
    }
    // The flags only ever become true. An edit recorded once survives later saves that pass false.
    entry.cuesEdited = entry.cuesEdited || cuesEdited;
    entry.bpmEdited = entry.bpmEdited || gridEdited;
    cache.set (path, entry);
    cache.save();
    library.updateItem (path);
}

void MainComponent::syncDeck (int deck)
{
    // Sync mode 0 turns sync off entirely.
    if (prefs().syncMode == 0)
        return;
    deck &= 3;
    // The target is the deck currently shown on the other side. For example, deck 2 (left side)
    // syncs to sideDeck[1].
    engine.decks[deck].syncTo (engine.decks[sideDeck[1 - (deck & 1)] & 3], engine.pitchRange);
}

void MainComponent::copyDeck (int from, int to)
{
    if (from < 0 || from > 3 || to < 0 || to > 3 || from == to)
        return;
    auto t = trackOf (engine.decks[from]);
    if (t == nullptr)
        return;
    // The source deck is recorded before the load, for loadTrack to use.
    copiedFrom[to] = from;
    loadTrack (juce::File (juce::String::fromUTF8 (t->path.c_str())), to);
}

void MainComponent::showDeck (int deck)
{
    const int side = deck & 1;
    // With two decks every request folds onto its side. For example, deck 3 becomes deck 1.
    if (! prefs().fourDecks)
        deck = side;
    deck &= 3;
    // When the deck is already shown, nothing changes and no layout pass runs.
    if (sideDeck[side] == deck)
        return;
    sideDeck[side] = deck;

    // The strip's controls are reloaded from the newly shown deck's channel. dontSendNotification
    // keeps this from writing the values back into the engine.
    if (mixer.stripDeck[side] != deck)
    {
        mixer.stripDeck[side] = deck;
        auto& s = mixer.strips[side];
        const auto colour = theme::deckColour (deck);
        for (auto* k : { &s.trim, &s.hi, &s.mid, &s.low })
            k->setColour (juce::Slider::rotarySliderFillColourId, colour);
        s.fader.setColour (juce::Slider::trackColourId, colour);
        const auto& c = engine.channels[deck];
        s.trim.setValue (c.trimDb.load(), juce::dontSendNotification);
        s.hi.setValue (c.hi.load(), juce::dontSendNotification);
        s.mid.setValue (c.mid.load(), juce::dontSendNotification);
        s.low.setValue (c.low.load(), juce::dontSendNotification);
        s.filter.setValue (c.filter.load(), juce::dontSendNotification);
        s.fader.setValue (c.fader.load(), juce::dontSendNotification);
        s.fxAmount.setValue (c.fxAmount.load(), juce::dontSendNotification);
        s.cue.setToggleState (c.cue.load(), juce::dontSendNotification);
        s.fx.setToggleState (c.fxOn.load(), juce::dontSendNotification);
        // Beat lengths map to combo ids 1 to 8 through log2. For example, 0.125 beats gives -3 and
        // id 1, 1 beat gives 0 and id 4, and 16 or 32 beats give id 8.
        const int n = (int) std::lround (std::log2 (juce::jmax (c.fxBeats.load(), 0.125f)));
        s.fxBeats.setSelectedId (n < -3 ? 1 : juce::jmin (n, 4) + 4, juce::dontSendNotification);
        // The first effect item that matches the channel's engine effect and is not a deck action
        // is selected. If no item matches, the selection is left as it was.
        for (size_t i = 0; i < mixer.fxItems.size(); ++i)
            if (mixer.fxItems[i] != nullptr && mixer.fxItems[i]->engineFx == c.fxType.load()
                && mixer.fxItems[i]->deckAction == 0)
            {
                s.fxList.setSelectedItemIndex ((int) i, juce::dontSendNotification);
                break;
            }
        mixer.repaint();
    }
    resized();
}

void MainComponent::tellFileNotices()
{
    // Several at once (a start that kept two files aside) share the one toast.
    juce::StringArray texts;
    // takeNotices empties the queue, so each notice is told once. Identical texts are shown once.
    for (const auto& n : kvo::safefile::takeNotices())
        texts.addIfNotAlreadyThere (noticeText (n));
    if (! texts.isEmpty())
        toast (texts.joinIntoString ("  ·  "));
}

void MainComponent::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (icon).withTitle (title).withMessage (text).withButton ("OK"),
                                  nullptr);
}

void MainComponent::toast (const juce::String& text)
{
    toastText = text;
    // The toast stays for 6 s; the header paint decides when it disappears.
    toastUntil = juce::Time::getMillisecondCounter() + 6000;
    repaintHeader();
}

void MainComponent::repaintHeader()
{
    // Only the top 42 px strip is repainted, and nothing is repainted before the component has a
    // size.
    if (getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, getWidth(), juce::jmin (getHeight(), 42));
}

void MainComponent::applyPrefs()
{
    auto& p = prefs();
    applyBrightness();
    for (auto& d : engine.decks)
        d.quantize = p.quantize;
    library.applyFont();
    mixer.refreshFx();

    // Only a change to one of the three import sources reloads the library. Other preference
    // changes leave it as it is.
    const bool changed = p.rekordboxXml != lastRekordboxXml || p.appleMusicXml != lastAppleMusicXml
                         || p.appleMusicAuto != lastAppleMusicAuto;
    lastRekordboxXml = p.rekordboxXml;
    lastAppleMusicXml = p.appleMusicXml;
    lastAppleMusicAuto = p.appleMusicAuto;
    if (! prefsApplied)
    {
        prefsApplied = true;
        if (! libraryLoadedAtStart)
            library.reloadAll();
    }
    else if (changed)
        library.reloadAll();

    for (auto& panel : deckPanels)
    {
        panel.resized();
        panel.repaint();
    }
    MidiController::fourDeckMode().store (p.fourDecks);
    // In two-deck mode both sides are forced back to decks 0 and 1.
    if (! p.fourDecks)
    {
        showDeck (0);
        showDeck (1);
    }
    resized();
    resized();
    repaint();
}

void MainComponent::applyBrightness()
{
    juce::Array<juce::Component*> extra;
    if (bigScreen != nullptr)
        extra.add (bigScreen.get());
    if (theme::applyBrightness (prefs().brightness, lnf, *this, extra))
        repaint();
}

void MainComponent::micSwitched (bool on)
{
    // Turning the mic off needs no device change here.
    if (! on)
        return;
    auto setup = deviceManager.getAudioDeviceSetup();
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : deviceManager.getAvailableDeviceTypes())
        if (t->getTypeName() == deviceManager.getCurrentAudioDeviceType())
            type = t;
    // When no available type matches the current one, the first available type is used.
    if (type == nullptr && ! deviceManager.getAvailableDeviceTypes().isEmpty())
        type = deviceManager.getAvailableDeviceTypes().getFirst();
    if (type == nullptr)
        return;

    const auto micOff = [this] {
        sampler.micButton.setToggleState (false, juce::dontSendNotification);
        engine.micOn.store (false);
    };
    const auto inputs = type->getDeviceNames (true);
    if (inputs.isEmpty())
    {
        toast (tr ("noMicInput"));
        micOff();
        return;
    }
    juce::String input;
    // The input is chosen in this order: the saved input if it still exists, then an input named
    // like the output device, then the type's default. A default index of -1 is clamped to 0.
    if (setup.inputDeviceName.isNotEmpty() && inputs.contains (setup.inputDeviceName))
        input = setup.inputDeviceName;
    else if (inputs.contains (setup.outputDeviceName))
        input = setup.outputDeviceName;
    else
        input = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];

    setup.inputDeviceName = input;
    setup.inputChannels.clear();
    // Only the first two input channels are enabled.
    setup.inputChannels.setRange (0, 2, true);
    setup.useDefaultInputChannels = false;
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    // When the device refuses the setup, the error is shown and the mic button and the engine flag
    // are set back to off.
    if (error.isNotEmpty())
    {
        toast (error);
        micOff();
        return;
    }
    // The accepted setup is stored, so the next start opens the same input.
    if (auto state = deviceManager.createStateXml())
    {
        props->setValue ("audio", state.get());
        Prefs::saveFile (*props);
    }
    toast ("MIC: " + input);
}

void MainComponent::autoFolder()
{
    // A second press while automix runs stops it and empties the queue.
    if (automixOn)
    {
        autoQueue.clear();
        toggleAutomix();
        library.autoFolderButton.setToggleState (false, juce::dontSendNotification);
        return;
    }
    autoQueue.clear();
    const auto rows = library.shownPaths();
    const auto selection = library.table.getSelectedRows();
    // The queue runs from the first selected row to the end of the shown list, or from the top
    // with no selection. For example, 10 rows with row 4 selected give 6 paths.
    const int start = selection.isEmpty() ? 0 : juce::jmax (0, selection[0]);
    for (int r = start; r < rows.size(); ++r)
        autoQueue.add (rows[r]);
    if (autoQueue.isEmpty())
    {
        library.autoFolderButton.setToggleState (false, juce::dontSendNotification);
        return;
    }
    toast (tr ("autoFolderOn").replace ("%n", juce::String (autoQueue.size())));
    armAutomix();
    library.autoFolderButton.setToggleState (true, juce::dontSendNotification);
}

void MainComponent::keySync (int deck)
{
    deck &= 3;
    const int target = engine.decks[sideDeck[1 - (deck & 1)] & 3].effectiveKey();
    const int key = engine.decks[deck].effectiveKey();
    // A negative key means unknown, on either deck.
    if (target < 0 || key < 0)
    {
        toast (tr ("keyUnknown"));
        return;
    }
    const auto camelotNumber = [] (int k) { return juce::String (kvo::camelot (k)).getIntValue(); };
    // Keys 0 to 11 and 12 to 23 form two groups of twelve. Shifting keeps a key inside its own
    // group.
    const int m = key < 12 ? 0 : 12;
    const int s = engine.decks[deck].keyShift.load();
    // base is the deck's key with its current shift removed, so the search starts from the
    // unshifted key. For example, key 5 with shift 2 in group 0 gives base 3.
    const int base = (((key - m - s) % 12) + 12) % 12 + m;
    // A key matches when it is the target itself or has the same Camelot number.
    const auto matches = [&] (int c) { return c == target || camelotNumber (c) == camelotNumber (target); };
    int shift = 0;
    // Shifts are tried nearest first, +n before -n for n from 0 to 6. For example, base 3 and
    // target 5 match at n = 2, giving +2. If nothing matches, the shift is 0.
    for (int n = 0; n <= 6; ++n)
    {
        if (matches ((((base - m + n) % 12) + 12) % 12 + m))
        {
            shift = n;
            break;
        }
        if (matches ((((base - m - n) % 12) + 12) % 12 + m))
        {
            shift = -n;
            break;
        }
    }
    engine.decks[deck].keyShift.store (juce::jlimit (-12, 12, shift));
    deckPanels[deck].repaint();
}

void MainComponent::toggleSampler()
{
    // The new state is saved at once, not only at quit.
    samplerShown = ! samplerShown;
    library.samplerButton.setToggleState (samplerShown, juce::dontSendNotification);
    props->setValue ("samplerShown", samplerShown);
    Prefs::saveFile (*props);
    resized();
}

//==============================================================================
// Commands whose substance belongs to automix, the controllers, video and settings

void MainComponent::openBigScreen()
{
    // toggle creates or closes the window. The key handlers are attached each time it opens, so
    // the deck keys work while it has focus.
    VideoWindow::toggle (bigScreen, video);
    if (bigScreen != nullptr)
    {
        bigScreen->onKeyPressed = [this] (const juce::KeyPress& key) { return deckKeys.deliver (key); };
        bigScreen->onKeyStateChanged = [this] (bool isKeyDown) { return deckKeys.deliverKeyState (isKeyDown); };
    }
}

void MainComponent::showSettings()
{
    // The new panel is complete before the old one goes.
    settingsPanel = std::make_unique<SettingsPanel> (deviceManager);
    auto* panel = settingsPanel.get();
    juce::Component::SafePointer<MainComponent> safe (this);
    // Removal is posted, never done inside the panel's own handler; a closing request
    // that arrives after a newer panel replaced its panel leaves the newer one alone.
    settingsPanel->onClose = [safe, panel] {
        juce::MessageManager::callAsync ([safe, panel] {
            if (safe != nullptr && safe->settingsPanel.get() == panel)
                safe->settingsPanel.reset();
        });
    };
    settingsPanel->onChooseMusicFolder = [this] { library.chooseFolder(); };
    settingsPanel->onOpenBigScreen = [this] { openBigScreen(); };
    settingsPanel->onOpenWizard = [this] { chooseWizardDevice(); };
    settingsPanel->getMusicFolder = [this] { return library.musicFolder.getFullPathName(); };
    addAndMakeVisible (*settingsPanel);
    settingsPanel->setBounds (0, 0, getWidth(), getHeight());
    // Keyboard focus is grabbed only while this component is showing.
    if (isShowing())
        settingsPanel->grabKeyboardFocus();
}


//==============================================================================
// Quit confirmation

void MainComponent::askToQuit()
{
    // A second request while the overlay is open is ignored.
    if (exitOverlay != nullptr)
        return;
    bool playing = false;
    for (auto& d : engine.decks)
        playing = playing || d.playing.load();
    // An audio writer or a video recording counts as recording.
    const bool recording = engine.writer != nullptr || video.recording;
    juce::String reason;
    if (playing)
        reason = tr ("deckPlaying");
    // When both apply, the two texts are joined with a bar.
    if (recording)
        reason = playing ? reason + "  |  " + tr ("recording") : tr ("recording");

    exitOverlay = std::make_unique<ExitOverlay> (reason);
    juce::Component::SafePointer<MainComponent> safe (this);
    // Removal is posted, so the overlay is not destroyed inside its own handler. The SafePointer
    // covers the window going away first.
    exitOverlay->onCancel = [safe] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->exitOverlay.reset();
        });
    };
    exitOverlay->setWantsKeyboardFocus (true);
    exitOverlay->refresh();
    exitOverlay->setVisible (true);
    addChildComponent (*exitOverlay);
    exitOverlay->setBounds (0, 0, getWidth(), getHeight());
    if (isShowing())
        exitOverlay->grabKeyboardFocus();
}

//==============================================================================
// Main timer

MainComponent::TickPlan MainComponent::planTick (int tick, bool fourDecks, bool ledOutputs)
{
    TickPlan plan;
    // At 33 ms a tick: the header every 3 ticks (about 100 ms), LEDs every 2 ticks and only with
    // MIDI outputs, tabs every 6 ticks and only in four-deck mode, and the harmonic key every 10
    // ticks (about 330 ms).
    plan.header = tick % 3 == 0;
    plan.leds = ledOutputs && tick % 2 == 0;
    plan.tabs = fourDecks && tick % 6 == 0;
    plan.harmonic = tick % 10 == 0;
    return plan;
}

void MainComponent::timerCallback()
{
    waveView.refresh();
    for (int i = 0; i < 2; ++i)
    {
        const float peak = engine.masterPeak[i].load();
        // The hold follows any higher peak at once and otherwise falls by 10 % a tick. For
        // example, a hold of 1.0 with a peak of 0.2 becomes 0.9.
        masterHold[i] = peak > masterHold[i] ? peak : masterHold[i] * 0.9f;
    }

    ++tickCount;
    const bool four = prefs().fourDecks;
    const auto plan = planTick (tickCount, four, midi != nullptr && ! midi->outputs.empty());
    if (plan.header)
    {
        // The master meter moves with the music; the rest of the header only now and then.
        const auto meter = kvo::header::meterArea (getWidth());
        // The paint key holds the lit state of both meters and the meter area, so the meter
        // repaints only when what it draws changes.
        const bool meterMoved = meterShown.changed (kvo::PaintKey() << kvo::header::meterLit (masterHold[0])
                                                                    << kvo::header::meterLit (masterHold[1]) << meter);
        // A change to the rest of the header repaints the whole strip, which includes the meter.
        // Otherwise only the meter's area is repainted.
        if (headerShown.changed (headerKey()))
            repaintHeader();
        else if (meterMoved)
            repaint (meter.getIntersection (getLocalBounds()));
    }
    if (plan.leds)
        updateLeds();
    if (plan.tabs)
        for (auto* tab : deckTabs)
        {
            const auto& d = engine.decks[tab->deck & 3];
            const bool loaded = trackOf (d) != nullptr, playing = d.playing.load();
            // A tab is repainted only when its loaded or playing state changed.
            if (loaded != tab->loaded || playing != tab->playing)
            {
                tab->loaded = loaded;
                tab->playing = playing;
                tab->repaint();
            }
        }

    if (lang::versionRef() != textVersion)
    {
        textVersion = lang::versionRef();
        library.applyTexts();
        if (exitOverlay != nullptr)
            exitOverlay->refresh();
    }

    watchRecordingDevice();
    mixRecorder.poll();
    tellFileNotices();
    recButton.setToggleState (engine.writer != nullptr || video.recording, juce::dontSendNotification);
    const bool bigShown = bigScreen != nullptr && bigScreen->isVisible();
    // Video is composed only while some picture of it is on screen.
    video.enabled = videoScreen.isShowing() || bigShown;
    // The engine composes at the size of the larger picture shown.
    juce::Point<int> shown;
    for (const auto size : { videoScreen.isShowing() ? videoScreen.pictureSize() : juce::Point<int>(),
                             bigShown ? bigScreen->content().screen.pictureSize() : juce::Point<int>() })
        if (size.x * size.y > shown.x * shown.y)
            shown = size;
    video.shownSize = shown;

    // The post-increment saves on the 900th tick, about 30 s at 33 ms, and the count then
    // restarts.
    if (autosaveTicks++ >= 899)
    {
        autosaveTicks = 0;
        saveSession();
    }

    if (plan.harmonic)
    {
        const float x = engine.crossfader.load();
        // Equal-power crossfader curve: x = -1 gives theta = 0, so the left gain is 1 and the
        // right gain 0. x = 0 gives pi/4, where both gains are sqrt(2)·0.707 = 1. The cap keeps
        // either gain at most 1.
        const double theta = (x + 1.0) * juce::MathConstants<double>::pi / 4.0;
        const double gainLeft = juce::jmin (std::sqrt (2.0) * std::cos (theta), 1.0);
        const double gainRight = juce::jmin (std::sqrt (2.0) * std::sin (theta), 1.0);
        int best = -1;
        double bestScore = -1.0;
        for (int d = 0; d < (four ? 4 : 2); ++d)
        {
            if (trackOf (engine.decks[d]) == nullptr)
                continue;
            // Even decks are on the left and odd decks on the right. The +10 for playing puts any
            // playing deck ahead of every paused one, and among equals the audible one wins.
            const double score = ((d & 1) == 0 ? gainLeft : gainRight) * engine.channels[d].fader.load()
                                 + (engine.decks[d].playing.load() ? 10.0 : 0.0);
            if (score > bestScore)
            {
                bestScore = score;
                best = d;
            }
        }
        const int key = best >= 0 ? engine.decks[best].effectiveKey() : -1;
        // The library table is repainted only when the reference key changes.
        if (key != library.referenceKey)
        {
            library.referenceKey = key;
            library.table.repaint();
        }
    }
    if (automixOn)
        automixStep();
}
