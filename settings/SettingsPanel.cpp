/*
 * Builds the settings overlay: a dimmed backdrop, a centred card with a row of tab buttons, a
 * content area for the current tab and a footer with version, language box and marks. Each control
 * is bound to a field of prefs() when it is built; a change writes the field at once and
 * notifyChange runs the preferences' change hook. Controls are registered per tab through add,
 * which keeps them hidden until showTab makes only the current tab's set visible. resized computes
 * the card, content and footer areas, and layoutTab places the current tab's controls and rebuilds
 * the list of headings that paint draws. Closing (close button, Escape or a click outside the
 * card) only calls onClose.
 */
#include "settings/SettingsPanel.h"

#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "platform/Paths.h"
#include "settings/BuildInfo.h"
#include "tracks/StemManager.h"
#include "tracks/collections/external/ExternalLibrary.h"

#include <cmath>

namespace
{
// The card's own colour at brightness level 0; it follows the brightness like the theme's surfaces.
const juce::Colour cardBase{ 0xff0e1026 };

// The beat-jump and font-size combos show a stored value as text even when no item
// matches; a pick stores the number the text starts with.
int comboNumber (const juce::ComboBox& box)
{
    // For the jump box a pick of item "8" stores 8; the font box stores 11 to 17 the same way.
    return Prefs::leadingInt (box.getText());
}

// A stored collection path names a file only when it is absolute and exists as a file
// (a relative or hostile value never reaches juce::File).
juce::File storedFile (const juce::String& path)
{
    // An empty or unusable path gives a default juce::File, which callers compare against
    // juce::File() to mean that nothing was imported.
    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return {};
    juce::File f (path);
    return f.existsAsFile() ? f : juce::File();
}

/** A path as the DJ knows it: "~/…" below the home folder. */
juce::String homeShortened (const juce::File& f)
{
    const auto home = kvo::paths::homeFolder();
    // With home "/home/dj", the file "/home/dj/Music/lib.xml" shows as "~/Music/lib.xml"; a file
    // outside home keeps its full path.
    return f.isAChildOf (home) ? "~/" + f.getRelativePathFrom (home) : f.getFullPathName();
}
} // namespace

// The order matters: every tab's controls must exist before applyTexts walks the tab lists to
// label them, and showTab(0) comes last so that only the first tab's controls end up visible.
SettingsPanel::SettingsPanel (juce::AudioDeviceManager& dm) : deviceManager (dm)
{
    // Without keyboard focus, Escape would never reach keyPressed.
    setWantsKeyboardFocus (true);

    for (int t = 0; t < numTabs; ++t)
    {
        // The text set here is replaced by applyTexts whenever the language changes.
        auto* b = tabButtons.add (new juce::TextButton (tr (tabKeys[t])));
        b->setColour (juce::TextButton::buttonOnColourId, theme::blue);
        // t is captured by value, so each button opens its own tab.
        b->onClick = [this, t] { showTab (t); };
        addAndMakeVisible (b);
    }

    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    buildDjTab();
    buildAudioTab();
    buildLibraryTab();
    buildSkinTab();
    buildDjDisplay();
    buildVideoTab();
    // The FX, monitor and learn components are registered like any control, so showTab hides them
    // with their tab; monitor and learn share tab 6.
    add (5, fx);
    add (6, monitor);
    add (6, learn);

    learn.onWizard = [this]
    {
        if (onOpenWizard)
            onOpenWizard();
    };

    // The language box is added directly rather than through add, so it belongs to no tab and
    // stays visible on every tab in the footer.
    buildLanguageBox();

    applyTexts();
    showTab (0);
}

SettingsPanel::~SettingsPanel() = default;

//==============================================================================
// Binding controls to preferences

void SettingsPanel::notifyChange()
{
    // With no hook set, a change is only stored in prefs() and nothing else is told.
    if (prefs().onChange)
        prefs().onChange();
}

void SettingsPanel::add (int tab, juce::Component& c)
{
    // An out-of-range tab is clamped, so add(9, c) lands on the last tab and add(-1, c) on the
    // first.
    tabs[(size_t)juce::jlimit (0, numTabs - 1, tab)].push_back (&c);
    // addChildComponent leaves the control hidden until showTab makes its tab visible.
    addChildComponent (c);
}

void SettingsPanel::addCheck (int tab, juce::ToggleButton& b, const char* key, bool& flag)
{
    // Setting the state without notification keeps building the panel from firing onClick and the
    // change hook.
    b.setToggleState (flag, juce::dontSendNotification);
    // addCheck sets no text: the stored "key" is what applyTexts later looks up to label the box
    // in the current language.
    b.getProperties().set ("key", juce::String (key));
    // The click writes straight into the preference field passed by reference, so that field must
    // outlive the button.
    b.onClick = [this, &b, &flag]
    {
        flag = b.getToggleState();
        notifyChange();
    };
    add (tab, b);
}

