// The library panel itself: construction, buttons, texts, layout, painting, the footer,
// the 500 ms timer and the analyse menu.

#include "library/Library.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "foundation/PathLines.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <cmath>
#include <cstring>

namespace
{
// A Prepare list of a few thousand paths is well under a megabyte; far more is not ours.
constexpr size_t maxPrepareBytes = 64 * 1024 * 1024;

// Sets and repaints only when the text really differs, so calling applyTexts again leaves
// untouched the buttons whose text stays the same.
void setTextIfChanged (juce::Button& b, const juce::String& text)
{
    if (b.getButtonText() != text)
    {
        b.setButtonText (text);
        b.repaint();
    }
}
} // namespace

// The order matters: loadPrepare and loadMyCrates fill the stored lists before applyTexts ends in
// rebuildSources, reloadAll then starts the background reads, and the 500 ms timer starts last.
Library::Library (TrackLoader& l, TrackCache& c) : loader (l), cache (c)
{
    for (auto* b : { &folderButton, &crateButton, &loadAButton, &loadBButton, &analyseButton, &reloadButton,
                     &samplerButton, &automixButton, &autoFolderButton })
        addAndMakeVisible (*b);

    autoFolderButton.setColour (juce::TextButton::buttonOnColourId, theme::mint);
    autoFolderButton.onClick = [this] { if (onAutoFolder) onAutoFolder(); };
    // A click only calls onToggleSampler; the click itself never flips the button's toggle state.
    samplerButton.setClickingTogglesState (false);
    samplerButton.setColour (juce::TextButton::buttonOnColourId, theme::orange);
    samplerButton.onClick = [this] { if (onToggleSampler) onToggleSampler(); };
    automixButton.setColour (juce::TextButton::buttonOnColourId, theme::mint);
    automixButton.onClick = [this] { if (onAutomix) onAutomix(); };

    loadPrepare();

    addAndMakeVisible (searchBox);
    loadAButton.setColour (juce::TextButton::buttonColourId, theme::deckA.withAlpha ((juce::uint8) 0x59));
    loadBButton.setColour (juce::TextButton::buttonColourId, theme::deckB.withAlpha ((juce::uint8) 0x59));
    analyseButton.setColour (juce::TextButton::buttonOnColourId, theme::mint);

    folderButton.onClick = [this] { chooseFolder(); };
    crateButton.onClick = [this] { newCrate ({}); };
    reloadButton.onClick = [this] { reloadAll(); };
    loadAButton.onClick = [this] { loadSelected (0); };
    loadBButton.onClick = [this] { loadSelected (1); };
    // While a bulk analysis runs, the button is a stop: queued jobs are dropped without
    // interrupting the running one (false, 0 ms), and the progress bar gives way to the status
    // text. Otherwise it opens the analyse menu.
    analyseButton.onClick = [this] {
        if (analysing)
        {
            loader.analysisPool.removeAllJobs (false, 0);
            analysing = false;
            updateAnalyseButton();
            repaint();
        }
        else
        {
            analyseMenu();
        }
    };
    // Every keystroke refilters; applyFilter relies on the kept search texts and sort order to
    // stay quick.
    searchBox.onTextChange = [this] { applyFilter(); };
    // The left indent of 26 pixels leaves room for the lens that paintOverChildren draws 13 pixels
    // in from the box's left edge.
    searchBox.setIndents (26, 6);

    sidebar.setModel (&sidebarModel);
    sidebar.setRowHeight (24);
    // The vertical step equals the 24-pixel row height, so one scroll step moves one row.
    sidebar.getViewport()->setSingleStepSizes (20, 24);
    sidebar.setColour (juce::ListBox::backgroundColourId, theme::bg1);
    addAndMakeVisible (sidebar);

    // The panel itself is the table's model (TableListBoxModel).
    table.setModel (this);
    table.setColour (juce::ListBox::backgroundColourId, theme::card);
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    loadMyCrates();

    applyTexts();
    reloadAll();
    startTimer (500);
}

Library::~Library()
{
    // The timer stops first, so no tick queues a drive check or an absent-path look while the
    // pools are being emptied.
    stopTimer();
    // The running analysis finishes in the background and finds this panel gone.
    loader.analysisPool.removeAllJobs (false, 0);
    // Scan jobs are asked to stop and waited for at most 3000 ms; the pools below wait without a
    // limit (-1).
    scanPool.removeAllJobs (true, 3000);
    // A collection read stops at its next check (between the steps of a read and between
    // records); it is waited for, never killed mid-parse. An eject kills its command.
    collectionPool.removeAllJobs (true, -1);
    ejectPool.removeAllJobs (true, -1);
    roomPool.removeAllJobs (true, -1);
    // With the models cleared, the list boxes no longer reach this panel as their model while it
    // is torn down.
    table.setModel (nullptr);
    sidebar.setModel (nullptr);
}

