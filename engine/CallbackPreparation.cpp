/*
 * Sizes the mixer's buffers and resolves a snapshot's connections to pointers and positions, so
 * that blocks need not search by id. A device start reaches prepareBuffersInto through
 * preallocateBuffers and works on the live state; prepareHandOver runs it on a separate builder
 * and state while blocks go on. Sizing ends in resolveRoutes, which comes last because it keeps
 * pointers into the new buffers. Insert chains belong to the message thread where there is one, so
 * a start on another thread leaves them to prepareInsertsLeftByDeviceStart through an atomic flag.
 */
#include "engine/CallbackPreparation.h"

#include "engine/AuxSendState.h"
#include "engine/IPCManager.h"
#include "engine/MixerProcessing.h"
#include "engine/RuntimeHandOver.h"
#include "engine/RuntimeStateManager.h"
#include "engine/ScratchBufferPool.h"
#include "logging/AsyncLogger.h"
#include "model/ForEachChannel.h"
#include "model/IpcChannelIds.h"
#include "plugins/InsertChainProcessor.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace
{
    // Compared with both the session's channelKind and the snapshot's role, so the two must use
    // the same number for an aux channel.
    constexpr int auxChannelKind = 1;
} // namespace

void CallbackPreparation::logLine (const juce::String& text)
{
    AsyncLogger::getInstance().log (text.toStdString());
}

// Rebuilds the whole resolution from one snapshot. The results hold raw pointers into the state's
// buffers and positions in the snapshot's lists, so a change to either needs a new call. A null
// snapshot leaves the lists empty and resolvedSnapshot null.
void CallbackPreparation::resolveRoutes (RuntimeState& state, const RuntimeSnapshot* snapshot)
{
    resolvedRoutes.clear();
    routedChannels.clear();
    routedInputsNote.valid = false;
    sourceReaders.clear();
    readHardwareSlots = 0;
    unroutedSlots.clear();
    routedHardwareInputs.clear();
    notedHardwareInputs.clear();
    channelInputRoutes.clear();
    busRoutesByMixer.clear();
    hardwareOutputRoutes.clear();
    dawSendRoutes.clear();
    busTaps.clear();
    busBuffersReadById = false;
    untappedHardwareOutputRoutes.clear();
    untappedDawSendRoutes.clear();
    resolvedMixers.clear();
    resolvedSnapshot = nullptr;

    if (snapshot == nullptr)
        return;

    resolvedRoutes.resize (snapshot->connections.size());
    inputWritten.assign (state.channelInputStorage.size(), 0);
    heldSides.assign (state.channelInputStorage.size(), {});
    heldSlots.clear();
    heldSlots.reserve (state.channelInputStorage.size());
    std::unordered_map<const float*, std::size_t> inputSlots;

    for (std::size_t k = 0; k < state.channelInputStorage.size(); ++k)
        inputSlots.emplace (state.channelInputStorage[k].data(), k);
    busRoutesByMixer.resize (snapshot->mixers.size());
    resolvedMixers.resize (snapshot->mixers.size());

    for (std::size_t m = 0; m < snapshot->mixers.size(); ++m)
    {
        auto const& mixer = snapshot->mixers[m];
        auto& buffers = resolvedMixers[m];
        buffers.channelInputs.assign (mixer.channels.size(), nullptr);
        buffers.auxBuses.assign (mixer.channels.size(), nullptr);
        buffers.busInputs.clear();

        // The outputs the bus sums, as the block would list them.
        if (mixer.runtime != nullptr && mixer.runtime->channelOutputs.size() >= mixer.channels.size())
            listBusInputs (mixer, buffers.busInputs, mixer.runtime->busInputs.capacity());

        for (std::size_t j = 0; j < mixer.channels.size(); ++j)
        {
            auto const& channel = mixer.channels[j];
            buffers.channelInputs[j] = findBuffer (state.channelInputBuffersById, channel.id);

            if (channel.role == auxChannelKind && mixer.runtime != nullptr)
            {
                // The bus is taken only if its storage holds two sides of maxBlockSize frames,
                // 1024 floats for 512 frames. prepareBuffersInto sets the storage and maxBlockSize
                // before it calls resolveRoutes; otherwise the entry stays null.
                auto const bus = mixer.runtime->auxBuses.find (channel.id);
                auto const storage = mixer.runtime->auxBusStorage.find (channel.id);

                if (bus != mixer.runtime->auxBuses.end() && storage != mixer.runtime->auxBusStorage.end()
                    && storage->second.size() >= 2 * mixer.runtime->maxBlockSize)
                    buffers.auxBuses[j] = bus->second;
            }
        }
    }

    // A bus route reads its mixer's bus by position only when no other mixer
    // carries the same id.
    auto uniqueMixerWithId = [snapshot] (const std::string& id)
    {
        // The largest size_t stands for both no match and more than one, and the range checks on
        // sourceMixer then refuse it. With ids A, B, A, a search for A finds 0, meets 2 and gives
        // up, while B gives 1.
        auto found = std::numeric_limits<std::size_t>::max();

        for (std::size_t m = 0; m < snapshot->mixers.size(); ++m)
        {
            if (snapshot->mixers[m].id == id)
            {
                if (found != std::numeric_limits<std::size_t>::max())
                    return std::numeric_limits<std::size_t>::max();

                found = m;
            }
        }

        return found;
    };

    for (std::size_t r = 0; r < snapshot->connections.size(); ++r)
    {
        auto const& connection = snapshot->connections[r];
        auto& route = resolvedRoutes[r];

        if (connection.destinationType == Okari::MixerChannel)
        {
            auto const input = state.channelInputBuffersById.find (connection.destinationId);
            route.channelInput = input != state.channelInputBuffersById.end() ? input->second : nullptr;
            route.channel = findChannel (*snapshot, connection.destinationId);

            if (auto const slot = inputSlots.find (route.channelInput); slot != inputSlots.end())
                route.inputSlot = slot->second;

            // channelMixerIndex keeps the last mixer that carries the id, while findChannel
            // prefers the first, so ownerChannel and channel can differ when two mixers share a
            // channel id.
            auto const owner = state.channelMixerIndex.find (connection.destinationId);

            if (owner != state.channelMixerIndex.end())
            {
                route.ownerMixer = owner->second;
                route.ownerChannel = findChannelInMixer (*snapshot, owner->second, connection.destinationId);
            }
        }

        if (connection.sourceType == Okari::DawReturn)
            route.dawReturn = findBuffer (state.dawReturnBuffersById, connection.sourceId);

        auto const fromBus = connection.sourceType == Okari::MixerMainBus;

        if (fromBus)
        {
            route.sourceMixer = uniqueMixerWithId (connection.sourceId);
            busBuffersReadById = busBuffersReadById || route.sourceMixer >= snapshot->mixers.size();
        }

        // A connection enters at most one list, as its position in the snapshot. Channel inputs
        // fed by a main bus are kept apart, grouped by the mixer they feed; one whose owning mixer
        // is out of range enters no list.
        if (connection.destinationType == Okari::MixerChannel && ! fromBus)
            channelInputRoutes.push_back (r);
        else if (connection.destinationType == Okari::MixerChannel && route.ownerMixer < busRoutesByMixer.size())
            busRoutesByMixer[route.ownerMixer].push_back (r);
        else if (connection.destinationType == Okari::HardwareOutput)
            hardwareOutputRoutes.push_back (r);
        else if (connection.destinationType == Okari::DawSend)
            dawSendRoutes.push_back (r);
    }

    // Both calls need the lists filled above: the first splits the two output lists, the second
    // takes routes out of channelInputRoutes. The snapshot is noted only when both are done.
    resolveBusTaps (*snapshot);
    resolveRoutedChannels (*snapshot, state);
    resolvedSnapshot = snapshot;
    resolvedGeneration = snapshot->generation;
    resolvedRouteCount = resolvedRoutes.size();
}


