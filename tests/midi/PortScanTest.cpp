// The message-thread side of the controller: the port scan, the queue's cap and order,
// the LED cache, and the shutdown that leaves no callback running.
#include "ControllerFixture.h"

using kvo::test::ControllerFixture;
using kvo::test::grv;

// One scan (a direct timerCallback call) opens only the ports the controller accepts and reports
// each through onDeviceAdded once. A later scan opens only ports that have appeared since.
TEST_F (ControllerFixture, EveryScanTickOpensNewPorts)
{
    fake->addInput (grv, "20-0");
    fake->addInput ("Midi Through Port-0", "14-0");
    juce::StringArray added;
    ctl->onDeviceAdded = [&] (const juce::String& port) { added.add (port); };

    // After this scan only the grv port is open, and openedInputIds records it by its identifier
    // "20-0", not by its name.
    ctl->timerCallback();
    EXPECT_EQ (added, juce::StringArray (grv)); // Midi Through is no controller
    EXPECT_EQ (ctl->openedInputIds, juce::StringArray ("20-0"));
    ASSERT_EQ (ctl->inputs.size(), 1u);
    EXPECT_EQ (ctl->inputs[0]->name(), grv);

    ctl->timerCallback(); // nothing new: nothing opened twice
    EXPECT_EQ (added.size(), 1);
    // A port added between scans is picked up by the next scan. The ports already open are not
    // reported again.
    fake->addInput ("Launchpad", "24-0");
    ctl->timerCallback();
    EXPECT_EQ (added, juce::StringArray (grv, "Launchpad"));

    // Messages reach the filter with the port's name.
    ASSERT_TRUE (fake->inject ("24-0", { 0x90, 1, 2 }));
    // The note-on (status 0x90) waits in the queue instead of reaching a hook. Its device field
    // holds the port name "Launchpad", not the identifier "24-0".
    ASSERT_EQ (queued().size(), 1u);
    EXPECT_EQ (queued()[0].device, "Launchpad");
}

// Output ports are opened only for names marked true. Names are matched regardless of case, so
// "ddj-sb3" is opened. A Midi Through port is refused even when its name contains DDJ.
TEST_F (ControllerFixture, OutputGate)
{
    const std::pair<const char*, bool> rows[] = {
        { "DDJ-GRV6 MIDI 1", true },  { "ddj-sb3", true },        { "GRV Controller", true },
        { "DDJ-FLX6", true },         { "DDJ-FLX10", true },      { "DDJ-REV5", false },
        { "DDJ-REV7", false },        { "DDJ-RX2", false },       { "Launchpad Mini", false },
        { "Midi Through Port-0", false }, { "Midi Through DDJ", false },
    };
    int id = 0;
    // Output i gets identifier "30-0", "31-0", … in row order. The second loop rebuilds the same
    // identifiers from the reset counter.
    for (const auto& [name, opened] : rows)
        fake->addOutput (name, juce::String (30 + id++) + "-0");
    ctl->timerCallback();
    juce::StringArray expected;
    id = 0;
    for (const auto& [name, opened] : rows)
    {
        const auto identifier = juce::String (30 + id++) + "-0";
        EXPECT_EQ (ctl->openedOutputIds.contains (identifier), opened) << name;
        if (opened)
            expected.add (identifier);
    }
    // Comparing the whole array also checks that opened outputs keep the scan's row order.
    EXPECT_EQ (ctl->openedOutputIds, expected);
    ASSERT_EQ (ctl->outputs.size(), (size_t) expected.size());
    EXPECT_EQ (fake->openOutputCount(), expected.size());
    // A freshly opened output has no cached LED values yet.
    EXPECT_TRUE (ctl->outputs[0].cache.empty());
}

// Scans detect removals: the closed ports leave every list and the fake has none open. A
// controller that returns under new identifiers is reported as a new device.
TEST_F (ControllerFixture, UnplugAndReplug)
{
    fake->addInput (grv, "20-0");
    fake->addOutput (grv, "20-1");
    int added = 0;
    ctl->onDeviceAdded = [&] (const juce::String&) { ++added; };
    ctl->timerCallback();
    ASSERT_EQ (added, 1);
    ASSERT_EQ (ctl->outputs.size(), 1u);

    auto scan = [&] {
        // Runs 400 scans so the checks do not depend on which tick notices a change.
        for (int i = 0; i < 400; ++i)
            ctl->timerCallback();
    };
    fake->removeInput ("20-0");
    fake->removeOutput ("20-1");
    scan();
    EXPECT_TRUE (ctl->inputs.empty());
    EXPECT_TRUE (ctl->outputs.empty());
    EXPECT_TRUE (ctl->openedInputIds.isEmpty() && ctl->openedOutputIds.isEmpty());
    EXPECT_EQ (fake->openInputCount(), 0);
    // The fake refuses the injection because no input is open on "20-0" any more.
    EXPECT_FALSE (fake->inject ("20-0", { 0x90, 1, 1 }));

    // Plugged in again (ALSA gives it a new client number): opened and reported again.
    fake->addInput (grv, "24-0");
    fake->addOutput (grv, "24-1");
    scan();
    EXPECT_EQ (added, 2);
    EXPECT_EQ (ctl->openedInputIds, juce::StringArray ("24-0"));
    EXPECT_EQ (ctl->openedOutputIds, juce::StringArray ("24-1"));

    // Re-plugged within one scan with the same identifier: nothing changes (the port stays open).
    fake->removeInput ("24-0");
    // Removal and re-adding both happen before any scan, so the scan still sees "24-0" present. It
    // neither reopens the port nor reports it again.
    fake->addInput (grv, "24-0");
    scan();
    EXPECT_EQ (added, 2);
    EXPECT_EQ (ctl->inputs.size(), 1u);
}

