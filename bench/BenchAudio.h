#pragma once

#include <juce_core/juce_core.h>

namespace kvo::bench
{
/** Five minutes of stereo at 44.1 kHz (clicks at 124 BPM over a chord, so tempo and key
    analysis do their full work), encoded as a 320 kbit/s MP3 in the scratch folder once
    per run. An empty File when ffmpeg fails. */
juce::File fiveMinuteMp3();

/** Runs a command (argument list, no shell), drops its output and waits up to 60 s;
    true when it exited with code 0. */
bool runQuietly (const juce::StringArray& args);
} // namespace kvo::bench
