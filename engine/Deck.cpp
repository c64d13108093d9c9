#include "engine/Deck.h"

#include <algorithm>
#include <cmath>

namespace kvo
{
namespace
{
constexpr int cueColours[8] = { 0xcc0000, 0xcc4400, 0x0000cc, 0xcccc00, 0x00cc00, 0xcc00cc, 0x00cccc, 0x8800cc };

/** Beat phase of a track position in [0, 1), counting `beatsPerUnit` of the track's
    beats as one unit. */
double beatPhase (const Track& t, double position, double beatsPerUnit)
{
    const double beats = (position - t.firstBeat) / (60.0 / t.bpm) / beatsPerUnit;
    double phase = beats - std::trunc (beats);
    if (phase < 0.0)
        phase += 1.0;
    return phase >= 1.0 ? 0.0 : phase;
}
} // namespace

Deck::Deck()
{
    for (int i = 0; i < 8; ++i)
    {
        hotCues[i].store (-1.0);
        hotCueColours[i] = cueColours[i];
    }
    for (auto& g : stemGains)
        g.store (1.0f);
}

int Deck::defaultCueColour (int i)
{
    return cueColours[std::clamp (i, 0, 7)];
}

double Deck::beatLength (const Track* t)
{
    return t != nullptr && t->bpm > 0.0 ? 60.0 / t->bpm : 0.5;
}

double Deck::snap (const Track& t, double seconds) const
{
    if (!quantize || t.bpm <= 0.0)
        return seconds;
    const double len = 60.0 / t.bpm;
    return std::max (0.0, std::round ((seconds - t.firstBeat) / len) * len + t.firstBeat);
}

void Deck::togglePlay()
{
    if (std::atomic_load (&track) != nullptr)
        playing.store (!playing.load());
}

void Deck::setPlaying (bool on)
{
    if (std::atomic_load (&track) != nullptr)
        playing.store (on);
}

void Deck::cueDown()
{
    const auto t = std::atomic_load (&track);
    if (t == nullptr)
        return;
    if (playing.load() && !cuePreview)
    {
        playing.store (false);
        seekTo.store (std::max (cuePoint, 0.0));
    }
    else if (std::abs (targetPosition() - cuePoint) < 0.02)
    {
        cuePreview = true;
        playing.store (true);
    }
    else
    {
        cuePoint = snap (*t, targetPosition());
        seekTo.store (std::max (cuePoint, 0.0));
    }
}

void Deck::hotCue (int i)
{
    if (i < 0 || i > 7)
        return;
    const auto t = std::atomic_load (&track);
    if (t == nullptr)
        return;
    const double at = hotCues[i].load();
    if (at >= 0.0)
    {
        seekTo.store (at);
        if (!playing.load())
            playing.store (true);
    }
    else
    {
        hotCues[i].store (snap (*t, targetPosition()));
    }
}

void Deck::deleteHotCue (int i)
{
    if (i < 0 || i > 7)
        return;
    hotCues[i].store (-1.0);
    hotCueColours[i] = cueColours[i];
    hotCueNames[i].clear();
}

void Deck::clearCues()
{
    for (int i = 0; i < 8; ++i)
        deleteHotCue (i);
}

void Deck::beatJump (double beats)
{
    const auto t = std::atomic_load (&track);
    if (t == nullptr)
        return;
    const double d = beats * beatLength (t.get());
    if (loopActive.load())
    {
        loopIn.store (loopIn.load() + d);
        loopOut.store (loopOut.load() + d);
    }
    seekTo.store (std::max (targetPosition() + d, 0.0));
}

void Deck::autoLoop (double beats)
{
    const auto t = std::atomic_load (&track);
    if (t == nullptr)
        return;
    if (loopActive.load() && std::abs (loopBeats - beats) < 1e-6)
    {
        loopActive.store (false);
        return;
    }
    double start = targetPosition();
    if (quantize && t->bpm > 0.0)
    {
        const double len = 60.0 / t->bpm;
        start = std::max (0.0, std::floor ((start - t->firstBeat) / len + 0.1) * len + t->firstBeat);
    }
    loopIn.store (start);
    loopOut.store (start + beats * beatLength (t.get()));
    loopBeats = beats;
    loopActive.store (true);
}

void Deck::loopInHere()
{
    const auto t = std::atomic_load (&track);
    if (t == nullptr)
        return;
    loopIn.store (snap (*t, targetPosition()));
    loopActive.store (false);
    loopInPending = true;
}

void Deck::loopOutHere()
{
    const auto t = std::atomic_load (&track);
    if (t == nullptr || !loopInPending)
        return;
    const double p = snap (*t, targetPosition());
    const double in = loopIn.load();
    if (p > in + 0.02)
    {
        loopOut.store (p);
        loopBeats = (p - in) / beatLength (t.get());
        loopActive.store (true);
    }
    loopInPending = false;
}

void Deck::scaleLoop (double factor)
{
    const double in = loopIn.load(), out = loopOut.load();
    if (out <= in)
        return;
    const double n = (out - in) * factor;
    if (n >= 0.01 && n <= 120.0)
    {
        loopOut.store (in + n);
        loopBeats *= factor;
    }
}

void Deck::syncTo (const Deck& other, double range)
{
    const auto mine = std::atomic_load (&track);
    const auto theirs = std::atomic_load (&other.track);
    const double a = mine != nullptr ? mine->bpm : 0.0;
    double b = theirs != nullptr ? theirs->bpm : 0.0;
    if (a <= 0.0)
        return;
    b *= 1.0 + other.pitch.load();
    if (b <= 0.0)
        return;

    // How many of the other deck's beats make one of ours after folding: the phase is
    // compared in those units, so a deck at half or double tempo lands on a beat.
    double theirBeatsPerUnit = 1.0;
    if (b / a > 1.5)
    {
        b *= 0.5;
        theirBeatsPerUnit = 2.0;
    }
    else if (a / b > 1.5)
    {
        b *= 2.0;
        theirBeatsPerUnit = 0.5;
    }
    pitch.store (std::clamp (b / a - 1.0, -range, range));

    if (mine == nullptr || theirs == nullptr || theirs->bpm <= 0.0)
        return;
    // Both decks are taken where they are going: a deck just loaded, cued or jumped has its
    // seek still pending, and its published position is the place it is leaving.
    const double myPos = targetPosition();
    double u = beatPhase (*theirs, other.targetPosition(), theirBeatsPerUnit) - beatPhase (*mine, myPos, 1.0);
    if (u > 0.5)
        u -= 1.0;
    if (u < -0.5)
        u += 1.0;
    // Before the start of the track the nearest matching beat is out of reach: the next one
    // is taken, so a deck at its beginning still lands in phase within one beat.
    double to = myPos + u * 60.0 / a;
    if (to < 0.0)
        to += 60.0 / a;
    seekTo.store (std::max (to, 0.0));
}

double Deck::targetPosition() const
{
    // The audio thread publishes the position of a seek before it clears the request, so
    // reading the request first never misses both.
    const double pending = seekTo.load();
    return pending >= 0.0 ? pending : position.load();
}

int Deck::effectiveKey() const
{
    const auto t = std::atomic_load (&track);
    if (t == nullptr || t->key < 0 || t->key > 23)
        return -1;
    long s = keyShift.load();
    if (!keyLock.load())
        s += std::lround (12.0 * std::log2 (std::max (1.0 + pitch.load(), 0.5)));
    const long note = (((t->key % 12) + s) % 12 + 12) % 12;
    return (int)note + (t->key >= 12 ? 12 : 0);
}
} // namespace kvo
