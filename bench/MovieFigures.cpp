/*
 * Turns a recorded movie and the device's block log into figures: soundPath builds a path of even
 * deck motion from the blocks, and heardAt reads the deck's source place at any rendered sample
 * from it. onsets and beepPitchIndex find and name the beeps, and alignment matches the movie's
 * beeps to the rendered ones to fix the offset a Movie carries. Movie maps each slot through that
 * offset onto the path, and the run, lateness, repeat and lead measures all judge slots through
 * soundAt and shows. flashesOf and flashLagsMs compare the white frames with the beeps of the same
 * second.
 */
#include "bench/MovieFigures.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvo::bench::movie
{
std::vector<Piece> soundPath (const std::vector<Block>& blocks, double jump)
{
    std::vector<Piece> out;
    // Starts at -1 so the first piece added opens stretch 0.
    int stretch = -1;
    double stretchStart = 0.0;
    const auto add = [&] (juce::int64 from, juce::int64 to, double start, double end, bool joins)
    {
        // A piece joins the current stretch only when asked to and it begins at the very sample
        // where the last piece ended, so any gap in the blocks also opens a new stretch.
        if (!joins || out.empty() || out.back().to != from)
        {
            ++stretch;
            stretchStart = start;
        }
        out.push_back ({ from, to, start, end, stretch, stretchStart });
    };
    std::optional<double> pace; // source seconds a block
    for (size_t i = 1; i < blocks.size(); ++i)
    {
        const auto& b = blocks[i];
        const auto& before = blocks[i - 1];
        const double from = before.to;
        // An empty block, one that does not directly follow the block before, or one of another
        // size adds no piece and forgets the pace, so the next block sets it afresh.
        if (b.frames <= 0 || before.first + before.frames != b.first || before.frames != b.frames)
        {
            pace.reset();
            continue;
        }
        const auto end = b.first + b.frames;
        // Example: 512-frame blocks at 48 kHz and rate 1 advance about 0.010667 s each, and a
        // block whose advance differs by at most 1e-4 s goes on in the same stretch.
        if (!pace.has_value() || std::abs (b.to - from - *pace) <= jump)
        {
            // A pace not known yet is taken from the first two blocks, as played on.
            add (b.first, end, from, b.to, true);
            pace = b.to - from;
            continue;
        }
        // A wrap is recognised when the way to the loop's end plus the way from its start adds up
        // to the pace.
        const double toLoopEnd = b.loopOut - from, fromLoopStart = b.to - b.loopIn;
        if (b.loop && b.loopOut > b.loopIn && toLoopEnd >= 0.0 && fromLoopStart >= 0.0 &&
            std::abs (toLoopEnd + fromLoopStart - *pace) <= jump)
        {
            // Through the loop's end: on from its start, inside the block.
            const auto split = b.first + (juce::int64)std::llround ((double)b.frames * toLoopEnd / *pace);
            if (split > b.first)
                add (b.first, split, from, b.loopOut, true);
            if (end > split)
                add (split, end, b.loopIn, b.to, false);
            continue;
        }
        // The new stretch is taken to have started at the block's first sample, at the old pace,
        // ending where the deck was seen.
        add (b.first, end, b.to - *pace, b.to, false); // moved at the block's start
    }
    return out;
}

Heard heardAt (const std::vector<Piece>& path, double sample, double sampleRate)
{
    // The path must be sorted by from, as soundPath leaves it; the piece before the first one
    // starting after the sample is the only candidate.
    const auto it =
        std::upper_bound (path.begin(), path.end(), sample, [] (double s, const Piece& p) { return s < (double)p.from; });
    if (it == path.begin())
        return {};
    const auto& p = *std::prev (it);
    // Gaps between pieces and empty pieces give an unknown place.
    if (sample >= (double)p.to || p.to <= p.from)
        return {};
    const double length = (double)(p.to - p.from);
    Heard h;
    h.known = true;
    h.stretch = p.stretch;
    h.stretchStart = p.stretchStart;
    // Example: piece from 1000 to 1512 over source 10.0 to 10.010667 s gives 10.005333 at sample
    // 1256, and rate 0.010667 * 48000 / 512 = 1.0.
    h.seconds = p.start + (p.end - p.start) * (sample - (double)p.from) / length;
    h.rate = (p.end - p.start) * sampleRate / length;
    return h;
}

std::vector<double> onsets (const float* x, size_t count, double sampleRate, float threshold, double quietSeconds)
{
    std::vector<double> found;
    const auto quiet = (size_t)(quietSeconds * sampleRate);
    size_t loudLast = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (std::abs (x[i]) < threshold)
            continue;
        // loudLast starts at 0, so a loud sample within the first quietSeconds of the buffer is
        // never an onset.
        if (i - loudLast > quiet)
        {
            // Between the sample below the threshold and this one: where the waveform crossed it.
            const double below = i > 0 ? std::abs (x[i - 1]) : 0.0, above = std::abs (x[i]);
            // Example: below 0.05, above 0.15, threshold 0.1 puts the onset at i - 0.5.
            found.push_back ((double)i - 1.0 + (above > below ? (threshold - below) / (above - below) : 1.0));
        }
        loudLast = i;
    }
    return found;
}

