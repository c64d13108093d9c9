// The MIDI monitor: the receive filter, the fold of messages into one row per control,
// the row texts, the port list, listening through a fake backend, the capture file and
// a picture with a highlighted row.
#include "midi/MidiMonitor.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "midi/ControllerServices.h"
#include "midi/FakeMidiBackend.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
using Raw = MidiMonitor::Raw;
using Entry = MidiMonitor::Entry;
using kvo::test::pixelsNear;

/** The fold and the row texts, in English. */
struct MonitorFold : ::testing::Test
{
    // Row texts pass through tr(), so these cases pin English, and TearDown leaves the language at
    // "es".
    void SetUp() override { prefs().language = "en"; }
    void TearDown() override { prefs().language = "es"; }
};

/** Folds messages into fresh rows. */
std::deque<Entry> folded (const std::vector<Raw>& messages)
{
    // Each call starts with an empty name, so no row gets a label, and 0.0 is stored as each row's
    // last time.
    std::deque<Entry> rows;
    juce::String name;
    MidiMonitor::fold (rows, messages, 0.0, name);
    return rows;
}

// One controller message per value. The status is 0xB0 plus the 0-based channel, so channel 1
// gives 0xB1, which the capture lists as channel 2.
std::vector<Raw> controller (int channel, int number, std::initializer_list<int> values)
{
    std::vector<Raw> out;
    for (int v : values)
        out.push_back ({ (juce::uint8) (0xB0 | channel), (juce::uint8)number, (juce::uint8)v });
    return out;
}

struct MonitorTest : ::testing::Test
{
    void SetUp() override
    {
        prefs().language = "en";
        // The whole service bundle is saved and put back in TearDown, so the fake backend, manual
        // clock and recording launcher stand in for one case only.
        saved = ControllerServices::current();
        ControllerServices::current().backend = fake;
        ControllerServices::current().clock = clock;
        ControllerServices::current().launcher = launcher;
        savedDialogs = kvo::desktopDialogs();
        // The dialogs are swapped too, so a failed save records its message instead of showing it.
        kvo::desktopDialogs() = dialogs;
    }
    void TearDown() override
    {
        ControllerServices::current() = saved;
        kvo::desktopDialogs() = savedDialogs;
        prefs().language = "es";
    }

    std::unique_ptr<MidiMonitor> makeMonitor()
    {
        auto m = std::make_unique<MidiMonitor>();
        // With the timer stopped, every tick comes from the case.
        m->stopTimer(); // the test runs the ticks
        m->setBounds (0, 0, 900, 300);
        return m;
    }

    theme::LookAndFeel lnf;
    std::shared_ptr<kvo::midi::FakeMidiBackend> fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    std::shared_ptr<kvo::ManualClock> clock = std::make_shared<kvo::ManualClock>();
    std::shared_ptr<kvo::RecordingLauncher> launcher = std::make_shared<kvo::RecordingLauncher>();
    std::shared_ptr<kvo::RecordingDialogs> dialogs = std::make_shared<kvo::RecordingDialogs>();
    ControllerServices saved;
    std::shared_ptr<kvo::Dialogs> savedDialogs;
};

TEST_F (MonitorFold, ButtonPressAndRelease)
{
    // A note-off lands in its note's row; a note-on of velocity 0 is a release too.
    auto rows = folded ({ { 0x90, 11, 127 }, { 0x80, 11, 64 } });
    // The note-on and note-off of one note share a row keyed by status 0x90. A release counts as 0
    // whatever its velocity, so value and min are 0 and max keeps the press's 127.
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].status, 0x90);
    EXPECT_EQ (rows[0].number, 11);
    EXPECT_EQ (rows[0].count, 2);
    EXPECT_EQ (rows[0].value, 0);
    EXPECT_EQ (rows[0].min, 0);
    EXPECT_EQ (rows[0].max, 127);
    EXPECT_EQ (MidiMonitor::typeName (rows[0]), "NOTE");
    EXPECT_EQ (MidiMonitor::describe (rows[0]), tr ("released"));
    juce::String name;
    MidiMonitor::fold (rows, { { 0x90, 11, 100 } }, 0.0, name);
    ASSERT_EQ (rows.size(), 1u);
    // A press shows its velocity in brackets after the word.
    EXPECT_EQ (MidiMonitor::describe (rows[0]), tr ("pressed") + " (100)");
    MidiMonitor::fold (rows, { { 0x90, 11, 0 } }, 0.0, name);
    EXPECT_EQ (MidiMonitor::describe (rows[0]), tr ("released"));
    // Another channel or another note is another control.
    MidiMonitor::fold (rows, { { 0x91, 11, 1 }, { 0x90, 12, 1 } }, 0.0, name);
    EXPECT_EQ (rows.size(), 3u);
}