void SettingsPanel::addRadio (int tab, juce::ToggleButton& b, const juce::String& text, int group, bool on,
                              std::function<void()> set)
{
    b.setButtonText (text);
    b.setRadioGroupId (group);
    // Radios get no "key" property, so applyTexts' loop skips them; the translated sync radios are
    // relabelled by name further down.
    b.setToggleState (on, juce::dontSendNotification);
    // Turning one radio on also "clicks" the one it turns off; only the one left on acts.
    b.onClick = [this, &b, set = std::move (set)]
    {
        if (!b.getToggleState())
            return;
        if (set)
            set();
        notifyChange();
    };
    add (tab, b);
}

//==============================================================================
// The tabs' controls, in the order they are added

void SettingsPanel::buildDjTab()
{
    auto& p = prefs();
    addCheck (0, lockPlayingBox, "lockPlaying", p.lockPlayingDeck);
    addCheck (0, enableCuesBox, "enableCues", p.hotCuesEnabled);
    addCheck (0, endWarnBox, "endWarn", p.endWarning);
    addCheck (0, noNeedleBox, "noNeedle", p.noNeedleWhilePlaying2);
    addCheck (0, showJumpBox, "showJump", p.showBeatJump);
    addCheck (0, quantizeBox, "quantize", p.quantize);
    addCheck (0, playStartBox, "playStart", p.loadPlayFromStart);
    addCheck (0, playFirstCueBox, "playFirstCue", p.loadPlayFromFirstCue);
    addCheck (0, keepSyncBox, "keepSync", p.keepSyncOnLoad);

    int id = 1;
    // Item ids run 1 to 6 for "1" to "32"; the ids are never read, only the text.
    for (auto* beats : { "1", "2", "4", "8", "16", "32" })
        jumpBox.addItem (beats, id++);
    // setText shows a stored value such as 3 even though no item matches it.
    jumpBox.setText (juce::String (p.beatJumpBeats), juce::dontSendNotification);
    jumpBox.onChange = [this]
    {
        prefs().beatJumpBeats = comboNumber (jumpBox);
        notifyChange();
    };
    add (0, jumpBox);

    // Group ids 101 to 104 keep the four radio sets apart; a stored platterRpm other than 33 or 45
    // leaves both speed radios off.
    addRadio (0, rpm33Radio, "33 RPM", 101, p.platterRpm == 33, [] { prefs().platterRpm = 33; });
    addRadio (0, rpm45Radio, "45 RPM", 101, p.platterRpm == 45, [] { prefs().platterRpm = 45; });
    addRadio (0, syncOffRadio, tr ("syncOff"), 102, p.syncMode == 0, [] { prefs().syncMode = 0; });
    addRadio (0, syncSimpleRadio, tr ("syncSimple"), 102, p.syncMode == 1, [] { prefs().syncMode = 1; });
    addRadio (0, syncSmartRadio, tr ("syncSmart"), 102, p.syncMode == 2, [] { prefs().syncMode = 2; });
    addRadio (0, bits16Radio, "16 bits", 103, p.recBits == 16, [] { prefs().recBits = 16; });
    addRadio (0, bits24Radio, "24 bits", 103, p.recBits == 24, [] { prefs().recBits = 24; });
    // Both format radios derive from the one recAiff flag, so exactly one of them starts on.
    addRadio (0, wavRadio, "WAV", 104, !p.recAiff, [] { prefs().recAiff = false; });
    addRadio (0, aiffRadio, "AIFF", 104, p.recAiff, [] { prefs().recAiff = true; });
}

void SettingsPanel::buildDjDisplay()
{
    auto& p = prefs();
    // These display boxes also belong to tab 0; layoutDj places them under the display heading.
    addCheck (0, vertWavesBox, "vertWaves", p.verticalWaves);
    addCheck (0, harmonicHiBox, "harmonicHi", p.harmonicHighlight);
    addCheck (0, fourDecksBox, "fourDecks", p.fourDecks);
}

void SettingsPanel::buildAudioTab()
{
    // No inputs, two to four outputs as stereo pairs, no MIDI lists, advanced options shown.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, 2, 4, false, false, true, false);
    // On tab 1, layoutTab gives the selector the whole content area, capped at 620 px wide.
    add (1, *deviceSelector);
}