void Library::loadSelected (int side)
{
    if (table.getNumSelectedRows() < 1)
        return;
    // Only the lowest selected row is loaded; the range check drops a selection that lies beyond
    // the rows shown.
    const int row = table.getSelectedRows()[0];
    if (row >= 0 && row < (int) shown.size() && onLoadFile)
        onLoadFile (items[(size_t) shown[(size_t) row]].file, side);
}

void Library::applyTexts()
{
    setTextIfChanged (folderButton, tr ("folderBtn"));
    setTextIfChanged (crateButton, tr ("crateBtn"));
    setTextIfChanged (samplerButton, "SAMPLER");
    setTextIfChanged (automixButton, "AUTOMIX");
    automixButton.setTooltip (tr ("automixTip"));
    setTextIfChanged (autoFolderButton, juce::String::fromUTF8 ("▶ AUTO"));
    autoFolderButton.setTooltip (tr ("autoFolderTip"));
    reloadButton.setTooltip ("Serato / " + tr ("hdrFolder"));
    searchBox.setTextToShowWhenEmpty (tr ("search"), theme::dim);

    // The columns are rebuilt from scratch so that their headings follow the language. Ids 1 to 8
    // are the ids the table hands to paintCell and sortOrderChanged; -1 as the maximum width
    // leaves a column unbounded.
    auto& header = table.getHeader();
    header.removeAllColumns();
    const int columnFlags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn (tr ("colSong"), 1, 330, 120, -1, columnFlags);
    header.addColumn (tr ("colArtist"), 2, 200, 90, -1, columnFlags);
    header.addColumn ("BPM", 3, 56, 46, 100, columnFlags);
    header.addColumn (tr ("colKey"), 4, 52, 44, 90, columnFlags);
    header.addColumn ("STEMS", 5, 52, 40, 80, columnFlags);
    header.addColumn (tr ("colAlbum"), 6, 190, 80, -1, columnFlags);
    header.addColumn (tr ("colLen"), 7, 78, 60, 110, columnFlags);
    header.addColumn (tr ("colGenre"), 8, 110, 60, -1, columnFlags);
    // Column 0 (list order) has no header column, so the header is left unsorted.
    if (sortColumn != 0)
    {
        // The header calls sortOrderChanged, which stores the same values and refilters.
        header.setSortColumnId (sortColumn, sortForwards);
    }

    updateAnalyseButton();
    rebuildSources();
    applyFont();
    repaint();
}

void Library::applyFont()
{
    // The row height is the preference plus 11, at least 1; e.g. libraryFont 13 gives 24-pixel
    // rows, and one scroll step follows the same height.
    const int h = juce::jmax (1, prefs().libraryFont + 11);
    table.setRowHeight (h);
    table.getViewport()->setSingleStepSizes (20, h);
    table.updateContent();
    table.repaint();
}

void Library::analyseMenu()
{
    juce::PopupMenu m;
    // Items 1 and 4 act on the selection, so they are disabled when no row is selected.
    const bool any = table.getNumSelectedRows() > 0;
    m.addItem (1, tr ("aSelected"), any);
    m.addItem (2, tr ("aList"));
    m.addItem (3, tr ("aAll"));
    m.addSeparator();
    m.addItem (4, tr ("sSelected"), any);
    m.addItem (5, tr ("sList"));
    // The menu answers later; the SafePointer becomes null if the panel is deleted before then,
    // and r == 0 means the menu was dismissed.
    juce::Component::SafePointer<Library> safe (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&analyseButton), [safe] (int r) {
        if (safe == nullptr || r == 0)
            return;
        auto& lib = *safe;
        // Only the "selected" choice passes force = true; the shown list and the whole library
        // pass false.
        if (r == 1)
            lib.startAnalysis (lib.selectedPaths(), true);
        else if (r == 2)
            lib.startAnalysis (lib.shownPaths(), false);
        else if (r == 3)
        {
            // Every item in discovery order, not only the rows the filter shows.
            juce::StringArray all;
            for (auto& it : lib.items)
                all.add (it.path);
            lib.startAnalysis (all, false);
        }
        else if (r == 4 && lib.onSeparateStems)
            lib.onSeparateStems (lib.selectedPaths());
        else if (r == 5 && lib.onSeparateStems)
            lib.onSeparateStems (lib.shownPaths());
    });
}

