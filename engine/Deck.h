#pragma once

#include "engine/KeyLockShifter.h"
#include "engine/Track.h"
#include "engine/TrackHandoff.h"

#include <atomic>
#include <memory>
#include <string>

namespace kvo
{
/** The state of one of the engine's four decks and the operations the user interface
    and the controllers perform on it.

    Three kinds of threads share a deck: the user-interface thread runs every member
    function and owns the plain members marked "user interface"; the controller's 4 ms jog
    thread writes `scratching`, `scratchRate`, `bend` and `seekTo`; the audio thread (the
    deck renderer) reads the atomics once per block, owns the members marked "audio
    thread" and writes `position`, `playing`, `brakeMode` and consumes `seekTo`.

    Publish a new track only with setTrack() (message thread): it keeps the replaced track
    alive until the audio thread has finished the block that may still read it, so the
    audio thread never frees a track. The message thread and its panels read it with
    std::atomic_load (&track); the audio thread reads `liveTrack` inside its trackHandoff
    bracket, which takes no lock. */
struct Deck
{
    Deck();

    std::shared_ptr<Track> track;                       ///< the loaded track; atomic_load / setTrack only; null = empty deck
    std::atomic<bool> playing{ false };                 ///< the deck is running
    std::atomic<bool> scratching{ false };              ///< platter or jog held: the audio thread follows scratchRate
    std::atomic<bool> keyLock{ false };                 ///< key lock (master tempo)
    std::atomic<bool> loopActive{ false };              ///< the loop between loopIn and loopOut plays
    std::atomic<int> keyShift{ 0 };                     ///< key shift in semitones
    std::atomic<double> pitch{ 0.0 };                   ///< tempo offset: rate = 1 + pitch + bend
    std::atomic<double> bend{ 0.0 };                    ///< temporary nudge added to the rate
    std::atomic<double> scratchRate{ 0.0 };             ///< rate while scratching (-6..6)
    std::atomic<double> seekTo{ -1.0 };                 ///< one-shot seek request in seconds; -1 none
    std::atomic<double> position{ 0.0 };                ///< playhead in seconds, published once per block
    std::atomic<double> loopIn{ 0.0 };                  ///< loop start, seconds
    std::atomic<double> loopOut{ 0.0 };                 ///< loop end, seconds
    std::atomic<double> hotCues[8];                     ///< hot-cue positions in seconds; -1 empty
    int hotCueColours[8];                               ///< user interface: 0xRRGGBB of each slot
    std::string hotCueNames[8];                         ///< user interface: name of each slot
    double cuePoint = 0.0;                              ///< user interface: the cue point, seconds
    double loopBeats = 4.0;                             ///< user interface: current loop length in beats
    bool cuePreview = false;                            ///< user interface: playing because the cue button is held
    bool loopInPending = false;                         ///< user interface: loop-in marked, waiting for loop-out
    bool quantize = true;                               ///< user interface: set points snap to the beat grid
    double readPos = 0.0;                               ///< audio thread: read position in samples of the track
    double blockStartPosition = 0.0;                    ///< audio thread: the playhead (seconds) where the last block began
    double rate = 0.0;                                  ///< audio thread: the smoothed playback rate
    double lastHeard = 0.0;                             ///< audio thread: the position the last sample let the listener hear
    double slipPos = 0.0;                               ///< audio thread: slip shadow position in samples
    double brakeElapsed = 0.0;                          ///< audio thread: seconds since the brake or backspin began
    double brakeStartRate = 1.0;                        ///< audio thread: absolute rate when the brake began
    bool slipHeld = false;                              ///< audio thread: slip hold state of the previous block
    int activeBrakeMode = 0;                            ///< audio thread: the brake mode being rendered
    std::atomic<bool> slip{ false };                    ///< slip mode
    std::atomic<bool> reverse{ false };                 ///< reverse playback
    std::atomic<bool> censor{ false };                  ///< plays in reverse while set (the censor button is held)
    std::atomic<int> brakeMode{ 0 };                    ///< one-shot deck action: 0 none, 1 brake, 2 backspin
    std::atomic<double> brakeSeconds{ 1.0 };            ///< duration of the brake or backspin
    float stemGainsNow[4] = { 1.0f, 1.0f, 1.0f, 1.0f }; ///< audio thread: smoothed stem gains
    std::atomic<float> stemGains[4];                    ///< target stem gains 0..1: vocals, melody, bass, drums
    KeyLockShifter shifter;                             ///< audio thread: the key-lock pitch shifter

    /** Audio thread: gain that fades the output of a deck at rest (no DC from a parked playhead). */
    float motionGain = 0.0f;
    /** Audio thread: the same track as `track`, read inside the trackHandoff bracket only. */
    std::atomic<const Track*> liveTrack{ nullptr };
    /** Brackets the audio thread's use of `liveTrack`; keeps replaced tracks for the message thread. */
    TrackHandoff trackHandoff;

    /** Default colour 0xRRGGBB of hot-cue slot i (0..7). */
    static int defaultCueColour (int i);

    /** Message thread: publishes t as the deck's track (the load flows and the beat-grid editor). */
    void setTrack (std::shared_ptr<Track> t) { trackHandoff.publish (track, liveTrack, std::move (t)); }
    /** Message thread: releases replaced tracks that the audio thread can no longer hold. */
    void releaseRetiredTracks() { trackHandoff.collect(); }

    /** With a track: playing = not playing. */
    void togglePlay();
    /** With a track: playing = on. */
    void setPlaying (bool on);
    /** The cue button is pressed: return to the cue point, preview from it, or set it. */
    void cueDown();
    /** Jumps to hot cue i and plays, or stores the (snapped) position in an empty slot. */
    void hotCue (int i);
    /** Empties slot i and restores its default colour and name (also without a track). */
    void deleteHotCue (int i);
    /** Empties all eight slots (also without a track). */
    void clearCues();
    /** Moves the playhead (and an active loop) by a number of beats. */
    void beatJump (double beats);
    /** Starts a loop of the given length at the (beat-floored) position, or ends the same loop. */
    void autoLoop (double beats);
    /** Marks the loop start at the snapped position and waits for loopOutHere(). */
    void loopInHere();
    /** Closes a pending loop at the snapped position. */
    void loopOutHere();
    /** Scales the stored loop's length by factor when the result lies within 0.01..120 s. */
    void scaleLoop (double factor);
    /** Matches tempo (within +-range) and beat phase to another deck. */
    void syncTo (const Deck& other, double range);
    /** The key the deck sounds in, 0..23, or -1. */
    int effectiveKey() const;
    /** Where the playhead is going, in seconds: a seek request the audio thread has not taken
        yet, else the published position. Whatever starts from the playhead reads this, so
        that an operation made right after a seek (a load, a cue, a jump) starts from the
        new place, not from where the deck was before the seek. Any thread. */
    double targetPosition() const;

    /** Seconds per beat of a track: 60 / bpm, or 0.5 s without a tempo. */
    static double beatLength (const Track* t);
    /** t snapped to the nearest beat when quantize is on and the track has a tempo. */
    double snap (const Track& t, double seconds) const;
};
} // namespace kvo