void SettingsPanel::buildLibraryTab()
{
    auto& p = prefs();
    addCheck (2, readSeratoBox, "readSerato", p.readSerato);

    int id = 1;
    // Sizes 11 to 17 become ids 1 to 7.
    for (int size = 11; size <= 17; ++size)
        fontBox.addItem (juce::String (size), id++);
    fontBox.setText (juce::String (p.libraryFont), juce::dontSendNotification);
    fontBox.onChange = [this]
    {
        prefs().libraryFont = comboNumber (fontBox);
        notifyChange();
    };
    add (2, fontBox);

    folderButton.onClick = [this]
    {
        // Choosing the folder is left to the owner; the panel shows the result only through
        // getMusicFolder when painting.
        if (onChooseMusicFolder)
            onChooseMusicFolder();
    };
    add (2, folderButton);

    rekordboxButton.onClick = [this] { chooseXml (true); };
    add (2, rekordboxButton);
    appleMusicButton.onClick = [this] { chooseXml (false); };
    add (2, appleMusicButton);

    rekordboxClear.onClick = [this]
    {
        // An empty path makes storedFile return nothing, so the line reads notImported; repaint is
        // needed because that line is painted, not held by a component.
        prefs().rekordboxXml = {};
        notifyChange();
        repaint();
    };
    add (2, rekordboxClear);
    appleMusicClear.onClick = [this]
    {
        prefs().appleMusicXml = {};
        notifyChange();
        repaint();
    };
    add (2, appleMusicClear);

    addCheck (2, amAutoBox, "amAuto", p.appleMusicAuto);
}

void SettingsPanel::buildVideoTab()
{
    auto& p = prefs();
    addCheck (4, showScreenBox, "showScreen", p.showVideoScreen);
    addCheck (4, visualsNoVideoBox, "visualsNoVideo", p.visualsWhenNoVideo);
    // Every press asks again: the owner toggles the big screen.
    bigScreenButton.onClick = [this]
    {
        if (onOpenBigScreen)
            onOpenBigScreen();
    };
    add (4, bigScreenButton);
    addCheck (4, recVideoBox, "recVideo", p.recordVideo);

    // The same texts in every language, two spaces before the parenthesis.
    codecBox.addItem ("MP4  (H.264)", 1);
    codecBox.addItem ("MP4  (HEVC / H.265)", 2);
    codecBox.addItem ("MOV  (ProRes 422)", 3);
    resBox.addItem ("720p  (1280 x 720)", 1);
    resBox.addItem ("1080p  (1920 x 1080)", 2);
    resBox.addItem ("4K  (3840 x 2160)", 3);
    fpsBox.addItem ("30 fps", 30);
    fpsBox.addItem ("60 fps", 60);
    // A stored value outside the lists shows no codec or size (the recorder clamps it),
    // and a frame rate other than 60 shows 30 while the stored value stays until a pick.
    codecBox.setSelectedId (p.videoCodec + 1, juce::dontSendNotification);
    resBox.setSelectedId (p.videoRes + 1, juce::dontSendNotification);
    fpsBox.setSelectedId (p.videoFps == 60 ? 60 : 30, juce::dontSendNotification);
    codecBox.onChange = [this]
    {
        // Ids are the index plus one, so subtracting one gives back the stored index.
        prefs().videoCodec = codecBox.getSelectedId() - 1;
        notifyChange();
    };
    resBox.onChange = [this]
    {
        prefs().videoRes = resBox.getSelectedId() - 1;
        notifyChange();
    };
    fpsBox.onChange = [this]
    {
        // The frame-rate ids are the rates themselves and are stored unchanged.
        prefs().videoFps = fpsBox.getSelectedId();
        notifyChange();
    };
    add (4, codecBox);
    add (4, resBox);
    add (4, fpsBox);
}

void SettingsPanel::buildLanguageBox()
{
    languageBox.addItem (juce::String::fromUTF8 ("Español"), 1);
    languageBox.addItem ("English", 2);
    languageBox.addItem (juce::String::fromUTF8 ("Français"), 3);
    const auto& language = prefs().language;
    // Any stored language other than "en" or "fr" shows Español.
    languageBox.setSelectedId (language == "en" ? 2 : language == "fr" ? 3 : 1, juce::dontSendNotification);
    languageBox.onChange = [this]
    {
        const int id = languageBox.getSelectedId();
        // The new language is stored before applyTexts runs, so the relabelling follows the
        // change.
        prefs().language = id == 2 ? "en" : id == 3 ? "fr" : "es";
        ++lang::versionRef();
        notifyChange();
        applyTexts();
    };
    addAndMakeVisible (languageBox);
}