// Truncates to whole minutes. Under 60 gives "M min", under 1440 gives hours and minutes, and
// above that gives days and hours with the minutes dropped. E.g. 3900 s → 65 min → "1 hour 5 min";
// 90000 s → 1500 min → "1 day 1 hour".
juce::String Library::durationText (double seconds, const juce::String& language)
{
    // Any language other than "en" or "fr" gets the third set of words.
    const bool en = language == "en", fr = language == "fr";
    const char* day = en ? " day " : fr ? " jour " : " d\xc3\xad" "a ";
    const char* days = en ? " days " : fr ? " jours " : " d\xc3\xad" "as ";
    const char* hour = en ? " hour" : fr ? " heure" : " hora";
    const char* hours = en ? " hours" : fr ? " heures" : " horas";

    const auto minutes = (juce::int64) (seconds / 60.0);
    const auto totalHours = minutes / 60;
    const auto h = totalHours % 24;
    juce::String text;
    if (minutes < 60)
        text = juce::String (minutes) + " min";
    else if (minutes < 1440)
        text = juce::String (h) + juce::String::fromUTF8 (h == 1 ? hour : hours) + " "
               + juce::String (minutes - 60 * totalHours) + " min";
    else
    {
        const auto d = minutes / 1440;
        text = juce::String (d) + juce::String::fromUTF8 (d == 1 ? day : days) + juce::String (h)
               + juce::String::fromUTF8 (h == 1 ? hour : hours);
    }
    // The day words carry a trailing space, which the hour count that follows them then separates.
    return text.trim();
}

juce::String Library::footerText() const
{
    // An empty library shows a message instead of a line of zeros.
    if (items.empty())
        return tr ("noLibrary");
    double total = 0.0;
    juce::int64 bytes = 0;
    int unanalysed = 0;
    // Only the rows shown are summed, so the footer follows the source and the search.
    for (auto i : shown)
    {
        const auto& it = items[(size_t) i];
        total += it.seconds;
        bytes += it.size;
        if (it.bpm <= 0.0)
            ++unanalysed;
    }
    // Two decimals with a comma; e.g. 1610612736 bytes → 1.50 → "1,50 GB".
    auto gib = juce::String ((double) bytes / 1073741824.0, 2).replaceCharacter ('.', ',');
    auto line = juce::String ((int) shown.size()) + " " + tr ("songs") + ",  " + durationText (total, prefs().language)
                + ",  " + gib + " GB";
    if (unanalysed != 0)
        line << "  (" << unanalysed << " " << tr ("notAnalysed") << ")";
    return line;
}

void Library::resized()
{
    // An 8-pixel margin all round, a 20-pixel footer at the bottom, a 4-pixel gap, a 28-pixel top
    // row, and the lists fill the rest. clamp0 keeps sizes at zero or above when the panel is
    // tiny.
    const int W = getWidth(), H = getHeight();
    auto clamp0 = [] (int v) { return juce::jmax (0, v); };
    const int w = clamp0 (W - 16);
    int h = clamp0 (H - 16);
    const int x = 8, y = 8;

    const int footerH = juce::jmin (h, 20);
    footerArea = { x + 6, y + h - footerH, clamp0 (w - 6), footerH };
    h -= footerH;
    h -= juce::jmin (h, 4);

    // The sidebar is 180 pixels below a width of 1080, otherwise a sixth of the width capped at
    // 260 (e.g. W 1440 → 240), and never wider than the content.
    const int sideW = juce::jmin (W < 1080 ? 180 : juce::jmin (W / 6, 260), w);
    const int rightW = w - sideW;

    const int t = juce::jmin (h, 28);
    const int btnY = y + 1, btnH = clamp0 (t - 2);

    // Left column, top row.
    const int reloadW = juce::jmin (sideW, 30);
    // With sideW 180: reload is 30 wide at x+150, rest = 146, half = 73, the folder button is 71
    // wide at x, and the crate button is 71 wide at x+75.
    reloadButton.setBounds (x + sideW - reloadW, btnY, reloadW, btnH);
    const int rest = clamp0 (sideW - reloadW - 4);
    const int half = rest / 2;
    folderButton.setBounds (x, btnY, clamp0 (half - 2), btnH);
    crateButton.setBounds (x + half + 2, btnY, clamp0 ((rest - half) - 2), btnH);

    int remaining = h - t;
    const int gap = juce::jmin (remaining, 6);
    remaining -= gap;
    const int listY = y + t + gap;
    sidebar.setBounds (x, listY, sideW, remaining);
    const int rightGap = juce::jmin (rightW, 8);
    const int rx = x + sideW + rightGap;
    const int rw = rightW - rightGap;
    table.setBounds (rx, listY, rw, remaining);

    // Right column, top row: search, analyse, status, then buttons from the right end.
    const int searchW = juce::jmin (rw / 3, 340);
    searchBox.setBounds (rx, y, searchW, t);
    int left = rx + searchW;
    int room = rw - searchW;
    // take hands out up to want pixels from what is left of the row, never less than 0. On a
    // narrow panel the later buttons therefore shrink to zero width instead of overlapping.
    auto take = [&room] (int want) {
        const int got = juce::jlimit (0, juce::jmax (0, room), want);
        room -= got;
        return got;
    };
    left += take (8);
    const int analyseW = take (140);
    analyseButton.setBounds (left, btnY, analyseW, btnH);
    left += analyseW;
    left += take (10);

    int right = x + w;
    // Places buttons leftwards from the right edge, drawing on the same room; nullptr entries are
    // gaps. They ask for 400 pixels in all, after the 158 taken on the left.
    auto fromRight = [&] (juce::Component* c, int want) {
        const int got = take (want);
        right -= got;
        if (c != nullptr)
            c->setBounds (right, btnY, got, btnH);
    };
    fromRight (&loadBButton, 50);
    fromRight (nullptr, 6);
    fromRight (&loadAButton, 50);
    fromRight (nullptr, 10);
    fromRight (&automixButton, 92);
    fromRight (nullptr, 6);
    fromRight (&autoFolderButton, 78);
    fromRight (nullptr, 6);
    fromRight (&samplerButton, 92);
    fromRight (nullptr, 10);
    // The status area is whatever lies between the analyse button and the right-hand buttons; it
    // is empty when nothing is left.
    statusArea = { left, y, clamp0 (right - left), t };
}

