#pragma once

#include "engine/Track.h"

#include <vector>

namespace kvo
{
/** What the analysis of one mono signal found. */
struct Analysis
{
    double bpm = 0.0;                     ///< tempo in BPM; 0 when none was found
    double firstBeat = 0.0;               ///< seconds of the first beat, in [0, 60 / bpm)
    std::vector<WaveformPoint> waveform;  ///< one point per 1/150 s step (empty below one second)
    double secondsPerPoint = 1.0 / 150.0; ///< always 1/150
    int key = -1;                         ///< 0..23, -1 when not found
};

/** Key, three-band waveform, tempo and first beat of count mono samples at sampleRate.
    Pure: keeps no state, so any number of calls may run at once on different threads. */
Analysis analyse (const float* samples, int count, double sampleRate);

/** The same as analyse() of the mono mix (left + right) / 2, summed in double, without
    making the mix: for channels that are kept in memory anyway. */
Analysis analyse (const float* left, const float* right, int count, double sampleRate);
} // namespace kvo
