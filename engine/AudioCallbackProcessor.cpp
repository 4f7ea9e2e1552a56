#include "engine/AudioCallbackProcessor.h"

#include "engine/AuxSendState.h"
#include "engine/DeviceManager.h"
#include "engine/IPCManager.h"
#include "engine/MeterAccumulation.h"
#include "engine/MixerProcessing.h"
#include "engine/MixingLaws.h"
#include "engine/RuntimeHandOver.h"
#include "engine/RuntimeStateManager.h"
#include "engine/SampleLoops.h"
#include "engine/ScratchBufferPool.h"
#include "logging/AsyncLogger.h"
#include "model/ForEachChannel.h"
#include "model/IpcChannelIds.h"
#include "plugins/InsertChainProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <thread>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
# include <xmmintrin.h>
# define OKARI_HAS_MXCSR 1
#else
# define OKARI_HAS_MXCSR 0
#endif

namespace
{
    // An output or DAW Send flag: written by its bus tap, whose pass found its peak.
    constexpr unsigned char writtenByTap = 2;

    void silence (float* const* outputs, int numOutputs, int numSamples) noexcept
    {
        if (outputs == nullptr || numSamples <= 0)
            return;

        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                std::fill (outputs[i], outputs[i] + numSamples, 0.0f);
    }

    void zero (float* buffer, int numFloats) noexcept
    {
        if (buffer != nullptr && numFloats > 0)
            std::fill (buffer, buffer + numFloats, 0.0f);
    }

    /** Flush-to-zero (bit 15) and denormals-are-zero (bit 6): a decaying
        signal must never slow the block down with denormal arithmetic. */
    void enableFlushToZero() noexcept
    {
#if OKARI_HAS_MXCSR
        _mm_setcsr (_mm_getcsr() | 0x8040u);
#endif
    }

    float blockLevelDb (const float* buffer, int numSamples) noexcept
    {
        return MeterState::toDb (MeterAccumulation::blockPeak (buffer, numSamples));
    }

    MeterState* meterAt (const std::vector<std::unique_ptr<MeterState>>& meters, std::size_t index) noexcept
    {
        return index < meters.size() ? meters[index].get() : nullptr;
    }

    /** The flags and the taps' peaks of count channels: null where not at
        hand for every one of them. */
    struct WrittenFlags
    {
        WrittenFlags (const std::vector<unsigned char>* written, const std::vector<float>* tapPeaks,
                      std::size_t count) noexcept
            : flags (written != nullptr && written->size() >= count ? written->data() : nullptr)
            , peaks (tapPeaks != nullptr && tapPeaks->size() >= count ? tapPeaks->data() : nullptr)
        {
        }

        /** Channel i's block peak: silent when flagged as not written (0),
            its tap's when written by one, else read. */
        float peakOf (const float* channel, int numSamples, std::size_t i) const noexcept
        {
            if (flags != nullptr && flags[i] == 0)
                return 0.0f;

            if (flags != nullptr && flags[i] == writtenByTap && peaks != nullptr)
                return peaks[i];

            return MeterAccumulation::blockPeak (channel, numSamples);
        }

        const unsigned char* flags;
        const float* peaks;
    };

    /** Hardware meters get the block peak of channel i, for i below both
        counts; a null channel is skipped. A channel flagged as not written is
        silent, one written by a tap has its peak in tapPeaks. */
    void writeHardwarePeaks (const std::vector<std::unique_ptr<MeterState>>& meters, const float* const* channels,
                             int numChannels, int numSamples, const std::vector<unsigned char>* written,
                             const std::vector<float>* tapPeaks) noexcept
    {
        if (channels == nullptr)
            return;

        auto const count = std::min ((std::size_t)std::max (numChannels, 0), meters.size());
        auto const* const meterList = meters.data(); // held: the stores could otherwise be taken to move it
        WrittenFlags const flags (written, tapPeaks, count);

        for (std::size_t i = 0; i < count; ++i)
            if (auto* const meter = meterList[i].get(); meter != nullptr && channels[i] != nullptr)
                meter->peakDb.store (meter->convertPeakDb (flags.peakOf (channels[i], numSamples, i)),
                                     std::memory_order_relaxed);
    }

    /** DAW meters show the block peak as both peak and RMS; their hold is left alone. */
    void writeDawLevel (MeterState* meter, float levelDb) noexcept
    {
        if (meter != nullptr)
        {
            meter->peakDb.store (levelDb, std::memory_order_relaxed);
            meter->rmsDb.store (levelDb, std::memory_order_relaxed);
        }
    }

    /** writeDawLevel of a linear block peak, converted only when it changed. */
    void writeDawPeak (MeterState* meter, float peak) noexcept
    {
        if (meter != nullptr)
            writeDawLevel (meter, meter->convertPeakDb (peak));
    }

    bool isEnabled (const SnapshotConnection& connection) noexcept
    {
        return connection.live != nullptr && connection.live->enabled.load (std::memory_order_relaxed);
    }

    /** destination[j × destinationStride + destinationOffset] += factor × source[j × sourceStride + sourceOffset] */
    void addScaled (float* destination, int destinationStride, int destinationOffset, const float* source,
                    int sourceStride, int sourceOffset, float factor, int numSamples) noexcept
    {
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

        for (int j = 0; j < numSamples; ++j)
            destination[j * destinationStride] += factor * source[j * sourceStride];
    }