// Splits the hardware output and DAW Send routes into taps, grouped by source mixer and side, and
// untapped remainders. The full lists stay unchanged beside them.
void CallbackPreparation::resolveBusTaps (const RuntimeSnapshot& snapshot)
{
    // How many routes name each hardware output and each DAW Send, whatever
    // their switch: a tap writes a destination only where it is the one.
    std::map<int, int> outputRoutes, sendRoutes;

    // Connections from other sources count too: when a DAW return and a main bus both feed output
    // 3, its count is 2 and neither becomes a tap.
    for (auto const& connection : snapshot.connections)
    {
        if (connection.destinationType == Okari::HardwareOutput)
            ++outputRoutes[connection.destinationIndex];
        else if (connection.destinationType == Okari::DawSend)
            ++sendRoutes[connection.destinationIndex];
    }

    busTaps.assign (snapshot.mixers.size(), {});

    auto sortRoutes = [&] (const std::vector<std::size_t>& routes, const std::map<int, int>& counts, bool dawSend,
                           std::vector<std::size_t>& untapped)
    {
        for (auto const r : routes)
        {
            auto const& connection = snapshot.connections[r];
            auto const mixer = resolvedRoutes[r].sourceMixer;
            auto const count = counts.find (connection.destinationIndex);
            auto const side = connection.sourceChannelIndex;

            // The mixer and side are checked before numTaps is indexed with them, so this order
            // must stay. Once a side holds MixerTaps::perSide taps, further routes go to the
            // untapped list instead of being lost.
            if (connection.sourceType == Okari::MixerMainBus && mixer < busTaps.size() && isStereoSide (side)
                && connection.destinationIndex >= 0 && count != counts.end() && count->second == 1
                && busTaps[mixer].numTaps[side] < MixerTaps::perSide)
                busTaps[mixer].taps[side][busTaps[mixer].numTaps[side]++] = { r, (std::size_t)connection.destinationIndex,
                                                                               dawSend };
            else
                untapped.push_back (r);
        }
    };

    // Both calls fill the same numTaps, so hardware outputs take their places first and DAW Sends
    // get what is left.
    sortRoutes (hardwareOutputRoutes, outputRoutes, false, untappedHardwareOutputRoutes);
    sortRoutes (dawSendRoutes, sendRoutes, true, untappedDawSendRoutes);
}

// Call this whenever hardwareOutputPeaks or dawSendPeaks is assigned anew. Resolving routes
// rebuilds the taps anyway, but prepareForDevice can't count on that: preallocateBuffers returns
// early when there is no session.
void CallbackPreparation::forgetBusTaps() noexcept
{
    // Their stores point into the peaks just made anew.
    for (auto& taps : busTaps)
        taps.noted = false;
}