//==============================================================================
// Tabs and texts

void SettingsPanel::showTab (int t)
{
    // currentTab is set first because layoutTab and paint both read it.
    currentTab = t;
    for (int i = 0; i < numTabs; ++i)
    {
        if (auto* b = tabButtons[i])
            b->setToggleState (i == t, juce::dontSendNotification);
        for (auto* c : tabs[(size_t)i])
            c->setVisible (i == t);
    }
    // layoutTab rebuilds the headings for the new tab, and repaint draws them and the tab's
    // painted labels.
    layoutTab();
    repaint();
}

void SettingsPanel::applyTexts()
{
    for (int i = 0; i < numTabs; ++i)
        if (auto* b = tabButtons[i])
            b->setButtonText (tr (tabKeys[i]));

    // Only toggles carrying a "key" property, that is those made by addCheck, are relabelled here.
    for (auto& list : tabs)
        for (auto* c : list)
            if (auto* toggle = dynamic_cast<juce::ToggleButton*> (c))
                if (toggle->getProperties().contains ("key"))
                    toggle->setButtonText (tr (toggle->getProperties()["key"].toString().toRawUTF8()));

    syncOffRadio.setButtonText (tr ("syncOff"));
    syncSimpleRadio.setButtonText (tr ("syncSimple"));
    syncSmartRadio.setButtonText (tr ("syncSmart"));
    folderButton.setButtonText (tr ("choose"));
    rekordboxButton.setButtonText (tr ("importRb"));
    appleMusicButton.setButtonText (tr ("importAm"));
    rekordboxClear.setButtonText (juce::String::fromUTF8 ("×"));
    appleMusicClear.setButtonText (juce::String::fromUTF8 ("×"));
    bigScreenButton.setButtonText (tr ("openBig"));
    loadImageButton.setButtonText (tr ("loadImage"));
    // The logo box is rebuilt on each call because one item's text is translated; a visualsLogo of
    // 2 selects id 3 and any other value id 2, all without notification so nothing is written
    // back.
    visualsLogoBox.clear (juce::dontSendNotification);
    visualsLogoBox.addItem ("BV BLOMVARD", 2);
    visualsLogoBox.addItem (tr ("skinMine"), 3);
    visualsLogoBox.setSelectedId (prefs().visualsLogo == 2 ? 3 : 2, juce::dontSendNotification);

    monitor.applyTexts();
    learn.applyTexts();
    fx.applyTexts();

    // resized runs again because the tab buttons are sized from their translated text widths.
    resized();
    repaint();
}

//==============================================================================
// Geometry

void SettingsPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // A window narrower than the margins gets an empty card, never a negative one.
    const int cw = juce::jmax (0, juce::jmin (W, 980) - 40);
    const int ch = juce::jmax (0, juce::jmin (H, 700) - 40);
    // With a 1200 x 800 window: cw 940, ch 660, cx 130, cy 70; a 30 px wide window gives cw 0.
    const int cx = (W - cw) / 2, cy = (H - ch) / 2;
    cardArea = { cx, cy, cw, ch };

    // The close button sits 40 px in from the card's right edge and 12 px below its top.
    closeButton.setBounds (cx + cw - 40, cy + 12, 26, 26);

    // rest tracks the card height not yet given out; with ch 660 the title takes 50 and the tab
    // row 32, leaving 578.
    int rest = ch;
    const int titleHeight = juce::jmin (rest, 50);
    rest -= titleHeight;

    const int rowX = cx + 22, rowY = cy + titleHeight, rowWidth = juce::jmax (0, cw - 44);
    const int rowHeight = juce::jmin (32, rest);
    rest -= rowHeight;
    const auto tabFont = theme::font (13.0f, true);
    int x = rowX, free = rowWidth;
    // Each tab button is its text width plus 36, taken from the width still free, with a 6 px gap
    // after it; once free reaches 0 the remaining buttons get zero width.
    for (auto* b : tabButtons)
    {
        const int textWidth = (int)std::ceil (tabFont.getStringWidthFloat (b->getButtonText()));
        const int w = juce::jmin (textWidth + 36, free);
        b->setBounds (x, rowY, w, rowHeight);
        x += w;
        free -= w;
        const int gap = juce::jmin (6, free);
        x += gap;
        free -= gap;
    }

    // With rest 578: gap 12, footer 54, content 512; a smaller card shrinks the footer and then
    // the content to zero.
    const int gap = juce::jmin (12, rest);
    rest -= gap;
    const int footerHeight = juce::jmin (54, rest);
    const int contentHeight = rest - footerHeight;
    contentArea = { rowX, rowY + rowHeight + gap, rowWidth, contentHeight };
    const int footerTop = cy + ch - footerHeight;
    // The footer's painted area is inset 30 px at each side and 10 px at top and bottom.
    footerArea = { cx + 30, footerTop + 10, juce::jmax (0, cw - 60), juce::jmax (0, footerHeight - 20) };

    // The language box sits right of the footer's middle; paintFooter draws its label 90 px to its
    // left.
    languageBox.setBounds (cx + (cw - 60) / 2 + 90, footerTop + 15, 140, 24);

    layoutTab();
}

