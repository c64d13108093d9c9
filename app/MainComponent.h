#pragma once

/*  The composition root. MainComponent owns every long-lived part of the application
    (engine, loader, cache, stems, audio device, panels, library, video, MIDI), builds
    them in declaration order, wires them through their std::function hooks in its
    constructor and takes them down in a fixed order in its destructor.

    Everything here runs on the message thread. The audio thread reaches the engine
    through the device callback from the moment the device opens; worker threads
    (battery, stems, loader pools) hand their results back as posted closures that
    check a SafePointer first. */

#include "app/BatteryReader.h"
#include "app/DeckKeys.h"
#include "app/ExitOverlay.h"
#include "app/HeaderButtons.h"
#include "decks/DeckPanel.h"
#include "decks/DeckTab.h"
#include "decks/MixerPanel.h"
#include "decks/SamplerPanel.h"
#include "decks/WaveView.h"
#include "engine/DJEngine.h"
#include "foundation/LookAndFeel.h"
#include "library/Library.h"
#include "midi/ControllerServices.h"
#include "midi/MidiController.h"
#include "midi/MidiWizard.h"
#include "midi/ProfileStore.h"
#include "settings/SettingsPanel.h"
#include "tracks/StemManager.h"
#include "video/MixRecorder.h"
#include "tracks/TrackCache.h"
#include "tracks/TrackLoader.h"
#include "video/VideoEngine.h"
#include "video/VideoScreen.h"
#include "video/VideoWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/** The main window's content and the application's composition root. */
class MainComponent : public juce::Component, public juce::DragAndDropContainer, public juce::Timer
{
public:
    /** Builds, wires and starts everything (audio device, timers, MIDI). */
    MainComponent();
    /** The orderly shutdown: MIDI, deck state, recordings, session, lock, preferences. */
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The 33 ms main timer. */
    void timerCallback() override;

    /** Loads a file onto a deck (0..3); refused while the deck plays and the DJ asked so. */
    void loadTrack (const juce::File& file, int deck);
    /** Loads a file into a sampler pad; a negative gain keeps the pad's volume. */
    void loadSample (int pad, const juce::File& file, float gain, bool loop);
    /** Stores the deck's track state (cues, grid) in the analysis cache. */
    void saveDeckState (int deck, bool cuesEdited, bool gridEdited);
    /** Syncs the deck to the deck shown on the other side when a sync mode is set. */
    void syncDeck (int deck);
    /** Loads the track of deck from onto deck to, carrying its playback state over. */
    void copyDeck (int from, int to);
    /** Shows the deck on its side and gives the side's mixer strip to it. */
    void showDeck (int deck);
    /** Shows a short message in the header for 6000 ms. */
    void toast (const juce::String& text);
    /** Toasts what the DJ must learn about their files: a failed save, a file kept aside. */
    void tellFileNotices();
    /** Applies every preference to the running system. */
    void applyPrefs();
    /** Shows the brightness preference on every component and window. */
    void applyBrightness();
    /** Switches automix on or off. */
    void toggleAutomix();
    /** One automix step (the main timer runs it every tick while automix is on). */
    void automixStep();
    /** Takes the next queued path (auto-folder queue, then Prepare list) and loads it onto the deck. */
    void automixLoad (int deck);
    /** Switches automix on from a clean state (no fade, nothing pending). */
    void armAutomix();
    /** Seeks the deck to its track's first beat (0 without tempo) and starts it. */
    void startDeckForAutomix (int deck);
    /** Starts or stops the mix recording; a start needs a running audio device. */
    void toggleRecording();
    /** An audio device is open and calls the engine. */
    bool audioDeviceRunning();
    /** Shows, hides or creates the big-screen window. */
    void openBigScreen();
    /** Opens the settings overlay (a new one replaces an open one). */
    void showSettings();
    /** The settings' wizard button: chooses the MIDI port whose mapping wizard opens. */
    void chooseWizardDevice();
    /** Writes session.json (decks A and B and the crossfader) through the save writer; first:
        ahead of every save not started yet (the quit: it is what the next start restores). */
    void saveSession (bool first = false);
    /** The quit request: shows the confirmation overlay (once). */
    void askToQuit();
    /** The controller dispatcher. */
    void handleMidi (const MidiController::Event& event);
    /** Executes one controller function id: pressed is the button edge, value 0..1 or -1 when the
        event carries none, rel the raw controller value for the browse encoder (0 when none). */
    void runFunction (int id, bool pressed, double value, int rel);
    /** A performance pad of a deck (0..3) pressed or released in one of the eight controller pad modes. */
    void padPressed (int deck, int mode, int pad, bool pressed, bool shift);
    /** Applies one controller profile's bindings to an event. */
    void handleProfile (const MidiController::Event& event, const ctl::Profile& profile);
    /** Runs a beat-effect function for the deck(s) the controller's effect target names. */
    void forFxTarget (int base);
    /** The one hot-cue route of every input: deletes slot (0..7) of the deck when erase is set, else
        jumps to it or sets it; the deck state is saved only when a slot was set or emptied. The caller
        checks the hotCuesEnabled preference. Returns whether a slot changed. */
    bool hotCuePress (int deck, int slot, bool erase);
    /** REV7 family: true when the handler took the event (else the generic map runs). */
    bool handleRev7 (const MidiController::Event& event, int channel, int deck, bool isNote, bool pressed,
                     int ccNumber, double value);
    /** FLX10 family, notes on deck channels: true when the handler took the note. */
    bool handleFlx10 (int note, int deck, bool pressed);
    /** FLX6 family, the effect section (channels 4 and 5). */
    void handleFlx6Fx (int number, int channel, bool isNote, bool pressed, int ccNumber, double value);
    /** RX2 family: every event of an RX2 port. */
    void handleXdjRx2 (const MidiController::Event& event, int channel, int deck, bool isNote, bool pressed,
                       int ccNumber, double value);
    /** A new MIDI input port opened: its profile on disk, else an online lookup. */
    void deviceAdded (const juce::String& port);
    /** The online lookup for a port ended: install what came, or offer the wizard once ever. */
    void lookupFinished (const juce::String& port, bool ok);
    /** Opens the mapping wizard for the port over the whole window (replacing an open one). */
    void openWizard (const juce::String& port);
    /** Copies the jog settings of the first profile that matches the port into the controller. */
    void installProfile (const juce::String& port);
    /** Sends the controller LED feedback. */
    void updateLeds();

