/*
 * Shows a live table of what one chosen controller input sends, with one row per distinct control.
 * The input callback only appends a three-byte Raw to `pending` under `lock`. A 66 ms timer on the
 * message thread swaps `pending` with `taken` and folds those messages into `rows`. Each row keeps
 * the last value, the range, the count, the last arrival time and, for controllers, a running
 * total of relative steps. Painting splits each row into columns whose widths columnsFor derives
 * from the header width set in resized. Save capture writes the rows as a text report to the music
 * folder and reveals the file.
 */
#include "midi/MidiMonitor.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "midi/ControllerServices.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace
{
// Column widths of the table and its header, from x = 8; the description takes the rest.
constexpr int columnWidths[] = { 170, 90, 50, 60, 80 };
// What each of those columns still needs for its usual content ("PROGRAM", "127  (0x7F)",
// "16383"), and what the description wants ("pulsado (127)   x12") before they give way.
constexpr int columnMinimums[] = { 96, 62, 28, 56, 44 };
// Used with the two tables above by columnsFor to decide how much the other columns must narrow.
constexpr int descriptionWanted = 150;

bool isPitchBend (int status)
{
    // A pitch bend carries a 14-bit value in both data bytes, so it counts as one control per
    // channel.
    return (status & 0xF0) == 0xE0;
}

juce::String upperHex (int n)
{
    // toHexString gives lower-case digits, so 127 is shown as "7F".
    return juce::String::toHexString (n).toUpperCase();
}

/** Draws texts into consecutive columns of a row, each cut to the width left. */
struct Columns
{
    juce::Graphics& g;
    int x, y, right, height;

    void next (const juce::String& text, juce::Colour colour, int width)
    {
        // The width is clamped to what is left of the row and never goes negative, so on a narrow
        // row the later columns shrink to nothing instead of drawing past the right edge.
        const int w = juce::jmax (0, juce::jmin (width, right - x));
        g.setColour (colour);
        g.drawText (text, x, y, w, height, juce::Justification::centredLeft, true);
        // Advancing by the clamped width keeps the columns side by side with no gaps.
        x += w;
    }
    void last (const juce::String& text, juce::Colour colour) { next (text, colour, right - x); }
};
} // namespace

// The backend and the clock are taken from ControllerServices::current() once, at construction.
MidiMonitor::MidiMonitor() : backend (ControllerServices::current().backend), clock (ControllerServices::current().clock)
{
    // Both buffers are reserved to pendingCap, and the guarded push never exceeds it, so neither
    // the push on the input thread nor the swap allocates.
    pending.reserve (pendingCap);
    taken.reserve (pendingCap);

    for (auto* c : std::initializer_list<juce::Component*>{ &chooser, &listenButton, &clearButton, &saveButton, &refreshButton,
                                                            &nameField, &list })
        addAndMakeVisible (c);

    listenButton.setColour (juce::TextButton::buttonOnColourId, theme::red);
    listenButton.onClick = [this] { toggleListening(); };
    clearButton.onClick = [this] { clearRows(); };
    saveButton.onClick = [this] { saveCapture(); };
    refreshButton.onClick = [this] { refreshDevices(); };
    refreshButton.setButtonText (juce::String::fromUTF8 ("\xe2\x86\xbb"));

    list.setModel (this);
    list.setRowHeight (22);
    list.setColour (juce::ListBox::backgroundColourId, theme::bg0);

    refreshDevices();
    applyTexts();
    startTimer (66);
}

MidiMonitor::~MidiMonitor()
{
    // The input's callback reaches this object: end it before anything else goes.
    if (input != nullptr)
        input->stop();
    // The input is stopped and released first, then the timer, then the list model, so no message
    // arrives while the rest is being torn down.
    input.reset();
    stopTimer();
    list.setModel (nullptr);
}

void MidiMonitor::refreshDevices()
{
    devices.clearQuick();
    // Only ports the backend reports and isController accepts are listed. Chooser ids are index +
    // 1 because the combo box uses id 0 for no selection.
    if (backend != nullptr)
        for (const auto& port : backend->inputs())
            if (kvo::midi::isController (port.name))
                devices.add (port);

    chooser.clear (juce::dontSendNotification);
    juce::StringArray names;
    for (int i = 0; i < devices.size(); ++i)
    {
        chooser.addItem (devices[i].name, i + 1);
        names.add (devices[i].name);
    }
    // With an empty list nothing is selected, so Listen then does nothing.
    const int chosen = preselect (names);
    if (chosen >= 0)
        chooser.setSelectedId (chosen + 1, juce::dontSendNotification);
    repaint();
}