// Takes a 24 px row off the top of column (narrower if width is given), records it with the
// current tab for paint, then leaves a 6 px gap.
void SettingsPanel::heading (juce::Rectangle<int>& column, const char* key, int width)
{
    auto row = column.removeFromTop (24);
    if (width >= 0)
        row = row.withWidth (juce::jmin (width, row.getWidth()));
    headers.push_back ({ currentTab, key, row });
    column.removeFromTop (6);
}

void SettingsPanel::layoutTab()
{
    // heading only appends, so without this clear every layout would add duplicate headings.
    headers.clear();
    if (currentTab < 0 || currentTab >= numTabs)
        return;
    // Every row and gap is cut from what is left (removeFromTop never takes more), so
    // nothing spills out of a small card.
    auto r = contentArea.reduced (24, 16);
    const int x = r.getX(), w = r.getWidth();

    switch (currentTab)
    {
    case 0:
        layoutDj (r);
        break;
    case 1:
        deviceSelector->setBounds (r.withWidth (juce::jmin (w, 620)));
        break;
    case 2:
        layoutLibrary (r);
        break;
    case 3:
        layoutSkin (r);
        break;
    case 4:
        layoutVideo (r);
        break;
    case 5:
        heading (r, "fxHdr");
        // The FX editor takes everything below its heading, at most 820 px wide.
        fx.setBounds (x, r.getY(), juce::jmin (w, 820), r.getHeight());
        break;
    case 6:
    {
        // The left column is 45% of the width up to 470 px: w 900 gives 405, w 1200 gives 470;
        // then a gap of up to 24 px.
        const int L = juce::jmin (w * 45 / 100, 470);
        auto left = r.removeFromLeft (L);
        r.removeFromLeft (juce::jmin (r.getWidth(), 24));
        heading (left, "midiLearnHdr");
        learn.setBounds (left);
        heading (r, "midiHdr");
        monitor.setBounds (r);
        break;
    }
    default:
        break;
    }
}

void SettingsPanel::layoutDj (juce::Rectangle<int> r)
{
    const int w = r.getWidth();
    // The left column takes half the width plus 40: w 800 gives 440, while w 60 gives all 60.
    const int P = juce::jmin (w, w / 2 + 40);
    auto left = r.withWidth (P);
    auto right = r.withTrimmedLeft (P);

    auto checkRows = [&left] (std::initializer_list<juce::ToggleButton*> boxes)
    {
        for (auto* b : boxes)
        {
            b->setBounds (left.removeFromTop (26));
            left.removeFromTop (2);
        }
    };

    heading (left, "controlPrefs");
    checkRows ({ &lockPlayingBox, &enableCuesBox, &endWarnBox, &noNeedleBox, &showJumpBox, &quantizeBox });
    const auto jumpRow = left.removeFromTop (28);
    const int labelWidth = juce::jmin (P, 150);
    jumpLabelArea = jumpRow.withWidth (labelWidth);
    // The jump combo follows a 150 px label and gets up to 100 px of what the column has left past
    // it.
    jumpBox.setBounds (jumpRow.getX() + labelWidth, jumpRow.getY() + 2, juce::jmin (juce::jmax (P - 150, 0), 100),
                       juce::jmax (jumpRow.getHeight() - 4, 0));
    left.removeFromTop (8);
    heading (left, "onLoad");
    checkRows ({ &playStartBox, &playFirstCueBox, &keepSyncBox });
    left.removeFromTop (8);
    heading (left, "displayHdr");
    checkRows ({ &vertWavesBox, &harmonicHiBox, &fourDecksBox });

    // Two radios side by side, 120 px each while the column allows.
    const int rw = right.getWidth();
    auto pair = [&right, rw] (juce::ToggleButton& a, juce::ToggleButton& b)
    {
        auto row = right.removeFromTop (26);
        // Example: rw 200 gives 120 and 80; rw 100 gives 100 and 0.
        const int first = juce::jmin (rw, 120), second = juce::jlimit (0, 120, rw - 120);
        a.setBounds (row.getX(), row.getY(), first, row.getHeight());
        b.setBounds (row.getX() + first, row.getY(), second, row.getHeight());
    };
    heading (right, "platterSpeed");
    pair (rpm33Radio, rpm45Radio);
    right.removeFromTop (10);
    heading (right, "syncModeHdr");
    for (auto* b : { &syncOffRadio, &syncSimpleRadio, &syncSmartRadio })
    {
        b->setBounds (right.removeFromTop (26));
        right.removeFromTop (2);
    }
    right.removeFromTop (10);
    heading (right, "recordingHdr");
    pair (bits16Radio, bits24Radio);
    pair (wavRadio, aiffRadio);
}