    /** Calls visit (r) for each route position: those of the list when the
        routes are resolved, else every position of the snapshot's routes. */
    template <typename Visit>
    void forEachRoute (bool resolved, const std::vector<std::size_t>& list, std::size_t numRoutes, Visit&& visit)
    {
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

AudioCallbackProcessor::~AudioCallbackProcessor()
{
    shutdown();
}

bool AudioCallbackProcessor::initialize (DeviceManager* newDeviceManager, RuntimeStateManager* newRuntimeStateManager,
                                         IPCManager* newIpcManager, ScratchBufferPool* newBufferPool)
{
    if (initialized)
    {
        logLine ("AudioCallbackProcessor: Already initialized");
        return false;
    }

    deviceManager = newDeviceManager;
    runtimeStateManager = newRuntimeStateManager;
    ipcManager.store (newIpcManager, std::memory_order_release);
    bufferPool = newBufferPool;
    initialized = true;
    logLine ("AudioCallbackProcessor: Initialized successfully");
    return true;
}

void AudioCallbackProcessor::shutdown()
{
    if (! initialized)
        return;

    logLine ("AudioCallbackProcessor: Shutting down...");

    if (deviceManager != nullptr)
        deviceManager->waitForAudioCallbackToComplete();

    deviceManager = nullptr;
    runtimeStateManager = nullptr;
    ipcManager.store (nullptr, std::memory_order_release);
    initialized = false;
    logLine ("AudioCallbackProcessor: Shutdown complete");
}

void AudioCallbackProcessor::setIpcChannelCounts (int numInputs, int numOutputs) noexcept
{
    ipcInputChannelCount = std::max (0, numInputs);
    ipcOutputChannelCount = std::max (0, numOutputs);
}


inline bool AudioCallbackProcessor::routesResolvedFor (const RuntimeSnapshot& snapshot) const noexcept
{
    return resolvedSnapshot == &snapshot && resolvedGeneration == snapshot.generation
           && resolvedRouteCount == snapshot.connections.size();
}

float AudioCallbackProcessor::routeFactor (bool resolved, std::size_t index, const SnapshotConnection& connection) noexcept
{
    // The live switch and level of a route, read once per block; 0 for a route that is off.
    if (connection.live == nullptr || ! connection.live->enabled.load (std::memory_order_relaxed))
        return 0.0f;

    auto const gainDb = connection.live->gainDb.load (std::memory_order_relaxed);

    if (! resolved)
        return MixingLaws::decibelsToGain (gainDb);

    auto& route = resolvedRoutes[index];

    if (! (gainDb == route.gainDb))
    {
        route.gainDb = gainDb;
        route.factor = MixingLaws::decibelsToGain (gainDb);
    }

    return route.factor;
}

bool AudioCallbackProcessor::dawSendsTracked (const RuntimeState& state) const noexcept
{
    return dawSendWritten.size() == state.dawSendBuffers.size() && dawSendSilentFrames.size() == dawSendWritten.size()
           && dawSendPeaks.size() == dawSendWritten.size();
}

inline float* AudioCallbackProcessor::tapDestination (const BusTap& tap, const RuntimeState& state) const noexcept
{
    auto const d = tap.destination;

    if (tap.dawSend)
        return tapTargets.dawSends && d < state.dawSendBuffers.size() ? state.dawSendBuffers[d] : nullptr;

    return tapTargets.hardware && d < (std::size_t)tapTargets.numOutputs ? tapTargets.outputs[d] : nullptr;
}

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
        if (side == 1)
            taps.numLeft = count;

        for (int t = 0; t < taps.numTaps[side]; ++t)
        {
            auto const& tap = taps.taps[side][t];
            auto const& connection = snapshot.connections[tap.route];
            auto* const destination = tapDestination (tap, state);

            if (destination == nullptr || ! isEnabled (connection))
                continue;

            auto* const peak = tap.dawSend ? &dawSendPeaks[tap.destination] : &hardwareOutputPeaks[tap.destination];
            taps.stores[count] = { destination, routeFactor (true, tap.route, connection), peak };
            taps.storeTaps[count++] = &tap;
        }
    }

    taps.noted = true;
}

void AudioCallbackProcessor::runBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, std::size_t mixerIndex,
                                         const float* bus, int numSamples) noexcept
{
    auto& taps = busTaps[mixerIndex];
    auto stillNoted = taps.noted && taps.atChange == Okari::LiveSettingChanges::current()
                      && taps.hardware == tapTargets.hardware && taps.dawSends == tapTargets.dawSends;

    // The device may hand other output buffers in any block.
    for (int t = 0; t < taps.numStores && stillNoted; ++t)
        stillNoted = tapDestination (*taps.storeTaps[t], state) == taps.stores[t].destination;

    if (! stillNoted)
        noteBusTaps (snapshot, state, taps);

    for (int t = 0; t < taps.numStores; ++t)
    {
        auto const& tap = *taps.storeTaps[t];

        if (tap.dawSend)
        {
            dawSendWritten[tap.destination] = writtenByTap;
            // Known written at once: should the sends not be passed on in
            // this block, the next one must still clear it.
            dawSendSilentFrames[tap.destination] = 0;
        }
        else
        {
            hardwareOutputWritten[tap.destination] = writtenByTap;
        }
    }

    MeterAccumulation::storeSidesWithPeaks (bus, taps.stores, taps.numLeft, taps.stores + taps.numLeft,
                                            taps.numStores - taps.numLeft, numSamples);
}

