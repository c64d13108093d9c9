#include "engine/TrackHandoff.h"

#include <algorithm>

namespace kvo
{
void TrackHandoff::publish (std::shared_ptr<Track>& slot, std::shared_ptr<Track> t)
{
    auto old = std::atomic_exchange (&slot, std::move (t));
    // Read after the exchange: a block that starts later can only load the new track.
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