void SettingsPanel::layoutLibrary (juce::Rectangle<int> r)
{
    const int x = r.getX(), w = r.getWidth();

    heading (r, "libraryHdr");
    readSeratoBox.setBounds (r.removeFromTop (26));
    r.removeFromTop (2);

    const auto fontRow = r.removeFromTop (28);
    // The font label takes up to 280 px; the combo gets what remains past 280, at most 80 px.
    const int labelWidth = juce::jmin (w, 280);
    fontLabelArea = fontRow.withWidth (labelWidth);
    fontBox.setBounds (x + labelWidth, fontRow.getY() + 2, juce::jlimit (0, 80, w - 280),
                       juce::jmax (fontRow.getHeight() - 4, 0));
    r.removeFromTop (6);

    auto folderRow = r.removeFromTop (28);
    const int folderRowHeight = folderRow.getHeight();
    // The folder button is right-aligned, up to 120 px; the painted folder line takes the rest of
    // the row.
    const auto button = folderRow.removeFromRight (juce::jmin (w, 120));
    folderButton.setBounds (button.getX(), button.getY() + 1, button.getWidth(), juce::jmax (0, folderRowHeight - 2));
    folderLabelArea = folderRow;
    r.removeFromTop (16);

    heading (r, "stemsHdr");
    stemsTextArea = r.removeFromTop (60);
    r.removeFromTop (10);

    heading (r, "otherLibsHdr");
    // Places the clear button at the right end and the import button just left of it, and returns
    // the area left over for the painted status line. With w 600: s 30, gap 4, F 566, bw 190, so
    // the text area is 376 px wide.
    auto xmlRow = [w] (juce::Rectangle<int> row, juce::TextButton& import, juce::TextButton& clear)
    {
        const int s = juce::jmin (w, 30);
        const int gap = juce::jmin (w - s, 4);
        const int F = w - s - gap;
        const int bw = juce::jmax (0, juce::jmin (F, 190));
        const int h = juce::jmax (0, row.getHeight() - 2);
        clear.setBounds (row.getX() + w - s, row.getY() + 1, s, h);
        import.setBounds (row.getX() + F - bw, row.getY() + 1, bw, h);
        return row.withWidth (F - bw);
    };
    rekordboxRowArea = xmlRow (r.removeFromTop (28), rekordboxButton, rekordboxClear);
    r.removeFromTop (6);
    appleMusicRowArea = xmlRow (r.removeFromTop (28), appleMusicButton, appleMusicClear);
    amAutoBox.setBounds (r.removeFromTop (26));
    r.removeFromTop (2);
    // Room for up to three lines of the help text painted by paintLibraryTexts.
    libraryHelpArea = r.removeFromTop (44);
}

void SettingsPanel::layoutVideo (juce::Rectangle<int> r)
{
    const int x = r.getX(), w = r.getWidth();
    heading (r, "videoHdr");
    showScreenBox.setBounds (r.removeFromTop (26));
    r.removeFromTop (2);
    visualsNoVideoBox.setBounds (r.removeFromTop (26));
    r.removeFromTop (2 + 6);
    const auto bigRow = r.removeFromTop (30);
    // The big-screen button is a fixed 320 px wide, whatever the column width.
    bigScreenButton.setBounds (x, bigRow.getY(), 320, bigRow.getHeight());
    r.removeFromTop (18);
    heading (r, "recVideoHdr");
    recVideoBox.setBounds (r.removeFromTop (26));
    r.removeFromTop (2);
    auto comboRow = r.removeFromTop (30);
    const int y = comboRow.getY() + 2, h = juce::jmax (comboRow.getHeight() - 4, 0);
    // Each cell comes off the left of what is left of the row, so later boxes shrink to fit rather
    // than overlap.
    auto place = [&comboRow, y, h] (juce::ComboBox& box, int width)
    {
        const auto cell = comboRow.removeFromLeft (width);
        box.setBounds (cell.getX(), y, cell.getWidth(), h);
    };
    place (codecBox, juce::jmin (w, 230));
    comboRow.removeFromLeft (10);
    place (resBox, 210);
    comboRow.removeFromLeft (10);
    place (fpsBox, 100);
}

