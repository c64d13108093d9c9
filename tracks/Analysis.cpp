#include "tracks/Analysis.h"

#include "platform/LargeBuffers.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kvo
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Rounds halves away from zero, as every "nearest" of the analysis does.
long nearest (double x)
{
    return std::lround (x);
}

float onePoleCoefficient (double cutoff, double rate)
{
    return (float)std::exp (-2.0 * pi * cutoff / rate);
}

// y = (y - x) * a + x, in single precision, the state running on through the signal.
struct OnePole
{
    float a = 0.0f, y = 0.0f;
    float process (float x)
    {
        y = (y - x) * a + x;
        return y;
    }
};

/** In-place radix-2 forward FFT in single precision (kernel exp(-2 pi i / n)). */
class Fft
{
public:
    explicit Fft (int size) : n (size), twiddles ((size_t)size / 2), order ((size_t)size)
    {
        for (int i = 0; i < n / 2; ++i)
            twiddles[(size_t)i] = std::polar (1.0f, (float)(-2.0 * pi * i / n));
        int bits = 0;
        while ((1 << bits) < n)
            ++bits;
        for (int i = 0; i < n; ++i)
        {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if ((i >> b) & 1)
                    r |= 1 << (bits - 1 - b);
            order[(size_t)i] = r;
        }
    }

    void perform (std::vector<std::complex<float>>& data) const
    {
        for (int i = 0; i < n; ++i)
            if (order[(size_t)i] > i)
                std::swap (data[(size_t)i], data[(size_t)order[(size_t)i]]);
        for (int len = 2; len <= n; len <<= 1)
        {
            const int half = len / 2;
            const int stride = n / len;
            for (int start = 0; start < n; start += len)
                for (int k = 0; k < half; ++k)
                {
                    auto& a = data[(size_t)(start + k)];
                    auto& b = data[(size_t)(start + k + half)];
                    const auto t = b * twiddles[(size_t)(k * stride)];
                    b = a - t;
                    a += t;
                }
        }
    }

private:
    int n;
    std::vector<std::complex<float>> twiddles;
    std::vector<int> order;
};

int keyStep (double rate)
{
    return (int)std::max (1L, nearest (rate / 11025.0));
}

int waveformHop (double rate)
{
    return (int)std::max (1L, nearest (rate / 150.0));
}

int tempoBlock (double rate)
{
    return (int)std::max (1L, nearest (0.0058 * rate));
}

constexpr int keyFrameSize = 8192;

/** Where the key section's frames lie in a decimated signal of a given length: frames
    frames (at most 400; 0 when the signal is shorter than 32768 samples), each starting
    hop samples after the one before. */
struct KeyFrames
{
    explicit KeyFrames (int decimatedLength) : length (decimatedLength)
    {
        if (length < 32768)
            return;
        const int hops = (length - keyFrameSize) / 4096;
        frames = std::min (hops, 400);
        hop = 4096 * std::max (1, hops / frames);
    }
    /** Frames that do not overlap are kept alone, one after another. */
    bool compact() const { return frames > 0 && hop >= keyFrameSize; }

    int length, frames = 0, hop = 0;
};

/** What the key, waveform and tempo sections need from the samples themselves. */
struct Scan
{
    std::vector<float> decimated;  ///< key: the 4500 Hz low-passed signal, every step-th sample, of the frames used
    int keyLength = 0;             ///< key: how many samples the decimated signal has
    int keyStride = 0;             ///< key: distance in decimated of one frame's start from the next
    std::vector<float> peaks;      ///< waveform: low, mid and high peak of each point
    float scale = 1e-6f;           ///< waveform: the largest peak (at least 1e-6)
    std::vector<double> low, full; ///< tempo: energy below 150 Hz and in all, per block
};

/** One pass over the samples for all three sections. Each section's filters see exactly
    the samples they would see in a pass of their own, in the same order, so the figures
    are the same; the filters' chains are independent, so one pass runs them side by side
    instead of one after another. sampleAt (i) gives the i-th mono sample. */
