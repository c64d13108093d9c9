// The product's backend once through ALSA's sequencer, on a virtual port of the test's
// own. Machines without a sequencer (/dev/snd/seq) skip it.
#include "midi/MidiBackend.h"
#include "support/MessageLoop.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>

TEST (AlsaBackend, VirtualPortDeliversBytesWithItsName)
{
    // Machines without the sequencer device skip rather than fail, because the backend has nothing
    // to open there.
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine";

    // A virtual output made here should show up in the backend's list as an input port that it can
    // open.
    auto source = juce::MidiOutput::createNewDevice ("Karvelo Smoke DDJ");
    ASSERT_NE (source, nullptr);
    auto backend = kvo::midi::alsaBackend();
    juce::String id;
    // The port is found by its name, so id stays empty, and the assert below fails, if the backend
    // never lists it.
    for (const auto& p : backend->inputs())
        if (p.name.contains ("Karvelo Smoke DDJ"))
            id = p.identifier;
    ASSERT_TRUE (id.isNotEmpty());
    // The system's pass-through port is expected not to count as a controller.
    EXPECT_FALSE (kvo::midi::isController ("Midi Through Port-0"));

    // The callback runs on the MIDI thread while this thread polls, so the flag is atomic; name is
    // written before the store and is read only after the load has seen 1.
    std::atomic<int> got { 0 };
    juce::String name;
    auto input = backend->openInput (id, [&] (const juce::String& port, const juce::uint8* bytes, int size) {
        if (size == 3 && bytes[0] == 0x90 && bytes[1] == 54 && bytes[2] == 127)
        {
            name = port;
            got.store (1);
        }
    });
    ASSERT_NE (input, nullptr);
    input->start();
    source->sendMessageNow (juce::MidiMessage::noteOn (1, 54, (juce::uint8) 127));
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return got.load() == 1; }, 5000));
    // Stopping first means no callback can still be writing name when it is read below.
    input->stop();
    EXPECT_TRUE (name.contains ("Karvelo Smoke DDJ"));
}
