#include "midi/ProfileFetcher.h"

namespace ctl
{
namespace
{
struct Unavailable final : ProfileFetcher
{
    Result fetch (const juce::String&, int, size_t, const std::atomic<bool>&) override { return {}; }
};
} // namespace

std::shared_ptr<ProfileFetcher> unavailableFetcher() { return std::make_shared<Unavailable>(); }
} // namespace ctl
