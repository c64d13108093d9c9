#include "engine/DJEngine.h"

#include "engine/DeckRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int minimumBusLength = 4096;

void zero (std::vector<float>& v, int n)
{
    juce::FloatVectorOperations::clear (v.data(), n);
}

void resizeBus (std::vector<float>& v, size_t n)
{
    v.assign (n, 0.0f);
}
} // namespace

DJEngine::DJEngine()
{
    for (auto& p : masterPeak)
        p.store (0.0f);
    for (auto& d : decks)
        d.clearCues();
    captureBuffer.assign ((size_t)captureFifo.capacity * 2, 0.0f);
    captureHeard.assign ((size_t)captureFifo.capacity * 2, std::numeric_limits<double>::quiet_NaN());
    retireTimer.startTimer (250);
}

DJEngine::~DJEngine()
{
    retireTimer.stopTimer();
    {
        const juce::ScopedLock sl (recorderLock);
        writer = nullptr;
    }
    writerOwner.reset();
    recorderThread.stopThread (4000);
}

std::pair<float, float> DJEngine::crossfaderGains (float x)
{
    const float theta = (x + 1.0f) * 0.5f * juce::MathConstants<float>::pi * 0.5f;
    const float root2 = juce::MathConstants<float>::sqrt2;
    return { std::min (root2 * std::cos (theta), 1.0f), std::min (root2 * std::sin (theta), 1.0f) };
}

float DJEngine::softClip (float x)
{
    const float a = std::abs (x);
    if (a <= 0.89f)
        return x;
    const double knee = (double)(1.0f - 0.89f);
    const auto y = (float)(0.89 + knee * std::tanh (((double)a - 0.89) / knee));
    return x < 0.0f ? -y : y;
}

void DJEngine::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    sampleRate = rate;
    sampleRateAtomic.store (rate);

    for (auto& d : decks)
        d.shifter.prepare (rate);

    for (auto& c : dsp)
        c.prepare (rate);

    const auto n = (size_t)std::max (samplesPerBlockExpected, minimumBusLength);
    for (int d = 0; d < 4; ++d)
    {
        resizeBus (deckLeft[d], n);
        resizeBus (deckRight[d], n);
        resizeBus (cueLeft[d], n);
        resizeBus (cueRight[d], n);
    }
    for (auto* bus : { &masterLeft, &masterRight, &cueBusLeft, &cueBusRight, &micLeft, &micRight })
        resizeBus (*bus, n);
    for (auto& h : deckHeard)
        h.assign (n, std::numeric_limits<double>::quiet_NaN());

    micEq.prepare (rate);
}

void DJEngine::releaseResources()
{
    // The device stopped (closed, or its server went away): nothing is heard any more, and
    // the meters, which only the audio thread lets fall, would stay lit where they were.
    masterPeak[0].store (0.0f);
    masterPeak[1].store (0.0f);
    micLevel.store (0.0f);
}

void DJEngine::releaseRetiredTracks()
{
    for (auto& d : decks)
        d.releaseRetiredTracks();
    sampler.handoff.collect();
}

void DJEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = info.buffer;
    const int n = info.numSamples;
    const int s = info.startSample;
    if (buffer == nullptr || n <= 0)
        return;

    // 1. Growing the buses here would allocate: a block larger than prepared is silence.
    if ((int)masterLeft.size() < n)
    {
        info.clearActiveBufferRegion();
        return;
    }
    const int channelCount = buffer->getNumChannels();

    // 2. Microphone capture, before any output channel is written.
    const bool micCaptured = micOn.load() || micLevel.load() > 0.0001f;
    if (micCaptured)
    {
        const int first = 2 * micInputPair;
        if (first >= 0 && first < channelCount)
            juce::FloatVectorOperations::copy (micLeft.data(), buffer->getReadPointer (first, s), n);
        else
            zero (micLeft, n);
        if (first + 1 >= 0 && first + 1 < channelCount)
            juce::FloatVectorOperations::copy (micRight.data(), buffer->getReadPointer (first + 1, s), n);
        else
            juce::FloatVectorOperations::copy (micRight.data(), micLeft.data(), n);
    }

    // 3.
    zero (masterLeft, n);
    zero (masterRight, n);
    zero (cueBusLeft, n);
    zero (cueBusRight, n);

    // 4.
    const auto [gainAC, gainBD] = crossfaderGains (crossfader.load());

    // 10. is decided here: the decks note what they let the listener hear only for a block
    // that goes into the capture.
    const bool capturing = captureEnabled.load() && sampleRate == captureRate.load();

    // 5. Decks, strips, crossfader and cue bus.
    bool anyCued = false;
    for (int d = 0; d < 4; ++d)
    {
        auto& deck = decks[d];
        double beatSeconds = 0.5;
        deck.trackHandoff.enterBlock();
        {
            const auto* track = deck.liveTrack.load();
            kvo::renderDeck (deck, track, deckLeft[d].data(), deckRight[d].data(), n, sampleRate,
                             capturing && d < 2 ? deckHeard[d].data() : nullptr);
            if (track != nullptr)
            {
                const double e = track->bpm * (1.0 + deck.pitch.load());
                if (e > 1.0)
                    beatSeconds = 60.0 / e;
            }
        }
        deck.trackHandoff.leaveBlock();

        runChannelStrip (d, n, beatSeconds);

        const float gain = (d & 1) == 0 ? gainAC : gainBD;
        juce::FloatVectorOperations::addWithMultiply (masterLeft.data(), deckLeft[d].data(), gain, n);
        juce::FloatVectorOperations::addWithMultiply (masterRight.data(), deckRight[d].data(), gain, n);
        if (channels[d].cue.load())
        {
            juce::FloatVectorOperations::add (cueBusLeft.data(), cueLeft[d].data(), n);
            juce::FloatVectorOperations::add (cueBusRight.data(), cueRight[d].data(), n);
            anyCued = true;
        }
    }

    // 6, 7.
    runSampler (n);
    if (micCaptured)
        runMicrophone (n);

    // 8. Master gain and soft clip.
    const float db = masterDb.load();
    const float masterGain = db <= -59.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    float peakLeft = 0.0f, peakRight = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float l = softClip (masterLeft[(size_t)i] * masterGain);
        const float r = softClip (masterRight[(size_t)i] * masterGain);
        masterLeft[(size_t)i] = l;
        masterRight[(size_t)i] = r;
        peakLeft = std::max (peakLeft, std::abs (l));
        peakRight = std::max (peakRight, std::abs (r));
    }

    // 9. Audio recording tap: the user interface holds the lock only while swapping the writer.
    // A block at another rate than the recording's would play at the wrong speed: it is left
    // out and the message thread stops the recording. A block the writer's buffer cannot take
    // whole is lost; it is counted so that the DJ learns of it. The writer's write signals its
    // thread, which takes that thread's short wake-up mutex: the one lock besides this try-lock.
    {
        const juce::ScopedTryLock tryLock (recorderLock);
        if (tryLock.isLocked() && writer != nullptr && sampleRate == writerRate)
        {
            const float* channelsToWrite[] = { masterLeft.data(), masterRight.data() };
            if (! writer->write (channelsToWrite, n))
                writerDroppedFrames.fetch_add (n);
        }
    }

    // 10. Video capture tap: like the audio tap, only blocks at the movie's rate go in.
    if (capturing)
        writeCapture (n);

    // 11. Meters.
    masterPeak[0].store (std::max (masterPeak[0].load() * 0.85f, peakLeft));
    masterPeak[1].store (std::max (masterPeak[1].load() * 0.85f, peakRight));
    outputChannels.store (channelCount);

    // 12. Outputs.
    const float blend = (cueMix.load() + 1.0f) * 0.5f;
    const float phonesGain = std::pow (10.0f, phonesDb.load() / 20.0f);
    for (int c = 0; c < channelCount; ++c)
    {
        float* out = buffer->getWritePointer (c, s);
        if (c < 2)
        {
            juce::FloatVectorOperations::copy (out, (c == 0 ? masterLeft : masterRight).data(), n);
        }
        else if (c < 4)
        {
            const float* master = (c == 2 ? masterLeft : masterRight).data();
            const float* cue = (c == 2 ? cueBusLeft : cueBusRight).data();
            if (anyCued)
                for (int i = 0; i < n; ++i)
                    out[i] = softClip ((cue[i] * (1.0f - blend) + master[i] * blend) * phonesGain);
            else
                for (int i = 0; i < n; ++i)
                    out[i] = softClip (master[i] * phonesGain);
        }
        else
        {
            juce::FloatVectorOperations::clear (out, n);
        }
    }
}

void DJEngine::runChannelStrip (int d, int n, double beatSeconds)
{
    dsp[d].process (channels[d], deckLeft[d].data(), deckRight[d].data(), cueLeft[d].data(), cueRight[d].data(), n,
                    beatSeconds);
}

void DJEngine::runSampler (int n)
{
    sampler.process (masterLeft.data(), masterRight.data(), n, sampleRate, samplerVolume.load());
}

void DJEngine::runMicrophone (int n)
{
    micEq.process (micLeft.data(), micRight.data(), masterLeft.data(), masterRight.data(), n, micOn.load(),
                   micGainDb.load(), micHi.load(), micLow.load(), micLevel);
}

void DJEngine::writeCapture (int n)
{
    const int capacity = captureFifo.capacity;
    const int read = captureFifo.readIndex.load();
    const int write = captureFifo.writeIndex.load();
    int space = read - write - 1;
    if (read <= write)
        space += capacity;
    const int k = std::min (space, n);
    if (k < n)
        captureDroppedFrames.fetch_add (n - std::max (k, 0)); // told to the DJ at the movie's stop
    if (k <= 0)
        return;

    const int first = std::min (k, capacity - write);
    float* ring = captureBuffer.data();
    for (int i = 0; i < first; ++i)
    {
        ring[2 * (size_t)(write + i)] = masterLeft[(size_t)i];
        ring[2 * (size_t)(write + i) + 1] = masterRight[(size_t)i];
    }
    for (int i = first; i < k; ++i)
    {
        ring[2 * (size_t)(i - first)] = masterLeft[(size_t)i];
        ring[2 * (size_t)(i - first) + 1] = masterRight[(size_t)i];
    }
    // What the video decks let the listener hear in each frame, at the same places.
    double* heard = captureHeard.data();
    for (int i = 0; i < k; ++i)
    {
        const auto at = 2 * (size_t)((write + i) % capacity);
        heard[at] = deckHeard[0][(size_t)i];
        heard[at + 1] = deckHeard[1][(size_t)i];
    }
    captureFifo.writeIndex.store ((write + k) % capacity);
    capturedFrames.store (capturedFrames.load (std::memory_order_relaxed) + k, std::memory_order_release);
}