    /** The duties of one main-timer tick that depend only on the tick count. */
    struct TickPlan
    {
        bool header = false;   ///< repaint the header strip
        bool leds = false;     ///< send the controller LED feedback
        bool tabs = false;     ///< refresh the deck tabs
        bool harmonic = false; ///< update the library's harmonic reference
    };
    /** What tick number tick (counted from 1) does, given the mode and the LED outputs. */
    static TickPlan planTick (int tick, bool fourDecks, bool ledOutputs);

    /** Reads session.json and reloads decks A and B from it (the recovery's yes answer). */
    void recoverSession();

    /** Keyboard shortcuts for decks A and B (true when the key was used). */
    bool keyPressed (const juce::KeyPress& key) override;
    /** Ends a held cue key's preview when the key is released; never consumes. */
    bool keyStateChanged (bool isKeyDown) override;
    /** Reads the stems on disk into the deck's track when the deck still holds path. */
    void attachStemsIfLoaded (int deck, const juce::String& path);
    /** 2 stems attached, 1 attach or separation running, 0 otherwise (deck panel hook). */
    int stemsState (int deck) const;
    /** The deck panel's stem request: attach the stems on disk or queue the separation. */
    void requestStems (int deck);
    /** The library's status line while stems are separated ("" when idle). */
    juce::String stemsStatusText() const;
    /** Loads the sampler pads listed in sampler.txt (start-up). */
    void reloadSamplerPads();
    /** Rewrites sampler.txt from the eight pads. */
    void writeSamplerFile();
    /** The text of sampler.txt for the pads as they are now. */
    juce::String samplerText() const;
    /** The DJ cleared a pad: it is left out of sampler.txt from now on. */
    void samplerPadCleared (int pad);
    /** sampler.txt in the data folder. */
    static juce::File samplerFile();
    /** One line of sampler.txt as read: path, volume (negative keeps the pad's), loop. */
    struct SamplerLine
    {
        juce::String path; ///< the first field
        float volume = 0.8f; ///< the second field; 0.8 when absent
        bool loop = false; ///< the third field is exactly "1"
    };
    /** Splits a sampler.txt line at every "|". */
    static SamplerLine parseSamplerLine (const juce::String& line);
    /** An asynchronous message box with one "OK" button (load, recording and stems messages). */
    static void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);

    theme::LookAndFeel lnf;                                ///< the application's look
    DJEngine engine;                                       ///< the playback engine
    TrackLoader loader;                                    ///< decoding and analysis
    TrackCache cache;                                      ///< the analysis cache (library.json)
    StemManager stems;                                     ///< stem separation
    juce::AudioDeviceManager deviceManager;                ///< the audio device
    juce::AudioSourcePlayer player;                        ///< feeds the engine to the device
    std::unique_ptr<juce::PropertiesFile> props;           ///< the settings file
    WaveView waveView { engine };                          ///< the shared scrolling waveform
    DeckPanel deckPanels[4] { { engine, 0 }, { engine, 1 }, { engine, 2 }, { engine, 3 } }; ///< decks A to D
    juce::OwnedArray<DeckTab> deckTabs;                    ///< the four tabs of four-deck mode
    BatteryReader battery { BatteryReader::standardFolder(), true }; ///< battery level for the header; reads from construction on
    MixerPanel mixer { engine };                           ///< the mixer
    Library library { loader, cache };                     ///< the music library
    VideoEngine video { engine };                          ///< video playback and movie recording
    VideoScreen videoScreen { video, false };              ///< the in-window video monitor
    SamplerPanel sampler { engine };                       ///< sampler pads and microphone
    GearButton gearButton;                                 ///< opens the settings
    SunButton sunButton;                                   ///< brightness level
    juce::TooltipWindow tooltips { nullptr, 700 };         ///< tooltips of every component
    juce::TextButton recButton { "REC", "REC" };           ///< starts and stops recording
    std::unique_ptr<SettingsPanel> settingsPanel;          ///< the open settings overlay
    std::unique_ptr<ExitOverlay> exitOverlay;              ///< the open quit confirmation
    std::unique_ptr<VideoWindow> bigScreen;                ///< the big-screen window, once opened
    juce::String recordFile;                               ///< the file of the running recording
    juce::String toastText;                                ///< the header's message
    juce::uint32 toastUntil = 0;                           ///< when the message stops showing
    double recordStartMs = 0.0;                            ///< start of the running recording
    bool samplerShown = false;                             ///< the sampler panel is shown
    bool prefsApplied = false;                             ///< applyPrefs has run once
    bool libraryLoadedAtStart = false;                     ///< the saved music folder was loaded
    juce::String padPaths[8];                              ///< the file of each sampler pad
    bool automixOn = false, automixFading = false, automixReady = false; ///< automix state
    int automixDeck = -1, automixPending = -1;             ///< automix decks
    juce::String automixPendingPath;                       ///< the track automix is loading
    double fadeStartMs = 0.0, fadeLengthMs = 8000.0, pendingSinceMs = 0.0; ///< automix timing
    float fadeFrom = -1.0f, fadeTo = 1.0f;                 ///< automix crossfader travel
    juce::String lastRekordboxXml, lastAppleMusicXml;      ///< external-library settings last applied
    bool lastAppleMusicAuto = true;                        ///< likewise
    double restorePos[4] = { -1.0, -1.0, -1.0, -1.0 };     ///< playhead to restore per deck; -1 none
    double restorePitch[4] = { 0.0, 0.0, 0.0, 0.0 };       ///< pitch to restore per deck
    int autosaveTicks = 0;                                 ///< ticks since the last autosave
    float masterHold[2] = { 0.0f, 0.0f };                  ///< held master peaks for the header meter
    int tickCount = 0;                                     ///< main-timer ticks so far
    int textVersion = 1;                                   ///< text version last applied
    bool cueKeyLatch[2] = { false, false };                ///< keyboard cue latches of decks A and B
    bool stemsBusy[4] = { false, false, false, false };    ///< a stem attach runs for that deck
    int loadSerial[4] = { 0, 0, 0, 0 };                    ///< newest load request per deck; older completions are dropped
    int padSerial[8] = {};                                 ///< newest load request per sampler pad
    juce::String padKeptLines[8];                          ///< sampler.txt lines of pads whose file was missing at start
    /** Whether a key (by key code) is held now; tests replace it. */
    std::function<bool (int keyCode)> keyIsDown { [] (int k) { return juce::KeyPress::isKeyCurrentlyDown (k); } };
    ControllerServices services { ControllerServices::current() }; ///< ports, clock, launcher, profile service
    kvo::MixRecorder mixRecorder { engine, services.clock, recorderHooks(), &video }; ///< the recording of the mix (audio or movie)
    ctl::ProfileStore profiles { services.fetcher };      ///< the controller profiles
    std::unique_ptr<MidiWizard> wizard;                    ///< the open mapping wizard
    std::unique_ptr<MidiController> midi;                  ///< the MIDI controller
    int midiMsb[16][128] {};                               ///< dispatcher: coarse halves of 14-bit pairs
    bool midiShift[4] {};                                  ///< dispatcher: SHIFT held per deck
    int fxTarget = -1;                                     ///< dispatcher: beat-effect target deck
    int padMode[4] {};                                     ///< dispatcher: controller pad mode per deck (0..7; not DeckPanel::padMode)
    /** Key shift in semitones of each pad in the controller's key-shift pad mode (pads and LEDs). */
    static constexpr int padKeyShift[8] = { 0, 1, 2, 3, -1, -2, -3, -4 };
    /** Sees every runFunction call before it acts (tests observe the built-in maps with it). */
    std::function<void (int id, bool pressed, double value, int rel)> onRunFunction;
    /** Sees every padPressed call before it acts. */
    std::function<void (int deck, int mode, int pad, bool pressed, bool shift)> onPadPressed;
    int flxFxTarget[6] { 0, 0, 0, 0, 0, 1 };               ///< dispatcher: FLX6 effect target per channel
    int sideDeck[2] = { 0, 1 };                            ///< the deck shown on the left and right
    int copiedFrom[4] = { -1, -1, -1, -1 };                ///< pending copy-deck source per target
    juce::StringArray autoQueue;                           ///< the auto-folder queue of automix
    /** Automix's clock in milliseconds; empty means the high-resolution counter. */
    std::function<double()> automixClock;
    bool recoveryOffered = false;                          ///< this start found running.lock and session.json
    /** The longest the quit waits for the DJ's files to reach the disk, all of them together
        (session.json first); past it the quit goes on and running.lock stays. */
    int quitSaveWaitMs = 5000;
    /** Only text boxes keep keyboard focus; the overlays keep their own keys. */
    DeckKeys deckKeys { *this, [this] (const juce::Component& c) {
                           return &c == exitOverlay.get() || &c == settingsPanel.get() || &c == wizard.get();
                       } };

