#pragma once

#include "engine/RouteResolution.h"
#include "engine/RuntimeSnapshot.h"
#include "engine/RuntimeState.h"
#include "engine/ScratchBufferPool.h"

#include <atomic>
#include <memory>
#include <vector>

/**
    Everything a structural edit changes of what the audio thread reads,
    prepared on the message thread beside the state in use: the new snapshot,
    new mixer and channel records with their buffers, the runtime state's
    per-block buffers and lookups, and the callback's route resolution. A
    block takes it in at its start in one step: it carries the surviving
    records' ramps, meters, send ramps and insert processors over into their
    successors and swaps the rest in, so nothing is rebuilt in place.

    After the swap it holds the previous records, buffers and resolution
    (and the previous scratch buffers, when it brought more), which the
    runtime state manager keeps until the audio thread has moved past them.
*/
struct RuntimeHandOver
{
    /** A record that carries on in a successor made for the new layout. */
    template <typename Record>
    struct Carry
    {
        Record* from = nullptr;
        Record* to = nullptr;
    };

    std::unique_ptr<RuntimeSnapshot> snapshot;
    /** The records (mixers) and per-block buffers and lookups; meters and
        flags of this object are not used. */
    std::unique_ptr<RuntimeState> state = std::make_unique<RuntimeState>();
    RouteResolution resolution;
    /** Set when the new snapshot has more mixers than the scratch pool in use
        has stereo buffers: a pool with one for each, swapped in with the
        rest, since every mixer of a block holds its bus buffer to the end. */
    std::unique_ptr<ScratchBufferPool> pool;

    std::vector<Carry<MixerRuntime>> mixers;
    std::vector<Carry<ChannelRuntime>> channels;
    /** Strips whose width or kind changed: only their insert processors move
        over; the rest starts from silence, as a new strip's does. */
    std::vector<Carry<ChannelRuntime>> restartedChannels;
    std::vector<Carry<AuxSendState>> sends;

    /** Set by whoever took it in, with release. */
    std::atomic<bool> taken{ false };
};