// Picks the channels whose input comes from at most one direct source per side and takes their
// routes out of channelInputRoutes, so they are not handled there as well. A channel that fails a
// test keeps its routes in that list, so refusing it loses no connection.
void CallbackPreparation::resolveRoutedChannels (const RuntimeSnapshot& snapshot, RuntimeState& state)
{
    constexpr auto none = std::numeric_limits<std::size_t>::max();
    auto const numSlots = state.channelInputStorage.size();

    // Where each input buffer sits in the snapshot; a buffer two channels
    // share is read through the buffer as before.
    std::unordered_map<const float*, std::size_t> slotOf;

    for (std::size_t k = 0; k < numSlots; ++k)
        slotOf.emplace (state.channelInputStorage[k].data(), k);

    // Gathers what uses and feeds one input slot. The mixer and channel are those of the last
    // position found, so they identify the channel only when places is 1.
    struct Candidate
    {
        std::size_t mixer = none, channel = none;
        int places = 0;
        std::vector<std::size_t> routes;
        bool busFed = false;
    };

    std::vector<Candidate> candidates (numSlots);

    for (std::size_t m = 0; m < resolvedMixers.size() && m < snapshot.mixers.size(); ++m)
    {
        for (std::size_t j = 0; j < resolvedMixers[m].channelInputs.size(); ++j)
        {
            auto const found = slotOf.find (resolvedMixers[m].channelInputs[j]);

            if (found == slotOf.end())
                continue;

            auto& candidate = candidates[found->second];
            candidate.mixer = m;
            candidate.channel = j;
            ++candidate.places;
        }
    }

    for (auto const r : channelInputRoutes)
        if (resolvedRoutes[r].inputSlot < numSlots)
            candidates[resolvedRoutes[r].inputSlot].routes.push_back (r);

    // A slot fed by a main bus is only flagged: its input depends on another mix, not on a source
    // that can be read directly.
    for (auto const& busRoutes : busRoutesByMixer)
        for (auto const r : busRoutes)
            if (resolvedRoutes[r].inputSlot < numSlots)
                candidates[resolvedRoutes[r].inputSlot].busFed = true;

    std::vector<unsigned char> leavesPass (snapshot.connections.size(), 0);

    for (std::size_t k = 0; k < numSlots; ++k)
    {
        auto const& candidate = candidates[k];

        // With no places the mixer and channel are still none, so this test must come before they
        // are used as indices. Two places mean two channels share the buffer.
        if (candidate.places != 1 || candidate.busFed || candidate.routes.empty())
            continue;

        auto const& channel = snapshot.mixers[candidate.mixer].channels[candidate.channel];
        auto const stereo = channel.type == stereoChannelType;

        // A mono channel may have one route, a stereo channel up to two. A stereo channel with
        // only its left side fed also passes, and its right side then has no live pointer.
        if (channel.role != 0 || (channel.type != 0 && ! stereo) || channel.config == nullptr || channel.runtime == nullptr
            || candidate.routes.size() > (stereo ? 2u : 1u))
            continue;

        RoutedChannel routed;
        routed.slot = k;
        auto const* const mixerRuntime = snapshot.mixers[candidate.mixer].runtime;
        routed.roadsTaken = mixerRuntime != nullptr ? &mixerRuntime->notedRoadsTaken : nullptr;
        auto usable = true;

        for (auto const r : candidate.routes)
        {
            auto const& connection = snapshot.connections[r];
            // A mono channel uses side 0 whatever side the connection names. For stereo, two
            // routes into side 0 fail at the second, because the first has set live, and both then
            // stay in channelInputRoutes.
            auto const side = stereo ? connection.destinationChannelIndex : 0;
            auto const fromSource = (connection.sourceType == Okari::DawReturn && resolvedRoutes[r].dawReturn != nullptr)
                                    || connection.sourceType == Okari::HardwareInput;

            // The route must have resolved to this very channel, not to another one with the same
            // id. So far only the local routed has changed, so breaking off needs no undoing.
            if (! fromSource || connection.live == nullptr || resolvedRoutes[r].channel != &channel || ! isStereoSide (side)
                || routed.sides[side].live != nullptr)
            {
                usable = false;
                break;
            }

            auto& routedSide = routed.sides[side];
            routedSide.live = connection.live;
            routedSide.meter = ! stereo     ? &channel.runtime->inputMeter
                               : side == 0 ? &channel.runtime->inputMeterLeft
                                           : &channel.runtime->inputMeterRight;
            routedSide.dawReturn = connection.sourceType == Okari::DawReturn ? resolvedRoutes[r].dawReturn : nullptr;
            routedSide.hardwareInput = connection.sourceType == Okari::HardwareInput ? connection.sourceIndex : -1;
        }

        if (! usable)
            continue;

        // Marked only after the whole channel has passed, so its routes leave the list together or
        // not at all.
        for (auto const r : candidate.routes)
            leavesPass[r] = 1;

        auto& entries = resolvedMixers[candidate.mixer].routedInputs;
        // A mixer's first routed channel gives the list one entry per channel; for later ones the
        // size already fits. Mixers without routed channels keep it empty.
        entries.resize (resolvedMixers[candidate.mixer].channelInputs.size());
        entries[candidate.channel].buffer = state.channelInputStorage[k].data();
        routedChannels.push_back (routed);
    }

    // Pointers into the entries only once every mixer's list has its size.
    for (std::size_t i = 0, k = 0; k < numSlots && i < routedChannels.size(); ++k)
        if (routedChannels[i].slot == k)
            routedChannels[i++].input = &resolvedMixers[candidates[k].mixer].routedInputs[candidates[k].channel];

    channelInputRoutes.erase (std::remove_if (channelInputRoutes.begin(), channelInputRoutes.end(),
                                              [&] (std::size_t r) { return leavesPass[r] != 0; }),
                              channelInputRoutes.end());

    std::vector<unsigned char> isRouted (numSlots, 0);

    for (auto const& channel : routedChannels)
    {
        isRouted[channel.slot] = 1;

        for (auto const& side : channel.sides)
            if (side.live != nullptr && side.hardwareInput >= 0)
                routedHardwareInputs.push_back (side.hardwareInput);
    }

    // unique drops only neighbours, hence the sort. Inputs 5, 2 and 5 become 2 and 5, and the last
    // entry then gives readHardwareSlots its value of 6.
    std::sort (routedHardwareInputs.begin(), routedHardwareInputs.end());
    routedHardwareInputs.erase (std::unique (routedHardwareInputs.begin(), routedHardwareInputs.end()),
                                routedHardwareInputs.end());
    notedHardwareInputs.assign (routedHardwareInputs.size(), nullptr);
    unroutedSlots.clear();

    // An aux channel's input that no route feeds is never read nor written:
    // it keeps the silence it was made with.
    auto const neverWritten = [&] (std::size_t k)
    {
        auto const& candidate = candidates[k];
        return candidate.places == 1 && candidate.routes.empty() && ! candidate.busFed
               && snapshot.mixers[candidate.mixer].channels[candidate.channel].role == 1;
    };

    // A routed channel writes its input, or forms it without it: only the
    // others may need clearing.
    for (std::size_t k = 0; k < numSlots; ++k)
        if (isRouted[k] == 0 && ! neverWritten (k))
            unroutedSlots.push_back (k);

    readHardwareSlots = routedHardwareInputs.empty() ? 0 : routedHardwareInputs.back() + 1;
    // Hardware inputs come first by their index and DAW returns follow: with readHardwareSlots at
    // 6, return 1 sits in slot 7. Hardware indices that nobody reads keep an empty entry.
    sourceReaders.assign ((std::size_t)readHardwareSlots + state.dawReturnBuffers.size(), {});
    std::unordered_map<const float*, std::size_t> returnIndex;

    for (std::size_t k = 0; k < state.dawReturnBuffers.size(); ++k)
        returnIndex.emplace (state.dawReturnBuffers[k], k);

    // The first side reading a source meters it.
    for (auto const& routed : routedChannels)
    {
        for (std::size_t k = 0; k < 2; ++k)
        {
            auto const& side = routed.sides[k];
            // One past the last slot means that no source was found, and the range check at the
            // end then skips the side.
            auto slot = sourceReaders.size();

            if (side.live == nullptr || side.meter == nullptr || routed.input == nullptr || routed.roadsTaken == nullptr)
                continue;

            if (side.hardwareInput >= 0)
                slot = (std::size_t)side.hardwareInput;
            else if (auto const found = returnIndex.find (side.dawReturn); found != returnIndex.end())
                slot = (std::size_t)readHardwareSlots + found->second;

            // A set meter marks an entry as taken, which is why sides without one are skipped
            // above. If two channels read input 2, the one with the lower input slot gets it,
            // because routedChannels is in slot order.
            if (slot < sourceReaders.size() && sourceReaders[slot].meter == nullptr)
                sourceReaders[slot] = { routed.input, k == 1, side.meter, routed.roadsTaken, side.dawReturn, nullptr };
        }
    }
}