template <typename SampleAt> Scan scan (SampleAt sampleAt, int count, double rate)
{
    Scan s;
    const int step = keyStep (rate), h = waveformHop (rate), m = tempoBlock (rate);
    const int points = count / h, blocks = count / m;
    // The key section reads at most 400 frames of 8192 decimated samples: where they lie
    // apart, only their samples are kept (the filter still runs over every sample), so a
    // long track needs a few megabytes here instead of a second copy of itself.
    const KeyFrames key (count > 0 ? (count - 1) / step + 1 : 0);
    s.keyLength = key.length;
    s.keyStride = key.compact() ? keyFrameSize : key.hop;
    if (key.frames > 0)
        kvo::reserveSamples (s.decimated, key.compact() ? (size_t)key.frames * keyFrameSize : (size_t)key.length);
    int inHop = 0, frame = 0;
    s.peaks.resize ((size_t)points * 3);
    s.low.resize ((size_t)blocks);
    s.full.resize ((size_t)blocks);

    OnePole ka{ onePoleCoefficient (4500.0, rate) }, kb{ ka.a };
    const float a200 = onePoleCoefficient (200.0, rate);
    OnePole s1{ a200 }, s2{ a200 }, lp{ onePoleCoefficient (2500.0, rate) };
    const float a150 = onePoleCoefficient (150.0, rate);
    OnePole l1{ a150 }, l2{ a150 };

    const int waveEnd = points * h, tempoEnd = blocks * m;
    float pl = 0.0f, pm = 0.0f, ph = 0.0f;
    double low = 0.0, full = 0.0;
    int untilKept = 0, inPoint = 0, inBlock = 0;
    size_t point = 0, block = 0;
    for (int i = 0; i < count; ++i)
    {
        const float in = sampleAt (i);

        // Every step-th filtered sample, counted down rather than divided out per sample.
        const float y = kb.process (ka.process (in));
        if (untilKept == 0)
        {
            if (!key.compact())
            {
                if (key.frames > 0)
                    s.decimated.push_back (y);
            }
            else if (frame < key.frames)
            {
                if (inHop < keyFrameSize)
                    s.decimated.push_back (y);
                if (++inHop == key.hop)
                {
                    inHop = 0;
                    ++frame;
                }
            }
            untilKept = step;
        }
        --untilKept;

        if (i < waveEnd)
        {
            const float lo = s2.process (s1.process (in));
            const float band = lp.process (in);
            pl = std::max (pl, std::abs (lo));
            pm = std::max (pm, std::abs (band - lo));
            ph = std::max (ph, std::abs (in - band));
            if (++inPoint == h)
            {
                s.peaks[point * 3] = pl;
                s.peaks[point * 3 + 1] = pm;
                s.peaks[point * 3 + 2] = ph;
                s.scale = std::max ({ s.scale, pl, pm, ph });
                pl = pm = ph = 0.0f;
                inPoint = 0;
                ++point;
            }
        }

        if (i < tempoEnd)
        {
            const float t = l2.process (l1.process (in));
            low += (double)t * t;
            full += (double)in * in;
            if (++inBlock == m)
            {
                s.low[block] = low;
                s.full[block] = full;
                low = full = 0.0;
                inBlock = 0;
                ++block;
            }
        }
    }
    return s;
}