std::optional<double> alignment (const std::vector<double>& movieOnsets, const std::vector<double>& rendered, double rate,
                                 double earliest, double latest, double share)
{
    // Fewer than three movie beeps give no alignment.
    if (movieOnsets.size() < 3 || rendered.empty())
        return std::nullopt;
    auto sorted = rendered;
    std::sort (sorted.begin(), sorted.end());
    // Two milliseconds in samples, 96 at 48 kHz.
    const double tolerance = 0.002 * rate;
    // The rendered onset nearest a sample, when within the tolerance.
    const auto match = [&] (double sample) -> std::optional<double>
    {
        const auto it = std::lower_bound (sorted.begin(), sorted.end(), sample);
        std::optional<double> best;
        const auto consider = [&] (double c)
        {
            const double d = std::abs (c - sample);
            if (d <= tolerance && (!best.has_value() || d < std::abs (*best - sample)))
                best = c;
        };
        if (it != sorted.end())
            consider (*it);
        if (it != sorted.begin())
            consider (*std::prev (it));
        return best;
    };
    size_t bestCount = 0;
    double bestOffset = 0.0;
    // Every pairing of a movie beep with a rendered beep proposes an offset; the one matching the
    // most beeps wins, and on a tie the first found stays.
    for (const double m : movieOnsets)
        for (const double r : sorted)
        {
            const double offset = r - m * rate;
            if (offset < earliest || offset > latest)
                continue;
            size_t count = 0;
            for (const double other : movieOnsets)
                if (match (other * rate + offset).has_value())
                    ++count;
            if (count > bestCount)
            {
                bestCount = count;
                bestOffset = offset;
            }
        }
    if (bestCount == 0 || (double)bestCount < share * (double)movieOnsets.size())
        return std::nullopt;
    std::vector<double> differences;
    for (const double m : movieOnsets)
        if (const auto r = match (m * rate + bestOffset))
            differences.push_back (*r - m * rate);
    std::sort (differences.begin(), differences.end());
    // The median of the matched differences, the upper middle one for an even count; the list is
    // never empty since bestOffset matched at least one.
    return differences[differences.size() / 2];
}

double beepHz (int second)
{
    // Whole tones: neighbours lie 12 % apart, far more than a 30 ms window blurs.
    return 500.0 * std::pow (2.0, (double)(((second % 12) + 12) % 12) / 6.0);
}

