// The controller dispatcher: one queued MIDI event goes, in this order, to the mapping
// wizard, MIDI learn, the learned map, the controller profiles and the built-in map of
// the port's family. The first stage that takes it ends the dispatch. Message thread.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"

namespace
{
constexpr int familyGeneric = 0, familyRev5 = 1, familyRev7 = 2, familyRx2 = 3, familyFlx6 = 4, familyFlx10 = 5;

bool isContinuous (int fn)
{
    const auto* row = midimap::find (fn);
    return row != nullptr && row->kind == 1;
}
} // namespace

void MainComponent::handleMidi (const MidiController::Event& e)
{
    if (wizard != nullptr)
    {
        wizard->capture (e);
        return;
    }

    const int channel = e.status & 0x0F;
    const bool isNote = (e.status & 0xF0) == 0x90;
    const bool pressed = isNote && e.data2 > 0;
    const int data1 = e.data1, data2 = e.data2;

    // Number and value. A fine half (32..63) pairs with the coarse half only when it
    // follows that coarse half on the same port; otherwise it stands on its own.
    int number = data1;
    double value = isNote ? -1.0 : data2 / 127.0;
    const int key = (e.status << 8) | data1;
    auto previous = midiPrevious.find (e.device);
    if (previous == midiPrevious.end())
        previous = midiPrevious.emplace (e.device, -1).first;
    const int before = previous->second;
    previous->second = key;
    if (! isNote)
    {
        const bool rx2Only = e.model == familyRx2 && (channel >= 4 || (data1 != 0 && data1 != 32));
        if (! rx2Only)
        {
            if (data1 < 32)
                midiMsb[channel][data1] = data2;
            else if (data1 < 64 && before == ((e.status << 8) | (data1 - 32)))
            {
                number = data1 - 32;
                value = (midiMsb[channel][number] * 128 + data2) / 16383.0;
            }
        }
    }
    const int ccNumber = isNote ? -1 : number;
    const int deck = channel >= 4 ? -1 : (MidiController::fourDeckMode().load() ? channel : (e.status & 1));
    const int st = (isNote ? 0x90 : 0xB0) | channel;

    // MIDI learn.
    if (midimap::learning() >= 0)
    {
        if (isNote && data2 == 0)
            return;
        midimap::assign (midimap::learning(), st, number);
        return;
    }

    // The learned map, read again only when its text changed.
    auto& p = prefs();
    if (! learnedMapRead || p.midiMap != learnedMapText)
    {
        learnedMapText = p.midiMap;
        learnedMap = midimap::parse (learnedMapText);
        learnedMapRead = true;
    }
    if (! learnedMap.empty())
    {
        // By index, bounds read every time: nothing a function does may leave this loop
        // reading a vector that changed under it.
        bool ran = false;
        for (size_t i = 0; i < learnedMap.size(); ++i)
        {
            const auto b = learnedMap[i];
            if (b.st != st || b.n != number)
                continue;
            // A button bound to a controller is pressed by a value above 0; a continuous
            // function takes every value of a controller.
            const bool down = (! isNote && isContinuous (b.fn)) ? true : data2 > 0;
            runFunction (b.fn, down, value, data2);
            ran = true;
        }
        if (ran)
            return;
    }

    // Controller profiles: the first that matches the port takes the event.
    for (const auto& profile : profiles.profiles)
    {
        if (ctl::matches (profile, e.device))
        {
            handleProfile (e, profile);
            return;
        }
    }

    // Built-in maps.
    if (isNote && deck >= 0 && p.fourDecks && ((data1 == 114 && data2 > 0) || (data1 == 60 && data2 == 127)))
        showDeck (deck);

    switch (e.model)
    {
        case familyRev7:
            if (! handleRev7 (e, channel, deck, isNote, pressed, ccNumber, value))
                genericMap (e, channel, deck, isNote, pressed, ccNumber, value);
            break;
        case familyRev5:
            rev5Map (e, channel, deck, isNote, pressed, ccNumber, value);
            break;
        case familyFlx10:
            if (! (isNote && deck >= 0 && handleFlx10 (data1, deck, data2 > 0)))
                genericMap (e, channel, deck, isNote, pressed, ccNumber, value);
            break;
        case familyFlx6:
            if (channel == 4 || channel == 5)
                handleFlx6Fx (data1, channel, isNote, pressed, ccNumber, value);
            else
                genericMap (e, channel, deck, isNote, pressed, ccNumber, value);
            break;
        case familyRx2:
            handleXdjRx2 (e, channel, deck, isNote, pressed, ccNumber, value);
            break;
        case familyGeneric:
        default:
            genericMap (e, channel, deck, isNote, pressed, ccNumber, value);
            break;
    }
}

void MainComponent::handleProfile (const MidiController::Event& e, const ctl::Profile& profile)
{
    const int channel = e.status & 0x0F;
    const int data1 = e.data1, data2 = e.data2;
    if ((e.status & 0xF0) == 0x90)
    {
        for (const auto& b : std::vector<ctl::Binding> (profile.bindings))
            if (b.st == e.status && b.n == data1 && b.fn != 1065 && ! isContinuous (b.fn))
                runFunction (b.fn, data2 > 0, -1.0, 0);
        return;
    }

    double value = data2 / 127.0;
    int number = data1;
    if (profile.hires && data1 < 64)
    {
        if (data1 < 32)
            midiMsb[channel][data1] = data2;
        else
        {
            number = data1 - 32;
            value = (midiMsb[channel][number] * 128 + data2) / 16383.0;
        }
    }
    const int st = 0xB0 | channel;
    for (const auto& b : std::vector<ctl::Binding> (profile.bindings))
    {
        if (b.st != st || b.n != number)
            continue;
        if (b.fn == 1065)
        {
            if (number == data1)
                library.midiBrowse (b.enc == 1 ? (data2 < 64 ? data2 : data2 - 128) : data2 - 64);
        }
        else if (isContinuous (b.fn))
            runFunction (b.fn, true, value, 0);
        else
            runFunction (b.fn, data2 > 0, -1.0, 0);
    }
}
