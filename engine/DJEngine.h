#pragma once

/*  The playback engine.

    DJEngine is the audio source the main component plays through the device. Each block
    (getNextAudioBlock, audio thread) runs, in order: the guard against blocks larger than
    prepared; the microphone capture from the device inputs; for each of the four decks the
    deck renderer (DeckRenderer.h: varispeed, scratch, brake, loops, slip, stems, key lock),
    the channel strip with its beat effect (ChannelStrip.h, BeatFx.h) and the crossfader
    into the master bus and the cued decks into the headphone bus; the sampler pads and
    the microphone (Sampler.h); master gain and soft clip; the two recording taps (the
    audio writer under a try-lock, the capture ring for the video recorder); meters; and
    the outputs (1/2 master, 3/4 headphones, the rest silent).

    Threads:
    - user-interface thread: runs the deck operations (Deck.h), publishes tracks with
      Deck::setTrack and writes every control with atomic stores; it swaps `writer` only
      under `recorderLock` and resets the capture indexes only while capture is off.
    - controller jog thread: writes a deck's scratching, scratchRate, bend and seekTo.
    - audio thread: prepareToPlay and getNextAudioBlock. It never allocates, never waits
      (the recorder try-lock is its only lock of its own - the threaded writer's write
      also takes its thread's short wake-up mutex; tracks and pad samples are read through
      plain atomic pointers, not the shared pointers, whose atomics lock a mutex) and never
      frees a track: each deck's TrackHandoff keeps a replaced track on the message thread
      until the block that may read it has ended, and a timer here releases them.
    - recorder thread: drains the audio writer's buffer to the file.
*/

#include "engine/ChannelStrip.h"
#include "engine/Deck.h"
#include "engine/Sampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The real-time audio source: four decks through their channel strips and beat effects,
    crossfader, sampler, microphone, master and headphone outputs and the recording taps. */
class DJEngine : public juce::AudioSource
{
public:
    /** The audio-thread state of one channel strip. */
    using ChannelDSP = kvo::ChannelDSP;

    /** Indexes of the capture ring, in frames; the buffer is `captureBuffer`. */
    struct CaptureFifo
    {
        int capacity = 480000;            ///< frames in the ring
        std::atomic<int> readIndex{ 0 };  ///< next frame the consumer reads (consumer owns it)
        std::atomic<int> writeIndex{ 0 }; ///< next frame the audio thread writes (audio thread owns it)
    };

    DJEngine();
    ~DJEngine() override;

    /** Sizes the shifter rings and every bus for the device rate and block size. */
    void prepareToPlay (int samplesPerBlockExpected, double rate) override;
    /** The device stopped: the meters fall to nothing; buffers stay allocated. */
    void releaseResources() override;
    /** Renders one block into the device buffer (whose channels hold the inputs on entry). */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Crossfader gains (decks A/C, decks B/D) for a crossfader value -1..1. */
    static std::pair<float, float> crossfaderGains (float crossfader);
    /** The master's soft clipper: linear up to 0.89, then a tanh knee toward +-1. */
    static float softClip (float x);