// A port whose open fails is not recorded as opened. A later scan therefore tries it again and
// reports it then.
TEST_F (ControllerFixture, AFailedOpenIsRetriedAtTheNextScan)
{
    fake->addInput (grv, "20-0");
    fake->addOutput (grv, "20-1");
    // Both the input open and the output open fail on the first scan.
    fake->failingOpens = { "20-0", "20-1" };
    int added = 0;
    ctl->onDeviceAdded = [&] (const juce::String&) { ++added; };
    ctl->timerCallback();
    EXPECT_EQ (added, 0);
    EXPECT_TRUE (ctl->openedInputIds.isEmpty() && ctl->openedOutputIds.isEmpty());
    fake->failingOpens.clear();
    for (int i = 0; i < 400; ++i)
        ctl->timerCallback();
    // One report for the device, even though both its input and its output opened.
    EXPECT_EQ (added, 1);
    EXPECT_EQ (ctl->outputs.size(), 1u);
}

TEST_F (ControllerFixture, QueueCapKeepsReleasesAndOrder)
{
    // Rows: what is already waiting, the message, whether it goes in.
    struct Row
    {
        const char* what;
        size_t waiting;
        juce::uint8 status, data1, data2;
        bool queuedNow;
    };
    // The cap is 4096 waiting messages. Past it, only releases (a note-on with velocity 0, or a
    // note-off) go in, into a reserve of 64 more slots. Once that reserve is full, even releases
    // are lost.
    const Row rows[] = {
        { "4096th press", 4095, 0x90, 1, 127, true },
        { "4097th press is lost", 4096, 0x90, 1, 127, false },
        { "4097th knob is lost", 4096, 0xB0, 1, 5, false },
        { "4097th release goes in", 4096, 0x90, 1, 0, true },
        { "a note-off release goes in", 4096, 0x80, 1, 64, true },
        { "the last reserved release", 4096 + 63, 0x80, 1, 64, true },
        { "beyond the reserve even a release is lost", 4096 + 64, 0x80, 1, 64, false },
    };
    for (const auto& r : rows)
    {
        // A fresh controller per row starts with an empty queue.
        ctl = std::make_unique<MidiController> (engine, fake, false);
        for (size_t i = 0; i < r.waiting; ++i)
            send (grv, i < 4096 ? 0x90 : 0x80, 11, i < 4096 ? 1 : 0);
        send (grv, r.status, r.data1, r.data2);
        // For example, the knob row waits on 4096 messages and its control change is refused, so
        // the size stays 4096.
        EXPECT_EQ (queued().size(), r.waiting + (r.queuedNow ? 1 : 0)) << r.what;
    }

    // Delivered in arrival order, once, and the queue is empty afterwards.
    ctl = std::make_unique<MidiController> (engine, fake, false);
    std::vector<int> seen;
    ctl->onEvent = [&] (const MidiController::Event& e) { seen.push_back (e.data1 * 128 + e.data2); };
    // Each control change encodes its index as data1*128+data2. For example, i=300 is sent as
    // data1 2, data2 44 and read back as 2*128+44 = 300.
    for (int i = 0; i < 4096; ++i)
        send (grv, 0xB0, (juce::uint8) (i / 128), (juce::uint8) (i % 128));
    send (grv, 0xB0, 127, 127); // lost
    send (grv, 0x80, 5, 9);     // a release: kept
    // One drain hands all 4097 queued messages to onEvent.
    ctl->timerCallback();
    ASSERT_EQ (seen.size(), 4097u);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (seen[(size_t) i], i);
    // The expectation is 5*128, not 5*128+9, so the test expects the note-off to reach the hook
    // with data2 0.
    EXPECT_EQ (seen.back(), 5 * 128);
    // A second drain finds nothing, so each message is delivered only once.
    ctl->timerCallback();
    EXPECT_EQ (seen.size(), 4097u);
    EXPECT_TRUE (queued().empty());
}