TEST_F (MonitorFold, JogKnobAndTotals)
{
    struct Case
    {
        const char* what;
        std::vector<Raw> messages;
        int total;
        const char* description; // in English
    };
    // 0 to 127 in steps of one, for the swept-knob case.
    std::vector<int> sweep;
    for (int v = 0; v <= 127; ++v)
        sweep.push_back (v);
    std::vector<Raw> sweepMessages;
    for (int v : sweep)
        sweepMessages.push_back ({ 0xB0, 7, (juce::uint8)v });
    // Each value counts as value - 64, and 0, 64 and 127 count nothing. The first case sums -1 -1
    // -2 +1 +2 -1 -2 = -4. The sweep sums 1 to 126 (8001) minus 126 * 64 (8064) = -63. At least 7
    // messages with min and max within 50 to 78 read as a jog total with a sign. Fewer messages or
    // a wider span read as a knob range.
    const Case cases[] = {
        { "jog backwards", controller (0, 33, { 63, 63, 62, 65, 66, 63, 62 }), -4, "Jog: -4" },
        { "jog forwards", controller (1, 33, { 65, 66, 65, 63, 65, 66, 65, 62 }), 5, "Jog: +5" },
        { "jog standing still", controller (1, 33, { 63, 65, 62, 66, 63, 65, 62, 66 }), 0, "Jog: +0" },
        { "six steps are not yet a jog", controller (0, 33, { 63, 63, 62, 65, 66, 63 }), -2, "Knob: 62 - 66" },
        { "steps too wide for a jog", controller (0, 33, { 40, 63, 62, 65, 66, 63, 62 }), -27, "Knob: 40 - 66" },
        { "a knob swept over its range", sweepMessages, -63, "Knob: 0 - 127" },
        { "0, 64 and 127 never count", controller (0, 7, { 0, 64, 127, 127, 64, 0, 0, 64 }), 0, "Knob: 0 - 127" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case is one control, so one row whose count equals the number of messages.
        const auto rows = folded (c.messages);
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].count, (int)c.messages.size());
        EXPECT_EQ (rows[0].total, c.total);
        EXPECT_EQ (MidiMonitor::typeName (rows[0]), "CC");
        EXPECT_EQ (MidiMonitor::describe (rows[0]), c.description);
    }
}

TEST_F (MonitorFold, PitchBendIsOneRowWithFourteenBits)
{
    // A bend's value is data1 + 128 * data2: 0x00/0x40 gives 8192, 0x7F/0x7F gives 16383 and
    // 0x05/0x00 gives 5. Each channel's bends share a row with number 0, so 0xE1 starts a second
    // row.
    const auto rows = folded ({ { 0xE0, 0x00, 0x40 }, { 0xE0, 0x7F, 0x7F }, { 0xE0, 0x05, 0x00 }, { 0xE1, 0x00, 0x40 } });
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].status, 0xE0);
    EXPECT_EQ (rows[0].number, 0);
    EXPECT_EQ (rows[0].count, 3);
    EXPECT_EQ (rows[0].value, 5);
    EXPECT_EQ (rows[0].min, 5);
    EXPECT_EQ (rows[0].max, 16383);
    EXPECT_EQ (MidiMonitor::typeName (rows[0]), "PITCH");
    EXPECT_EQ (MidiMonitor::describe (rows[0]), "Knob 14-bit: 5");
    // A bend that only ever went up keeps the starting minimum.
    EXPECT_EQ (rows[1].min, 127);
    EXPECT_EQ (rows[1].value, 8192);
}

