#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

/** The DJ's persistent settings: 42 values and one change callback, message thread only.

    Change protocol: write a field of prefs(), then call Prefs::onChange if it is set;
    the callback (installed by the main component once the settings file is read)
    saves the record and applies it. Before that, changes are neither saved nor applied. */
struct Prefs
{
    Prefs();
    ~Prefs();

    bool lockPlayingDeck = true;        ///< refuse to load onto a playing deck
    bool hotCuesEnabled = true;         ///< hot cues usable
    bool endWarning = true;             ///< warn when the playing track nears its end
    bool noNeedleWhilePlaying2 = false; ///< ignore overview clicks while the deck plays
    bool showBeatJump = true;           ///< show the beat-jump controls
    bool sortCuesByTime = false;        ///< stored only
    bool quantize = true;               ///< snap cues and loops to the beat grid
    int beatJumpBeats = 4;              ///< beat-jump size in beats
    bool loadPlayFromStart = false;     ///< a loaded track starts playing from its start
    bool loadPlayFromFirstCue = false;  ///< a loaded track starts playing from its first cue
    bool keepSyncOnLoad = true;         ///< keep sync when a track is loaded
    int platterRpm = 33;                ///< 33 or 45
    int syncMode = 1;                   ///< 0 off, 1 simple, 2 smart
    int recBits = 24;                   ///< 16 or 24
    bool recAiff = false;               ///< audio recordings as AIFF instead of WAV
    bool readSerato = true;             ///< read the Serato library and crates
    int libraryFont = 13;               ///< library text size, 11..17
    int skin = 1;                       ///< platter skin: 0 grooves, 1 branded logo, 2 DJ's logo
    bool showVideoScreen = true;        ///< video screen in the main window
    bool visualsWhenNoVideo = true;     ///< logo visuals when a deck has no video
    juce::String language { "es" };     ///< "es", "en" or "fr"
    juce::String customLogo;            ///< full path of the DJ's logo image
    int visualsLogo = 1;                ///< 1 maker's symbol, 2 DJ's logo
    int videoTransition = 0;            ///< 0..7
    int videoAutoBeats = 4;             ///< automatic video transition length in beats
    int videoCodec = 0;                 ///< 0 H.264, 1 HEVC, 2 ProRes 422
    int videoRes = 1;                   ///< 0 720p, 1 1080p, 2 2160p
    int videoFps = 30;                  ///< 30 or 60
    bool recordVideo = false;           ///< REC records audio and video
    bool bigScreenMonitors = true;      ///< stored only
    bool verticalWaves = false;         ///< vertical shared waveform view
    juce::String myFx { "echo,pingpong,versionecho,reverb,combo,flanger,phaser,repeater,braker,backspin" }; ///< effect menu ids
    bool harmonicHighlight = true;      ///< highlight key-compatible library tracks
    int automixBeats = 16;              ///< automix transition length in beats
    int micInput = 0;                   ///< stored only
    juce::String rekordboxXml;          ///< rekordbox collection XML path
    juce::String appleMusicXml;         ///< Apple Music library XML path
    bool appleMusicAuto = true;         ///< find the Apple Music XML automatically
    int brightness = 0;                 ///< screen brightness 0..4
    bool fourDecks = false;             ///< four-deck mode
    juce::String midiMap;               ///< learned controller bindings
    bool midiTempoInvert = false;       ///< invert controllers' tempo faders

    /** The change callback; empty until the main component has read the settings file. */
    std::function<void()> onChange;

    /** Fills the record from the settings file (absent keys keep their values) and
        applies the four reading rules (brightness, visualsLogo, libraryFont, platterRpm). */
    void load (const juce::PropertiesFile& file);

    /** Writes all 42 keys and asks the file to save if anything changed (see saveFile). */
    bool save (juce::PropertiesFile& file) const;

    /** Saves the settings file if anything changed or its last save failed: the text is
        made here and queued for the save writer (kvo::safefile::saveLater), so the call
        never waits for the disk. A failure is told to the DJ once; the values stay in the
        file object, so the next change or the quit tries again. */
    static bool saveFile (juce::PropertiesFile& file);

    /** Opens the settings file at kvo::paths::settingsFile() with the application's
        options. A file that exists but is not a well-formed, safe PROPERTIES document is
        kept aside as .bad first, so the defaults are used and the next save starts anew. */
    static std::unique_ptr<juce::PropertiesFile> openSettingsFile();

    /** The same for a given file (tests). */
    static std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file);

    /** The leading integer of a stored text (blanks, optional minus, digits), saturated
        to the int range; 0 when the text does not begin with a number. */
    static int leadingInt (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE (Prefs)
};

/** The one preferences record, built with the defaults on first use. */
Prefs& prefs();