int MidiMonitor::preselect (const juce::StringArray& names)
{
    // Scans from the end, so the last name containing either marker (case-insensitively) wins:
    // with matches at 0 and 2, index 2 is chosen. With no match the first port is chosen, and an
    // empty list gives -1.
    for (int i = names.size(); --i >= 0;)
        if (names[i].containsIgnoreCase ("DDJ") || names[i].containsIgnoreCase ("GRV"))
            return i;
    return names.isEmpty() ? -1 : 0;
}

void MidiMonitor::applyTexts()
{
    // The button text follows the listening state, so toggleListening calls this after every
    // change.
    listenButton.setButtonText (tr (input != nullptr ? "stopListen" : "listen"));
    clearButton.setButtonText (tr ("clear"));
    saveButton.setButtonText (tr ("saveCapture"));
    nameField.setTextToShowWhenEmpty (tr ("controlName"), theme::dim);
    repaint();
}

void MidiMonitor::handleIncomingMidiMessage (const juce::uint8* bytes, int size)
{
    // Drops null or short messages, SysEx starts, and the MIDI clock and active-sensing bytes,
    // which a device may send continuously. A two-byte message gets data2 = 0.
    if (bytes == nullptr || size < 2 || bytes[0] == 0xF0 || bytes[0] == 0xF8 || bytes[0] == 0xFE)
        return;
    const Raw raw{ bytes[0], bytes[1], size > 2 ? bytes[2] : (juce::uint8)0 };
    const juce::ScopedLock sl (lock);
    // Once pending is full, new messages are dropped until the next swap instead of growing the
    // buffer on the input thread.
    if (pending.size() < pendingCap)
        pending.push_back (raw);
}

bool MidiMonitor::fold (std::deque<Entry>& rows, const std::vector<Raw>& messages, double nowMs, juce::String& name)
{
    bool added = false;
    for (const auto& m : messages)
    {
        const int high = m.status & 0xF0;
        // A note-off (0x8n) is stored as 0x9n, so a pad's press and release share one row: 0x83
        // becomes 0x93, with value 0 below.
        const auto status = (juce::uint8) (high == 0x80 ? (m.status | 0x10) : m.status);
        // For a pitch bend data1 is the low half of the value, not a control number, so every bend
        // on a channel falls in number 0.
        const auto number = (juce::uint8) (isPitchBend (status) ? 0 : m.data1);

        Entry* row = nullptr;
        // The search is linear over the rows. Because rows is a deque, the reference to back()
        // stays valid after push_back.
        for (auto& r : rows)
            if (r.status == status && r.number == number)
            {
                row = &r;
                break;
            }
        if (row == nullptr)
        {
            Entry e;
            // The typed name is trimmed and taken by the first new control in this batch only.
            e.name = name.trim();
            e.status = status;
            e.number = number;
            rows.push_back (e);
            row = &rows.back();
            name.clear(); // a typed name labels only the next new control
            added = true;
        }

        // A pitch bend reads data2 * 128 + data1, so bytes 0x00 0x40 give 8192; a note-off reads
        // 0; everything else reads data2.
        const int value = isPitchBend (status) ? m.data2 * 128 + m.data1 : high == 0x80 ? 0 : m.data2;
        row->value = value;
        row->min = juce::jmin (row->min, value);
        row->max = juce::jmax (row->max, value);
        ++row->count;
        row->last = nowMs;
        // Controller values other than 0, 64 and 127 count as steps from 64: 63 adds -1 and 66
        // adds +2.
        if ((status & 0xF0) == 0xB0 && value != 0 && value != 64 && value != 127)
            row->total += value - 64;
    }
    return added;
}

void MidiMonitor::timerCallback()
{
    {
        const juce::ScopedLock sl (lock);
        // Only the swap is done under the lock, keeping the input thread's wait short. fold then
        // works on taken without the lock.
        std::swap (pending, taken);
    }
    if (taken.empty())
        return;

    auto name = nameField.getText();
    // fold gets a copy of the field text and reports whether a new row used it; only then is the
    // field emptied.
    if (fold (rows, taken, clock->nowMs(), name))
    {
        nameField.clear(); // also forgets its undo history, so the name cannot come back
    }
    // clear keeps taken's capacity for the next swap.
    taken.clear();
    list.updateContent();
    list.repaint();
}

juce::String MidiMonitor::typeName (const Entry& e)
{
    // Grouped by the high nibble. Note-offs never reach this point as 0x8 because fold renumbers
    // them. Other types show the full status in lower-case hex, for example "d2".
    switch (e.status >> 4)
    {
    case 0x9:
        return "NOTE";
    case 0xA:
        return "AFTERT.";
    case 0xB:
        return "CC";
    case 0xC:
        return "PROGRAM";
    case 0xE:
        return "PITCH";
    default:
        return juce::String::toHexString ((int)e.status);
    }
}

