/*
 * Moves a block's samples along the enabled connections of a snapshot, each scaled by its live
 * level. When the snapshot is the one its routes were resolved for, the passes walk prepared lists
 * with cached pointers and gains; otherwise they walk the whole connection list and look buffers
 * up by id. Channel inputs have to be filled before processMixers adds buses to them, since a
 * first route may overwrite its input. The mixers then run in a fixed order, each leaving its bus
 * for later mixers and for the output and send passes. Written flags decide whether a route stores
 * into a destination or adds to it.
 */
#include "engine/AudioCallbackProcessor.h"

#include "engine/AudioCallbackSteps.h"
#include "engine/IPCManager.h"
#include "engine/MixerRuntime.h"
#include "engine/MixingLaws.h"
#include "engine/RuntimeState.h"
#include "engine/RuntimeStateManager.h"
#include "engine/SampleLoops.h"
#include "engine/ScratchBufferPool.h"
#include "model/LiveSetting.h"

#include <limits>

// The route passes of a block: hardware inputs and DAW Returns into the
// channel inputs, the buses into later mixers' channels and their taps, then
// the hardware outputs and the DAW Sends.
namespace
{
    // A route without live settings counts as off. Each pass loads the switch anew, so one flipped
    // during a block can be seen by one pass and missed by an earlier one.
    bool isEnabled (const SnapshotConnection& connection) noexcept
    {
        return connection.live != nullptr && connection.live->enabled.load (std::memory_order_relaxed);
    }

    /** destination[j × destinationStride + destinationOffset] += factor × source[j × sourceStride + sourceOffset] */
    void addScaled (float* destination, int destinationStride, int destinationOffset, const float* source,
                    int sourceStride, int sourceOffset, float factor, int numSamples) noexcept
    {
        // Both shortcuts take the side as an argument and the interleaved buffer unshifted, so
        // they must come before the offsets are folded into the pointers below. With a destination
        // offset of 1, the mono samples land on floats 1, 3, 5 and so on.
        if (destinationStride == 2 && sourceStride == 1 && CallbackPreparation::isStereoSide (destinationOffset))
        {
            SampleLoops::addScaledToSide (destination, destinationOffset, source + sourceOffset, factor, numSamples);
            return;
        }

        if (destinationStride == 1 && sourceStride == 2 && CallbackPreparation::isStereoSide (sourceOffset))
        {
            SampleLoops::addScaledFromSide (destination + destinationOffset, source, sourceOffset, factor, numSamples);
            return;
        }

        destination += destinationOffset;
        source += sourceOffset;

        if (destinationStride == 1 && sourceStride == 1)
        {
            SampleLoops::addScaled (destination, source, factor, numSamples);
            return;
        }

        // Left for the other shapes, such as one side of a bus into one side of a stereo input.
        // With both strides 2, destination offset 1 and source offset 0, sample 3 adds float 6 of
        // the source to float 7 of the destination.
        for (int j = 0; j < numSamples; ++j)
            destination[j * destinationStride] += factor * source[j * sourceStride];
    }

    /** Calls visit (r) for each route position: those of the list when the
        routes are resolved, else every position of the snapshot's routes. */
    template <typename Visit>
    void forEachRoute (bool resolved, const std::vector<std::size_t>& list, std::size_t numRoutes, Visit&& visit)
    {
        // The unresolved walk hands over connections of every type, so visitors must test types,
        // indices and switches themselves. The list is not read then, and a caller may pass an
        // unrelated one.
        if (resolved)
        {
            for (auto const r : list)
                visit (r);
        }
        else
        {
            for (std::size_t r = 0; r < numRoutes; ++r)
                visit (r);
        }
    }

    /** A hardware input by its parsed index; null when out of range or absent. */
    const float* hardwareInput (const float* const* inputs, int numInputs, int index) noexcept
    {
        if (inputs == nullptr || index < 0 || index >= numInputs)
            return nullptr;

        return inputs[index];
    }

