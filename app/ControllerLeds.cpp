// Controller LED feedback: every pass recomputes every LED; MidiController::led sends
// only the values that differ from what each output last got.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"

#include <cmath>

namespace
{
// Values sent for a lit and an unlit LED.
constexpr int on = 127, off = 0;

// The value shown for beat-length list ids 0 (no selection) to 8.
constexpr int beatsOut[9] = { 5, 3, 3, 4, 5, 6, 7, 8, 9 };

// Deck LEDs by note, in the order they are sent.
constexpr int notePlay = 11, noteSync = 88, noteCue = 12, noteKeyLock = 26, noteSlip = 64, noteQuantize = 53,
              noteLoopIn = 16, noteLoopOut = 17, notePhones = 84;
// The pad-mode LEDs: note, and the two controller pad modes it shows.
constexpr int padModeLeds[4][3] = {
    { 27, 0, 4 },
    { 30, 1, 5 },
    { 32, 2, 6 },
    { 34, 3, 7 },
};

// The deck's playing tempo, found by scaling the track's bpm by one plus the deck's pitch
// fraction: 120 bpm at pitch 0.02 gives 122.4.
double effectiveBpm (const kvo::Deck& deck, const kvo::Track& track)
{
    return track.bpm * (1.0 + deck.pitch.load());
}
} // namespace

// Walks the four deck MIDI channels, 0x90 to 0x93, sending each deck button LED and then the pads
// of the current pad mode; the effect section on channel 0x94 and controller 0xB4 comes last.
void MainComponent::updateLeds()
{
    // With no controller or no output open there is nowhere to send, so nothing is computed.
    if (midi == nullptr || midi->outputs.empty())
        return;
    auto led = [this] (int status, int number, bool lit) { midi->led (status, number, lit ? on : off); };
    const bool four = MidiController::fourDeckMode().load();
    const bool quantize = prefs().quantize;

    for (int i = 0; i < 4; ++i)
    {
        const int status = 0x90 | i;
        // In two-deck mode channels 2 and 3 repeat decks 0 and 1, so channel 3 shows deck 1.
        const int d = four ? i : (i & 1);
        // The SYNC comparison uses the deck assigned to the opposite side: the sideDeck entry of
        // the other parity, masked into 0 to 3.
        const int other = sideDeck[(i & 1) ^ 1] & 3;
        const auto& deck = engine.decks[d];
        const auto track = std::atomic_load (&deck.track);
        const auto otherTrack = std::atomic_load (&engine.decks[other].track);
        const bool playing = deck.playing.load();
        const bool hasStems = track != nullptr && kvo::stemsUsable (*track);

        bool tempoMatch = false;
        if (track != nullptr && otherTrack != nullptr)
        {
            const double a = effectiveBpm (deck, *track), b = effectiveBpm (engine.decks[other], *otherTrack);
            // SYNC lights only when both tempos are positive and lie within 0.05 bpm, so 122.40
            // against 122.43 lights it and 122.40 against 122.50 does not.
            tempoMatch = a > 0.0 && b > 0.0 && std::abs (a - b) < 0.05;
        }

        led (status, notePlay, playing);
        led (status, noteSync, tempoMatch);
        // CUE lights for a loaded track that is paused.
        led (status, noteCue, track != nullptr && ! playing);
        led (status, noteKeyLock, deck.keyLock.load());
        led (status, noteSlip, deck.slip.load());
        led (status, noteQuantize, quantize);
        led (status, noteLoopIn, deck.loopActive.load());
        led (status, noteLoopOut, deck.loopActive.load());
        led (status, notePhones, engine.channels[d].cue.load());
        const int mode = padMode[d];
        // Each pad-mode button lights for either of its two modes, so note 27 lights in mode 0 and
        // in mode 4.
        for (const auto& row : padModeLeds)
            led (status, row[0], mode == row[1] || mode == row[2]);
        // Notes 0 to 3 are the stem buttons, lit when the track has usable stems and that stem's
        // gain is above one half.
        for (int k = 0; k < 4; ++k)
            led (status, k, hasStems && deck.stemGains[k].load() > 0.5f);

        // A mode outside 0 to 7 sends no pad LEDs at all.
        if (mode < 0 || mode > 7)
            continue;
        const int keyShift = deck.keyShift.load();
        // Each deck's pads are sent the same way on two channels, 2i + 7 and 2i + 8; deck channel
        // 0 uses 0x97 and 0x98.
        for (const int padStatus : { 0x90 | (2 * i + 7), 0x90 | (2 * i + 8) })
        {
            for (int p = 0; p < 8; ++p)
            {
                bool lit = false;
                switch (mode)
                {
                    case 0: lit = deck.hotCues[p].load() >= 0.0; break;
                    case 1: lit = hasStems && deck.stemGains[p & 3].load() > 0.5f; break;
                    case 3: lit = std::atomic_load (&engine.sampler.pads[(size_t) p].sample) != nullptr; break;
                    // Pad p stands for a shift of p - 3 semitones, so pad 3 lights at no shift.
                    case 4: lit = keyShift == p - 3; break;
                    case 7: lit = keyShift == padKeyShift[p]; break;
                    default: lit = true; break; // beat jump, beat effect, loop
                }
                // The pad note carries the mode in its upper four bits: mode 3, pad 5 gives 53.
                led (padStatus, (mode << 4) + p, lit);
            }
        }
    }

    // Target 1 shows strip 1; every other target, -1 included, shows strip 0.
    const auto& strip = mixer.strips[fxTarget == 1 ? 1 : 0];
    led (0x94, 71, strip.fx.getToggleState());
    // The beat-length id is clamped to 0 to 8 before the lookup and is sent as a controller value
    // instead of on or off.
    midi->led (0xB4, 100, beatsOut[juce::jlimit (0, 8, strip.fxBeats.getSelectedId())]);
}
