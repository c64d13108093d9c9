#pragma once

/*  The settings overlay: a veil over the whole main window with a card of seven tabs
    (DJ, Audio, Library + Display, Skin, Video, FX, MIDI), the language selector and the
    version line. There is no OK or Cancel: every control writes its field of prefs()
    and calls Prefs::onChange at once, which saves the settings file and applies it.

    The panel reads the preferences when it is built and, for the Library tab's texts,
    when it paints; it has no listener, so a preference changed elsewhere shows at the
    next opening. The owner removes it asynchronously when it asks to close (onClose).

    Message thread only. The file choosers are asynchronous; their completions check
    that the panel still exists. */

#include "foundation/Logos.h"
#include "midi/MidiLearnPanel.h"
#include "midi/MidiMonitor.h"
#include "settings/FxPicker.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The modal settings overlay over the whole main window. */
class SettingsPanel : public juce::Component
{
public:
    /** Builds every control from the preferences, applies the texts and shows the DJ tab.
        The selector of the Audio tab changes dm directly; the panel never saves its state. */
    explicit SettingsPanel (juce::AudioDeviceManager& dm);
    ~SettingsPanel() override;

    /** The panel asks to be closed; the owner removes it asynchronously. */
    std::function<void()> onClose;
    /** Asks the owner to let the DJ choose the music folder. */
    std::function<void()> onChooseMusicFolder;
    /** Asks the owner to show or hide the big-screen window. */
    std::function<void()> onOpenBigScreen;
    /** Asks the owner to start the MIDI mapping wizard. */
    std::function<void()> onOpenWizard;
    /** The full path of the library's music folder. */
    std::function<juce::String()> getMusicFolder;

    /** A section heading of the shown tab. */
    struct Header
    {
        int tab = 0;                 ///< the tab the heading belongs to
        const char* key = "";        ///< its text key
        juce::Rectangle<int> bounds; ///< where it is drawn
    };

    /** The number of tabs and the text key of each, in tab order. */
    static constexpr int numTabs = 7;
    static constexpr const char* tabKeys[numTabs] = {
        "tabDJ", "tabAudio", "tabLibrary", "tabSkin", "tabVideo", "tabFx", "tabMidi"
    };

    /** One preview card of the Skin tab: classic (0), branded (1) or the DJ's logo (2). */
    class SkinCard : public juce::Component
    {
    public:
        ~SkinCard() override = default;
        std::function<void()> onSelect;      ///< selects this card's skin
        std::function<void()> onChooseImage; ///< asks for a logo image
        int skinIndex = 0;                   ///< 0, 1 or 2

        /** The own-logo card without a readable logo asks for one (a logo still being decoded
            counts as readable); every other card selects. */
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** The disc's centre for a card of w x h. */
        static juce::Point<float> discCentre (float w, float h);
        /** The disc's radius for a card of w x h; a logo is clipped to 0.76 of it. */
        static float discRadius (float w, float h);
    };

    /** Appends c to the list of the tab and adds it as a hidden child; showTab shows it. */
    void add (int tab, juce::Component& c);
    /** Binds a check box to a boolean preference; its text is tr (key) in every language. */
    void addCheck (int tab, juce::ToggleButton& b, const char* key, bool& flag);
    /** Binds one radio button of a group: set runs (then the change hook) when a click leaves it on. */
    void addRadio (int tab, juce::ToggleButton& b, const juce::String& text, int group, bool on, std::function<void()> set);
    /** Shows tab t (0..6) and hides the others. */
    void showTab (int t);
    /** Sets every text in the current language and measures the tab buttons again. */
    void applyTexts();
    /** Places the shown tab's controls and headings inside contentArea. */
    void layoutTab();
    /** Lets the DJ pick the rekordbox (true) or Apple Music (false) collection file. */
    void chooseXml (bool rekordbox);

    /** Lets the DJ pick a logo image; it is imported in the background (logoChosen). */
    void chooseLogo();
    /** The logo chooser's answer: an existing file is imported into the data folder's
        "Logo" folder; only a copy that decodes becomes the logo (skin 2, then the change
        hook), else the DJ is told and the old logo stays. Anything else changes nothing. */
    void logoChosen (const juce::File& result);
    /** The patterns the logo chooser offers, in both cases (wildcards are case-sensitive on Linux). */
    static juce::String logoPatterns();
    /** The user's pictures folder, or its nearest existing parent. */
    static juce::File logoStartFolder();

    /** The file chooser's answer for chooseXml: an existing file (not a folder) becomes
        the preference, then the change hook runs; anything else changes nothing. */
    void xmlChosen (bool rekordbox, const juce::File& result);
    /** The patterns the XML chooser offers (wildcards are case-sensitive on Linux). */
    static juce::String xmlPatterns();
    /** Where the XML chooser starts: the documents folder for rekordbox; for Apple Music
        the "Music" folder inside the user's music folder, or its nearest existing parent. */
    static juce::File xmlStartFolder (bool rekordbox);

