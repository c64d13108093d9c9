#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace kvo
{
/** A stable merge sort of indexes that runs in bounded steps, so that sorting a large
    library can be spread over many short message-thread callbacks instead of holding the
    thread for one long one.

    start() takes `sorted`, indexes already in order, and `fresh`, indexes to sort (equal
    ones keep their given order); the result is `fresh` sorted and merged into `sorted`,
    with the entries of `sorted` first among equal ones. When `fresh` holds the indexes
    appended after those of `sorted`, in ascending order, the result equals a stable sort
    of them all. */
class SlicedSort
{
public:
    /** Strict order of two indexes. */
    using Less = std::function<bool (int a, int b)>;

    /** Begins a sort; any sort in progress is dropped. */
    void start (std::vector<int> sorted, std::vector<int> fresh)
    {
        old = std::move (sorted);
        a = std::move (fresh);
        b.assign (a.size(), 0);
        out.clear();
        pos = lo = 0;
        width = runLength;
        merging = false;
        stage = Stage::runs;
    }

    /** Sorts on for about `budget` comparisons (a short run may go a little beyond);
        true once the result is ready. The order must not change between steps. */
    bool step (const Less& less, int budget)
    {
        while (budget > 0 && stage != Stage::done)
        {
            if (stage == Stage::runs)
                sortRun (less, budget);
            else if (stage == Stage::passes)
                mergePass (less, budget);
            else
                mergeWithSorted (less, budget);
        }
        return stage == Stage::done;
    }

    /** True once the result is ready. */
    bool finished() const { return stage == Stage::done; }

    /** The result (valid once finished; moved out by the caller). */
    std::vector<int>& result() { return out; }

private:
    static constexpr size_t runLength = 16;
    enum class Stage
    {
        runs,
        passes,
        final,
        done
    };

    // Short runs first, by insertion sort (stable: an element moves only past greater ones).
    void sortRun (const Less& less, int& budget)
    {
        const size_t end = std::min (pos + runLength, a.size());
        for (size_t from = pos + 1; from < end; ++from)
        {
            const int v = a[from];
            size_t to = from;
            while (to > pos)
            {
                --budget;
                if (! less (v, a[to - 1]))
                    break;
                a[to] = a[to - 1];
                --to;
            }
            a[to] = v;
        }
        pos = end;
        if (pos >= a.size())
            stage = Stage::passes;
    }

    // Bottom-up passes: runs of `width` are merged in pairs from a into b, then swapped.
    void mergePass (const Less& less, int& budget)
    {
        if (width >= a.size())
        {
            stage = Stage::final;
            return;
        }
        if (! merging)
        {
            if (lo >= a.size())
            {
                std::swap (a, b);
                width *= 2;
                lo = 0;
                return;
            }
            i = lo;
            iEnd = std::min (lo + width, a.size());
            j = iEnd;
            jEnd = std::min (lo + 2 * width, a.size());
            k = lo;
            merging = true;
        }
        if (merge (a.data(), a.data(), b.data(), less, budget))
        {
            merging = false;
            lo = jEnd;
        }
    }

    void mergeWithSorted (const Less& less, int& budget)
    {
        if (old.empty())
        {
            out = std::move (a);
            stage = Stage::done;
            return;
        }
        if (! merging)
        {
            out.assign (old.size() + a.size(), 0);
            i = 0;
            iEnd = old.size();
            j = 0;
            jEnd = a.size();
            k = 0;
            merging = true;
        }
        if (merge (old.data(), a.data(), out.data(), less, budget))
        {
            merging = false;
            stage = Stage::done;
        }
    }

    // x[i, iEnd) and y[j, jEnd) into o from k; on equal keys x goes first. False when the
    // budget ran out before the end (the positions are kept for the next step).
    bool merge (const int* x, const int* y, int* o, const Less& less, int& budget)
    {
        while (i < iEnd && j < jEnd)
        {
            if (budget <= 0)
                return false;
            --budget;
            if (less (y[j], x[i]))
                o[k++] = y[j++];
            else
                o[k++] = x[i++];
        }
        while (i < iEnd)
            o[k++] = x[i++];
        while (j < jEnd)
            o[k++] = y[j++];
        return true;
    }

    std::vector<int> old, a, b, out;
    Stage stage = Stage::done;
    size_t pos = 0, width = runLength, lo = 0;
    size_t i = 0, iEnd = 0, j = 0, jEnd = 0, k = 0;
    bool merging = false;
};
} // namespace kvo