private:
    /** Removes the wizard when it is still the open one, and ends the controller's raw mode. */
    void closeWizard (MidiWizard* which);
    /** The wizard's save: store and install the profile, then close and offer to send it. */
    void wizardSaved (MidiWizard* which, const ctl::Profile& profile);
    /** The port chooser itself (chooseWizardDevice posts it). */
    void chooseWizardPort();
    /** The recorder's alert, toast and reveal, on this component and its launcher. */
    kvo::RecorderHooks recorderHooks();
    /** Ends a movie being recorded: capture off, the last sound drained, the writer stopped. */
    void stopMovie();
    /** Main timer: a recording whose audio device stopped or failed ends, and the DJ is told. */
    void watchRecordingDevice();
    void wireHooks();
    void openAudioDevice();
    void checkUncleanExit();
    void micSwitched (bool on);
    void autoFolder();
    void keySync (int deck);
    void toggleSampler();
    void placeSide (int side, juce::Rectangle<int> area);
    void repaintHeader();
    /** The audio device when one is open, else null (the header shows none). */
    juce::AudioIODevice* openDevice() const;
    /** What the header strip shows now (the main timer repaints it when this changes). */
    kvo::PaintKey headerKey() const;
    kvo::RepaintGate headerShown; ///< what the header strip but its meter was last asked to show
    kvo::RepaintGate meterShown;  ///< what the header's master meter was last asked to show

    /** What a deck load carries to its completion: a copy-deck source and a crash restore. */
    struct LoadCarry
    {
        int copyFrom = -1;
        double restoreAt = -1.0;
        double restorePitch = 0.0;
    };
    void finishLoad (int deck, int serial, const juce::String& path, std::shared_ptr<kvo::Track> track,
                     const juce::String& error, const LoadCarry& carry);
    void finishSampleLoad (int pad, int serial, const juce::String& path, std::shared_ptr<kvo::Track> sample, float gain,
                           bool loop);
    void applyStems (int deck, const juce::String& path, std::shared_ptr<kvo::Track> result);
    void installStemHooks();
    int hotCueDigit (const juce::KeyPress& key) const;

    /** The built-in map of every family without a handler of its own (and their fallback). */
    void genericMap (const MidiController::Event& event, int channel, int deck, bool isNote, bool pressed, int ccNumber,
                     double value);
    /** The REV5 family's own notes and effect channels; falls back to the generic map. */
    void rev5Map (const MidiController::Event& event, int channel, int deck, bool isNote, bool pressed, int ccNumber,
                  double value);
    /** Shows the deck and loads the library's selected track on it, when that is an existing file. */
    void loadSelectedOn (int deck);
    juce::String learnedMapText;                 // the midiMap text learnedMap was read from
    std::vector<midimap::Binding> learnedMap;    // the learned bindings, read again when the text changes
    bool learnedMapRead = false;                 // learnedMap holds a reading
    /** The previous event of each port (status << 8 | data1): a fine controller half pairs
        only right after its coarse half. */
    std::map<juce::String, int> midiPrevious;
    double automixNow() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