//==============================================================================
// Painting

juce::String SettingsPanel::versionLine()
{
    // Joins the translated label with the build's version, date and architecture in one footer
    // line.
    return tr ("version") + " " + kvo::build::version() + " (" + kvo::build::date() + ") " + kvo::build::architecture();
}

bool SettingsPanel::stemsReady()
{
    return StemManager::hasEnvironment();
}

juce::String SettingsPanel::rekordboxLine()
{
    const auto file = storedFile (prefs().rekordboxXml);
    // A missing or invalid stored path shows as notImported.
    return "rekordbox:  " + (file != juce::File() ? file.getFileName() : tr ("notImported"));
}

juce::String SettingsPanel::appleMusicLine()
{
    const auto file = storedFile (prefs().appleMusicXml);
    // The stored file wins; otherwise, with automatic search off, the line says not imported.
    if (file != juce::File())
        return "Apple Music:  " + file.getFileName();
    if (!prefs().appleMusicAuto)
        return "Apple Music:  " + tr ("notImported");
    // On Linux a library of Apple Music is a copy the DJ brought along: say which one the
    // automatic search takes, or where it looked.
    if (const auto found = kvo::ext::chooseAppleMusicFile ({}, true); found != juce::File())
        return "Apple Music:  " + tr ("autoFoundAt").replace ("%s", homeShortened (found));
    return "Apple Music:  " + tr ("autoNotFoundIn").replace ("%s", homeShortened (kvo::paths::userMusicFolder()));
}

void SettingsPanel::paint (juce::Graphics& g)
{
    // A translucent black over the whole panel dims what lies behind before the card is drawn.
    g.fillAll (juce::Colour (0x99000000));

    const auto card = cardArea.toFloat();
    // The card colour follows the theme brightness level, starting from cardBase.
    g.setColour (theme::brighten (cardBase, theme::brightnessLevel()));
    g.fillRoundedRectangle (card, 12.0f);
    g.setColour (theme::blue);
    g.drawRoundedRectangle (card, 12.0f, 2.0f);

    g.setColour (theme::text);
    g.setFont (theme::font (19.0f, true));
    // The title fills the same 50 px band that resized reserves as titleHeight.
    g.drawText (juce::String::fromUTF8 ("ZI KARVELO  ·  ") + tr ("settings"), cardArea.getX(), cardArea.getY(),
                cardArea.getWidth(), 50, juce::Justification::centred, true);

    const auto content = contentArea.toFloat();
    g.setColour (theme::card);
    g.fillRoundedRectangle (content, 8.0f);
    g.setColour (theme::blue.withAlpha ((juce::uint8)0xb2));
    g.drawRoundedRectangle (content, 8.0f, 1.0f);

    g.setColour (theme::dim);
    g.setFont (theme::font (11.5f, true));
    // Only headings recorded for the current tab are drawn.
    for (const auto& h : headers)
        if (h.tab == currentTab)
            g.drawText (tr (h.key), h.bounds, juce::Justification::bottomLeft, true);

    if (currentTab == 0)
    {
        g.setColour (theme::text);
        g.setFont (theme::font (13.0f, false));
        // The jump label is painted into the area layoutDj reserved rather than held by a
        // component.
        g.drawText (tr ("jumpSize"), jumpLabelArea, juce::Justification::centredLeft, true);
    }
    else if (currentTab == 2)
    {
        paintLibraryTexts (g);
    }
    else if (currentTab == 3)
    {
        g.setColour (theme::text);
        g.setFont (theme::font (13.0f, false));
        g.drawText (tr ("visualsLogo"), visualsLogoLabelArea, juce::Justification::centredLeft, true);
    }

    paintFooter (g);
}

void SettingsPanel::paintLibraryTexts (juce::Graphics& g)
{
    g.setColour (theme::text);
    g.setFont (theme::font (13.0f, false));
    g.drawText (tr ("fontSize"), fontLabelArea, juce::Justification::centredLeft, true);
    // With no getMusicFolder hook the folder part stays empty.
    const auto folder = getMusicFolder ? getMusicFolder() : juce::String();
    g.drawText (tr ("musicFolder") + ":  " + folder, folderLabelArea, juce::Justification::centredLeft, true);

    const bool ready = stemsReady();
    g.setColour (ready ? theme::mint : theme::orange);
    // Wrapped at the font's own width rather than squeezed onto fewer lines.
    g.drawFittedText (ready ? tr ("stemsReady") : StemManager::missingText(), stemsTextArea, juce::Justification::topLeft, 3, 1.0f);

    g.setColour (theme::text);
    g.drawText (rekordboxLine(), rekordboxRowArea, juce::Justification::centredLeft, true);
    g.drawText (appleMusicLine(), appleMusicRowArea, juce::Justification::centredLeft, true);

    g.setColour (theme::dim);
    g.drawFittedText (tr ("otherLibsHelp"), libraryHelpArea, juce::Justification::topLeft, 3, 1.0f);
}