    /** The Library tab's rekordbox line: the file name when the stored path is a file. */
    static juce::String rekordboxLine();
    /** The Library tab's Apple Music line. */
    static juce::String appleMusicLine();
    /** True when the stem-separation environment is installed (checked on every call). */
    static bool stemsReady();
    /** The footer's version line: version, build date and architecture. */
    static juce::String versionLine();

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Escape alone closes (and is consumed even without a hook); every other key goes on. */
    bool keyPressed (const juce::KeyPress&) override;
    /** A press on the veil outside the card closes; one on the card itself does nothing. */
    void mouseDown (const juce::MouseEvent&) override;

    juce::AudioDeviceManager& deviceManager;                 ///< the application's audio devices
    juce::OwnedArray<juce::TextButton> tabButtons;           ///< the seven tab buttons, index = tab
    juce::TextButton closeButton{ "X", "X" };                ///< closes the overlay
    juce::TextButton folderButton;                           ///< chooses the music folder (Library tab)
    juce::TextButton bigScreenButton;                        ///< shows the big screen (Video tab)
    std::array<std::vector<juce::Component*>, numTabs> tabs; ///< each tab's components in order added
    std::vector<Header> headers;                             ///< the shown tab's headings

    // DJ tab: check boxes, then the radio groups.
    juce::ToggleButton lockPlayingBox, enableCuesBox, endWarnBox, noNeedleBox, showJumpBox, quantizeBox;
    juce::ToggleButton playStartBox, playFirstCueBox, keepSyncBox;
    juce::ToggleButton rpm33Radio, rpm45Radio;
    juce::ToggleButton syncOffRadio, syncSimpleRadio, syncSmartRadio;
    juce::ToggleButton bits16Radio, bits24Radio, wavRadio, aiffRadio;
    juce::ToggleButton vertWavesBox, harmonicHiBox, fourDecksBox;
    // Library tab.
    juce::ToggleButton readSeratoBox;
    // Video tab.
    juce::ToggleButton showScreenBox, visualsNoVideoBox, recVideoBox;

    juce::ComboBox jumpBox;     ///< beat-jump size
    juce::ComboBox fontBox;     ///< library font size
    juce::ComboBox languageBox; ///< Español, English, Français (footer, every tab)
    juce::ComboBox codecBox;    ///< movie codec of the next video recording
    juce::ComboBox resBox;      ///< movie size of the next video recording
    juce::ComboBox fpsBox;      ///< movie frame rate of the next video recording

    juce::TextButton rekordboxButton, appleMusicButton;                        ///< import the XML files
    juce::TextButton rekordboxClear, appleMusicClear;                          ///< forget the XML files ("×")
    juce::ToggleButton amAutoBox;                                              ///< find the Apple Music library automatically
    juce::Rectangle<int> rekordboxRowArea, appleMusicRowArea, libraryHelpArea; ///< Library tab texts

    juce::TextButton loadImageButton;            ///< imports a logo (Skin tab)
    juce::ComboBox visualsLogoBox;               ///< the logo of the video visuals
    juce::OwnedArray<SkinCard> skinCards;        ///< the three skin cards
    juce::Rectangle<int> visualsLogoLabelArea;   ///< label of visualsLogoBox
    /** Repaints the cards when the DJ's logo has been decoded (it is decoded off the message thread). */
    theme::CustomLogoWatch logoWatch{ [this]
                                      {
                                          for (auto* card : skinCards)
                                              card->repaint();
                                      } };

    MidiMonitor monitor;                                                ///< MIDI tab
    MidiLearnPanel learn;                                               ///< MIDI tab
    FxPicker fx;                                                        ///< FX tab
    std::unique_ptr<juce::FileChooser> chooser;                         ///< the one open file chooser
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector; ///< Audio tab

    juce::Rectangle<int> cardArea, contentArea, footerArea;                            ///< frame geometry (resized)
    juce::Rectangle<int> jumpLabelArea, fontLabelArea, folderLabelArea, stemsTextArea; ///< tab texts (layoutTab)
    int currentTab = 0;                                                                ///< the shown tab

private:
    void buildDjTab();
    void buildDjDisplay();
    void buildAudioTab();
    void buildLibraryTab();
    void buildSkinTab();
    void buildVideoTab();
    void buildLanguageBox();
    void layoutDj (juce::Rectangle<int> r);
    void layoutLibrary (juce::Rectangle<int> r);
    void layoutVideo (juce::Rectangle<int> r);
    void layoutSkin (juce::Rectangle<int> r);
    void heading (juce::Rectangle<int>& column, const char* key, int width = -1);
    void paintFooter (juce::Graphics&);
    void paintLibraryTexts (juce::Graphics&);
    void notifyChange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