juce::String MidiMonitor::describe (const Entry& e)
{
    switch (e.status >> 4)
    {
    case 0xE:
        // The value runs from 0 to 16383, the centre being 8192.
        return tr ("knob") + " 14-bit: " + juce::String (e.value);
    case 0xB:
        // A jog wheel sends small steps either side of 64, never the ends of the range.
        if (e.count >= 7 && e.min >= 50 && e.min <= 63 && e.max >= 65 && e.max <= 78)
            return tr ("jog") + ": " + (e.total >= 0 ? "+" : "") + juce::String (e.total);
        return tr ("knob") + ": " + juce::String (e.min) + " - " + juce::String (e.max);
    case 0x9:
        // Value 0, including a folded note-off, reads as released.
        return e.value < 1 ? tr ("released") : tr ("pressed") + " (" + juce::String (e.value) + ")";
    default:
        return {};
    }
}

int MidiMonitor::getNumRows()
{
    return (int)rows.size();
}

void MidiMonitor::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int)rows.size())
        return;
    const auto& e = rows[(size_t)row];
    // Selection takes priority over the recent-message highlight (within highlightMs of the last
    // message), which takes priority over the stripe.
    if (selected)
        g.fillAll (theme::blue.withAlpha ((juce::uint8)0x80));
    else if (clock->nowMs() - e.last < highlightMs)
        g.fillAll (theme::mint.withAlpha ((juce::uint8)0x2e));
    else if (row % 2 == 1)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8)0x08));

    g.setFont (theme::font (12.5f, false));
    // Rows start at x 8 like the header and use the widths that resized computed, so cells line up
    // under the titles.
    Columns c{ g, 8, 0, width, height };
    c.next (e.name.isEmpty() ? juce::String ("-") : e.name, theme::text, columns[0]);
    c.next (typeName (e), theme::mint, columns[1]);
    c.next (juce::String ((e.status & 0x0F) + 1), theme::dim, columns[2]);
    c.next (juce::String (e.number) + "  (0x" + upperHex (e.number) + ")", theme::dim, columns[3]);
    c.next (juce::String (e.value), theme::text, columns[4]);
    c.last (describe (e) + "   x" + juce::String (e.count), theme::dim);
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.setFont (theme::font (10.5f, true));
    // The header is laid out with the same Columns helper and widths, so each title sits above its
    // column.
    Columns c{ g, header.getX(), header.getY(), header.getRight(), header.getHeight() };
    const juce::String titles[] = { "CONTROL", "TIPO", "CH", "N.", "VALOR" };
    for (int i = 0; i < 5; ++i)
        c.next (titles[i], theme::dim, columns[(size_t)i]);
    c.last (tr ("descr"), theme::dim);
}

void MidiMonitor::paintOverChildren (juce::Graphics& g)
{
    // The list is opaque: the empty-port message has to be drawn above it.
    if (devices.isEmpty())
    {
        g.setColour (theme::orange);
        g.setFont (theme::font (13.0f, false));
        g.drawText (tr ("noMidi"), list.getX(), list.getY(), list.getWidth(), 30, juce::Justification::centredLeft, true);
    }
}

std::array<int, 6> MidiMonitor::columnsFor (int width)
{
    std::array<int, 6> out{};
    // The fixed widths sum to 450 and the minimums to 286, so at most 164 px can be given up.
    int fixed = 0, slack = 0;
    for (size_t i = 0; i < 5; ++i)
    {
        fixed += columnWidths[i];
        slack += columnWidths[i] - columnMinimums[i];
    }
    // The description is the column that tells a button from a knob or a jog: the others
    // narrow towards their minimums, each in proportion to what it can spare, to leave it room.
    const int give = juce::jlimit (0, slack, fixed + descriptionWanted - width);
    int used = 0, given = 0, spare = 0;
    for (size_t i = 0; i < 5; ++i)
    {
        spare += columnWidths[i] - columnMinimums[i];
        // Working from the cumulative share makes the per-column amounts, each rounded down, still
        // add up to exactly give.
        const int upTo = slack > 0 ? give * spare / slack : 0;
        out[i] = columnWidths[i] - (upTo - given);
        given = upTo;
        used += out[i];
    }
    // The description takes whatever remains and is never negative.
    out[5] = juce::jmax (0, width - used);
    return out;
}

