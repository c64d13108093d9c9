#pragma once

/*  Reading a movie the program wrote into figures: which source frame each picture slot
    shows, where the sound of that slot was in the source, and how the two compare.

    The sound's place comes from two sides that check each other. The benchmark's device
    thread notes, for every block it renders, where the deck's playhead stood after it (the
    blocks), and keeps the master it rendered. The movie's own sound is matched to that
    rendered master by its beeps (alignment), which gives, for each moment of the movie, the
    rendered sample heard then and so the deck's place: the second of its file, which is
    where frame n (n / 30 s) belongs. The source's beeps sit on its whole seconds with a
    pitch that names the second: where the path says a beep of second k is heard, the
    movie's sound must hold a beep of second k's pitch.

    Pure functions: the tests feed them made-up slots and blocks. */

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kvo::bench::movie
{
/** Frames per second of the source clips and of the movies. */
constexpr double fps = 30.0;
/** The longest a picture may lag its sound (ms of the movie). */
constexpr double lagAllowedMs = 34.0;

/** What one picture slot of a written movie shows. */
struct Slot
{
    int frame = -1;     ///< the source frame number its picture carries; -1 none readable
    bool black = false; ///< the picture is black (nothing composed)
    bool flash = false; ///< the source's whole-second white frame
};

/** One block the device rendered, as the device thread saw the deck after it. */
struct Block
{
    juce::int64 first = 0; ///< the block's first rendered sample
    int frames = 0;
    double to = 0.0;   ///< the deck's playhead (source seconds) at its end, as the deck publishes it
    bool loop = false; ///< a loop was on
    double loopIn = 0.0, loopOut = 0.0;
};

/** A piece of even motion of the deck over rendered samples. Pieces in one stretch follow
    each other without a jump; a new stretch starts at every jump (seek, loop wrap). */
struct Piece
{
    juce::int64 from = 0, to = 0;  ///< rendered samples [from, to)
    double start = 0.0, end = 0.0; ///< source seconds played at from and at to
    int stretch = 0;
    double stretchStart = 0.0; ///< source seconds where the stretch began
};

/** The deck's path from where each block ended. A block that went on as the one before went
    (the same advance, within `jump` source seconds) continues its stretch; one that went
    through the loop's end wraps inside it; any other was moved at its start, where the deck
    takes a seek (hot cue, beat jump), and starts a stretch that went at the block before's
    pace. The first block, with no pace known, has no known place. */
std::vector<Piece> soundPath (const std::vector<Block>& blocks, double jump = 1.0e-4);

/** Where the deck was at a rendered sample (possibly fractional). */
struct Heard
{
    bool known = false;
    int stretch = -1;
    double seconds = 0.0;      ///< source seconds
    double stretchStart = 0.0; ///< source seconds where its stretch began
    double rate = 1.0;         ///< source seconds per second of sound
};
Heard heardAt (const std::vector<Piece>& path, double sample, double sampleRate);

/** Where a beep starts: the (fractional) sample at which |x| reaches `threshold` after
    `quietSeconds` below it, between the two samples around the crossing. */
std::vector<double> onsets (const float* samples, size_t count, double sampleRate, float threshold = 0.1f,
                            double quietSeconds = 0.3);

/** The rendered sample heard at the movie's second 0: the offset within [earliest, latest]
    at which the most of the movie's beeps fall on a rendered beep (within 2 ms), refined to
    their median. Empty unless at least `share` of the movie's beeps find their rendered one. */
std::optional<double> alignment (const std::vector<double>& movieOnsetSeconds, const std::vector<double>& renderedOnsets,
                                 double sampleRate, double earliest, double latest, double share = 0.8);

/** The beep pitch of source second k: 500 Hz times 2^((k mod 12) / 6). */
double beepHz (int second);
/** The source's beep of second k is 0.8 sin (2 pi beepHz (k) t) from t = k: how long after k
    it first reaches `threshold`, where onsets() finds it (a sine that starts near its zero
    crossing rises to it over a fraction of a millisecond). */
double beepCrossingSeconds (int second, float threshold = 0.1f);
/** Which of the twelve beep pitches (k mod 12) the 30 ms after an onset holds most, with
    every pitch scaled by `pitchFactor` (the deck's rate without key lock). */
int beepPitchIndex (const float* samples, size_t count, juce::int64 onset, double sampleRate, double pitchFactor);

/** The movie's slots with the sound heard at each: the path mapped through the alignment. */
struct Movie
{
    std::vector<Slot> slots;
    std::vector<Piece> path;
    double offset = 0.0; ///< rendered sample heard at the movie's second 0
    double sampleRate = 48000.0;

    /** The sound at slot i's start, and at its last sample. */
    Heard soundAt (int slot) const;
    Heard soundAtEnd (int slot) const;
    /** Whether frame n is a picture of the sound h: not a whole frame ahead of it, not from
        before its stretch, and current at most lagAllowedMs of the movie before it. */
    bool shows (int frame, const Heard& h) const;
    /** Whether slot i shows its sound (a slot the sound jumps in may show either side). */
    bool slotShowsSound (int slot) const;
};

/** The longest run of slots that do not show the sound heard (a slot of unknown sound ends a run). */
int longestRunNotShowingSound (const Movie& m);
/** For every jump inside the movie, how many slots from the first slot after it still did not
    show the new sound. */
std::vector<int> slotsLateAfterJumps (const Movie& m);
/** Slots that showed the picture of the slot before again while the sound moved on to another
    source frame, beyond the repeats the content asked for, counted within each stretch. */
int untimelyRepeats (const Movie& m);
/** Slots in a row at the start that are black. */
int blackAtStart (const std::vector<Slot>& slots);
/** For each slot whose picture belongs to the stretch it is heard in (from the stretch's start
    to 100 ms ahead of the sound), how far (ms of the movie) the picture's frame lies ahead of
    the sound (negative: behind). */
std::vector<double> pictureLeadsMs (const Movie& m);

/** A flash (the first slot of a white frame) and a beep, each named by its source second. */
struct Event
{
    double seconds = 0.0; ///< movie time
    int second = 0;       ///< the source's whole second it marks
};
/** For each flash, how far (ms) it comes after the beep of the same second heard nearest
    to it (within half a second); flashes with no such beep are left out. */
std::vector<double> flashLagsMs (const std::vector<Event>& flashes, const std::vector<Event>& beeps);
/** The flashes of the slots: first slots of each white frame, named by its frame number. */
std::vector<Event> flashesOf (const std::vector<Slot>& slots);
} // namespace kvo::bench::movie