inline float AudioCallbackProcessor::readLevelOf (std::size_t slot, const float* source, bool readersUsable) const noexcept
{
    if (! readersUsable || slot >= sourceReaders.size())
        return std::numeric_limits<float>::quiet_NaN();

    return levelFrom (sourceReaders[slot], source);
}

inline float AudioCallbackProcessor::levelFrom (const SourceReader& reader, const float* source) noexcept
{
    // The meter closed on 0 + 1 × the source: the source's own peak, its
    // blocks starting from zero as every block closes it.
    return reader.unitySource != nullptr && reader.unitySource == source && *reader.roadsTaken
               ? reader.meter->peakDb.load (std::memory_order_relaxed)
               : std::numeric_limits<float>::quiet_NaN();
}

bool AudioCallbackProcessor::hardwareInputsNoted (const float* const* inputs, int numInputs) const noexcept
{
    // The list is sorted, its last the highest: every index read is in range.
    if (routedHardwareInputs.empty())
        return true;

    if (inputs == nullptr || routedHardwareInputs.front() < 0 || routedHardwareInputs.back() >= numInputs)
        return false;

    for (std::size_t k = 0; k < routedHardwareInputs.size(); ++k)
        if (inputs[routedHardwareInputs[k]] != notedHardwareInputs[k])
            return false;

    return true;
}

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
        if (side.live == nullptr || ! side.live->enabled.load (std::memory_order_relaxed))
            return nullptr;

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

    for (std::size_t k = 0; k < routedHardwareInputs.size(); ++k)
        notedHardwareInputs[k] = hardwareInput (inputs, numInputs, routedHardwareInputs[k]);

    // Which readers now read their source at a factor of exactly 1.
    for (std::size_t slot = 0; slot < sourceReaders.size(); ++slot)
    {
        auto& reader = sourceReaders[slot];
        auto const* const source = slot < (std::size_t)readHardwareSlots ? hardwareInput (inputs, numInputs, (int)slot)
                                                                         : reader.dawReturn;
        reader.unitySource = nullptr;

        if (reader.meter == nullptr || source == nullptr)
            continue;

        auto const& entry = *reader.entry;

        if (reader.right ? entry.right == source && entry.rightFactor == 1.0f
                         : entry.left == source && entry.leftFactor == 1.0f)
            reader.unitySource = source;
    }

    routedInputsNote = { true, changes };
}

//==============================================================================
namespace
{
    /** A running processor moves over whole; a successor keeps the one made
        for it only where there was none. */
    void takeProcessor (std::unique_ptr<InsertChainProcessor>& to, std::unique_ptr<InsertChainProcessor>& from) noexcept
    {
        if (from != nullptr)
            to = std::move (from);
    }

    /** What carries a strip on into its successor: where its ramps stand
        (mute and solo's among them), its meters and its insert processors
        (moved: the instances keep running as they were). The rest of the
        successor was made for the new layout. */
    void carryChannel (ChannelRuntime& from, ChannelRuntime& to) noexcept
    {
        to.gainRamp = from.gainRamp;
        to.panLeftRamp = from.panLeftRamp;
        to.panRightRamp = from.panRightRamp;
        to.balanceLeftRamp = from.balanceLeftRamp;
        to.balanceRightRamp = from.balanceRightRamp;
        to.audibleRamp = from.audibleRamp;
        to.laws = from.laws;

        for (auto [meter, source] : { std::pair { &to.inputMeter, &from.inputMeter },
                                      std::pair { &to.inputMeterLeft, &from.inputMeterLeft },
                                      std::pair { &to.inputMeterRight, &from.inputMeterRight },
                                      std::pair { &to.outputMeterLeft, &from.outputMeterLeft },
                                      std::pair { &to.outputMeterRight, &from.outputMeterRight } })
            meter->copyFrom (*source);

        takeProcessor (to.preInserts, from.preInserts);
        takeProcessor (to.postInserts, from.postInserts);
    }

    void carryMixer (MixerRuntime& from, MixerRuntime& to) noexcept
    {
        to.busGainRamp = from.busGainRamp;
        to.busAudibleRamp = from.busAudibleRamp;
        to.busGainDb = from.busGainDb;
        to.busGain = from.busGain;
        to.busMeterLeft.copyFrom (from.busMeterLeft);
        to.busMeterRight.copyFrom (from.busMeterRight);

        takeProcessor (to.busPreInserts, from.busPreInserts);
        takeProcessor (to.busPostInserts, from.busPostInserts);
    }

    /** Swaps the records and every per-block buffer and lookup; the meters
        of the device's channels and the flags stay. No allocation. */
    void swapLayouts (RuntimeState& a, RuntimeState& b) noexcept
    {
        using std::swap;
        swap (a.mixers, b.mixers);
        swap (a.maxBlockSize, b.maxBlockSize);
        swap (a.totalChannelCount, b.totalChannelCount);
        swap (a.dawReturnStorage, b.dawReturnStorage);
        swap (a.dawReturnBuffers, b.dawReturnBuffers);
        swap (a.dawReturnBuffersById, b.dawReturnBuffersById);
        swap (a.channelInputStorage, b.channelInputStorage);
        swap (a.channelInputBuffersById, b.channelInputBuffersById);
        swap (a.dawSendStorage, b.dawSendStorage);
        swap (a.dawSendBuffers, b.dawSendBuffers);
        swap (a.mixerOrder, b.mixerOrder);
        swap (a.channelMixerIndex, b.channelMixerIndex);
        swap (a.busBuffersByMixerId, b.busBuffersByMixerId);
    }
} // namespace