double beepCrossingSeconds (int second, float threshold)
{
    // Whatever phase t = k gives the sine: step through it far finer than a sample.
    const double f = beepHz (second), step = 1.0e-7;
    // The sine's phase at t = 0 is set by f times the whole second, so the scan runs over one
    // period from there; a threshold above 0.8 is never reached and gives 0.
    for (double t = 0.0; t < 1.0 / f; t += step)
        if (0.8 * std::abs (std::sin (juce::MathConstants<double>::twoPi * f * ((double)second + t))) >= threshold)
            return t;
    return 0.0;
}

int beepPitchIndex (const float* x, size_t count, juce::int64 onset, double rate, double pitchFactor)
{
    // The window opens 2 ms after the onset, clamped at the buffer's start, and is cut short at
    // count.
    const auto from = (size_t)std::max<juce::int64> (0, onset + (juce::int64) (0.002 * rate));
    const auto to = std::min (count, from + (size_t)(0.030 * rate));
    int best = -1;
    double bestPower = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        // Goertzel's recurrence at the pitch, under a Hann window.
        const double w = juce::MathConstants<double>::twoPi * beepHz (k) * pitchFactor / rate;
        const double c = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            const double hann =
                0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double)(i - from) / (double)(to - from));
            const double s = x[i] * hann + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Goertzel's power at the pitch; an empty window or all-zero power leaves best at -1.
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower)
        {
            bestPower = power;
            best = k;
        }
    }
    return best;
}

Heard Movie::soundAt (int slot) const
{
    // Example: slot 30 at 48 kHz is rendered sample offset + 48000.
    return heardAt (path, offset + (double)slot / fps * sampleRate, sampleRate);
}

Heard Movie::soundAtEnd (int slot) const
{
    // The slot's last sample: slot 30 ends at offset + 49599.
    return heardAt (path, offset + (double)(slot + 1) / fps * sampleRate - 1.0, sampleRate);
}

bool Movie::shows (int frame, const Heard& h) const
{
    if (!h.known || frame < 0)
        return false;
    const double start = frame / fps, end = (frame + 1) / fps;
    const double sound = h.seconds;
    // A frame less than one frame ahead is still of this pass (pictureLeadsMs tells the lead).
    if (start > sound + 1.0 / fps)
        return false;
    // The lag allowed is scaled by the speed, so at rate 1 a frame ending more than 34 ms before
    // the sound is too old.
    if (end <= sound - lagAllowedMs * 0.001 * std::abs (h.rate)) // no longer current that long ago
        return false;
    return end > h.stretchStart + 1.0e-6; // not a picture of before the jump
}

bool Movie::slotShowsSound (int slot) const
{
    const auto h = soundAt (slot);
    const int frame = slots[(size_t)slot].frame;
    if (shows (frame, h))
        return true;
    const auto atEnd = soundAtEnd (slot);
    // The slot's end is tried only when the sound jumps inside the slot.
    return atEnd.known && atEnd.stretch != h.stretch && shows (frame, atEnd);
}

int longestRunNotShowingSound (const Movie& m)
{
    int run = 0, longest = 0;
    for (int i = 0; i < (int)m.slots.size(); ++i)
    {
        // A slot of unknown sound breaks a run just as a slot that shows its sound does.
        if (!m.soundAt (i).known)
            run = 0;
        else if (m.slotShowsSound (i))
            run = 0;
        else
            longest = std::max (longest, ++run);
    }
    return longest;
}

std::vector<int> slotsLateAfterJumps (const Movie& m)
{
    std::vector<int> late;
    for (size_t p = 1; p < m.path.size(); ++p)
    {
        if (m.path[p].stretch == m.path[p - 1].stretch)
            continue;
        const double at = ((double)m.path[p].from - m.offset) / m.sampleRate; // movie seconds
        if (at <= 0.0)
            continue;
        // The first slot starting at or after the jump; the small epsilon keeps a jump exactly on
        // a slot boundary from rounding to the next slot.
        const int first = (int)std::ceil (at * fps - 1.0e-9);
        if (first >= (int)m.slots.size())
            continue;
        int slots = 0;
        for (int i = first; i < (int)m.slots.size(); ++i)
        {
            const auto h = m.soundAt (i);
            // Counting stops at the first slot that shows the new sound or no longer hears its
            // stretch.
            if (!h.known || h.stretch != m.path[p].stretch || m.shows (m.slots[(size_t)i].frame, h))
                break;
            ++slots;
        }
        late.push_back (slots);
    }
    return late;
}