    kvo::Deck decks[4];                                                   ///< decks A to D
    kvo::ChannelControls channels[4];                                     ///< the mixer values of each deck's channel
    std::atomic<float> crossfader{ 0.0f };                                ///< -1 decks A and C only .. +1 decks B and D only
    std::atomic<float> masterDb{ 0.0f };                                  ///< master volume in dB; -59 or lower mutes
    std::atomic<float> cueMix{ -1.0f };                                   ///< headphone blend: -1 cue only, +1 master only
    std::atomic<float> phonesDb{ 0.0f };                                  ///< headphone volume in dB
    std::atomic<float> masterPeak[2];                                     ///< master meter, left and right, linear peak
    double pitchRange = 0.08;                                             ///< tempo-slider range of all decks (user interface)
    std::atomic<int> outputChannels{ 2 };                                 ///< channels of the last rendered block
    kvo::Sampler sampler;                                                 ///< the eight sampler pads
    std::atomic<float> samplerVolume{ 0.8f };                             ///< sampler master volume, linear
    std::atomic<bool> micOn{ false };                                     ///< microphone on
    std::atomic<float> micGainDb{ 0.0f };                                 ///< microphone gain in dB
    std::atomic<float> micHi{ 0.0f };                                     ///< microphone high knob -1..1
    std::atomic<float> micLow{ 0.0f };                                    ///< microphone low knob -1..1
    std::atomic<float> micLevel{ 0.0f };                                  ///< microphone meter (audio thread writes it)
    kvo::MicEQ micEq;                                                     ///< microphone EQ state and smoothed gain
    int micInputPair = 0;                                                 ///< microphone on device inputs 2n and 2n + 1
    double sampleRate = 48000.0;                                          ///< device rate (audio thread's copy)
    std::atomic<double> sampleRateAtomic{ 48000.0 };                      ///< device rate for other threads
    CaptureFifo captureFifo;                                              ///< indexes of the capture ring
    std::vector<float> micLeft, micRight;                                 ///< the block's microphone input
    std::vector<float> captureBuffer;                                     ///< the capture ring: 480000 interleaved stereo frames
    std::atomic<bool> captureEnabled{ false };                            ///< the audio thread feeds the capture ring
    std::atomic<double> captureRate{ 0.0 };                               ///< the rate the movie records at
    std::atomic<juce::int64> captureDroppedFrames{ 0 };                  ///< frames a full capture ring refused
    std::atomic<juce::int64> capturedFrames{ 0 };                        ///< frames the audio thread put into the capture ring, ever

    /** Beside each frame of the capture ring, at the same index: the track position (seconds)
        of what decks A and B let the listener hear in that frame (DeckRenderer.h: `heard`),
        NaN for a deck without a track. Written by the audio thread with the frames, so the
        movie's pictures follow the sound that was captured, whatever the deck did since. */
    std::vector<double> captureHeard;
    juce::CriticalSection recorderLock;                                   ///< guards `writer`
    juce::TimeSliceThread recorderThread{ "ZI KARVELO recorder" };        ///< serves the audio-file writer
    juce::AudioFormatWriter::ThreadedWriter* writer = nullptr;            ///< the active mix writer; null = not recording
    double writerRate = 0.0;                                              ///< the rate `writer` records at (under `recorderLock`)
    std::atomic<juce::int64> writerDroppedFrames{ 0 };                   ///< frames the writer's full buffer refused
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writerOwner; ///< owns `writer`
    ChannelDSP dsp[4];                                                    ///< per-channel filter and effect state
    std::vector<float> deckLeft[4], deckRight[4];                         ///< each deck's signal through its strip
    std::vector<float> cueLeft[4], cueRight[4];                           ///< each deck's pre-fader signal
    std::vector<float> masterLeft, masterRight;                           ///< the master bus
    std::vector<float> cueBusLeft, cueBusRight;                           ///< the headphone cue bus
    std::vector<double> deckHeard[2];                                     ///< the block's heard positions of decks A and B

    /** Message thread: releases tracks that decks replaced and the audio thread has let go. */
    void releaseRetiredTracks();

private:
    /** Steps 5's strip and beat effect for deck d: fills the cue tap and applies the fader. */
    void runChannelStrip (int d, int n, double beatSeconds);
    /** Step 6: the sampler pads into the master bus. */
    void runSampler (int n);
    /** Step 7: the captured microphone into the master bus. */
    void runMicrophone (int n);
    /** Step 10: the master as interleaved frames into the capture ring. */
    void writeCapture (int n);

    /** Releases retired tracks every few hundred milliseconds on the message thread. */
    struct RetireTimer : juce::Timer
    {
        explicit RetireTimer (DJEngine& e) : engine (e) {}
        void timerCallback() override { engine.releaseRetiredTracks(); }
        DJEngine& engine;
    };
    RetireTimer retireTimer{ *this };

    JUCE_DECLARE_NON_COPYABLE (DJEngine)
};