void Library::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme::card);
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f, 10.0f, 1.0f);

    const auto small = theme::font (12.0f, false);
    // The progress bar needs a queued total, which also keeps the division below away from zero.
    if (analysing && analysisTotal > 0)
    {
        const auto a = statusArea.toFloat();
        // The bar is at most 160 pixels wide; e.g. 30 of 120 done fills 40 of 160, and the text
        // starts 8 pixels right of the bar.
        const float b = juce::jmin (a.getWidth(), 160.0f);
        g.setColour (theme::bg1);
        g.fillRoundedRectangle (a.getX(), a.getY() + 7.0f, b, a.getHeight() - 14.0f, 5.0f);
        const float fraction = juce::jlimit (0.0f, 1.0f, (float) analysedCount / (float) analysisTotal);
        g.setColour (theme::mint);
        // The fill grows inside the bar, whatever the bar's width.
        g.fillRoundedRectangle (a.getX(), a.getY() + 7.0f, b * fraction, a.getHeight() - 14.0f, 5.0f);
        g.setColour (theme::text);
        g.setFont (small);
        const auto text = tr ("analysing") + " " + juce::String (analysedCount) + " " + tr ("of") + " "
                          + juce::String (analysisTotal) + juce::String::fromUTF8 ("…");
        g.drawText (text, statusArea.withTrimmedLeft ((int) b + 8), juce::Justification::centredLeft, true);
    }
    else if (statusText.isNotEmpty())
    {
        g.setColour (theme::orange);
        g.setFont (small);
        g.drawText (statusText, statusArea, juce::Justification::centredLeft, true);
    }

    // Totals on the left and the dimmer drag hint on the right share the footer area; each is
    // clipped to it.
    g.setFont (small);
    g.setColour (theme::dim);
    g.drawText (footerText(), footerArea, juce::Justification::centredLeft, true);
    g.setColour (theme::dim.withAlpha ((juce::uint8) 0x99));
    g.drawText (tr ("dragHint"), footerArea, juce::Justification::centredRight, true);
}

