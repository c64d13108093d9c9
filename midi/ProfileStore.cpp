#include "midi/ProfileStore.h"

namespace ctl
{
ProfileStore::ProfileStore() { reload(); }

// Reading profile files comes with the profile format; until then the store holds none,
// and the dispatcher falls through to the built-in maps.
void ProfileStore::reload() { profiles.clear(); }
} // namespace ctl