// With no onEvent hook, a drain still empties the queue instead of keeping the messages.
TEST_F (ControllerFixture, EventsWithoutHookAreDiscarded)
{
    send (grv, 0x90, 1, 1);
    ctl->timerCallback();
    EXPECT_TRUE (queued().empty());
}

// led writes to every open output, but only when the value for that status and note differs from
// that port's cache.
TEST_F (ControllerFixture, LedsAreSentOnlyOnChange)
{
    fake->addOutput (grv, "20-1");
    fake->addOutput ("DDJ-FLX6", "21-1");
    ctl->timerCallback();
    ASSERT_EQ (ctl->outputs.size(), 2u);

    ctl->led (0x90, 11, 127);
    // The same value again is already cached, so nothing is sent.
    ctl->led (0x90, 11, 127);
    ctl->led (0x91, 11, 127); // another key
    ctl->led (0x90, 11, 0);
    using Bytes = std::vector<juce::uint8>;
    std::vector<std::pair<juce::String, Bytes>> sent;
    for (const auto& s : fake->sent())
        sent.push_back ({ s.identifier, s.bytes });
    const std::vector<std::pair<juce::String, Bytes>> expected {
        { "20-1", { 0x90, 11, 127 } }, { "21-1", { 0x90, 11, 127 } }, { "20-1", { 0x91, 11, 127 } },
        { "21-1", { 0x91, 11, 127 } }, { "20-1", { 0x90, 11, 0 } },   { "21-1", { 0x90, 11, 0 } },
    };
    EXPECT_EQ (sent, expected);
    // The cache key is the status shifted left by 8, OR'd with the note. For example, 0x90 and 11
    // give 0x900B, which holds the last value, 0.
    EXPECT_EQ (ctl->outputs[0].cache.at ((0x90 << 8) | 11), 0);

    // A port opened later starts with an empty cache and gets the value once.
    fake->clearSent();
    fake->addOutput ("DDJ-GRV6 #2", "22-1");
    for (int i = 0; i < 400; ++i)
        ctl->timerCallback();
    // The older ports already hold 0 for this key, so only the new port "22-1" gets a message.
    ctl->led (0x90, 11, 0);
    ASSERT_EQ (fake->sent().size(), 1u);
    EXPECT_EQ (fake->sent()[0].identifier, "22-1");
}

TEST_F (ControllerFixture, ShutdownClosesEveryPort)
{
    fake->addInput (grv, "20-0");
    fake->addOutput (grv, "20-1");
    ctl->onEvent = [] (const MidiController::Event&) {};
    ctl->timerCallback();
    ASSERT_EQ (fake->openInputCount(), 1);
    std::atomic<bool> stop { false };
    // A second thread keeps injecting, so a MIDI callback may be running while the controller is
    // destroyed.
    std::thread midi ([&] {
        while (! stop.load())
            fake->inject ("20-0", { 0x90, 1, 1 });
    });
    ctl.reset(); // waits for a callback that runs; none runs afterwards
    EXPECT_EQ (fake->openInputCount(), 0);
    EXPECT_EQ (fake->openOutputCount(), 0);
    stop.store (true);
    midi.join();
    // After destruction the fake has no open input, so the injection is refused.
    EXPECT_FALSE (fake->inject ("20-0", { 0x90, 1, 1 }));
}

TEST (ControllerDrain, MessagesFromTheMidiThreadReachTheHookWithoutATimer)
{
    // The running controller: no short timer drains the queue, each message posts a drain.
    DJEngine engine;
    auto fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    fake->addInput (grv, "20-0");
    MidiController ctl (engine, fake, true);
    std::vector<int> seen;
    ctl.onEvent = [&] (const MidiController::Event& e) { seen.push_back (e.data2); };
    auto* mm = juce::MessageManager::getInstance();
    // Pumps the message loop in 5 ms slices, up to 2000 times, until the first scan has opened the
    // port.
    for (int i = 0; i < 2000 && ctl.inputs.empty(); ++i)
        mm->runDispatchLoopUntil (5);
    ASSERT_EQ (ctl.inputs.size(), 1u) << "the first scan did not open the port";
    ctl.stopTimers(); // from here on only a posted drain can deliver

    // The messages come from another thread. With the timers stopped, only drains posted to the
    // message thread can deliver them.
    std::thread midi ([&] {
        for (int i = 0; i < 100; ++i)
            fake->inject ("20-0", { 0xB0, 0, (juce::uint8) i });
    });
    midi.join();
    for (int i = 0; i < 2000 && seen.size() < 100; ++i)
        mm->runDispatchLoopUntil (5);
    ASSERT_EQ (seen.size(), 100u);
    // Every value arrives in injection order.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (seen[(size_t) i], i);
}