    /** Adds a bus (sample 2j + side) or a mono source into a mono destination;
        with store, into a destination taken as +0 and not read (the same
        floats). False when the route names no side and nothing was written. */
    bool addSourceToMono (float* destination, const SnapshotConnection& connection, const float* source,
                          bool sourceIsBus, float factor, int numSamples, bool store = false) noexcept
    {
        if (sourceIsBus)
        {
            // Refused before anything is written, so the caller leaves the destination's flag at 0
            // and the next valid route can still be the one that stores.
            if (! CallbackPreparation::isStereoSide (connection.sourceChannelIndex))
                return false;

            if (store)
                SampleLoops::storeScaledFromSide (destination, source, connection.sourceChannelIndex, factor, numSamples);
            else
                addScaled (destination, 1, 0, source, 2, connection.sourceChannelIndex, factor, numSamples);

            return true;
        }

        if (store)
            SampleLoops::storeScaled (destination, source, factor, numSamples);
        else
            addScaled (destination, 1, 0, source, 1, 0, factor, numSamples);

        return true;
    }
} // namespace

// A resolved route keeps its last level in dB with the factor made from it, so the conversion runs
// only when the level moves; an unresolved one converts on each call. Callers test the switch
// earlier, and a route switched off in between still goes through, at factor 0. With resolved set,
// index must lie within resolvedRoutes.
float AudioCallbackProcessor::routeFactor (bool resolved, std::size_t index, const SnapshotConnection& connection) noexcept
{
    // The live switch and level of a route, read once per block; 0 for a route that is off.
    if (connection.live == nullptr || ! connection.live->enabled.load (std::memory_order_relaxed))
        return 0.0f;

    auto const gainDb = connection.live->gainDb.load (std::memory_order_relaxed);

    if (! resolved)
        return MixingLaws::decibelsToGain (gainDb);

    auto& route = resolvedRoutes[index];

    // The comparison also fails when either value is NaN, so a NaN in the cache leads to a
    // conversion instead of the reuse of an old factor.
    if (! (gainDb == route.gainDb))
    {
        route.gainDb = gainDb;
        route.factor = MixingLaws::decibelsToGain (gainDb);
    }

    return route.factor;
}

// The three per-send arrays must match the buffers in number before a send's index may be used on
// them. If one differs, mixDawSends clears the buffers first and lets the routes add.
bool AudioCallbackProcessor::dawSendsTracked (const RuntimeState& state) const noexcept
{
    return dawSendWritten.size() == state.dawSendBuffers.size() && dawSendSilentFrames.size() == dawSendWritten.size()
           && dawSendPeaks.size() == dawSendWritten.size();
}

// Null means that the tap stores nothing in this block: its kind of target is switched off, its
// index lies beyond the buffers at hand, or the buffer itself is null. runBusTaps calls it again
// in later blocks to compare the result with the noted pointer.
inline float* AudioCallbackProcessor::tapDestination (const BusTap& tap, const RuntimeState& state) const noexcept
{
    auto const d = tap.destination;

    if (tap.dawSend)
        return tapTargets.dawSends && d < state.dawSendBuffers.size() ? state.dawSendBuffers[d] : nullptr;

    return tapTargets.hardware && d < (std::size_t)tapTargets.numOutputs ? tapTargets.outputs[d] : nullptr;
}

// Boils a mixer's taps down to the stores that really happen, leaving out routes that are off or
// have no destination. The list is reused over many blocks, so whatever it depends on must be
// compared in runBusTaps before it is used again.
void AudioCallbackProcessor::noteBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, MixerTaps& taps) noexcept
{
    // Read before any route switch or level the stores take.
    taps.atChange = Okari::LiveSettingChanges::current();
    taps.hardware = tapTargets.hardware;
    taps.dawSends = tapTargets.dawSends;

    auto& count = taps.numStores;
    count = 0;

    for (int side = 0; side < 2; ++side)
    {
        // Taken before the first right store is added, so it is also correct, as 0, when the left
        // side has none.
        if (side == 1)
            taps.numLeft = count;

        for (int t = 0; t < taps.numTaps[side]; ++t)
        {
            auto const& tap = taps.taps[side][t];
            auto const& connection = snapshot.connections[tap.route];
            auto* const destination = tapDestination (tap, state);

            if (destination == nullptr || ! isEnabled (connection))
                continue;

            // The address of the peak is kept from block to block, so the peak arrays must not be
            // moved or resized while this note is in use.
            auto* const peak = tap.dawSend ? &dawSendPeaks[tap.destination] : &hardwareOutputPeaks[tap.destination];
            taps.stores[count] = { destination, routeFactor (true, tap.route, connection), peak };
            taps.storeTaps[count++] = &tap;
        }
    }

    taps.noted = true;
}