int findKey (const Scan& scanned, double rate)
{
    const int step = keyStep (rate);
    constexpr int frameSize = keyFrameSize;
    const KeyFrames layout (scanned.keyLength);
    if (layout.frames <= 0)
        return -1;
    const auto& decimated = scanned.decimated;

    const double decimatedRate = rate / step;
    std::vector<float> window (frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * pi * i / frameSize));

    struct Bin
    {
        int index, pitchClass;
        bool bass;
    };
    std::vector<Bin> bins;
    for (int k = 1; k < frameSize / 2; ++k)
    {
        const double f = k * decimatedRate / frameSize;
        if (f < 65.0 || f > 2100.0)
            continue;
        const long note = nearest (12.0 * std::log2 (f / 440.0) + 69.0);
        bins.push_back ({ k, (int)(((note % 12) + 12) % 12), f < 200.0 });
    }

    const int frames = layout.frames;
    const auto stride = (size_t)scanned.keyStride;

    Fft fft (frameSize);
    std::vector<std::complex<float>> buffer (frameSize);
    double chroma[12] = {};
    for (int j = 0; j < frames; ++j)
    {
        const float* frame = decimated.data() + (size_t)j * stride;
        for (int i = 0; i < frameSize; ++i)
            buffer[(size_t)i] = { frame[i] * window[(size_t)i], 0.0f };
        fft.perform (buffer);

        double full[12] = {}, bass[12] = {};
        double total = 0.0, bassTotal = 0.0;
        for (const auto& bin : bins)
        {
            const auto& v = buffer[(size_t)bin.index];
            const double magnitude = std::hypot (v.real(), v.imag());
            full[bin.pitchClass] += magnitude;
            total += magnitude;
            if (bin.bass)
            {
                bass[bin.pitchClass] += magnitude;
                bassTotal += magnitude;
            }
        }
        if (total <= 1e-9)
            continue;
        for (int c = 0; c < 12; ++c)
            chroma[c] += full[c] / total + (bassTotal > 1e-9 ? 0.8 * bass[c] / bassTotal : 0.0);
    }

    static constexpr double profiles[2][12] = {
        { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 },
        { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 },
    };

    double chromaMean = 0.0;
    for (double c : chroma)
        chromaMean += c;
    chromaMean /= 12.0;

    int best = 0;
    double bestScore = -2.0;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (int mode = 0; mode < 2; ++mode)
        {
            const auto& profile = profiles[mode];
            double profileMean = 0.0;
            for (double v : profile)
                profileMean += v;
            profileMean /= 12.0;
            double num = 0.0, chromaVar = 0.0, profileVar = 0.0;
            for (int i = 0; i < 12; ++i)
            {
                const double c = chroma[(tonic + i) % 12] - chromaMean;
                const double k = profile[i] - profileMean;
                num += c * k;
                chromaVar += c * c;
                profileVar += k * k;
            }
            const double score = num / std::sqrt (chromaVar * profileVar + 1e-12);
            if (score > bestScore)
            {
                bestScore = score;
                best = mode == 0 ? tonic : 12 + tonic;
            }
        }
    return best;
}

std::vector<WaveformPoint> findWaveform (const Scan& s)
{
    const int points = (int)(s.peaks.size() / 3);
    std::vector<WaveformPoint> out ((size_t)points);
    const auto& peaks = s.peaks;
    const float scale = s.scale;

    auto level = [scale] (float peak, double gain)
    { return (uint8_t)std::clamp ((double)peak / scale * 255.0 * gain, 0.0, 255.0); };
    for (int p = 0; p < points; ++p)
        out[(size_t)p] = { level (peaks[(size_t)p * 3], 1.0), level (peaks[(size_t)p * 3 + 1], 1.3),
                           level (peaks[(size_t)p * 3 + 2], 1.8) };
    return out;
}