// Builds what a running engine needs to change to another snapshot: sized buffers, the resolution,
// a bigger pool if required and the pairs of sends whose ramps carry over. The hand-over must
// already hold its state; its snapshot may be null.
void CallbackPreparation::prepareHandOver (RuntimeHandOver& handOver, Okari::SessionConfig& session, int blockSize)
{
    // Sized and resolved by a processor of its own, so nothing the blocks
    // read is touched; its resolution then goes with the hand-over.
    CallbackPreparation builder;
    builder.runtimeStateManager = runtimeStateManager;
    builder.ipcManager.store (ipcManager.load (std::memory_order_acquire), std::memory_order_relaxed);
    builder.prepareBuffersInto (*handOver.state, handOver.snapshot.get(), session, blockSize);
    builder.runtimeStateManager = nullptr;
    // Only the RouteResolution base is exchanged. What the hand-over held before ends up in the
    // builder and is destroyed with it.
    std::swap (static_cast<RouteResolution&> (builder), handOver.resolution);

    // Read while blocks run: only a block taking a hand-over in swaps the
    // pool, and the previous hand-over was taken before this one is made.
    if (bufferPool != nullptr && handOver.snapshot != nullptr)
    {
        auto const needed = ScratchBufferPool::stereoBuffersFor (handOver.snapshot->mixers.size());

        // The pool in use is left alone and a new one is made beside it. With 4 stereo buffers of
        // 256 frames and a need for 2 of 512, the new pool gets 4 of 512. Unlike in
        // preallocateBuffers, a pool with longer blocks than asked for is kept.
        if (bufferPool->getNumStereoBuffers() < needed || bufferPool->getBlockSize() < blockSize)
        {
            handOver.pool = std::make_unique<ScratchBufferPool>();
            handOver.pool->initialize (blockSize, std::max (needed, bufferPool->getNumStereoBuffers()));
        }
    }

    // A surviving send keeps its ramp; the audio thread never changes the
    // send states' targets, so they are read here while it runs.
    handOver.sends.clear();

    // Sends are matched by target id, not by position, so one that moved in the list keeps its
    // ramp. The first match wins, and two new sends to the same aux pair with the same earlier
    // state. The pairs point into both vectors, so neither may be resized before they are used.
    for (auto const& carry : handOver.channels)
        for (auto& send : carry.to->auxSendStates)
            for (auto& previous : carry.from->auxSendStates)
                if (previous.auxChannelId == send.auxChannelId)
                {
                    handOver.sends.push_back ({ &previous, &send });
                    break;
                }
}