// Called by processMixers right after a mix, while the bus is complete and before later routes add
// to the same destinations. As long as the note holds, no switch or level is read and the stores
// run with the factors noted earlier.
void AudioCallbackProcessor::runBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, std::size_t mixerIndex,
                                         const float* bus, int numSamples) noexcept
{
    auto& taps = busTaps[mixerIndex];
    // The change counter covers switches and levels; the two target settings decide which taps may
    // store at all. A difference in one of them is enough to note again.
    auto stillNoted = taps.noted && taps.atChange == Okari::LiveSettingChanges::current()
                      && taps.hardware == tapTargets.hardware && taps.dawSends == tapTargets.dawSends;

    // The device may hand other output buffers in any block.
    for (int t = 0; t < taps.numStores && stillNoted; ++t)
        stillNoted = tapDestination (*taps.storeTaps[t], state) == taps.stores[t].destination;

    if (! stillNoted)
        noteBusTaps (snapshot, state, taps);

    // The flags are set in each block, even when the note is reused, because they are cleared per
    // block. A value other than 0 makes later routes add instead of storing over the tap's
    // samples.
    for (int t = 0; t < taps.numStores; ++t)
    {
        auto const& tap = *taps.storeTaps[t];

        if (tap.dawSend)
        {
            dawSendWritten[tap.destination] = AudioCallbackSteps::writtenByTap;
            // Known written at once: should the sends not be passed on in
            // this block, the next one must still clear it.
            dawSendSilentFrames[tap.destination] = 0;
        }
        else
        {
            hardwareOutputWritten[tap.destination] = AudioCallbackSteps::writtenByTap;
        }
    }

    // The stores are split at numLeft: with numStores 3 and numLeft 2, entries 0 and 1 take the
    // left side of the bus and entry 2 the right.
    MeterAccumulation::storeSidesWithPeaks (bus, taps.stores, taps.numLeft, taps.stores + taps.numLeft,
                                            taps.numStores - taps.numLeft, numSamples);
}

// Compares this block's input pointers with those setRoutedInputs last worked from, position by
// position in the routed list.
bool AudioCallbackProcessor::hardwareInputsNoted (const float* const* inputs, int numInputs) const noexcept
{
    // The list is sorted, its last the highest: every index read is in range.
    if (routedHardwareInputs.empty())
        return true;

    // Testing the two ends is enough for a sorted list: with indices 0, 2 and 5 and four inputs,
    // the last one fails. Such an index gives false in each block, so setRoutedInputs then runs in
    // full each time.
    if (inputs == nullptr || routedHardwareInputs.front() < 0 || routedHardwareInputs.back() >= numInputs)
        return false;

    for (std::size_t k = 0; k < routedHardwareInputs.size(); ++k)
        if (inputs[routedHardwareInputs[k]] != notedHardwareInputs[k])
            return false;

    return true;
}