void findTempo (const Scan& scanned, double rate, Analysis& result)
{
    const int m = tempoBlock (rate);
    const int b = (int)scanned.low.size();
    const double d = m / rate;

    std::vector<float> nov ((size_t)std::max (b, 1));
    {
        float previous = 0.0f;
        for (int k = 0; k < b; ++k)
        {
            const double low = scanned.low[(size_t)k], full = scanned.full[(size_t)k];
            const auto env = (float)(2.0 * std::log1p (low * 1000.0 / m) + std::log1p (full * 1000.0 / m));
            nov[(size_t)k] = k == 0 ? 0.0f : std::max (env - previous, 0.0f);
            previous = env;
        }
        double mean = 0.0;
        for (int k = 0; k < b; ++k)
            mean += nov[(size_t)k];
        mean /= std::max (b, 1);
        for (int k = 0; k < b; ++k)
            nov[(size_t)k] = std::max ((float)(nov[(size_t)k] - mean), 0.0f);
    }

    const int o = std::max (b / 2 - (int)(30.0 / d), 0);
    const int p = std::min (b - o, (int)(60.0 / d));
    if (p < (int)(8.0 / d))
        return;

    // At rates of a few hertz the shortest lag would be 0 frames (an infinite tempo).
    const int minLag = std::max (1, (int)std::floor (0.3333333333333333 / d));
    const int maxLag = (int)std::ceil (0.8571428571428571 / d);
    if (minLag > maxLag)
        return;

    std::vector<double> acf ((size_t)maxLag + 2, 0.0);
    for (int k = minLag; k <= maxLag + 1; ++k)
    {
        if (k >= p)
            continue;
        double sum = 0.0;
        const float* base = nov.data() + o;
        for (int j = 0; j < p - k; ++j)
            sum += (double)base[j] * base[j + k];
        acf[(size_t)k] = sum;
    }

    int bestLag = 0;
    double bestScore = -1.0;
    for (int k = minLag; k <= maxLag; ++k)
    {
        const double s = 2 * k <= maxLag + 1 ? acf[(size_t)k] + 0.5 * acf[(size_t)(2 * k)] : acf[(size_t)k];
        const double tempo = 60.0 / (d * k);
        const double z = std::log2 (tempo / 118.0) / 0.55;
        const double score = s * (0.6 + 0.4 * std::exp (-0.5 * z * z));
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = k;
        }
    }
    if (bestLag == 0)
        return;

    double lag = bestLag;
    if (minLag < bestLag && bestLag < maxLag)
    {
        const double y0 = acf[(size_t)bestLag - 1], y1 = acf[(size_t)bestLag], y2 = acf[(size_t)bestLag + 1];
        const double den = y0 - 2.0 * y1 + y2;
        if (std::abs (den) > 1e-12)
            lag = bestLag + 0.5 * (y0 - y2) / den;
    }
    const double bpm0 = 60.0 / (lag * d);

    auto novAt = [&] (long i) -> double { return i >= 0 && i < b ? nov[(size_t)i] : 0.0; };
    // Best of the 32 phases of one beat period (in frames); the first of equal sums wins.
    auto bestPhase = [&] (double period, double& phase) -> double
    {
        double best = -1.0;
        for (int j = 0; j < 32; ++j)
        {
            const double phi = period * j / 32.0;
            double sum = 0.0;
            for (long n = 0;; ++n)
            {
                const double pos = o + phi + n * period;
                if (pos >= o + p)
                    break;
                const long i = nearest (pos);
                if (i >= 0 && i < b)
                    sum += novAt (i) + 0.5 * novAt (i + 1) + 0.5 * novAt (i - 1);
            }
            if (sum > best)
            {
                best = sum;
                phase = phi;
            }
        }
        return best;
    };

    // Candidates counted in whole steps so that rounding never adds or drops the last one.
    double tempo = 0.0, phase = 0.0, bestSum = -1.0;
    for (int step = 0; step <= 150; ++step)
    {
        const double c = bpm0 - 1.5 + step * 0.02;
        if (c <= 0.0)
            continue;
        double phi = 0.0;
        const double sum = bestPhase (60.0 / c / d, phi);
        if (sum > bestSum)
        {
            bestSum = sum;
            tempo = c;
            phase = phi;
        }
    }
    if (tempo <= 0.0)
        return;

    const double snapped = nearest (2.0 * tempo) / 2.0;
    if (std::abs (snapped - tempo) < 0.08)
    {
        tempo = snapped;
        bestPhase (60.0 / snapped / d, phase);
    }

    const double beat = 60.0 / tempo;
    double first = std::fmod (d * (o + phase), beat);
    if (first < 0.0)
        first += beat;
    result.bpm = tempo;
    result.firstBeat = first;
}
} // namespace

namespace
{
Analysis analyseScan (Scan&& scanned, double sampleRate)
{
    Analysis result;
    result.key = findKey (scanned, sampleRate);
    scanned.decimated = {};
    result.waveform = findWaveform (scanned);
    findTempo (scanned, sampleRate, result);
    return result;
}
} // namespace

Analysis analyse (const float* samples, int count, double sampleRate)
{
    if (samples == nullptr || !(sampleRate > 0.0) || count < (int)sampleRate)
        return {};
    return analyseScan (scan ([samples] (int i) { return samples[i]; }, count, sampleRate), sampleRate);
}

Analysis analyse (const float* left, const float* right, int count, double sampleRate)
{
    if (left == nullptr || right == nullptr || !(sampleRate > 0.0) || count < (int)sampleRate)
        return {};
    return analyseScan (
        scan ([left, right] (int i) { return (float)(((double)left[i] + (double)right[i]) * 0.5); }, count, sampleRate),
        sampleRate);
}
} // namespace kvo