void AudioCallbackProcessor::offerHandOver (RuntimeHandOver& handOver) noexcept
{
    pendingHandOver.store (&handOver, std::memory_order_release);
}

bool AudioCallbackProcessor::takeOfferedHandOver() noexcept
{
    auto* const handOver = pendingHandOver.exchange (nullptr, std::memory_order_acq_rel);

    if (handOver == nullptr)
        return false;

    applyHandOver (*handOver);
    return true;
}

void AudioCallbackProcessor::applyHandOver (RuntimeHandOver& handOver) noexcept
{
    for (auto const& carry : handOver.mixers)
        carryMixer (*carry.from, *carry.to);

    for (auto const& carry : handOver.channels)
        carryChannel (*carry.from, *carry.to);

    for (auto const& carry : handOver.restartedChannels)
    {
        takeProcessor (carry.to->preInserts, carry.from->preInserts);
        takeProcessor (carry.to->postInserts, carry.from->postInserts);
    }

    for (auto const& carry : handOver.sends)
    {
        carry.to->gainRamp = carry.from->gainRamp;
        carry.to->levelDb = carry.from->levelDb;
        carry.to->levelFactor = carry.from->levelFactor;
    }

    if (auto* const state = getRuntimeState())
        swapLayouts (*state, *handOver.state);

    std::swap (static_cast<RouteResolution&> (*this), handOver.resolution);
    runtimeStateManager->publishHandedOver (handOver.snapshot.get());
    handOver.taken.store (true, std::memory_order_release);
}