// Moves no samples: it sets, for each routed channel, which source its left and right side read
// and at what factor. These entries stay as they are until a live setting or a used input pointer
// changes.
void AudioCallbackProcessor::setRoutedInputs (const RuntimeSnapshot&, const float* const* inputs, int numInputs) noexcept
{
    // Read before any route this block reads.
    auto const changes = Okari::LiveSettingChanges::current();

    if (routedInputsNote.valid && routedInputsNote.atChange == changes && hardwareInputsNoted (inputs, numInputs))
        return;

    // A route that is off or has no source this block leaves its side +0,
    // as the route pass would leave it; its level converts only on a change.
    auto sourceOf = [inputs, numInputs] (RoutedChannel::Side& side, float& factor) -> const float*
    {
        // The factor is left untouched when null is returned, so a reader of the entry must look
        // at the pointer first and ignore the factor beside a null one.
        if (side.live == nullptr || ! side.live->enabled.load (std::memory_order_relaxed))
            return nullptr;

        // A DAW Return takes precedence; the hardware index counts only for a side without one.
        auto const* const source = side.dawReturn != nullptr ? side.dawReturn
                                                             : hardwareInput (inputs, numInputs, side.hardwareInput);

        if (source == nullptr)
            return nullptr;

        auto const gainDb = side.live->gainDb.load (std::memory_order_relaxed);

        if (! (gainDb == side.gainDb))
        {
            side.gainDb = gainDb;
            side.factor = MixingLaws::decibelsToGain (gainDb);
        }

        factor = side.factor;
        return source;
    };

    for (auto& routed : routedChannels)
    {
        auto& entry = *routed.input;
        entry.left = sourceOf (routed.sides[0], entry.leftFactor);
        entry.right = sourceOf (routed.sides[1], entry.rightFactor);
    }

    // Kept in the order of routedHardwareInputs, since hardwareInputsNoted compares the two lists
    // entry by entry.
    for (std::size_t k = 0; k < routedHardwareInputs.size(); ++k)
        notedHardwareInputs[k] = hardwareInput (inputs, numInputs, routedHardwareInputs[k]);

    // Which readers now read their source at a factor of exactly 1.
    for (std::size_t slot = 0; slot < sourceReaders.size(); ++slot)
    {
        auto& reader = sourceReaders[slot];
        // Slots below readHardwareSlots stand for the hardware input of the same number, later
        // ones for the DAW Return held by the reader. With readHardwareSlots at 8, slot 3 is input
        // 3 and slot 8 is the first Return.
        auto const* const source = slot < (std::size_t)readHardwareSlots ? hardwareInput (inputs, numInputs, (int)slot)
                                                                         : reader.dawReturn;
        // Cleared before the tests, so a reader whose route was switched off or changed in level
        // does not keep the source of an earlier block.
        reader.unitySource = nullptr;

        if (reader.meter == nullptr || source == nullptr)
            continue;

        auto const& entry = *reader.entry;

        // The exact comparison is intended: only at 1 are the samples the channel reads the
        // source's own, and a factor of 0.999 already gives other values.
        if (reader.right ? entry.right == source && entry.rightFactor == 1.0f
                         : entry.left == source && entry.leftFactor == 1.0f)
            reader.unitySource = source;
    }

    // Stores the counter read at the start, not the current one. A setting changed while the loops
    // ran then differs from the note, and the next block sets the entries again.
    routedInputsNote = { true, changes };
}

// Null means that the source mixer has no bus at this point of the block, because it comes later
// in the order or was skipped; callers then drop the route. A mixer routed into itself therefore
// adds nothing.
const float* AudioCallbackProcessor::busSource (const RuntimeSnapshot& snapshot, const RuntimeState& state, bool resolved,
                                               std::size_t index, const SnapshotConnection& connection) const noexcept
{
    // A mixer's bus buffer is set once it was mixed in this block and taken
    // back at the block's end, exactly when the bus's id entry holds it.
    if (resolved)
        if (auto const mixer = resolvedRoutes[index].sourceMixer; mixer < snapshot.mixers.size())
            return snapshot.mixers[mixer].runtime != nullptr ? snapshot.mixers[mixer].runtime->busBuffer : nullptr;

    // Also reached by a resolved route whose sourceMixer lies beyond the mixer list. processMixers
    // keeps the id map filled for unresolved routes and when busBuffersReadById is set.
    return findBuffer (state.busBuffersByMixerId, connection.sourceId);
}

