#pragma once

#include "engine/Track.h"

#include <cmath>
#include <memory>
#include <string>

namespace kvo::test
{
/** A track made for drawing: analysed three-band waveform points at 150 per second with
    a kick on every beat, and a token 1 kHz silent buffer, since painting reads only the
    audio's length. Callers set the path, titles, first beat and key they need. Shared by
    the paint benchmarks and the window pictures. */
inline std::shared_ptr<kvo::Track> drawnTrack (double seconds, double bpm, int variant)
{
    auto t = std::make_shared<kvo::Track>();
    t->sampleRate = 1000.0;
    t->left.assign ((size_t) (seconds * t->sampleRate), 0.0f);
    t->right = t->left;
    t->bpm = bpm;
    t->length = seconds;
    t->secondsPerPoint = 1.0 / 150.0;
    t->waveform.resize ((size_t) (seconds * 150.0));
    for (size_t i = 0; i < t->waveform.size(); ++i)
    {
        const double s = (double) i / 150.0;
        const double kick = std::exp (-std::fmod (s * bpm / 60.0, 1.0) * 6.0);
        t->waveform[i].low = (uint8_t) (60.0 + 190.0 * kick);
        t->waveform[i].mid = (uint8_t) (90.0 + 80.0 * std::sin (s * (3.0 + variant)));
        t->waveform[i].high = (uint8_t) (40.0 + 60.0 * std::fabs (std::sin (s * 29.0)));
    }
    return t;
}
/** Names a bench track: path "/bench/trackN.wav", title "Track N", artist "Bench", key
    4 + N; the first beat as given. */
inline std::shared_ptr<kvo::Track> benchNamed (std::shared_ptr<kvo::Track> t, int index, double firstBeat)
{
    t->path = "/bench/track" + std::to_string (index) + ".wav";
    t->title = "Track " + std::to_string (index);
    t->artist = "Bench";
    t->firstBeat = firstBeat;
    t->key = 4 + index;
    return t;
}
} // namespace kvo::test