//==============================================================================
void AudioCallbackProcessor::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                               float* const* outputs, int numOutputs, int numSamples,
                                                               const juce::AudioIODeviceCallbackContext&)
{
    auto* const manager = runtimeStateManager;

    // A callback longer than its period: the interface's next block came late.
    struct OverrunCheck
    {
        DropoutCounts& counts;
        std::chrono::steady_clock::time_point const deadline;

        ~OverrunCheck()
        {
            if (std::chrono::steady_clock::now() > deadline)
                DropoutCounts::add (counts.overrunCallbacks);
        }
    } const overrunCheck{ dropouts, std::chrono::steady_clock::now()
                                        + std::chrono::nanoseconds (periodRate > 0.0 ? static_cast<std::int64_t> (1.0e9 * numSamples / periodRate)
                                                                                     : std::numeric_limits<std::int64_t>::max() / 2) };

    if (deviceManager == nullptr || deviceManager->getState() != DeviceManager::running || manager == nullptr)
    {
        silenceBlock (outputs, numOutputs, numSamples);
        passPausedBlock (numSamples);
        return;
    }

    auto const* snapshot = manager->getPublishedSnapshot();
    auto* const state = manager->getRuntimeState();
    auto generation = snapshot != nullptr ? snapshot->generation : manager->getGeneration();

    if (state == nullptr)
    {
        silenceBlock (outputs, numOutputs, numSamples);
        manager->setObservedGeneration (generation);
        return;
    }

    if (! initialized || snapshot == nullptr || snapshot->routing == nullptr)
    {
        runPassThrough (*state, inputs, numInputs, outputs, numOutputs, numSamples);
        return;
    }

    state->isProcessing.store (true, std::memory_order_seq_cst);

    // A pause that moved the state away from running between the first check
    // and the flag did not see the flag: leave before touching anything it
    // may be rebuilding.
    if (deviceManager->getState() != DeviceManager::running)
    {
        silenceBlock (outputs, numOutputs, numSamples);
        state->isProcessing.store (false, std::memory_order_release);
        passPausedBlock (numSamples);
        return;
    }

    // A structural edit's new state, prepared beside this one, is taken in
    // whole before anything of the block reads it.
    if (pendingHandOver.load (std::memory_order_relaxed) != nullptr && takeOfferedHandOver())
    {
        snapshot = manager->getPublishedSnapshot();
        generation = snapshot->generation;
    }

    // Only now that a pause is known to wait for this block.
    if (state->hardwareMeters.active)
    {
        state->hardwareMeters.inputBuffers = inputs;
        state->hardwareMeters.outputBuffers = outputs;
    }

    enableFlushToZero();

    auto const poolTooShort = bufferPool != nullptr && bufferPool->getNumStereoBuffers() > 0
                              && numSamples > bufferPool->getBlockSize();

    if (numSamples > state->maxBlockSize || poolTooShort)
    {
        silenceBlock (outputs, numOutputs, numSamples);
        manager->setObservedGeneration (generation);
        state->isProcessing.store (false, std::memory_order_release);
        return;
    }

    try
    {
        auto const returnsRead = readDawReturnsIntoBuffers (numSamples);

        // With resolved routes an input's first route stores its product
        // (plus zero, so it matches adding into a cleared buffer bit for bit);
        // only inputs no route wrote are cleared afterwards.
        firstRouteStores = routesResolvedFor (*snapshot) && inputWritten.size() == state->channelInputStorage.size();

        // Only the routes into channel inputs mark them: without any, the
        // marks stay as the routes were resolved, all clear.
        if (firstRouteStores && ! channelInputRoutes.empty())
            std::fill (inputWritten.begin(), inputWritten.end(), (unsigned char)0);
        else if (! firstRouteStores)
            for (auto& storage : state->channelInputStorage)
                std::fill (storage.begin(), storage.end(), 0.0f);

        routeInputsToChannels (*snapshot, inputs, numInputs, numSamples);

        if (firstRouteStores)
        {
            for (auto const slot : heldSlots)
                storeHeldSide (slot, numSamples);

            heldSlots.clear();

            for (auto const k : unroutedSlots)
                if (inputWritten[k] == 0)
                    std::fill (state->channelInputStorage[k].begin(), state->channelInputStorage[k].end(), 0.0f);

            firstRouteStores = false;
        }

        // With every output tracked, an output's first route stores and the
        // outputs no route wrote are silenced after the routes; otherwise all
        // are silenced first. Either way an output no route adds into is
        // known silent from here on. Tracked outputs and sends are flagged
        // from before the mixing on, as their buses' taps write them then.
        firstOutputRouteStores = outputs != nullptr && hardwareOutputWritten.size() == (std::size_t)numOutputs;
        std::fill (hardwareOutputWritten.begin(), hardwareOutputWritten.end(), (unsigned char)0);
        auto const resolvedNow = routesResolvedFor (*snapshot);
        tapTargets.outputs = outputs;
        tapTargets.numOutputs = numOutputs;
        tapTargets.hardware = resolvedNow && firstOutputRouteStores
                              && hardwareOutputPeaks.size() == hardwareOutputWritten.size();
        tapTargets.dawSends = resolvedNow && dawSendsTracked (*state) && getUsableIpcManager() != nullptr;

        if (tapTargets.dawSends)
            std::fill (dawSendWritten.begin(), dawSendWritten.end(), (unsigned char)0);

        processMixers (*snapshot, numSamples);

        // The sources' levels after the mixing, whose meters have the ones
        // the channels read: only while the readers were found for this
        // snapshot, whose records they point into.
        auto const readersUsable = routesResolvedFor (*snapshot)
                                  && (snapshot->metering.meterType == MeteringSettings::peakOnly
                                      || snapshot->metering.meterType == MeteringSettings::peakAndRms);

        meterHardwareInputs (inputs, numInputs, numSamples, readersUsable);

        if (returnsRead)
            meterDawReturns (numSamples, readersUsable);

        if (! firstOutputRouteStores)
            silence (outputs, numOutputs, numSamples);

        outputsTracked = outputs != nullptr;
        routeToHardwareOutputs (*snapshot, outputs, numOutputs, inputs, numInputs, numSamples);

        if (firstOutputRouteStores)
            for (int i = 0; i < numOutputs; ++i)
                if (hardwareOutputWritten[(std::size_t)i] == 0 && outputs[i] != nullptr)
                    zero (outputs[i], numSamples);

        firstOutputRouteStores = false;

        // Around a session switch every output moves along the fade; their
        // meters then read what they hold.
        if (beginOutputFade (generation, numSamples))
        {
            fadeBuffers (outputs, numOutputs, numSamples);
            outputsTracked = false;
        }

        mixDawSends (*snapshot, inputs, numInputs, numSamples);
        meterHardwareOutputs (outputs, numOutputs, numSamples);
        outputsTracked = false;
        tapTargets = {};

        if (manager->getGeneration() != generation)
        {
            // The runtime state was replaced during the block: the driver must
            // not be told about a block mixed from it.
            silenceBlock (outputs, numOutputs, numSamples);
            returnBusBuffers (*snapshot);
            manager->setObservedGeneration (generation);
            state->isProcessing.store (false, std::memory_order_release);
            return;
        }

        if (auto* const ipc = getUsableIpcManager())
            ipc->incrementBlockSequence();

        returnBusBuffers (*snapshot);
        state->isProcessing.store (false, std::memory_order_release);
        manager->setObservedGeneration (generation);
    }
    catch (...)
    {
        tapTargets = {};
        outputsTracked = false;
        firstOutputRouteStores = false;
        silenceBlock (outputs, numOutputs, numSamples);
        returnBusBuffers (*snapshot);
        state->errorCount.fetch_add (1, std::memory_order_relaxed);
        state->isProcessing.store (false, std::memory_order_release);
        manager->setObservedGeneration (generation);
    }
}

void AudioCallbackProcessor::passPausedBlock (int numSamples) noexcept
{
    if (deviceManager == nullptr || deviceManager->getState() != DeviceManager::closingOrPaused)
        return;

    DropoutCounts::add (dropouts.pausedCallbacks);

    if (auto* const ipc = getUsableIpcManager())
        ipc->passSilentBlock (numSamples);
}