// Bus routes are left to processMixers, since no bus is mixed yet. The first route into a stereo
// input is held back instead of written, so that a second route for the other side can be stored
// together with it in one interleaved pass.
void AudioCallbackProcessor::routeInputsToChannels (const RuntimeSnapshot& snapshot, const float* const* inputs,
                                                    int numInputs, int numSamples)
{
    auto* const state = getRuntimeState();

    if (state == nullptr)
        return;

    auto const resolved = routesResolvedFor (snapshot);

    if (resolved)
        setRoutedInputs (snapshot, inputs, numInputs);

    forEachRoute (resolved, channelInputRoutes, snapshot.connections.size(), [&] (std::size_t r)
    {
        auto const& connection = snapshot.connections[r];

        if (connection.destinationType != Okari::MixerChannel || connection.sourceType == Okari::MixerMainBus
            || ! isEnabled (connection))
            return;

        float* input = nullptr;
        const SnapshotChannel* channel = nullptr;
        const float* source = nullptr;

        if (resolved)
        {
            input = resolvedRoutes[r].channelInput;
            channel = resolvedRoutes[r].channel;
        }
        else
        {
            auto const found = state->channelInputBuffersById.find (connection.destinationId);
            input = found != state->channelInputBuffersById.end() ? found->second : nullptr;
            channel = input != nullptr ? findChannel (snapshot, connection.destinationId) : nullptr;
        }

        if (input == nullptr || channel == nullptr)
            return;

        if (connection.sourceType == Okari::DawReturn)
            source = resolved ? resolvedRoutes[r].dawReturn : findBuffer (state->dawReturnBuffersById, connection.sourceId);
        else if (connection.sourceType == Okari::HardwareInput)
            source = hardwareInput (inputs, numInputs, connection.sourceIndex);

        if (source == nullptr)
            return;

        auto const factor = routeFactor (resolved, r, connection);
        auto const stereo = channel->type == stereoChannelType;

        // Must come before the written flag is set; otherwise a route that writes nothing would
        // make the next one add to an input nobody has stored into.
        if (stereo && ! isStereoSide (connection.destinationChannelIndex))
            return;

        // The largest value stands for no slot: it fails both size checks below, so the route goes
        // straight to adding.
        auto const slot = resolved && firstRouteStores ? resolvedRoutes[r].inputSlot : std::numeric_limits<std::size_t>::max();
        auto const side = connection.destinationChannelIndex;

        if (slot < inputWritten.size() && inputWritten[slot] == 0)
        {
            inputWritten[slot] = 1;

            if (! stereo)
            {
                SampleLoops::storeScaled (input, source, factor, numSamples);
            }
            else if (heldSlots.size() < heldSlots.capacity() && slot < heldSides.size())
            {
                heldSides[slot] = { input, source, factor, side };
                // The capacity test above keeps this from allocating on the audio thread. The list
                // records which slots may still be held after the pass; a held side has to go
                // through storeHeldSide before its input is read or added to.
                heldSlots.push_back (slot);
            }
            else
            {
                SampleLoops::storeScaledToSide (input, side, source, factor, numSamples);
            }

            return;
        }

        // A side of 0 or 1 means that a route is waiting, -1 that nothing is held.
        if (slot < heldSides.size() && heldSides[slot].side >= 0)
        {
            auto& held = heldSides[slot];

            if (held.side != side)
            {
                // The routes may come in either order. If side 1 is held at factor 0.5 and the new
                // route is side 0 at factor 1, leftIsHeld is false: the new source goes left at 1
                // and the held one right at 0.5.
                auto const leftIsHeld = held.side == 0;
                SampleLoops::storeScaledToBothSides (input, leftIsHeld ? held.source : source, leftIsHeld ? held.factor : factor,
                                                     leftIsHeld ? source : held.source, leftIsHeld ? factor : held.factor,
                                                     numSamples);
                // Both sides are written now, so the hold ends without a store; a later
                // storeHeldSide for this slot does nothing.
                held.side = -1;
                return;
            }

            // A second route to the same side cannot be paired. The held one is stored first, so
            // that the add below has samples to add to.
            storeHeldSide (slot, numSamples);
        }

        if (stereo)
            addScaled (input, 2, connection.destinationChannelIndex, source, 1, 0, factor, numSamples);
        else
            addScaled (input, 1, 0, source, 1, 0, factor, numSamples);
    });
}