TEST_F (MonitorFold, NameLabelsOnlyTheNextNewRow)
{
    std::deque<Entry> rows;
    juce::String name;
    // fold returns true only when it added a row.
    EXPECT_TRUE (MidiMonitor::fold (rows, { { 0x90, 11, 127 } }, 1.0, name));
    EXPECT_EQ (rows[0].name, "");
    EXPECT_DOUBLE_EQ (rows[0].last, 1.0);

    name = "  Play A ";
    EXPECT_FALSE (MidiMonitor::fold (rows, { { 0x90, 11, 0 } }, 2.0, name));
    EXPECT_EQ (name, "  Play A "); // a known control leaves the name for the next new one
    EXPECT_DOUBLE_EQ (rows[0].last, 2.0);

    // Of the three notes, only note 12 is new and first, so it takes the trimmed name and the name
    // is emptied; note 13 gets none.
    EXPECT_TRUE (MidiMonitor::fold (rows, { { 0x90, 11, 127 }, { 0x90, 12, 127 }, { 0x90, 13, 127 } }, 3.0, name));
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[1].name, "Play A");
    EXPECT_EQ (rows[2].name, "");
    EXPECT_TRUE (name.isEmpty());
}

TEST_F (MonitorFold, TypeAndDescriptionTable)
{
    struct Case
    {
        int status, number, value, min, max, count, total;
        const char* type;
        const char* description;
    };
    // A note value of 0 reads as released. After-touch and program rows have no description.
    // Statuses with no named type show as lower-case hex, as 0xD0 and 0xF2 do. The jog rows show
    // the limits: min 49 or max 79 fall back to the knob text.
    const Case cases[] = {
        { 0x90, 1, 127, 0, 127, 2, 0, "NOTE", "pressed (127)" },
        { 0x9F, 1, 0, 0, 127, 2, 0, "NOTE", "released" },
        { 0xA3, 1, 50, 50, 50, 1, 0, "AFTERT.", "" },
        { 0xB0, 7, 3, 0, 127, 4, 0, "CC", "Knob: 0 - 127" },
        { 0xB0, 33, 63, 50, 78, 7, -12, "CC", "Jog: -12" },
        { 0xB0, 33, 63, 49, 78, 7, -12, "CC", "Knob: 49 - 78" },
        { 0xB0, 33, 63, 50, 79, 7, -12, "CC", "Knob: 50 - 79" },
        { 0xB0, 33, 65, 63, 65, 9, 3, "CC", "Jog: +3" },
        { 0xC2, 5, 0, 0, 0, 1, 0, "PROGRAM", "" },
        { 0xD0, 9, 0, 0, 0, 1, 0, "d0", "" },
        { 0xE0, 0, 8192, 127, 8192, 1, 0, "PITCH", "Knob 14-bit: 8192" },
        { 0xF2, 3, 0, 0, 0, 1, 0, "f2", "" },
    };
    for (const auto& c : cases)
    {
        Entry e;
        e.status = (juce::uint8)c.status;
        e.number = (juce::uint8)c.number;
        e.value = c.value;
        e.min = c.min;
        e.max = c.max;
        e.count = c.count;
        e.total = c.total;
        EXPECT_EQ (MidiMonitor::typeName (e), c.type) << std::hex << c.status;
        EXPECT_EQ (MidiMonitor::describe (e), c.description) << std::hex << c.status;
    }
    // In Spanish the jog prefix comes from tr ("jog"), and the total keeps its sign.
    prefs().language = "es";
    Entry jog;
    jog.status = 0xB0;
    jog.min = 60;
    jog.max = 70;
    jog.count = 8;
    jog.total = 2;
    EXPECT_EQ (MidiMonitor::describe (jog), tr ("jog") + ": +2");
}