void AudioCallbackProcessor::runPassThrough (RuntimeState& state, const float* const* inputs, int numInputs,
                                             float* const* outputs, int numOutputs, int numSamples)
{
    auto* const manager = runtimeStateManager;
    auto const* const snapshot = manager->getPublishedSnapshot();
    auto const generation = snapshot != nullptr ? snapshot->generation : manager->getGeneration();
    auto* const ipc = getUsableIpcManager();

    if (ipc == nullptr)
    {
        silenceBlock (outputs, numOutputs, numSamples);
        manager->setObservedGeneration (generation);
        return;
    }

    meterHardwareInputs (inputs, numInputs, numSamples);

    // Outputs the pass-through does not write are silenced rather than left
    // holding whatever the driver handed in.
    silence (outputs, numOutputs, numSamples);

    if (numSamples > state.maxBlockSize)
        return;

    auto const numSends = static_cast<int> (state.dawSendBuffers.size());
    auto const fading = beginOutputFade (generation, numSamples);

    if (numSends > 0)
    {
        for (auto* buffer : state.dawSendBuffers)
            zero (buffer, numSamples);

        std::fill (dawSendSilentFrames.begin(), dawSendSilentFrames.end(), 0);

        auto const copies = std::min ({ 2, numSends, numInputs });

        for (int k = 0; k < copies; ++k)
            if (inputs != nullptr && inputs[k] != nullptr)
                std::copy (inputs[k], inputs[k] + numSamples, state.dawSendBuffers[(std::size_t)k]);

        if (fading)
            fadeBuffers (state.dawSendBuffers.data(), numSends, numSamples);

        ipc->writeDawSends (state.dawSendBuffers.data(), numSends, numSamples);

        for (int k = 0; k < numSends; ++k)
            writeDawLevel (meterAt (state.dawMeters.inputMeters, (std::size_t)k),
                           blockLevelDb (state.dawSendBuffers[(std::size_t)k], numSamples));
    }

    auto const numReturns = static_cast<int> (state.dawReturnBuffers.size());

    if (numReturns > 0)
    {
        for (auto* buffer : state.dawReturnBuffers)
            zero (buffer, numSamples);

        ipc->readDawReturns (state.dawReturnBuffers.data(), numReturns, numSamples);

        for (int k = 0; k < std::min (numReturns, numOutputs); ++k)
            if (outputs != nullptr && outputs[k] != nullptr)
                std::copy (state.dawReturnBuffers[(std::size_t)k], state.dawReturnBuffers[(std::size_t)k] + numSamples, outputs[k]);

        if (fading)
            fadeBuffers (outputs, std::min (numReturns, numOutputs), numSamples);

        for (int k = 0; k < numReturns; ++k)
            writeDawLevel (meterAt (state.dawMeters.outputMeters, (std::size_t)k),
                           blockLevelDb (state.dawReturnBuffers[(std::size_t)k], numSamples));
    }

    ipc->incrementHeartbeat();
    ipc->incrementBlockSequence();
    manager->setObservedGeneration (generation);
}

void AudioCallbackProcessor::returnBusBuffers (const RuntimeSnapshot& snapshot) noexcept
{
    if (bufferPool == nullptr)
        return;

    // The snapshot's records are the ones this block lent buffers to, and they
    // stay alive even when a new session replaced the runtime state's list.
    for (auto const& mixer : snapshot.mixers)
    {
        if (mixer.runtime != nullptr && mixer.runtime->busBuffer != nullptr)
        {
            bufferPool->release (mixer.runtime->busBuffer);
            mixer.runtime->busBuffer = nullptr;
        }
    }
}

//==============================================================================
void AudioCallbackProcessor::meterHardwareInputs (const float* const* inputs, int numInputs, int numSamples,
                                                  bool readersUsable) noexcept
{
    auto* const state = getRuntimeState();

    if (state == nullptr || ! state->hardwareMeters.active || inputs == nullptr)
        return;

    auto const& meters = state->hardwareMeters.inputMeters;
    auto const count = std::min ((std::size_t)std::max (numInputs, 0), meters.size());
    // The inputs whose readers may know their level: the slots are the first
    // of the readers.
    auto const read = readersUsable ? std::min ({ count, (std::size_t)readHardwareSlots, sourceReaders.size() }) : 0;
    // Held here: the meters' stores could otherwise be taken to move the lists.
    auto const* const meterList = meters.data();
    auto const* const readers = sourceReaders.data();

    for (std::size_t i = 0; i < count; ++i)
    {
        auto* const meter = meterList[i].get();

        if (inputs[i] == nullptr || meter == nullptr)
            continue;

        if (auto const known = i < read ? levelFrom (readers[i], inputs[i]) : std::numeric_limits<float>::quiet_NaN();
            known == known)
            meter->peakDb.store (known, std::memory_order_relaxed);
        else
            meter->peakDb.store (meter->convertPeakDb (MeterAccumulation::blockPeak (inputs[i], numSamples)),
                                 std::memory_order_relaxed);
    }
}

void AudioCallbackProcessor::meterHardwareOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    if (auto* const state = getRuntimeState(); state != nullptr && state->hardwareMeters.active)
        writeHardwarePeaks (state->hardwareMeters.outputMeters, outputs, numOutputs, numSamples,
                            outputsTracked ? &hardwareOutputWritten : nullptr, &hardwareOutputPeaks);
}

bool AudioCallbackProcessor::readDawReturnsIntoBuffers (int numSamples) noexcept
{
    auto* const ipc = getUsableIpcManager();
    auto* const state = getRuntimeState();

    if (ipc == nullptr || state == nullptr)
        return false;

    auto const numReturns = static_cast<int> (state->dawReturnBuffers.size());

    if (numReturns <= 0 || numSamples > state->maxBlockSize)
        return false;

    // Every sample of every buffer is written: the ring's samples, or silence.
    ipc->readDawReturns (state->dawReturnBuffers.data(), numReturns, numSamples);
    return true;
}

void AudioCallbackProcessor::meterDawReturns (int numSamples, bool readersUsable) noexcept
{
    auto* const state = getRuntimeState();

    if (state == nullptr)
        return;

    for (std::size_t k = 0; k < state->dawReturnBuffers.size(); ++k)
    {
        auto* const meter = meterAt (state->dawMeters.outputMeters, k);
        auto const level = readLevelOf ((std::size_t)readHardwareSlots + k, state->dawReturnBuffers[k], readersUsable);

        if (level == level)
            writeDawLevel (meter, level);
        else
            writeDawPeak (meter, MeterAccumulation::blockPeak (state->dawReturnBuffers[k], numSamples));
    }
}

