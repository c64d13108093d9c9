#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/*  A running recording whose header tells the truth. WAV and AIFF state their lengths in
    the header, which JUCE's writers complete only when they close: a recording cut short
    by a crash or a kill then reads as empty. The recorder thread asks the writer to flush
    every few seconds, and the flush writes the sizes of what is in the file by then, so a
    crash loses at most those seconds. Recorder thread only (through the threaded writer). */
namespace kvo::recording
{
/** Seconds between two header updates of a running recording. */
constexpr double headerSeconds = 2.0;

/** The writer whose flush brings the header up to date. JUCE's WAV writer does so itself;
    its AIFF writer does not, so that one is wrapped: stream is the writer's own output,
    whose header the wrapper patches (the layout JUCE writes without metadata). */
std::unique_ptr<juce::AudioFormatWriter> keepingHeaderTrue (std::unique_ptr<juce::AudioFormatWriter> writer,
                                                            juce::OutputStream& stream, bool aiff);
} // namespace kvo::recording
