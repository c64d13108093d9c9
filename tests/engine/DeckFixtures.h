#pragma once

#include "engine/DJEngine.h"
#include "engine/DeckRenderer.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kvo::enginetest
{
/** A track of `frames` samples whose left and right channels are fn(i). */
inline std::shared_ptr<Track> makeTrack (size_t frames, double rate, const std::function<float (size_t)>& fn)
{
    auto t = std::make_shared<Track>();
    t->sampleRate = rate;
    t->left.resize (frames);
    t->right.resize (frames);
    for (size_t i = 0; i < frames; ++i)
        t->left[i] = t->right[i] = fn (i);
    t->length = (double)frames / rate;
    return t;
}

/** A track whose sample i is i: an interpolated read returns the read position itself. */
inline std::shared_ptr<Track> rampTrack (size_t frames, double rate = 48000.0)
{
    return makeTrack (frames, rate, [] (size_t i) { return (float)i; });
}

inline std::shared_ptr<Track> constantTrack (size_t frames, float value, double rate = 48000.0)
{
    return makeTrack (frames, rate, [value] (size_t) { return value; });
}

inline std::shared_ptr<Track> sineTrack (size_t frames, double hz, double rate = 48000.0, float gain = 0.5f)
{
    return makeTrack (frames, rate, [=] (size_t i) { return gain * (float)std::sin (2.0 * M_PI * hz * (double)i / rate); });
}

/** Renders one deck alone, block by block, at a device rate. */
struct DeckRig
{
    Deck deck;
    double deviceRate;
    std::vector<float> left, right;

    explicit DeckRig (std::shared_ptr<Track> t, double rate = 48000.0) : deviceRate (rate)
    {
        deck.setTrack (std::move (t));
        deck.shifter.prepare (rate);
    }

    /** Renders n samples and returns the left channel. */
    const std::vector<float>& render (int n)
    {
        left.assign ((size_t)n, 0.0f);
        right.assign ((size_t)n, 0.0f);
        const auto t = std::atomic_load (&deck.track);
        renderDeck (deck, t.get(), left.data(), right.data(), n, deviceRate);
        return left;
    }

    /** Renders `seconds` in blocks of `block` samples and returns everything rendered (left). */
    std::vector<float> renderSeconds (double seconds, int block = 480)
    {
        std::vector<float> all;
        const auto total = (int)std::lround (seconds * deviceRate);
        for (int done = 0; done < total; done += block)
        {
            const auto& b = render (std::min (block, total - done));
            all.insert (all.end(), b.begin(), b.end());
        }
        return all;
    }
};

/** Zero crossings (upward) per second of a signal. */
inline double frequencyOf (const std::vector<float>& x, double rate)
{
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = (int)i;
            last = (int)i;
            ++count;
        }
    return count < 2 ? 0.0 : (count - 1) * rate / (last - first);
}
} // namespace kvo::enginetest