// Writes a waiting side on its own and ends the hold. A repeated call does nothing, as the side is
// then -1.
void AudioCallbackProcessor::storeHeldSide (std::size_t slot, int numSamples) noexcept
{
    auto& held = heldSides[slot];

    if (held.side >= 0)
        SampleLoops::storeScaledToSide (held.input, held.side, held.source, held.factor, numSamples);

    held.side = -1;
}

// For each mixer in turn, adds the finished buses routed to its channels, mixes into a fresh bus,
// then offers that bus to what follows. mixerOrder has to put a feeding mixer before the one it
// feeds, or that route stays silent.
void AudioCallbackProcessor::processMixers (const RuntimeSnapshot& snapshot, int numSamples)
{
    auto* const state = getRuntimeState();

    if (runtimeStateManager == nullptr || deviceManager == nullptr || state == nullptr
        || runtimeStateManager->getPublishedSnapshot() == nullptr || bufferPool == nullptr)
        return;

    auto const resolved = routesResolvedFor (snapshot);
    // With resolved routes only a bus whose id is not unique is found by id.
    auto const keepById = ! resolved || busBuffersReadById;

    // Drops the buses of the previous block. Left in place, a mixer that runs before its source
    // would add an old buffer instead of nothing.
    if (keepById)
        for (auto& entry : state->busBuffersByMixerId)
            entry.second = nullptr;

    auto const sampleRate = getDeviceSampleRate();

    for (auto const index : state->mixerOrder)
    {
        // The order comes from the runtime state and the mixers from the snapshot, so each index
        // is checked against the list it is used on.
        if (index >= snapshot.mixers.size())
            continue;

        auto const& mixer = snapshot.mixers[(std::size_t)index];

        if (mixer.config == nullptr || mixer.runtime == nullptr)
            continue;

        // Resolved routes come with one list per snapshot mixer; the list
        // is not read otherwise.
        auto const& busRoutes = resolved ? busRoutesByMixer[(std::size_t)index] : channelInputRoutes;

        // Buses of mixers earlier in the order feed this mixer's channels.
        forEachRoute (resolved, busRoutes, snapshot.connections.size(), [&] (std::size_t r)
        {
            auto const& connection = snapshot.connections[r];

            if (connection.sourceType != Okari::MixerMainBus || connection.destinationType != Okari::MixerChannel
                || ! isEnabled (connection))
                return;

            if (resolved)
            {
                if (resolvedRoutes[r].ownerMixer != index)
                    return;
            }
            else
            {
                // An unresolved walk meets the same connection once per mixer. Only the mixer that
                // owns the channel takes it; without this test the bus would be added again on
                // behalf of later mixers.
                auto const owner = state->channelMixerIndex.find (connection.destinationId);

                if (owner == state->channelMixerIndex.end() || owner->second != index)
                    return;
            }

            auto const* const bus = busSource (snapshot, *state, resolved, r, connection);

            if (bus == nullptr || ! isStereoSide (connection.sourceChannelIndex))
                return;

            float* input = nullptr;
            const SnapshotChannel* channel = nullptr;

            if (resolved)
            {
                input = resolvedRoutes[r].channelInput;
                channel = resolvedRoutes[r].ownerChannel;
            }
            else
            {
                auto const found = state->channelInputBuffersById.find (connection.destinationId);
                input = found != state->channelInputBuffersById.end() ? found->second : nullptr;
                channel = findChannelInMixer (snapshot, (std::size_t)index, connection.destinationId);
            }

            if (input == nullptr || channel == nullptr)
                return;

            auto const factor = routeFactor (resolved, r, connection);

            if (channel->type == stereoChannelType)
            {
                if (isStereoSide (connection.destinationChannelIndex))
                    addScaled (input, 2, connection.destinationChannelIndex, bus, 2, connection.sourceChannelIndex,
                               factor, numSamples);
            }
            else
            {
                addScaled (input, 1, 0, bus, 2, connection.sourceChannelIndex, factor, numSamples);
            }
        });

        // The buffer is not handed back here, because later mixers and the output and send passes
        // still read it through busSource.
        auto* const busBuffer = bufferPool->acquireStereo();

        if (busBuffer == nullptr)
        {
            // This mixer stays silent for the block; nothing it feeds hears it.
            state->errorCount.fetch_add (1, std::memory_order_relaxed);
            continue;
        }

        // The mixing writes every float of the bus, silence included.
        if (resolved && (std::size_t)index < resolvedMixers.size())
            processMixer (mixer, resolvedMixers[(std::size_t)index], busBuffer, numSamples, sampleRate, snapshot.metering);
        else
            processMixer (mixer, state->channelInputBuffersById, busBuffer, numSamples, sampleRate, snapshot.metering);

        // Set only after the mix, so busSource cannot hand out a bus that is still being written.
        mixer.runtime->busBuffer = busBuffer;

        // Taps need resolved routes, because their factors come from the cache in resolvedRoutes.
        if ((tapTargets.hardware || tapTargets.dawSends) && resolved && (std::size_t)index < busTaps.size())
            runBusTaps (snapshot, *state, (std::size_t)index, busBuffer, numSamples);

        // Keys are made with the buffers; adding one here would allocate.
        if (keepById)
            if (auto const slot = state->busBuffersByMixerId.find (mixer.id); slot != state->busBuffersByMixerId.end())
                slot->second = busBuffer;
    }
}