// Searches one mixer only, so a channel with the same id elsewhere can't be returned. The noted
// location is just a hint: it is checked against the mixer, the range and the id, so a stale one
// costs a walk, not a wrong channel. A channel without a config counts as not found.
const SnapshotChannel* CallbackPreparation::findChannelInMixer (const RuntimeSnapshot& snapshot, std::size_t mixerIndex,
                                                                   const std::string& id) const noexcept
{
    if (mixerIndex >= snapshot.mixers.size())
        return nullptr;

    auto const& channels = snapshot.mixers[mixerIndex].channels;
    auto const location = channelLocations.find (id);

    if (location != channelLocations.end() && location->second.mixer == mixerIndex
        && location->second.channel < channels.size())
    {
        auto const& hinted = channels[location->second.channel];

        if (hinted.id == id && hinted.config != nullptr)
            return &hinted;
    }

    for (auto const& channel : channels)
        if (channel.id == id && channel.config != nullptr)
            return &channel;

    return nullptr;
}

// Accepts a hint into whichever mixer it names, and returns null only after the walk finds no
// channel with both the id and a config.
const SnapshotChannel* CallbackPreparation::findChannel (const RuntimeSnapshot& snapshot, const std::string& id) const noexcept
{
    // The locations point at the first channel carrying the id when the
    // buffers were sized; the walk over every mixer is only for a snapshot
    // that no longer matches them.
    auto const location = channelLocations.find (id);

    if (location != channelLocations.end() && location->second.mixer < snapshot.mixers.size())
    {
        auto const& channels = snapshot.mixers[location->second.mixer].channels;

        if (location->second.channel < channels.size())
        {
            auto const& hinted = channels[location->second.channel];

            if (hinted.id == id && hinted.config != nullptr)
                return &hinted;
        }
    }

    for (auto const& mixer : snapshot.mixers)
        for (auto const& channel : mixer.channels)
            if (channel.id == id && channel.config != nullptr)
                return &channel;

    return nullptr;
}


// Replaces meters and buffers of the live state, so no block may run meanwhile. Without a runtime
// state, the drivers are still told the format, but nothing is sized or prepared.
void CallbackPreparation::prepareForDevice (juce::AudioIODevice* device)
{
    // Whatever an earlier start left waiting is for a device gone since.
    insertsAwaitMessageThread.store (false, std::memory_order_release);

    if (device == nullptr)
        return;

    auto const sampleRate = device->getCurrentSampleRate();
    periodRate = sampleRate;
    auto const blockSize = device->getCurrentBufferSizeSamples();
    auto const numInputs = device->getActiveInputChannels().countNumberOfSetBits();
    auto const numOutputs = device->getActiveOutputChannels().countNumberOfSetBits();

    logLine ("AudioCallbackProcessor: audioDeviceAboutToStart() called");
    logLine ("  - Device: " + device->getName());
    logLine ("  - Sample Rate: " + juce::String (sampleRate));
    logLine ("  - Buffer Size: " + juce::String (blockSize));
    logLine ("  - Input Channels: " + juce::String (numInputs));
    logLine ("  - Output Channels: " + juce::String (numOutputs));

    // Every start, whether the user opened the device or the interface reset
    // it (its buffer size or rate changed), tells the drivers what it runs at.
    if (auto* const ipc = getUsableIpcManager())
        ipc->setDeviceFormat ((int)sampleRate, blockSize, device->getInputLatencyInSamples(), device->getOutputLatencyInSamples());

    auto* const state = getRuntimeState();

    if (state == nullptr)
        return;

    // Destroys the old meters first, so pointers to them are invalid afterwards. A negative count
    // makes none.
    auto makeMeters = [] (std::vector<std::unique_ptr<MeterState>>& meters, int count)
    {
        meters.clear();
        meters.reserve ((std::size_t)std::max (0, count));

        for (int i = 0; i < count; ++i)
            meters.push_back (std::make_unique<MeterState>());
    };

    state->hardwareMeters.active = true;
    makeMeters (state->hardwareMeters.inputMeters, numInputs);
    makeMeters (state->hardwareMeters.outputMeters, numOutputs);
    hardwareOutputWritten.assign ((std::size_t)numOutputs, 1);
    hardwareOutputPeaks.assign ((std::size_t)numOutputs, 0.0f);
    forgetBusTaps();
    logLine ("AudioCallbackProcessor: Allocated " + juce::String (numInputs) + " input meters, " + juce::String (numOutputs)
             + " output meters");

    state->dawMeters.inputMeters.clear();
    state->dawMeters.outputMeters.clear();
    state->dawMeters.active = true;
    makeMeters (state->dawMeters.inputMeters, ipcInputChannelCount);
    makeMeters (state->dawMeters.outputMeters, ipcOutputChannelCount);
    logLine ("AudioCallbackProcessor: Allocated " + juce::String (ipcInputChannelCount) + " IPC input meters, "
             + juce::String (ipcOutputChannelCount) + " IPC output meters");

    // Done before the thread check, because only the insert chains are bound to the message
    // thread; the buffers are sized on whichever thread starts the device.
    preallocateBuffers (blockSize);

    // A plug-in is set up for playing on the message thread only (a VST3
    // plug-in's setup must run there, and waits for it). A start on the
    // device worker leaves the chains to the engine, which prepares them
    // there before the device's blocks are mixed.
    auto* const messages = juce::MessageManager::getInstanceWithoutCreating();

    // Without a message manager there is no thread to wait for, so the chains are prepared right
    // here.
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        prepareInserts (sampleRate, blockSize);
        return;
    }

    // Both values are written before the flag is stored with release, so the thread that takes the
    // flag in prepareInsertsLeftByDeviceStart sees them.
    awaitedSampleRate = sampleRate;
    awaitedBlockSize = blockSize;
    insertsAwaitMessageThread.store (true, std::memory_order_release);
    logLine ("AudioCallbackProcessor: Insert chain processors wait for the message thread");
}