const float* AudioCallbackProcessor::busSource (const RuntimeSnapshot& snapshot, const RuntimeState& state, bool resolved,
                                               std::size_t index, const SnapshotConnection& connection) const noexcept
{
    // A mixer's bus buffer is set once it was mixed in this block and taken
    // back at the block's end, exactly when the bus's id entry holds it.
    if (resolved)
        if (auto const mixer = resolvedRoutes[index].sourceMixer; mixer < snapshot.mixers.size())
            return snapshot.mixers[mixer].runtime != nullptr ? snapshot.mixers[mixer].runtime->busBuffer : nullptr;

    return findBuffer (state.busBuffersByMixerId, connection.sourceId);
}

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

        if (stereo && ! isStereoSide (connection.destinationChannelIndex))
            return;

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
                heldSlots.push_back (slot);
            }
            else
            {
                SampleLoops::storeScaledToSide (input, side, source, factor, numSamples);
            }

            return;
        }

        if (slot < heldSides.size() && heldSides[slot].side >= 0)
        {
            auto& held = heldSides[slot];

            if (held.side != side)
            {
                auto const leftIsHeld = held.side == 0;
                SampleLoops::storeScaledToBothSides (input, leftIsHeld ? held.source : source, leftIsHeld ? held.factor : factor,
                                                     leftIsHeld ? source : held.source, leftIsHeld ? factor : held.factor,
                                                     numSamples);
                held.side = -1;
                return;
            }

            storeHeldSide (slot, numSamples);
        }

        if (stereo)
            addScaled (input, 2, connection.destinationChannelIndex, source, 1, 0, factor, numSamples);
        else
            addScaled (input, 1, 0, source, 1, 0, factor, numSamples);
    });
}

void AudioCallbackProcessor::storeHeldSide (std::size_t slot, int numSamples) noexcept
{
    auto& held = heldSides[slot];

    if (held.side >= 0)
        SampleLoops::storeScaledToSide (held.input, held.side, held.source, held.factor, numSamples);

    held.side = -1;
}

float AudioCallbackProcessor::getDeviceSampleRate() const noexcept
{
    if (deviceManager != nullptr)
        if (auto* const devices = deviceManager->getAudioDeviceManager())
            if (auto* const device = devices->getCurrentAudioDevice())
                return static_cast<float> (device->getCurrentSampleRate());

    return 48000.0f;
}

//==============================================================================
bool AudioCallbackProcessor::fadeOutputsOut()
{
    auto& fade = outputFade;
    fade.holdBefore.store (std::numeric_limits<std::uint64_t>::max(), std::memory_order_release);
    auto const request = fade.requests.fetch_add (1, std::memory_order_acq_rel) + 1;

    // The device's blocks are the clock of the wait: a device that is not
    // running, or whose blocks stop coming, plays nothing that could click.
    using Clock = std::chrono::steady_clock;
    constexpr auto stalled = std::chrono::milliseconds (250);
    auto const latest = Clock::now() + std::chrono::seconds (2);
    auto blocks = fade.blocks.load (std::memory_order_relaxed);
    auto lastBlockSeen = Clock::now();

    while (fade.silentAt.load (std::memory_order_acquire) != request)
    {
        if (deviceManager == nullptr || deviceManager->getState() != DeviceManager::running)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        auto const now = Clock::now();

        if (auto const seen = fade.blocks.load (std::memory_order_relaxed); seen != blocks)
        {
            blocks = seen;
            lastBlockSeen = now;
        }
        else if (now - lastBlockSeen > stalled)
        {
            return false;
        }

        if (now > latest)
            return false;
    }

    return true;
}

void AudioCallbackProcessor::endOutputFadeAt (std::uint64_t generation) noexcept
{
    outputFade.holdBefore.store (generation, std::memory_order_release);
}

bool AudioCallbackProcessor::moveOutputFade (std::uint64_t generation, int numSamples) noexcept
{
    auto& fade = outputFade;
    auto& ramp = fade.ramp;

    // The request is read before the hold it was made with.
    auto const request = fade.requests.load (std::memory_order_acquire);
    auto const held = fade.holdBefore.load (std::memory_order_acquire) > generation;
    ramp.setTarget (held ? 0.0f : 1.0f, getDeviceSampleRate(), MixingLaws::rampDurationMs);
    fade.blockStart = ramp;

    for (int i = 0; i < numSamples && ! ramp.isStanding(); ++i)
        ramp.getNextValue();

    // Only a block silent from its first sample is reported: the switch
    // after it may silence the block it meets whole.
    if (held && fade.blockStart.isStanding() && fade.blockStart.current == 0.0f)
        fade.silentAt.store (request, std::memory_order_release);

    fade.blocks.fetch_add (1, std::memory_order_relaxed);
    return fade.active = true;
}

void AudioCallbackProcessor::fadeBuffers (float* const* buffers, int count, int numSamples) const noexcept
{
    if (buffers == nullptr)
        return;

    for (int k = 0; k < count; ++k)
    {
        auto* const buffer = buffers[k];

        if (buffer == nullptr)
            continue;

        // Every buffer takes the block's same levels.
        auto ramp = outputFade.blockStart;
        auto i = 0;

        for (; i < numSamples && ! ramp.isStanding(); ++i)
            buffer[i] *= ramp.getNextValue();

        // Exact zeros once the ramp stands at 0 (a negative sample times 0 is -0).
        if (ramp.current == 0.0f)
            zero (buffer + i, numSamples - i);
    }
}

