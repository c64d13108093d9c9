#include "engine/DeckRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvo
{
// The seek request is taken with a compare-and-swap on the audio thread: it must not lock.
static_assert (std::atomic<double>::is_always_lock_free);

namespace
{
/** Linearly interpolated stem value at j + phi; silence past the end of the vector. */
inline float stemAt (const std::vector<int16_t>& v, size_t j, float phi) noexcept
{
    if (j + 1 >= v.size())
        return 0.0f;
    const auto a = (float)v[j], b = (float)v[j + 1];
    return (a + (b - a) * phi) / 32768.0f;
}
} // namespace

void renderDeck (Deck& deck, const Track* track, float* left, float* right, int n, double deviceRate, double* heard) noexcept
{
    // The request is cleared only after its position is published (below): a reader of
    // Deck::targetPosition always sees the one or the other. A request written meanwhile
    // stays for the next block.
    double seek = deck.seekTo.load();

    // Fewer than four samples leave nothing between the Catmull-Rom guard samples.
    const size_t frames = track != nullptr ? std::min (track->left.size(), track->right.size()) : 0;
    if (frames < 4)
    {
        std::memset (left, 0, sizeof (float) * (size_t)n);
        std::memset (right, 0, sizeof (float) * (size_t)n);
        // A brake asked of an empty deck is dropped rather than left to fire on the next load.
        if (deck.brakeMode.load() != 0)
            deck.brakeMode.store (0);
        deck.activeBrakeMode = 0;
        deck.blockStartPosition = deck.position.load();
        if (seek >= 0.0)
            deck.seekTo.compare_exchange_strong (seek, -1.0);
        if (heard != nullptr)
            std::fill (heard, heard + n, std::numeric_limits<double>::quiet_NaN());
        return;
    }

    const double trackRate = track->sampleRate;
    if (seek >= 0.0)
    {
        deck.readPos = seek * trackRate;
        deck.position.store (seek);
        deck.seekTo.compare_exchange_strong (seek, -1.0);
    }

    // 4. Rates, read once per block.
    const bool playing = deck.playing.load();
    const bool scratching = deck.scratching.load();
    const bool backwards = deck.reverse.load() || deck.censor.load();
    const double base = playing ? 1.0 + deck.pitch.load() + deck.bend.load() : 0.0;
    double target = scratching ? deck.scratchRate.load() : (backwards ? -base : base);

    // 5. Brake and backspin.
    double coefficient;
    const int mode = deck.brakeMode.load();
    const bool braking = mode != 0 && !scratching;
    if (!braking)
    {
        coefficient = scratching ? 0.02 : 0.08;
        deck.activeBrakeMode = 0;
    }
    else
    {
        if (mode != deck.activeBrakeMode)
        {
            deck.activeBrakeMode = mode;
            deck.brakeElapsed = 0.0;
            deck.brakeStartRate = std::max (std::abs (deck.rate), 0.2);
        }
        const double seconds = deck.brakeSeconds.load();
        // A zero or negative duration ends the action at once instead of dividing by zero.
        const double t = seconds > 0.0 ? std::min (deck.brakeElapsed / seconds, 1.0) : 1.0;
        const double u = 1.0 - t;
        target = mode == 2 ? -3.0 * u * u : u * deck.brakeStartRate;
        deck.brakeElapsed += n / deviceRate;
        coefficient = 0.5;
        if (t >= 1.0)
        {
            deck.brakeMode.store (0);
            deck.activeBrakeMode = 0;
            deck.playing.store (false);
            target = 0.0;
        }
    }

    // 6. Slip hold.
    const bool slip = deck.slip.load();
    const bool held = (backwards || scratching) ? true : deck.loopActive.load();

    // 7. Key: key lock is off while scratching and while a brake or backspin runs (the
    // vinyl-style slow-down is meant to be heard; 1 / rate would also grow toward 20).
    const bool keyLockActs = deck.keyLock.load() && !scratching && !braking;
    const int shift = deck.keyShift.load();
    const double keyFactor = (scratching || shift == 0) ? 1.0 : std::pow (2.0, shift / 12.0);

    // 8. Loop.
    const double in = deck.loopIn.load() * trackRate;
    const double out = deck.loopOut.load() * trackRate;
    const bool wrap = deck.loopActive.load() && out > in;
    const double loopLength = out - in;

    // 9. Stems.
    const bool usable = stemsUsable (*track);
    float stemTarget[4];
    bool stemPath = false;
    for (int k = 0; k < 4; ++k)
    {
        stemTarget[k] = usable ? deck.stemGains[k].load() : 1.0f;
        if (std::abs (stemTarget[k] - 1.0f) > 0.0001f || std::abs (deck.stemGainsNow[k] - 1.0f) > 0.0001f)
            stemPath = true;
    }
    const auto& vocals = track->stems[storedVocals];
    const auto& bass = track->stems[storedBass];
    const auto& drums = track->stems[storedDrums];

    // 10.
    const double step = trackRate / deviceRate;
    const auto end = (double)frames - 3.0;
    const float* srcLeft = track->left.data();
    const float* srcRight = track->right.data();
    const bool shifterReady = deck.shifter.isPrepared();
    // The shifter's and the deck's running state in locals for the block: as members,
    // every sample store could alias them and force a reload.
    auto shifter = deck.shifter.cursor();
    float motionGain = deck.motionGain;
    float stemGains[4] = { deck.stemGainsNow[0], deck.stemGainsNow[1], deck.stemGainsNow[2], deck.stemGainsNow[3] };
    const bool atRestTarget = target == 0.0;
    bool stillPlaying = playing;
    double rate = deck.rate;
    double readPos = deck.readPos;
    deck.blockStartPosition = readPos / trackRate;
    const double secondsPerSample = 1.0 / trackRate;
    double lastHeard = deck.lastHeard;
    // The two taps are half a grain apart: letting the older one be heard takes what is
    // heard back by that much.
    const double halfGrainSeconds = (0.5 * deck.shifter.grain + 3.0) / deviceRate;
    float* g = stemGains;
    double shiftRate = -1.0, shiftRatio = 1.0, shiftStep = 0.0;

    for (int i = 0; i < n; ++i)
    {
        rate += (target - rate) * coefficient;
        const double p = readPos;
        float l = 0.0f, r = 0.0f;
        if (p >= 0.0 && p < end)
        {
            l = catmullRom (srcLeft, p);
            r = catmullRom (srcRight, p);
            if (stemPath)
            {
                for (int k = 0; k < 4; ++k)
                    g[k] += (stemTarget[k] - g[k]) * 0.002f;
                const auto j = (size_t)p;
                const auto phi = (float)(p - (double)j);
                l = l * g[1] + stemAt (vocals.left, j, phi) * (g[0] - g[1]) + stemAt (bass.left, j, phi) * (g[2] - g[1]) +
                    stemAt (drums.left, j, phi) * (g[3] - g[1]);
                r = r * g[1] + stemAt (vocals.right, j, phi) * (g[0] - g[1]) + stemAt (bass.right, j, phi) * (g[2] - g[1]) +
                    stemAt (drums.right, j, phi) * (g[3] - g[1]);
            }
        }

        // A parked playhead would hold the sample under it as DC: fade a deck at rest.
        const float motionTarget = (atRestTarget && std::abs (rate) < 0.001) ? 0.0f : 1.0f;
        if (motionGain != motionTarget)
        {
            motionGain += (motionTarget - motionGain) * 0.1f;
            if (motionGain > 0.9999f)
                motionGain = 1.0f;
            else if (motionGain < 0.00001f)
                motionGain = 0.0f;
        }
        if (motionGain != 1.0f)
        {
            l *= motionGain;
            r *= motionGain;
        }

        double heardNow = p * secondsPerSample;
        if (shifterReady)
        {
            shifter.write (l, r);
            shifter.writePosition (heardNow);
            const double absRate = std::abs (rate);
            if (absRate > 0.05 && (keyLockActs || keyFactor != 1.0))
            {
                // The rate settles within a few samples and then stays put: its ratio and
                // phase step (two divisions) are only recomputed when it moves.
                if (absRate != shiftRate)
                {
                    shiftRate = absRate;
                    // The magnitude of the rate: a reversed deck keeps its key like a forward one.
                    shiftRatio = (keyLockActs ? 1.0 / absRate : 1.0) * keyFactor;
                    shiftStep = shifter.phaseStep (shiftRatio);
                }
                if (std::abs (shiftRatio - 1.0) > 0.0005)
                {
                    shifter.shiftBy (shiftStep, l, r);
                    heardNow = shifter.heardPosition();
                    // Played forward, what was heard stays heard: a grain that plays older
                    // material again (a slower tempo stretched) does not take it back.
                    if (rate > 0.0 && heardNow < lastHeard && lastHeard - heardNow <= halfGrainSeconds * absRate)
                        heardNow = lastHeard;
                }
            }
            shifter.advance();
        }
        lastHeard = heardNow;
        if (heard != nullptr)
            heard[i] = heardNow;

        left[i] = l;
        right[i] = r;

        double next = p + rate * step;
        if (slip && held)
            deck.slipPos += base * step;
        if (wrap)
        {
            if (rate > 0.0 && next >= out)
                next -= loopLength;
            else if (rate < 0.0 && next < in)
                next += loopLength;
        }
        if (next < 0.0)
            next = 0.0;
        if (next >= end)
        {
            next = end;
            if (!scratching && stillPlaying)
            {
                deck.playing.store (false);
                stillPlaying = false;
            }
        }
        readPos = next;
    }

    deck.shifter.store (shifter);
    deck.lastHeard = lastHeard;
    deck.motionGain = motionGain;
    for (int k = 0; k < 4; ++k)
        deck.stemGainsNow[k] = stemGains[k];

    // 12. Slip return at the block boundary after the hold ends.
    if (slip)
    {
        if (deck.slipHeld && !held && deck.slipPos > 0.0)
        {
            readPos = std::min ((double)frames - 4.0, deck.slipPos);
            rate = base;
        }
        if (!held)
            deck.slipPos = readPos;
    }
    else
    {
        deck.slipPos = readPos;
    }
    deck.slipHeld = held;
    deck.rate = rate;
    deck.readPos = readPos;

    // 13.
    deck.position.store (readPos / trackRate);
}
} // namespace kvo