// To be called on the message thread. The exchange clears the flag as it reads it, so a start
// leads to at most one preparation here, even if this is called twice. False means that nothing
// was waiting, for instance because the device stopped first.
bool CallbackPreparation::prepareInsertsLeftByDeviceStart()
{
    if (! insertsAwaitMessageThread.exchange (false, std::memory_order_acq_rel))
        return false;

    prepareInserts (awaitedSampleRate, awaitedBlockSize);
    return true;
}

// Walks the runtime records and the session side by side, by position: the records own the
// processors, and the session's channel decides the width before the fader. Entries without a
// counterpart in the other list are skipped.
void CallbackPreparation::prepareInserts (double sampleRate, int blockSize)
{
    auto* const state = getRuntimeState();
    auto const* const session = runtimeStateManager != nullptr ? runtimeStateManager->getSession() : nullptr;

    if (state == nullptr || session == nullptr)
        return;

    int prepared = 0;

    auto prepare = [&] (const std::unique_ptr<InsertChainProcessor>& processor, int numChannels)
    {
        if (processor != nullptr)
        {
            processor->prepare (sampleRate, blockSize, numChannels);
            ++prepared;
        }
    };

    for (std::size_t i = 0; i < state->mixers.size() && i < session->mixers.size(); ++i)
    {
        auto const* const record = state->mixers[i].get();
        auto const* const mixer = session->mixers[i].get();

        if (record == nullptr || mixer == nullptr)
            continue;

        prepare (record->busPreInserts, mainBusChannels);
        prepare (record->busPostInserts, mainBusChannels);

        for (std::size_t j = 0; j < record->channels.size() && j < mixer->channels.size(); ++j)
        {
            auto const* const channelRecord = record->channels[j].get();
            auto const* const channel = mixer->channels[j].get();

            if (channelRecord == nullptr || channel == nullptr)
                continue;

            // Each for the buffers it is given: a strip is stereo after its pan.
            prepare (channelRecord->preInserts, preFaderChannels (*channel));
            prepare (channelRecord->postInserts, postFaderChannels);
        }
    }

    logLine ("AudioCallbackProcessor: Prepared " + juce::String (prepared) + " insert chain processors");
}

// Withdraws a waiting preparation and switches the hardware meters off on whichever thread it
// runs; only the release of the chains depends on the thread. Buffers and meter objects stay
// allocated until the next start replaces them.
void CallbackPreparation::releaseDevice()
{
    logLine ("AudioCallbackProcessor: audioDeviceStopped() called");

    // What a start left for the message thread was for the device that
    // stopped: an answer that comes after this prepares nothing for it.
    insertsAwaitMessageThread.store (false, std::memory_order_release);

    auto* const state = getRuntimeState();

    if (state == nullptr)
        return;

    state->hardwareMeters.active = false;
    state->hardwareMeters.inputBuffers = nullptr;
    state->hardwareMeters.outputBuffers = nullptr;

    // A plug-in is released on the message thread only, as it is prepared
    // there. A stop on the device worker follows the engine's release of the
    // chains for that request, so it leaves them as they are.
    auto* const messages = juce::MessageManager::getInstanceWithoutCreating();

    if (messages != nullptr && ! messages->isThisTheMessageThread())
    {
        logLine ("AudioCallbackProcessor: Insert chain processors are left to the message thread");
        return;
    }

    int released = 0;

    auto release = [&released] (const std::unique_ptr<InsertChainProcessor>& processor)
    {
        if (processor != nullptr)
        {
            processor->releaseResources();
            ++released;
        }
    };

    for (auto const& record : state->mixers)
    {
        if (record == nullptr)
            continue;

        release (record->busPreInserts);
        release (record->busPostInserts);

        for (auto const& channel : record->channels)
        {
            if (channel != nullptr)
            {
                release (channel->preInserts);
                release (channel->postInserts);
            }
        }
    }

    logLine ("AudioCallbackProcessor: Released " + juce::String (released) + " insert chain processors");
}


// Sizes the live state in place and resolves the published snapshot against it, so blocks must not
// run during the call. Without a state or session, the old buffers stay as they are.
void CallbackPreparation::preallocateBuffers (int blockSize)
{
    auto* const state = getRuntimeState();
    auto* const session = runtimeStateManager != nullptr ? runtimeStateManager->getSession() : nullptr;

    if (state == nullptr || session == nullptr)
        return;

    // The pool is made for the session's block size; the device may deliver
    // longer blocks, and no bus may be mixed past the end of a pool buffer.
    // Every mixer of a block holds a stereo buffer of it until the block ends.
    auto const needed = ScratchBufferPool::stereoBuffersFor (*session);

    // The pool is made anew for a different block size, not just a longer one, but its buffer
    // count never shrinks: 8 buffers of 256 frames with a need for 3 of 512 become 8 of 512. A
    // block size of 0 or less leaves it alone.
    if (bufferPool != nullptr && blockSize > 0
        && (bufferPool->getBlockSize() != blockSize || bufferPool->getNumStereoBuffers() < needed))
        bufferPool->initialize (blockSize, std::max (needed, bufferPool->getNumStereoBuffers()));

    prepareBuffersInto (*state, runtimeStateManager->getPublishedSnapshot(), *session, blockSize);
}

