#include "engine/TrackHandoff.h"

#include <algorithm>

namespace kvo
{
void TrackHandoff::publish (std::shared_ptr<Track>& owner, std::atomic<const Track*>& live, std::shared_ptr<Track> t)
{
    const Track* next = t.get();
    auto old = std::atomic_exchange (&owner, std::move (t));
    live.store (next);
    // Read after the store: a block that starts later can only read the new track.
    const auto stamp = epoch.load();
    collect();
    if (old != nullptr && (stamp & 1u) != 0)
        retired.push_back ({ std::move (old), stamp });
    // Otherwise `old` is released here, on the message thread.
}

void TrackHandoff::collect()
{
    const auto now = epoch.load();
    retired.erase (std::remove_if (retired.begin(), retired.end(), [now] (const Retired& r) { return r.stamp != now; }),
                   retired.end());
}
} // namespace kvo
