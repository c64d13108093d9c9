#pragma once

#include "engine/Track.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvo
{
/** Hands tracks from the message thread to the audio thread so that the audio thread
    never takes a lock for one (std::atomic_load of a std::shared_ptr locks a mutex in
    libstdc++) and never drops the last reference to one (freeing a track means freeing
    megabytes on the audio thread).

    A slot is a pair: the std::shared_ptr that owns the current track (the message thread
    and its panels copy it) and a plain atomic pointer to the same track, the audio
    thread's view. The audio thread brackets every read of the plain pointer with
    enterBlock() / leaveBlock() and keeps the pointer no longer. The message thread
    replaces a slot's track only through publish(): when the audio thread is between blocks
    the old track is released at once (the next block can only read the new one);
    otherwise it is kept in the retired list, stamped with the audio thread's block
    counter, and released by a later publish() or collect() once that block has ended. The
    counter is odd while the audio thread is inside a block.

    One handoff can serve several slots (a deck's track, all eight sampler pads) as long as
    the audio thread brackets all of them. */
class TrackHandoff
{
public:
    /** Audio thread: a block that may load the slots begins. */
    void enterBlock() noexcept { epoch.fetch_add (1); }

    /** Audio thread: the block has dropped every copy it loaded. */
    void leaveBlock() noexcept { epoch.fetch_add (1); }

    /** Message thread: makes t the slot's track (owner by std::atomic_exchange, then the
        audio thread's pointer `live`) and retires the old one. */
    void publish (std::shared_ptr<Track>& owner, std::atomic<const Track*>& live, std::shared_ptr<Track> t);

    /** Message thread: releases the retired tracks that no audio block can still hold. */
    void collect();

    /** Message thread: number of tracks still kept for the audio thread. */
    size_t retiredCount() const { return retired.size(); }

private:
    struct Retired
    {
        std::shared_ptr<Track> track;
        uint64_t stamp = 0;
    };

    std::atomic<uint64_t> epoch{ 0 };
    std::vector<Retired> retired; // message thread only
};
} // namespace kvo