// Serves both device starts and hand-overs, so it changes only the given state and this object's
// own members, and leaves the pool to its callers. Storage is sized first, then pointers into it
// are taken, then the id maps are filled for resolveRoutes.
void CallbackPreparation::prepareBuffersInto (RuntimeState& target, const RuntimeSnapshot* snapshot,
                                                 Okari::SessionConfig& sessionToSize, int blockSize)
{
    auto* const state = &target;
    auto* const session = &sessionToSize;
    // Clamped because a negative block size cast to size_t would ask for an enormous buffer.
    auto const frames = (std::size_t)std::max (0, blockSize);

    state->maxBlockSize = blockSize;
    state->totalChannelCount = 0;

    for (auto const& mixer : session->mixers)
        if (mixer != nullptr && ! mixer->channels.empty())
            state->totalChannelCount += static_cast<std::int32_t> (mixer->channels.size());

    auto* const ipc = ipcManager.load (std::memory_order_acquire);
    // The manager's output channels are the DAW returns here, and its input channels the DAW
    // Sends. Without a manager both counts are 0 and the lists become empty.
    auto const numReturns = ipc != nullptr ? ipc->getNumOutputChannels() : 0;
    auto const numSends = ipc != nullptr ? ipc->getNumInputChannels() : 0;

    state->dawReturnStorage.resize ((std::size_t)numReturns);
    state->dawReturnBuffers.resize ((std::size_t)numReturns);
    state->dawReturnBuffersById.clear();

    for (int i = 0; i < numReturns; ++i)
    {
        auto& storage = state->dawReturnStorage[(std::size_t)i];
        // The address is taken after the resize, which may move the buffer. The list and the id
        // map must hold the same pointer, because resolveRoutedChannels finds a return's index by
        // its address.
        storage.resize (frames);
        state->dawReturnBuffers[(std::size_t)i] = storage.data();
        state->dawReturnBuffersById[makeIpcOutId (i)] = storage.data();
    }

    state->dawSendStorage.resize ((std::size_t)numSends);
    state->dawSendBuffers.resize ((std::size_t)numSends);
    dawSendWritten.assign ((std::size_t)numSends, 1);
    dawSendPeaks.assign ((std::size_t)numSends, 0.0f);
    forgetBusTaps();
    dawSendSilentFrames.assign ((std::size_t)numSends, 0);

    for (int i = 0; i < numSends; ++i)
    {
        auto& storage = state->dawSendStorage[(std::size_t)i];
        storage.resize (frames);
        state->dawSendBuffers[(std::size_t)i] = storage.data();
    }

    state->channelInputStorage.clear();
    state->channelInputBuffersById.clear();
    state->channelInputStorage.reserve ((std::size_t)state->totalChannelCount);

    // A stereo input keeps both sides in one buffer, 1024 floats for 512 frames, where a mono one
    // has 512. If two channels share an id, the map keeps the later buffer and both resolve to it,
    // which resolveRoutedChannels counts as two places.
    Okari::forEachChannel (session->mixers, [&] (auto const&, auto const& channel)
                           {
                               state->channelInputStorage.emplace_back ((channel.channelType == stereoChannelType ? 2 : 1) * frames, 0.0f);
                               state->channelInputBuffersById[channel.id] = state->channelInputStorage.back().data(); });

    for (std::size_t i = 0; i < session->mixers.size() && i < state->mixers.size(); ++i)
    {
        auto const& mixer = session->mixers[i];
        auto* const record = state->mixers[i].get();

        if (mixer == nullptr || record == nullptr)
            continue;

        auto const count = mixer->channels.size();
        // Outputs hold two sides whatever the channel's type, hence 2 * frames, and busInputs is
        // pointed at them again after the resize.
        record->channelOutputs.resize (count);
        record->busInputs.resize (count);

        for (std::size_t k = 0; k < count; ++k)
        {
            record->channelOutputs[k].resize (2 * frames);
            record->busInputs[k] = record->channelOutputs[k].data();
        }

        // The buses are made in a pass of their own before the channels are walked, because a send
        // may target an aux that comes later in the list. Clearing first drops those of removed
        // aux channels.
        record->auxBusStorage.clear();
        record->auxBuses.clear();

        for (auto const& channel : mixer->channels)
        {
            if (channel != nullptr && channel->channelKind == auxChannelKind)
            {
                auto& storage = record->auxBusStorage[channel->id];
                storage.assign (2 * frames, 0.0f);
                record->auxBuses[channel->id] = storage.data();
            }
        }

        for (std::size_t j = 0; j < count && j < record->channels.size(); ++j)
        {
            auto const& channel = mixer->channels[j];
            auto* const runtime = record->channels[j].get();

            if (channel == nullptr || runtime == nullptr)
                continue;

            auto const isStereo = channel->channelType == stereoChannelType;
            // A buffer that already has the right shape keeps its memory, but it is cleared either
            // way, so no earlier audio remains in it.
            auto sizeBuffer = [blockSize] (juce::AudioBuffer<float>& buffer, int numChannels)
            {
                if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != blockSize)
                    buffer.setSize (numChannels, blockSize);

                buffer.clear();
            };

            sizeBuffer (runtime->preInsertBuffer, preFaderChannels (*channel));
            sizeBuffer (runtime->postInsertBuffer, postFaderChannels);

            // Without sends, or on an aux channel, no tap is kept and its pointer is null.
            // Otherwise it has the channel's own width: at 512 frames, 1024 floats for stereo and
            // 512 for mono.
            if (channel->channelKind == auxChannelKind || channel->auxSends.empty())
            {
                runtime->preFaderTapStorage.clear();
                runtime->preFaderTap = nullptr;
            }
            else
            {
                runtime->preFaderTapStorage.resize ((isStereo ? 2 : 1) * frames);
                runtime->preFaderTap = runtime->preFaderTapStorage.data();
            }

            // The sync sets auxBus and notedFor to null, so it must come before the loop that
            // notes them. The settled notes are dropped with it, since the buffers and send states
            // have just been redone.
            syncAuxSendStates (*channel, runtime->auxSendStates);
            runtime->settledSends.valid = false;
            runtime->settledRoad.valid = false;

            for (std::size_t k = 0; k < runtime->auxSendStates.size(); ++k)
            {
                auto& send = runtime->auxSendStates[k];
                // Only aux buses of the same mixer are searched. An id without one gives null,
                // which also makes the distinct test below fail.
                auto const bus = record->auxBuses.find (send.auxChannelId);
                send.auxBus = bus != record->auxBuses.end() ? bus->second : nullptr;
                send.notedFor = k < channel->auxSends.size() ? channel->auxSends[k].get() : nullptr;
            }

            // Stays true when every send has a bus and no two share one. With no sends it is true
            // as well, and begin lies above end, an empty range.
            auto distinct = true;
            runtime->auxBusesBegin = std::numeric_limits<std::uintptr_t>::max();
            runtime->auxBusesEnd = 0;

            for (std::size_t k = 0; k < runtime->auxSendStates.size() && distinct; ++k)
            {
                auto const* bus = runtime->auxSendStates[k].auxBus;
                distinct = bus != nullptr;

                for (std::size_t m = k + 1; m < runtime->auxSendStates.size() && distinct; ++m)
                    distinct = runtime->auxSendStates[m].auxBus != bus;

                // Integers are used because the order of pointers into separate buffers is
                // unspecified. The range runs from the lowest start to the highest end in bytes:
                // starts 4096 and 16384 at 512 frames end at 16384 + 2 * 512 * 4 = 20480. It
                // includes whatever lies between the buses and is complete only when distinct is
                // true, since the loop stops early otherwise.
                auto const begin = reinterpret_cast<std::uintptr_t> (bus);
                runtime->auxBusesBegin = std::min (runtime->auxBusesBegin, begin);
                runtime->auxBusesEnd = std::max (runtime->auxBusesEnd, begin + 2 * frames * sizeof (float));
            }

            runtime->auxBusesDistinct = distinct;
        }

        if (record->busInsertBuffer.getNumChannels() != mainBusChannels || record->busInsertBuffer.getNumSamples() != blockSize)
            record->busInsertBuffer.setSize (mainBusChannels, blockSize);

        record->busInsertBuffer.clear();
        record->channelCapacity = count;
        // The notes are emptied but given room for one entry per channel, or four meters per
        // channel, so they can fill up again without allocating.
        record->notedChannels.clear();
        record->notedChannels.reserve (count);
        record->notedAux.clear();
        record->notedAux.reserve (count);
        record->notedMeters.clear();
        record->notedMeters.reserve (4 * count);
        record->maxBlockSize = frames;
        record->soloNote.valid = false;
        record->settledMixer.valid = false;
    }

    state->channelMixerIndex.clear();
    state->busBuffersByMixerId.clear();
    channelLocations.clear();

    // Mixer and channel positions as the snapshot counts them: empty entries
    // of the session's lists have no place there.
    std::size_t snapshotMixer = 0;

    for (auto const& mixer : session->mixers)
    {
        if (mixer == nullptr)
            continue;

        state->busBuffersByMixerId[mixer->id] = nullptr;
        std::size_t snapshotChannel = 0;

        for (auto const& channel : mixer->channels)
        {
            if (channel == nullptr)
                continue;

            // Assignment keeps the last mixer for a repeated id, whereas emplace keeps the first
            // location. If the session holds a mixer, an empty entry and another mixer, the
            // channels of the last one get mixer index 1, not 2.
            state->channelMixerIndex[channel->id] = snapshotMixer;
            channelLocations.emplace (channel->id, ChannelLocation{ snapshotMixer, snapshotChannel });
            ++snapshotChannel;
        }

        ++snapshotMixer;
    }

    // Comes last because it reads the id maps, channelLocations and the mixer records filled
    // above, and keeps pointers into the new buffers.
    resolveRoutes (*state, snapshot);

    logLine ("AudioCallbackProcessor: Pre-allocated buffers for " + juce::String (state->totalChannelCount)
             + " channels, buffer size: " + juce::String (blockSize));
}

RuntimeState* CallbackPreparation::getRuntimeState() const noexcept
{
    return runtimeStateManager != nullptr ? runtimeStateManager->getRuntimeState() : nullptr;
}

// Null covers both no manager and one not yet initialised, so callers need a single check.
// prepareBuffersInto loads the pointer itself and takes the channel counts without asking whether
// the manager is initialised.
IPCManager* CallbackPreparation::getUsableIpcManager() const noexcept
{
    auto* const manager = ipcManager.load (std::memory_order_acquire);
    return manager != nullptr && manager->isInitialized() ? manager : nullptr;
}