void MidiMonitor::resized()
{
    const int w = getWidth();
    const int top = juce::jmin (28, getHeight());
    refreshButton.setBounds (0, 0, juce::jmin (30, w), top);
    const int chooserX = juce::jmin (36, w);
    chooser.setBounds (chooserX, 0, juce::jmin ((w - chooserX) / 3, 300), top);
    const int listenX = juce::jmin (chooser.getRight() + 8, w);
    listenButton.setBounds (listenX, 0, juce::jmin (150, w - listenX), top);

    // Clear and Save capture stay at the right edge of the top row when they fit beside
    // Listen; on a narrower monitor (the standard card is 443 px) they get a row of their own.
    const int saveWidth = juce::jmin (150, w);
    const int clearWidth = juce::jlimit (0, 90, w - saveWidth - 6);
    // In the top row, Clear and Save need 6 px gaps after Listen. When they do not fit, they move
    // down to their own row and push the name field down by one row height.
    const bool ownRow = listenButton.getRight() + 6 + clearWidth + 6 + saveWidth > w;
    int y = top + 8;
    const int buttonsY = ownRow ? y : 0;
    saveButton.setBounds (w - saveWidth, buttonsY, saveWidth, top);
    clearButton.setBounds (saveButton.getX() - 6 - clearWidth, buttonsY, clearWidth, top);
    if (ownRow)
        y += top + 8;

    nameField.setBounds (0, y, juce::jmin (w, 420), 28);
    y += 28 + 8;
    header = { 8, y, juce::jmax (0, w - 8), 20 };
    // Column widths are recomputed on every layout from the header width, which is 8 px less than
    // the component width.
    columns = columnsFor (header.getWidth());
    y += 20;
    list.setBounds (0, y, w, juce::jmax (0, getHeight() - y));
}

void MidiMonitor::toggleListening()
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }
    else
    {
        // Chooser ids are 1-based, so no selection (id 0) gives index -1.
        const int index = chooser.getSelectedId() - 1;
        if (index < 0 || index >= devices.size() || backend == nullptr)
            return; // no valid port chosen: the click does nothing at all
        // The callback only hands the bytes to handleIncomingMidiMessage, which takes the lock
        // around pending. The destructor stops the input before this object goes away.
        input = backend->openInput (devices[index].identifier, [this] (const juce::String&, const juce::uint8* bytes, int size)
                                    { handleIncomingMidiMessage (bytes, size); });
        // If openInput returns null, the toggle below stays off and the button keeps its listen
        // text.
        if (input != nullptr)
            input->start();
    }
    listenButton.setToggleState (input != nullptr, juce::dontSendNotification);
    applyTexts();
}

void MidiMonitor::clearRows()
{
    {
        const juce::ScopedLock sl (lock);
        // pending is cleared under the same lock so that messages received before the click do not
        // bring rows back at the next tick.
        rows.clear();
        pending.clear();
    }
    list.updateContent();
    list.repaint();
}

juce::String MidiMonitor::selectedDeviceName() const
{
    const int index = chooser.getSelectedId() - 1;
    // When no port is chosen, "MIDI" stands as the device name in the file name and the report.
    return index >= 0 && index < devices.size() ? devices[index].name : juce::String ("MIDI");
}

juce::String MidiMonitor::captureName (const juce::String& device, juce::Time time)
{
    // Slashes, backslashes and colons become "-", so a port name such as "x:0" yields a single
    // file name.
    const auto cleaned = device.replaceCharacter ('/', '-').replaceCharacter (':', '-').replaceCharacter ('\\', '-');
    // The time goes down to the minute, so two saves within the same minute share one file name.
    return "Captura MIDI " + cleaned + " " + time.formatted ("%Y-%m-%d %H-%M") + ".txt";
}

juce::String MidiMonitor::captureText (const juce::String& device, const std::deque<Entry>& entries)
{
    const juce::String nl ("\r\n");
    // The report uses CRLF line endings and writes one line per row in the order the controls
    // first arrived.
    juce::String text = "ZI KARVELO - MIDI capture" + nl + "Device: " + device + nl + nl +
                        "control | type | channel | number (dec / hex) | min - max | count | description" + nl;
    for (const auto& e : entries)
        text << (e.name.isEmpty() ? juce::String ("-") : e.name) << " | " << typeName (e) << " | " << ((e.status & 0x0F) + 1)
             << " | " << (int)e.number << " / 0x" << upperHex (e.number) << " | " << e.min << " - " << e.max << " | " << e.count
             << " | " << describe (e) << nl;
    return text;
}

juce::File MidiMonitor::saveCapture()
{
    const auto device = selectedDeviceName();
    const auto file = kvo::paths::musicFolder().getChildFile (captureName (device, clock->wallTime()));
    // writeText creates the folder and replaces a capture of the same minute whole.
    if (!kvo::safefile::writeText (file, captureText (device, rows)))
    {
        if (auto dialogs = kvo::desktopDialogs())
            dialogs->info (tr ("saveCapture"), tr ("saveFailed").replace ("%s", file.getFileName()));
        // An empty File tells the caller that nothing was written; the dialog appears only when
        // desktop dialogs exist.
        return {};
    }
    // Without a launcher service the file is still saved and returned, just not revealed.
    if (auto launcher = ControllerServices::current().launcher)
        launcher->reveal (file);
    return file;
}