int untimelyRepeats (const Movie& m)
{
    std::map<int, std::pair<int, int>> perStretch; // pictures repeated, repeats the content asked for
    for (int i = 1; i < (int)m.slots.size(); ++i)
    {
        const auto h = m.soundAt (i), before = m.soundAt (i - 1);
        if (!h.known || !before.known || h.stretch != before.stretch)
            continue;
        auto& counts = perStretch[h.stretch];
        const auto frameOf = [] (const Heard& s) { return (int)std::floor (s.seconds * fps + 1.0e-6); };
        // The sound stayed on one source frame, as at a slow pitch, so a repeat was asked for.
        if (frameOf (h) == frameOf (before))
            ++counts.second;
        const int frame = m.slots[(size_t)i].frame;
        if (frame >= 0 && frame == m.slots[(size_t)i - 1].frame)
            ++counts.first;
    }
    int untimely = 0;
    for (const auto& [stretch, counts] : perStretch)
        untimely += std::max (0, counts.first - counts.second);
    return untimely;
}

int blackAtStart (const std::vector<Slot>& slots)
{
    int n = 0;
    while (n < (int)slots.size() && slots[(size_t)n].black)
        ++n;
    return n;
}

std::vector<double> pictureLeadsMs (const Movie& m)
{
    std::vector<double> leads;
    for (int i = 0; i < (int)m.slots.size(); ++i)
    {
        const int frame = m.slots[(size_t)i].frame;
        const auto h = m.soundAt (i), atEnd = m.soundAtEnd (i);
        // Only slots heard wholly in one stretch while playing forward.
        if (frame < 0 || !h.known || !atEnd.known || atEnd.stretch != h.stretch || !(h.rate > 0.0))
            continue;
        const double start = frame / fps, sound = h.seconds;
        // Only pictures of this stretch: a frame from before its start, or further ahead than
        // any lead of this pass could be, is one of another pass (late, not ahead).
        if ((frame + 1) / fps <= h.stretchStart + 1.0e-6 || start > sound + 0.1)
            continue;
        // Divided by the rate to turn source seconds into movie time; example: frame 101 against
        // sound 3.35 s at rate 1 leads by about 16.7 ms.
        leads.push_back ((start - sound) / h.rate * 1000.0);
    }
    return leads;
}

std::vector<Event> flashesOf (const std::vector<Slot>& slots)
{
    std::vector<Event> found;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& s = slots[i];
        // A white frame held over several slots counts once, at its first slot.
        if (!s.flash || s.frame < 0 || (i > 0 && slots[i - 1].flash && slots[i - 1].frame == s.frame))
            continue;
        // Example: frame 60 marks second 2, and the event's time is the slot's start.
        found.push_back ({ (double)i / fps, (int)std::lround (s.frame / fps) });
    }
    return found;
}

std::vector<double> flashLagsMs (const std::vector<Event>& flashes, const std::vector<Event>& beeps)
{
    std::vector<double> lags;
    for (const auto& f : flashes)
    {
        const Event* nearest = nullptr;
        for (const auto& b : beeps)
            if (b.second == f.second && std::abs (b.seconds - f.seconds) < 0.5 &&
                (nearest == nullptr || std::abs (b.seconds - f.seconds) < std::abs (nearest->seconds - f.seconds)))
                nearest = &b;
        if (nearest != nullptr)
            lags.push_back (1000.0 * (f.seconds - nearest->seconds));
    }
    return lags;
}
} // namespace kvo::bench::movie