// Sums buses, DAW Returns and hardware inputs into the device's outputs. It has to run after
// processMixers, as a bus not mixed yet counts as an absent source.
void AudioCallbackProcessor::routeToHardwareOutputs (const RuntimeSnapshot& snapshot, float* const* outputs, int numOutputs,
                                                     const float* const* inputs, int numInputs, int numSamples)
{
    auto* const state = getRuntimeState();

    if (state == nullptr || outputs == nullptr)
        return;

    auto const resolved = routesResolvedFor (snapshot);
    // With hardware taps on, the tapped routes were already stored during the mixing; walking the
    // full list would add those buses a second time.
    auto const& routes = tapTargets.hardware ? untappedHardwareOutputRoutes : hardwareOutputRoutes;

    forEachRoute (resolved, routes, snapshot.connections.size(), [&] (std::size_t r)
    {
        auto const& connection = snapshot.connections[r];

        if (connection.destinationType != Okari::HardwareOutput || connection.destinationIndex < 0
            || connection.destinationIndex >= numOutputs || ! isEnabled (connection))
            return;

        auto* const output = outputs[connection.destinationIndex];

        if (output == nullptr)
            return;

        const float* source = nullptr;
        auto const sourceIsBus = connection.sourceType == Okari::MixerMainBus;

        if (sourceIsBus)
            source = busSource (snapshot, *state, resolved, r, connection);
        else if (connection.sourceType == Okari::DawReturn)
            source = resolved ? resolvedRoutes[r].dawReturn : findBuffer (state->dawReturnBuffersById, connection.sourceId);
        else if (connection.sourceType == Okari::HardwareInput)
            source = hardwareInput (inputs, numInputs, connection.sourceIndex);

        if (source == nullptr)
            return;

        auto const d = (std::size_t)connection.destinationIndex;
        // The first route replaces what the buffer held, later ones add. An output written by a
        // tap has flag 2, not 0, so a route after the tap adds on top of it.
        auto const first = firstOutputRouteStores && hardwareOutputWritten[d] == 0;

        // Setting 1 also replaces a tap's 2. The tap's peak no longer fits once another route was
        // added, and peakOf then measures the buffer instead.
        if (addSourceToMono (output, connection, source, sourceIsBus, routeFactor (resolved, r, connection), numSamples,
                             first)
            && d < hardwareOutputWritten.size())
            hardwareOutputWritten[d] = 1;
    });
}