void AudioCallbackProcessor::silenceBlock (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    silence (outputs, numOutputs, numSamples);
    auto& fade = outputFade;

    // A fade waiting for the switch finds this block silent already.
    auto const request = fade.requests.load (std::memory_order_acquire);

    if (fade.holdBefore.load (std::memory_order_acquire) != std::numeric_limits<std::uint64_t>::max())
        return;

    fade.ramp = { 0.0f, 0.0f };
    fade.silentAt.store (request, std::memory_order_release);
    fade.blocks.fetch_add (1, std::memory_order_relaxed);
}

void AudioCallbackProcessor::processMixers (const RuntimeSnapshot& snapshot, int numSamples)
{
    auto* const state = getRuntimeState();

    if (runtimeStateManager == nullptr || deviceManager == nullptr || state == nullptr
        || runtimeStateManager->getPublishedSnapshot() == nullptr || bufferPool == nullptr)
        return;

    auto const resolved = routesResolvedFor (snapshot);
    // With resolved routes only a bus whose id is not unique is found by id.
    auto const keepById = ! resolved || busBuffersReadById;

    if (keepById)
        for (auto& entry : state->busBuffersByMixerId)
            entry.second = nullptr;

    auto const sampleRate = getDeviceSampleRate();

    for (auto const index : state->mixerOrder)
    {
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

        mixer.runtime->busBuffer = busBuffer;

        if ((tapTargets.hardware || tapTargets.dawSends) && resolved && (std::size_t)index < busTaps.size())
            runBusTaps (snapshot, *state, (std::size_t)index, busBuffer, numSamples);

        // Keys are made with the buffers; adding one here would allocate.
        if (keepById)
            if (auto const slot = state->busBuffersByMixerId.find (mixer.id); slot != state->busBuffersByMixerId.end())
                slot->second = busBuffer;
    }
}

void AudioCallbackProcessor::routeToHardwareOutputs (const RuntimeSnapshot& snapshot, float* const* outputs, int numOutputs,
                                                     const float* const* inputs, int numInputs, int numSamples)
{
    auto* const state = getRuntimeState();

    if (state == nullptr || outputs == nullptr)
        return;

    auto const resolved = routesResolvedFor (snapshot);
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
        auto const first = firstOutputRouteStores && hardwareOutputWritten[d] == 0;

        if (addSourceToMono (output, connection, source, sourceIsBus, routeFactor (resolved, r, connection), numSamples,
                             first)
            && d < hardwareOutputWritten.size())
            hardwareOutputWritten[d] = 1;
    });
}

void AudioCallbackProcessor::mixDawSends (const RuntimeSnapshot& snapshot, const float* const* inputs, int numInputs,
                                          int numSamples)
{
    auto* const ipc = getUsableIpcManager();
    auto* const state = getRuntimeState();

    if (ipc == nullptr || runtimeStateManager == nullptr || state == nullptr || numSamples > state->maxBlockSize
        || state->dawSendBuffers.empty())
        return;

    auto const numSends = static_cast<int> (state->dawSendBuffers.size());

    // Tracked, a send's first route stores and the sends no route wrote are
    // silenced after the routes; otherwise all are silenced first. The
    // sends' taps ran with the mixing, their flags cleared before it.
    auto const tracked = dawSendsTracked (*state);

    if (tracked && ! tapTargets.dawSends)
        std::fill (dawSendWritten.begin(), dawSendWritten.end(), (unsigned char)0);
    else if (! tracked)
        for (auto* buffer : state->dawSendBuffers)
            zero (buffer, numSamples);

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

        if (source == nullptr)
            return;

        auto const d = (std::size_t)connection.destinationIndex;

        if (addSourceToMono (state->dawSendBuffers[d], connection, source, sourceIsBus, routeFactor (resolved, r, connection),
                             numSamples, tracked && dawSendWritten[d] == 0)
            && tracked)
            dawSendWritten[d] = 1;
    });

    // A send that stayed silent since it was last cleared needs no clearing.
    if (tracked)
    {
        for (std::size_t k = 0; k < dawSendWritten.size(); ++k)
        {
            if (dawSendWritten[k] != 0)
            {
                dawSendSilentFrames[k] = 0;
            }
            else if (dawSendSilentFrames[k] < numSamples)
            {
                zero (state->dawSendBuffers[k], numSamples);
                dawSendSilentFrames[k] = numSamples;
            }
        }
    }

    if (outputFade.active)
        fadeBuffers (state->dawSendBuffers.data(), numSends, numSamples);

    ipc->writeDawSends (state->dawSendBuffers.data(), numSends, numSamples);

    // Faded, the sends' peaks are read from what they hold.
    WrittenFlags const flags (tracked && ! outputFade.active ? &dawSendWritten : nullptr, &dawSendPeaks, (std::size_t)numSends);

    for (std::size_t k = 0; k < (std::size_t)numSends; ++k)
        writeDawPeak (meterAt (state->dawMeters.inputMeters, k), flags.peakOf (state->dawSendBuffers[k], numSamples, k));

    ipc->incrementHeartbeat();
}



//==============================================================================
void AudioCallbackProcessor::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepareForDevice (device);
}

void AudioCallbackProcessor::audioDeviceStopped()
{
    releaseDevice();
}