void SettingsPanel::paintFooter (juce::Graphics& g)
{
    const int fx0 = footerArea.getX(), fy = footerArea.getY();
    const int fw = footerArea.getWidth(), fh = footerArea.getHeight();

    g.setColour (theme::dim);
    g.setFont (theme::font (12.0f, false));
    g.drawText (versionLine(), fx0, fy, 360, fh, juce::Justification::centredLeft, true);

    g.setColour (theme::text);
    g.drawText (tr ("language"), languageBox.getX() - 90, languageBox.getY(), 84, languageBox.getHeight(),
                juce::Justification::centredRight, true);

    // The right end holds a 30 px symbol square and a 200 px text block; with fw 880, c is 200 -
    // 30 - 8 = 162 px.
    const int right = fx0 + fw, b = juce::jmin (fw, 200), s = juce::jmin (fw, 30);
    const auto symbol =
        juce::Rectangle<float> ((float)(right - s), (float)fy, (float)s, (float)fh).withSizeKeepingCentre (28.0f, 28.0f);
    logo::drawBvSymbol (g, symbol, juce::Colour (0xff2de2e6), juce::Colour (0xff0a0c1c));

    const int x = right - b, c = b - s - juce::jmin (b - s, 8);
    // h1 splits the footer height: the name sits above the split and the byline below it.
    const int h1 = juce::jmin (fh, fh / 2 + 3);
    g.setColour (theme::text);
    g.setFont (theme::font (16.0f, true));
    g.drawText ("ZI KARVELO", x, fy, c, h1, juce::Justification::bottomRight, true);
    g.setColour (theme::dim);
    g.setFont (theme::font (10.0f, false));
    g.drawText ("by BV BLOMVARD", x, fy + h1, c, fh - h1, juce::Justification::topRight, true);
}

//==============================================================================
// Closing

bool SettingsPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with any modifier is not handled; returning false passes the key on.
    const bool plain = !(mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    if (key.getKeyCode() != juce::KeyPress::escapeKey || !plain)
        return false;
    if (onClose)
        onClose();
    return true;
}

void SettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only clicks on the panel itself count; presses on its child controls are ignored here.
    if (e.originalComponent != this)
        return;
    // A click on the dimmed backdrop outside the card closes; a click inside the card does
    // nothing.
    if (!cardArea.contains (e.getPosition()) && onClose)
        onClose();
}

//==============================================================================
// Collection files

juce::String SettingsPanel::xmlPatterns()
{
    // Both cases of the extension are listed so either is offered in the chooser.
    return "*.xml;*.XML";
}

juce::File SettingsPanel::xmlStartFolder (bool rekordbox)
{
    if (rekordbox)
        return kvo::paths::userDocumentsFolder();
    // The Apple Music folder rarely exists outside macOS: start in its nearest existing parent.
    auto folder = kvo::paths::userMusicFolder().getChildFile ("Music");
    // Climbs through parents until an existing folder is found, or stops at the root, whose parent
    // is itself.
    while (!folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

void SettingsPanel::chooseXml (bool rekordbox)
{
    // The chooser is kept in a member so it stays alive while the asynchronous dialog is open.
    chooser =
        std::make_unique<juce::FileChooser> (tr (rekordbox ? "importRb" : "importAm"), xmlStartFolder (rekordbox), xmlPatterns());
    // If the panel is deleted before the DJ picks, the SafePointer turns null and the result is
    // dropped.
    juce::Component::SafePointer<SettingsPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, rekordbox] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->xmlChosen (rekordbox, fc.getResult());
                          });
}

void SettingsPanel::xmlChosen (bool rekordbox, const juce::File& result)
{
    // A cancelled dialog gives an empty path; the preference is then left unchanged.
    if (result.getFullPathName().isEmpty() || !result.existsAsFile())
        return;
    (rekordbox ? prefs().rekordboxXml : prefs().appleMusicXml) = result.getFullPathName();
    notifyChange();
    repaint();
}