// Fills the send buffers, fades them if a fade is on, passes them to the DAW side and then writes
// their meters. The bus routes need the mixers to have run.
void AudioCallbackProcessor::mixDawSends (const RuntimeSnapshot& snapshot, const float* const* inputs, int numInputs,
                                          int numSamples)
{
    auto* const ipc = getUsableIpcManager();
    auto* const state = getRuntimeState();

    // When one of these tests fails, nothing is passed on and the heartbeat is not counted for the
    // block either.
    if (ipc == nullptr || runtimeStateManager == nullptr || state == nullptr || numSamples > state->maxBlockSize
        || state->dawSendBuffers.empty())
        return;

    auto const numSends = static_cast<int> (state->dawSendBuffers.size());

    // Tracked, a send's first route stores and the sends no route wrote are
    // silenced after the routes; otherwise all are silenced first. The
    // sends' taps ran with the mixing, their flags cleared before it.
    auto const tracked = dawSendsTracked (*state);

    // With send taps on, the flags already hold this block's tap marks. Clearing them here would
    // let the next route store over the tapped samples.
    if (tracked && ! tapTargets.dawSends)
        std::fill (dawSendWritten.begin(), dawSendWritten.end(), (unsigned char)0);
    else if (! tracked)
        for (auto* buffer : state->dawSendBuffers)
            AudioCallbackSteps::zero (buffer, numSamples);

    auto const resolved = routesResolvedFor (snapshot);
    auto const& routes = tapTargets.dawSends ? untappedDawSendRoutes : dawSendRoutes;

    forEachRoute (resolved, routes, snapshot.connections.size(), [&] (std::size_t r)
    {
        auto const& connection = snapshot.connections[r];

        if (connection.destinationType != Okari::DawSend || connection.destinationIndex < 0
            || connection.destinationIndex >= numSends || ! isEnabled (connection))
            return;

        const float* source = nullptr;
        auto const sourceIsBus = connection.sourceType == Okari::MixerMainBus;

        if (sourceIsBus)
            source = busSource (snapshot, *state, resolved, r, connection);
        else if (connection.sourceType == Okari::HardwareInput)
            source = hardwareInput (inputs, numInputs, connection.sourceIndex);

        // A DAW Return routed to a DAW Send also ends here, as neither branch above gives it a
        // source.
        if (source == nullptr)
            return;

        auto const d = (std::size_t)connection.destinationIndex;

        // As with the outputs, a route added after a tap turns the flag from 2 to 1, so the send's
        // peak is read from the summed buffer.
        if (addSourceToMono (state->dawSendBuffers[d], connection, source, sourceIsBus, routeFactor (resolved, r, connection),
                             numSamples, tracked && dawSendWritten[d] == 0)
            && tracked)
            dawSendWritten[d] = 1;
    });

    // A send that stayed silent since it was last cleared needs no clearing.
    if (tracked)
    {
        // Counts how many leading samples of an unwritten send are known to be zero. After a
        // written block, a silent one of 256 clears the buffer and notes 256; further blocks of
        // 256 skip the clearing, and one of 512 clears again.
        for (std::size_t k = 0; k < dawSendWritten.size(); ++k)
        {
            if (dawSendWritten[k] != 0)
            {
                dawSendSilentFrames[k] = 0;
            }
            else if (dawSendSilentFrames[k] < numSamples)
            {
                AudioCallbackSteps::zero (state->dawSendBuffers[k], numSamples);
                dawSendSilentFrames[k] = numSamples;
            }
        }
    }

    // Comes after the last route and before the write, so that the DAW receives the faded samples.
    // Peaks found by the taps were taken before the fade and no longer match.
    if (outputFade.active)
        fadeBuffers (state->dawSendBuffers.data(), numSends, numSamples);

    ipc->writeDawSends (state->dawSendBuffers.data(), numSends, numSamples);

    // Faded, the sends' peaks are read from what they hold.
    AudioCallbackSteps::WrittenFlags const flags (tracked && ! outputFade.active ? &dawSendWritten : nullptr,
                                                  &dawSendPeaks, (std::size_t)numSends);

    // There may be fewer meters than sends: meterAt gives null past the end of its list, and
    // writeDawPeak ignores it.
    for (std::size_t k = 0; k < (std::size_t)numSends; ++k)
        AudioCallbackSteps::writeDawPeak (AudioCallbackSteps::meterAt (state->dawMeters.inputMeters, k),
                                          flags.peakOf (state->dawSendBuffers[k], numSamples, k));

    ipc->incrementHeartbeat();
}
