#pragma once

/*  Movies recorded as the running program records them: the engine rendered by a thread that
    keeps a device's pace, the video engine on its own 33 ms timer with the FFmpeg players,
    the mix recorder started and stopped as the REC button does it, and the DJ's steps (hot
    cues, beat jumps, loops) made through the deck's own operations on the message thread.
    Each movie is then read from its file (MovieFigures.h). */

#include "bench/MovieFigures.h"
#include "engine/Deck.h"
#include "engine/Track.h"

#include <functional>
#include <memory>
#include <optional>

namespace kvo::bench::movie
{
/** A source clip made with ffmpeg: every frame carries its number as twelve boxes along the
    top (and a thirteenth always lit, so a black picture is never frame 0); the frame of each
    whole second is white below them, and a 40 ms beep whose pitch names the second
    (beepHz) starts on it. 24 s at 30 fps. */
struct Source
{
    juce::File file;
    std::shared_ptr<kvo::Track> track; ///< decoded as a deck loads it, with a 120 BPM grid from 0
};
/** Empty file and track when ffmpeg or the loader fails. */
Source makeSource (const juce::String& name, int width, int height, int keyFrameEvery);

/** A step of the DJ, `at` seconds after the movie started. */
struct Step
{
    double at = 0.0;
    std::function<void (kvo::Deck&)> act;
};

/** A movie to record, 1080p30 H.264 as the DJ's preferences give it. */
struct Case
{
    juce::String name;
    const Source* source = nullptr;
    double pitch = 0.0; ///< the deck's tempo offset
    bool keyLock = false;
    double seconds = 20.0;
    std::vector<Step> steps;
    bool stalls = false; ///< the message thread stalls for 60 to 200 ms every two seconds
};

/** What a movie showed, read from its file. */
struct Result
{
    bool measured = false;      ///< the file was read and its sound found in what was rendered
    juce::String why;           ///< why not
    Movie movie;                ///< its slots and the sound heard in each
    std::vector<double> lagsMs; ///< each flash after the beep of its second
    std::vector<double> tickMs; ///< the video engine's tick while recording
    int storedPictures = 0, numbered = 0, flashes = 0, beeps = 0, repeats = 0;
    juce::String told; ///< what the stop told the DJ
};

/** Records the case in real time and reads its movie. */
Result record (const Case& c);
} // namespace kvo::bench::movie