TEST (MonitorPorts, Preselection)
{
    struct Case
    {
        juce::StringArray names;
        int chosen;
    };
    // In these cases a name containing "grv" in any letter case is chosen. Otherwise index 0 is
    // chosen, and an empty list gives -1.
    const Case cases[] = {
        { {}, -1 },
        { { "Port A", "Port B" }, 0 },
        { { "DDJ-FLX4 MIDI 1", "Port", "DDJ-GRV6 MIDI 1" }, 2 },
        { { "Port", "Some grv unit", "Other" }, 1 },
        { { "ddj-rev7", "Port" }, 0 },
        { { "DDJ-REV7", "GRV", "Port" }, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiMonitor::preselect (c.names), c.chosen) << c.names.joinIntoString (",");
}

TEST_F (MonitorTest, ReceiveFilterKeepsOnlyWhatCounts)
{
    auto monitor = makeMonitor();
    // Hands raw bytes straight to the MIDI callback, as the input thread would.
    const auto send = [&] (std::initializer_list<juce::uint8> bytes)
    {
        const std::vector<juce::uint8> v (bytes);
        monitor->handleIncomingMidiMessage (v.data(), (int)v.size());
    };
    send ({ 0xF8 });       // clock, one byte
    send ({ 0xFE });       // active sensing
    send ({ 0xF8, 0, 0 }); // clock however it arrives
    send ({ 0xFE, 0 });
    send ({ 0xF0, 0x7E, 0xF7 }); // system exclusive
    send ({ 0x90 });             // too short
    // A null pointer with a non-zero size must be dropped as well.
    monitor->handleIncomingMidiMessage (nullptr, 3);
    send ({ 0xC0, 5 }); // program change: two bytes, kept
    send ({ 0x90, 11, 127 });
    {
        // pending is shared with the input callback, so it is read under the monitor's lock.
        const juce::ScopedLock sl (monitor->lock);
        ASSERT_EQ (monitor->pending.size(), 2u);
        EXPECT_EQ (monitor->pending[0].status, 0xC0);
        EXPECT_EQ (monitor->pending[0].data1, 5);
        // A two-byte message is stored with data2 = 0.
        EXPECT_EQ (monitor->pending[0].data2, 0);
    }
    // The tick moves what is pending into rows: the program change and the note each make one.
    monitor->timerCallback();
    ASSERT_EQ (monitor->getNumRows(), 2);
    EXPECT_EQ (MidiMonitor::typeName (monitor->rows[0]), "PROGRAM");

    // At most 4096 wait for a tick; the rest is dropped.
    for (int i = 0; i < 5000; ++i)
        send ({ 0xB0, 7, (juce::uint8) (i & 127) });
    {
        const juce::ScopedLock sl (monitor->lock);
        EXPECT_EQ (monitor->pending.size(), MidiMonitor::pendingCap);
    }
    monitor->timerCallback();
    // The 4096 kept messages all fold into the single CC 7 row, row 2.
    EXPECT_EQ (monitor->rows[2].count, 4096);
    {
        const juce::ScopedLock sl (monitor->lock);
        EXPECT_TRUE (monitor->pending.empty());
    }
}

TEST_F (MonitorTest, TickTakesTheNameFieldOnlyForANewRow)
{
    auto monitor = makeMonitor();
    const juce::uint8 press[] = { 0x90, 11, 127 };
    // The first press makes the row, unnamed.
    monitor->handleIncomingMidiMessage (press, 3);
    monitor->timerCallback();
    monitor->nameField.setText ("Play A");
    monitor->handleIncomingMidiMessage (press, 3);
    monitor->timerCallback();
    // The second press is a known control, so the field keeps its text.
    EXPECT_EQ (monitor->nameField.getText(), "Play A");
    const juce::uint8 other[] = { 0x90, 12, 127 };
    monitor->handleIncomingMidiMessage (other, 3);
    monitor->timerCallback();
    ASSERT_EQ (monitor->getNumRows(), 2);
    EXPECT_EQ (monitor->rows[1].name, "Play A");
    EXPECT_TRUE (monitor->nameField.isEmpty());
    EXPECT_FALSE (monitor->nameField.undo()); // the name cannot come back
}

TEST_F (MonitorTest, ListensThroughTheBackend)
{
    // Five inputs, but the chooser lists four, leaving out the through port. Its ids are 1-based,
    // so id 3 is the third listed, the GRV6 port.
    fake->addInput ("Midi Through Port-0", "14-0");
    fake->addInput ("DDJ-FLX4 MIDI 1", "20-0");
    fake->addInput ("Keyboard", "24-0");
    fake->addInput ("DDJ-GRV6 MIDI 1", "28-0");
    fake->addInput ("Pads", "32-0");
    auto monitor = makeMonitor();
    ASSERT_EQ (monitor->chooser.getNumItems(), 4);
    EXPECT_EQ (monitor->chooser.getItemText (0), "DDJ-FLX4 MIDI 1");
    EXPECT_EQ (monitor->chooser.getSelectedId(), 3);
    EXPECT_EQ (monitor->chooser.getText(), "DDJ-GRV6 MIDI 1");
    EXPECT_EQ (monitor->listenButton.getButtonText(), tr ("listen"));

    // Listening opens only the chosen port.
    monitor->toggleListening();
    EXPECT_TRUE (monitor->isListening());
    EXPECT_EQ (fake->openInputCount(), 1);
    EXPECT_TRUE (monitor->listenButton.getToggleState());
    EXPECT_EQ (monitor->listenButton.getButtonText(), tr ("stopListen"));
    // inject reports whether an open input received the message. The clock byte is received but
    // dropped by the filter, so the row counts 2.
    EXPECT_FALSE (fake->inject ("20-0", { 0x90, 1, 127 })); // another port: not heard
    EXPECT_TRUE (fake->inject ("28-0", { 0x90, 11, 127 }));
    EXPECT_TRUE (fake->inject ("28-0", { 0xF8 }));
    EXPECT_TRUE (fake->inject ("28-0", { 0x90, 11, 0 }));
    // A row's last time is the clock's reading at the tick, here after a 10 ms advance.
    clock->advance (10);
    monitor->timerCallback();
    ASSERT_EQ (monitor->getNumRows(), 1);
    EXPECT_EQ (monitor->rows[0].count, 2);
    EXPECT_DOUBLE_EQ (monitor->rows[0].last, clock->nowMs());

    // Choosing another port changes nothing until listening starts again; a refresh keeps it open.
    monitor->chooser.setSelectedId (1);
    monitor->refreshDevices();
    EXPECT_TRUE (monitor->isListening());
    EXPECT_TRUE (fake->inject ("28-0", { 0x90, 11, 127 }));
    monitor->toggleListening();
    EXPECT_FALSE (monitor->isListening());
    EXPECT_EQ (fake->openInputCount(), 0);
    EXPECT_FALSE (monitor->listenButton.getToggleState());
    EXPECT_EQ (monitor->listenButton.getButtonText(), tr ("listen"));

    // Clear empties the rows and what was still pending.
    monitor->clearRows();
    // After clearRows, a tick finds nothing left to fold.
    monitor->timerCallback();
    EXPECT_EQ (monitor->getNumRows(), 0);

    // A port that cannot be opened leaves the monitor idle.
    fake->failingOpens.add ("28-0");
    monitor->refreshDevices();
    monitor->toggleListening();
    EXPECT_FALSE (monitor->isListening());
    EXPECT_EQ (monitor->listenButton.getButtonText(), tr ("listen"));
    fake->failingOpens.clear();

    // Destroying the monitor while it listens closes its input first.
    monitor->toggleListening();
    ASSERT_EQ (fake->openInputCount(), 1);
    // Destroying a listening monitor must close its open input.
    monitor.reset();
    EXPECT_EQ (fake->openInputCount(), 0);
}

TEST_F (MonitorTest, WithoutPortsListenDoesNothingAndTheListSaysSo)
{
    // The through port is not listed, so nothing is selected (id 0).
    fake->addInput ("Midi Through Port-0", "14-0");
    auto monitor = makeMonitor();
    EXPECT_EQ (monitor->chooser.getNumItems(), 0);
    EXPECT_EQ (monitor->chooser.getSelectedId(), 0);
    monitor->toggleListening();
    EXPECT_FALSE (monitor->isListening());
    EXPECT_EQ (fake->openInputCount(), 0);
    EXPECT_EQ (monitor->listenButton.getButtonText(), tr ("listen"));

    const auto image = kvo::test::render (*monitor);
    EXPECT_TRUE (kvo::test::savePng (image, "midi-snapshots", "monitor-no-ports.png"));
    const auto strip = monitor->list.getBounds().withHeight (30);
    // With no ports, the top 30 px of the list show the noMidi text in orange. textShowsWhole
    // returns an empty text when the whole message fits within the 400 px.
    EXPECT_GT (pixelsNear (image, strip, theme::orange, 40), 40);
    EXPECT_TRUE (
        kvo::test::textShowsWhole (image, strip.withWidth (400), theme::orange, theme::font (13.0f, false), tr ("noMidi"))
            .isEmpty());
}

/** The local time as the capture's name shows it, worked out apart from JUCE. */
juce::String localMinute (juce::int64 ms)
{
    // Milliseconds become whole seconds, then local time via localtime_r, formatted with dashes to
    // the minute as the capture name uses it.
    const std::time_t t = (std::time_t) (ms / 1000);
    std::tm parts{};
    localtime_r (&t, &parts);
    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%d %H-%M", &parts);
    return text;
}

TEST_F (MonitorTest, CaptureFileNameAndBytes)
{
    fake->addInput ("A/B:C", "20-0");
    // wallMs is the clock's wall time; the file name uses its local minute.
    clock->wallMs = 1772719650000; // 2026-03-05 14:07:30 UTC
    auto monitor = makeMonitor();
    // Quotes and a two-byte UTF-8 letter, which the capture must write unchanged.
    auto name = juce::String::fromUTF8 ("Play \"A\" \xc3\xb1");
    MidiMonitor::fold (monitor->rows, { { 0x90, 11, 127 }, { 0x80, 11, 0 } }, 0.0, name);
    MidiMonitor::fold (monitor->rows, controller (1, 33, { 63, 63, 62, 65, 66, 63, 62 }), 0.0, name);
    // Program number 171 is kept above 127 and written as 171 / 0xAB.
    MidiMonitor::fold (monitor->rows, { { 0xE0, 0x7F, 0x7F }, { 0xC0, 171, 0 } }, 0.0, name);

    // The capture goes to the music folder. The port name "A/B:C" appears as "A-B-C" in the file
    // name.
    const auto file = monitor->saveCapture();
    const auto expectedName = "Captura MIDI A-B-C " + localMinute (1772719650000) + ".txt";
    EXPECT_EQ (file, kvo::paths::musicFolder().getChildFile (expectedName));
    ASSERT_TRUE (file.existsAsFile());

    // CRLF line ends, two header lines and a column line, then one line per row in row order. Each
    // line has the 1-based channel, the number in decimal and hex, min - max, count and
    // description; an unnamed row shows "-".
    const char* expected = "ZI KARVELO - MIDI capture\r\n"
                           "Device: A/B:C\r\n"
                           "\r\n"
                           "control | type | channel | number (dec / hex) | min - max | count | description\r\n"
                           "Play \"A\" \xc3\xb1 | NOTE | 1 | 11 / 0xB | 0 - 127 | 2 | released\r\n"
                           "- | CC | 2 | 33 / 0x21 | 62 - 66 | 7 | Jog: -4\r\n"
                           "- | PITCH | 1 | 0 / 0x0 | 127 - 16383 | 1 | Knob 14-bit: 16383\r\n"
                           "- | PROGRAM | 1 | 171 / 0xAB | 0 - 0 | 1 | \r\n";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (std::string ((const char*)bytes.getData(), bytes.getSize()), std::string (expected)); // no byte-order mark

    // A successful save reveals the file and opens no dialog.
    ASSERT_EQ (launcher->revealed.size(), 1);
    EXPECT_EQ (launcher->revealed[0], file);
    EXPECT_TRUE (dialogs->infos.empty());

    // The same minute again replaces it; without a chosen port the device is "MIDI".
    monitor->chooser.setSelectedId (0, juce::dontSendNotification);
    // Within the same minute the file name repeats, so the earlier file is replaced.
    const auto second = monitor->saveCapture();
    EXPECT_EQ (second.getFileName(), "Captura MIDI MIDI " + localMinute (1772719650000) + ".txt");
    EXPECT_TRUE (second.loadFileAsString().contains ("Device: MIDI\r\n"));
    file.deleteFile();
    second.deleteFile();
}

TEST_F (MonitorTest, CaptureThatCannotBeWrittenIsReportedAndNotRevealed)
{
    fake->addInput ("DDJ-GRV6 MIDI 1", "20-0");
    auto monitor = makeMonitor();
    juce::String name;
    MidiMonitor::fold (monitor->rows, { { 0x90, 11, 127 } }, 0.0, name);

    // A file where the music folder should be: nothing can be written below it.
    const auto folder = kvo::paths::musicFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    const auto file = monitor->saveCapture();
    // A failed save returns an empty File and reveals nothing. It reports one info: saveFailed
    // with %s replaced by the file name.
    EXPECT_EQ (file, juce::File());
    EXPECT_TRUE (launcher->revealed.isEmpty());
    ASSERT_EQ (dialogs->infos.size(), 1u);
    const auto expectedName = "Captura MIDI DDJ-GRV6 MIDI 1 " + localMinute (clock->wallMs) + ".txt";
    EXPECT_EQ (dialogs->infos[0].text, tr ("saveFailed").replace ("%s", expectedName));
    EXPECT_TRUE (dialogs->infos[0].text.contains (expectedName));
    folder.deleteFile();
}

TEST_F (MonitorTest, PictureShowsRowsAndTheRecentOneHighlighted)
{
    ASSERT_TRUE (theme::hasGlyph (0x21BB)); // "↻"
    fake->addInput ("DDJ-GRV6 MIDI 1", "20-0");
    auto monitor = makeMonitor();
    juce::String name = "Play A";
    // clock->ms is the time rows store as last; the highlight depends on a row's age at paint.
    clock->ms = 1000.0;
    MidiMonitor::fold (monitor->rows, { { 0x90, 11, 127 }, { 0x80, 11, 0 } }, clock->nowMs(), name);
    MidiMonitor::fold (monitor->rows, controller (0, 33, { 63, 63, 62, 65, 66, 63, 62 }), clock->nowMs(), name);
    MidiMonitor::fold (monitor->rows, controller (0, 7, { 0, 50, 127 }), clock->nowMs(), name);
    clock->ms = 1500.0;
    MidiMonitor::fold (monitor->rows, { { 0xE0, 0x00, 0x40 } }, clock->nowMs(), name);
    clock->ms = 1899.0; // the bend is 399 ms old, the rest 899 ms
    monitor->list.updateContent();

    const auto image = kvo::test::render (*monitor);
    EXPECT_TRUE (kvo::test::savePng (image, "midi-snapshots", "monitor.png"));

    const auto rowArea = [&] (int row) { return monitor->list.getRowPosition (row, true) + monitor->list.getPosition(); };
    // A recent row has mint at alpha 0x2e over bg0 in its left 6 px. At 1899 ms only row 3, the
    // bend at 399 ms, has it. At 1900 ms the bend is 400 ms old and loses it, so the highlight
    // covers rows younger than 400 ms.
    const auto highlight = theme::bg0.overlaidWith (theme::mint.withAlpha ((juce::uint8)0x2e));
    EXPECT_GT (pixelsNear (image, rowArea (3).withWidth (6), highlight, 4), 6 * 18);
    for (int r : { 0, 1, 2 })
        EXPECT_EQ (pixelsNear (image, rowArea (r).withWidth (6), highlight, 4), 0) << r;

    // Columns: the name in the text colour, the type in mint, from x = 8 and x = 178.
    const auto first = rowArea (0);
    EXPECT_GT (pixelsNear (image, first.withX (8).withWidth (170), theme::text, 40), 10);
    EXPECT_GT (pixelsNear (image, first.withX (178).withWidth (90), theme::mint, 40), 10);
    EXPECT_EQ (pixelsNear (image, first.withX (8).withWidth (170), theme::mint, 40), 0);
    // Header titles in the dim colour.
    EXPECT_GT (pixelsNear (image, monitor->header, theme::dim, 40), 40);
    // The refresh button shows its arrow.
    const auto withArrow = kvo::test::render (monitor->refreshButton);
    monitor->refreshButton.setButtonText ({});
    const auto without = kvo::test::render (monitor->refreshButton);
    int inked = 0;
    for (int y = 0; y < withArrow.getHeight(); ++y)
        for (int x = 0; x < withArrow.getWidth(); ++x)
            inked += withArrow.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (inked, 12);
    monitor->refreshButton.setButtonText (juce::String::fromUTF8 ("\xe2\x86\xbb"));
    EXPECT_EQ (monitor->refreshButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xbb")));

    // Time passes: the highlight goes at the next paint.
    clock->ms = 1900.0;
    const auto later = kvo::test::render (*monitor);
    EXPECT_EQ (pixelsNear (later, rowArea (3).withWidth (6), highlight, 4), 0);
}

TEST_F (MonitorTest, Layout)
{
    auto monitor = makeMonitor();
    monitor->setSize (900, 300);
    // At 900 wide: refresh, chooser and listen run from the left; clear and save end at the right
    // edge. The name field sits at y 36, the header at y 72 (20 high, inset 8 px), and the list
    // takes the rest from y 92.
    EXPECT_EQ (monitor->refreshButton.getBounds(), juce::Rectangle<int> (0, 0, 30, 28));
    EXPECT_EQ (monitor->chooser.getBounds(), juce::Rectangle<int> (36, 0, 288, 28));
    EXPECT_EQ (monitor->listenButton.getBounds(), juce::Rectangle<int> (332, 0, 150, 28));
    EXPECT_EQ (monitor->saveButton.getBounds(), juce::Rectangle<int> (750, 0, 150, 28));
    EXPECT_EQ (monitor->clearButton.getBounds(), juce::Rectangle<int> (654, 0, 90, 28));
    EXPECT_EQ (monitor->nameField.getBounds(), juce::Rectangle<int> (0, 36, 420, 28));
    EXPECT_EQ (monitor->header, juce::Rectangle<int> (8, 72, 892, 20));
    EXPECT_EQ (monitor->list.getBounds(), juce::Rectangle<int> (0, 92, 900, 208));
    monitor->setSize (1400, 300);
    // At 1400 wide the chooser stops at 300 px.
    EXPECT_EQ (monitor->chooser.getWidth(), 300);
    EXPECT_EQ (monitor->list.getRowHeight(), 22);
}
} // namespace

namespace
{
// The monitor on the settings overlay's standard card is 443 px wide; 900 is a wide card.
TEST_F (MonitorTest, EveryButtonAndColumnShowsOnTheStandardAndTheWideCard)
{
    fake->addInput ("DDJ-GRV6 MIDI 1", "20-0");
    for (int width : { 443, 900 })
    {
        SCOPED_TRACE (width);
        auto monitor = makeMonitor();
        monitor->setSize (width, 400);
        // At both widths every control must be non-empty, lie inside the monitor and overlap no
        // other control.
        const juce::Component* controls[] = { &monitor->refreshButton, &monitor->chooser, &monitor->listenButton,
                                               &monitor->clearButton, &monitor->saveButton, &monitor->nameField };
        for (auto* a : controls)
        {
            EXPECT_FALSE (a->getBounds().isEmpty()) << a->getName();
            EXPECT_TRUE (monitor->getLocalBounds().contains (a->getBounds()));
            for (auto* b : controls)
            {
                if (a != b)
                {
                    EXPECT_FALSE (a->getBounds().intersects (b->getBounds())) << a->getBounds().toString() << " / " << b->getBounds().toString();
                }
            }
        }
        EXPECT_GE (monitor->header.getY(), monitor->nameField.getBottom());
        EXPECT_EQ (monitor->list.getY(), monitor->header.getBottom());

        int sum = 0;
        // The column widths are all positive and add up to the header width, so the last column
        // ends at the header's right edge.
        for (int c : monitor->columns)
        {
            EXPECT_GT (c, 0);
            sum += c;
        }
        EXPECT_EQ (sum, monitor->header.getWidth());

        // The picture: a pressed button's row shows its description in the last column.
        juce::String name;
        MidiMonitor::fold (monitor->rows, { { 0x90, 11, 127 } }, 0.0, name);
        clock->ms = 10000.0;
        monitor->list.updateContent();
        const auto image = kvo::test::render (*monitor);
        EXPECT_TRUE (kvo::test::savePng (image, "midi-snapshots", "monitor-" + juce::String (width) + ".png"));
        // The description column starts 8 px in, after the first five columns.
        const int descrX = 8 + sum - monitor->columns[5];
        const auto row = monitor->list.getRowPosition (0, true) + monitor->list.getPosition();
        EXPECT_GT (pixelsNear (image, row.withX (descrX).withRight (width), theme::dim, 40), 20);
        EXPECT_GT (pixelsNear (image, monitor->header.withX (descrX).withRight (width), theme::dim, 40), 20);
    }
}

TEST (MonitorColumns, NarrowOnlyAsMuchAsTheDescriptionNeeds)
{
    // Room enough: the usual widths, the description takes the rest.
    EXPECT_EQ (MidiMonitor::columnsFor (892), (std::array<int, 6>{ 170, 90, 50, 60, 80, 442 }));
    EXPECT_EQ (MidiMonitor::columnsFor (600), (std::array<int, 6>{ 170, 90, 50, 60, 80, 150 }));
    // Less: the first five give way together, never below what their texts need.
    const auto standard = MidiMonitor::columnsFor (435);
    EXPECT_EQ (standard[0] + standard[1] + standard[2] + standard[3] + standard[4] + standard[5], 435);
    EXPECT_GE (standard[5], 140);
    const auto some = MidiMonitor::columnsFor (560);
    EXPECT_EQ (some[5], 150);
    EXPECT_LT (some[0], 170);
    EXPECT_GE (some[3], 56);
    EXPECT_LE (some[3], 60);
}
} // namespace