void Library::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children: the search box and the analyse button are opaque.
    // Search icon: a lens at the left of the search box.
    g.setColour (theme::dim);
    // The lens centre sits 13 pixels in from the box's left edge and 1 pixel above its middle.
    const juce::Point<float> c ((float) searchBox.getX() + 13.0f, (float) searchBox.getY() + (float) searchBox.getHeight() / 2.0f - 1.0f);
    g.drawEllipse (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f, 1.6f);
    g.drawLine (c.x + 3.5f, c.y + 3.5f, c.x + 7.0f, c.y + 7.0f, 1.8f);

    // Menu arrow of the analyse button.
    {
        const float r = (float) analyseButton.getRight(), m = (float) analyseButton.getBounds().getCentreY();
        juce::Path tri;
        // A downward triangle 8 pixels wide and 5 high, centred 14 pixels in from the button's
        // right edge.
        tri.addTriangle (r - 18.0f, m - 2.0f, r - 10.0f, m - 2.0f, r - 14.0f, m + 3.0f);
        g.setColour (theme::text);
        g.fillPath (tri);
    }

    // The controller's focus frame around the list it browses.
    if (! midiBrowsing)
        return;
    // The frame is drawn 1 pixel outside whichever list the controller is browsing.
    const auto& target = midiFocusSidebar ? static_cast<juce::Component&> (sidebar) : static_cast<juce::Component&> (table);
    const auto b = target.getBounds();
    const juce::Rectangle<int> frame (b.getX() - 1, b.getY() - 1, juce::jmax (0, b.getWidth() + 2), juce::jmax (0, b.getHeight() + 2));
    g.setColour (theme::mint.withAlpha ((juce::uint8) 0xe6));
    g.drawRoundedRectangle (frame.toFloat(), 6.0f, 2.0f);
}

void Library::timerCallback()
{
    // At 500 ms per tick, drives are polled every 2 s (4 ticks) and absent paths every 10 s (20
    // ticks).
    ++tick;
    // While a reload reads, the drives are looked at when its result is applied.
    if (tick % 4 == 0 && ! reloadPending())
        checkDrives();
    // List paths that named no file are looked at again now and then, off this thread.
    if (tick % 20 == 0)
        recheckAbsentPaths();
    if (analysing)
    {
        // A run ends when the pool holds no job: the button resets, the cache is saved, and the
        // table refilters so new tempos and keys show. During the run the cache is saved every 10
        // s.
        if (loader.analysisPool.getNumJobs() == 0)
        {
            analysing = false;
            updateAnalyseButton();
            cache.save();
            applyFilter();
        }
        else if (tick % 20 == 0)
        {
            cache.save();
        }
    }
    // The status line and the footer only when what they say changed.
    kvo::PaintKey key;
    // The key holds everything the status line and the footer draw, including the language version
    // and the brightness. footerText is rebuilt on every tick so that the key can be compared.
    key << statusArea << footerArea << analysing << analysedCount << analysisTotal << statusText << footerText()
        << lang::versionRef() << theme::brightnessLevel();
    if (statusShown.changed (key))
    {
        repaint (statusArea);
        repaint (footerArea);
    }
}

// chooseFolder and addToPrepare: LibraryHistory.cpp; the crates: Crates.cpp.

void Library::loadPrepare()
{
    // One path per line, any line end, each line trimmed, blank lines skipped; a line in
    // the escaped form (kvo::pathlines) stands for a path that holds a line break.
    prepareList.clear();
    const auto prepare = kvo::paths::dataFile ("prepare.txt");
    juce::MemoryBlock bytes;
    // A save still on its way to the disk is read too (readBytes gives its text).
    const auto status = kvo::safefile::readBytes (prepare, maxPrepareBytes, bytes);
    const bool read = status == kvo::safefile::ReadStatus::ok;
    // A file that is absent, or empty, is simply an empty list. A "missing" status for a file that
    // exists falls through to the damaged case, because read is false.
    if ((status == kvo::safefile::ReadStatus::missing && ! prepare.exists()) || (read && bytes.isEmpty()))
        return;
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    // A failed read, a NUL byte or invalid UTF-8 marks the file as damaged; savePrepare hands that
    // flag to saveLater.
    if (! read || std::memchr (data, 0, size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
    {
        // Not text we wrote: read as an empty list, kept aside before the next save.
        prepareDamaged = true;
        return;
    }
    // fromLines splits on any line end; fromLine undoes the escaping that savePrepare's toLine
    // applied.
    for (auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (data, (int) size)))
        if (line.trim().isNotEmpty())
            prepareList.push_back (kvo::pathlines::fromLine (line.trim()));
}

void Library::savePrepare()
{
    juce::StringArray lines;
    for (auto& p : prepareList)
        lines.add (kvo::pathlines::toLine (p));
    // Lines are joined with CRLF; each path is escaped by toLine, so a path that holds a line
    // break survives the round trip through loadPrepare.
    kvo::safefile::saveLater (kvo::paths::dataFile ("prepare.txt"), lines.joinIntoString ("\r\n"), prepareDamaged);
}

void Library::saveUnsaved()
{
    // Only a file whose last finished save failed is written again; crates.json lives under
    // appDir, prepare.txt under the data folder.
    if (kvo::safefile::lastSaveFailed (appDir().getChildFile ("crates.json")))
        saveMyCrates();
    if (kvo::safefile::lastSaveFailed (kvo::paths::dataFile ("prepare.txt")))
        savePrepare();
}
