#include "engine/AudioCallbackProcessor.h"

#include "engine/AsioAudioIODevice.h"
#include "engine/AudioCallbackSteps.h"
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

    // At a block's start every bus buffer is back in the pool, so the new
    // snapshot's mixers borrow from the bigger one from this block on.
    if (handOver.pool != nullptr && bufferPool != nullptr)
        bufferPool->swap (*handOver.pool);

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

    noteDeviceJump (overrunCheck.deadline, numSamples);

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

    // A whole pause, rebuild and resume may have passed between the first
    // load and the flag, and freed what the first load found: only what is
    // published now, with the flag up, stays until the block ends.
    snapshot = manager->getPublishedSnapshot();

    if (snapshot == nullptr || snapshot->routing == nullptr)
    {
        state->isProcessing.store (false, std::memory_order_release);
        runPassThrough (*state, inputs, numInputs, outputs, numOutputs, numSamples);
        return;
    }

    generation = snapshot->generation;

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
            AudioCallbackSteps::silence (outputs, numOutputs, numSamples);

        outputsTracked = outputs != nullptr;
        routeToHardwareOutputs (*snapshot, outputs, numOutputs, inputs, numInputs, numSamples);

        if (firstOutputRouteStores)
            for (int i = 0; i < numOutputs; ++i)
                if (hardwareOutputWritten[(std::size_t)i] == 0 && outputs[i] != nullptr)
                    AudioCallbackSteps::zero (outputs[i], numSamples);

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

void AudioCallbackProcessor::noteDeviceJump (std::chrono::steady_clock::time_point deadline, int numSamples) noexcept
{
    // A callback that starts more periods after the last one than a driver
    // makes up for: the interface played the blocks between without us, so
    // the DAW's blocks in flight are for positions long past.
    auto const previous = std::exchange (lastDeadline, deadline);

    // Each block the interface's position skipped it played without a
    // callback: a block the console did not deliver.
    auto const skipped = asioDevice != nullptr ? asioDevice->getSkippedBlocks() : 0;

    if (skipped > 0)
        DropoutCounts::add (dropouts.skippedBlocks, skipped);

    if (periodRate <= 0.0 || numSamples <= 0 || previous == std::chrono::steady_clock::time_point{})
        return;

    auto const period = std::chrono::nanoseconds (static_cast<std::int64_t> (1.0e9 * numSamples / periodRate));
    auto const limit = IPCLayout::catchUpLimit (static_cast<std::uint64_t> (periodRate), static_cast<std::uint64_t> (numSamples));

    // The interface's own position is the surer sign: it moved on by the
    // skipped blocks and this one, a step the drivers would not make up.
    if (skipped + 1 > limit || deadline - previous > period * static_cast<std::int64_t> (limit + 1))
        if (auto* const ipc = getUsableIpcManager())
            ipc->passDeviceJump();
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
    AudioCallbackSteps::silence (outputs, numOutputs, numSamples);

    if (numSamples > state.maxBlockSize)
        return;

    auto const numSends = static_cast<int> (state.dawSendBuffers.size());
    auto const fading = beginOutputFade (generation, numSamples);

    if (numSends > 0)
    {
        for (auto* buffer : state.dawSendBuffers)
            AudioCallbackSteps::zero (buffer, numSamples);

        std::fill (dawSendSilentFrames.begin(), dawSendSilentFrames.end(), 0);

        auto const copies = std::min ({ 2, numSends, numInputs });

        for (int k = 0; k < copies; ++k)
            if (inputs != nullptr && inputs[k] != nullptr)
                std::copy (inputs[k], inputs[k] + numSamples, state.dawSendBuffers[(std::size_t)k]);

        if (fading)
            fadeBuffers (state.dawSendBuffers.data(), numSends, numSamples);

        ipc->writeDawSends (state.dawSendBuffers.data(), numSends, numSamples);

        for (int k = 0; k < numSends; ++k)
            AudioCallbackSteps::writeDawLevel (AudioCallbackSteps::meterAt (state.dawMeters.inputMeters, (std::size_t)k),
                                               blockLevelDb (state.dawSendBuffers[(std::size_t)k], numSamples));
    }

    auto const numReturns = static_cast<int> (state.dawReturnBuffers.size());

    if (numReturns > 0)
    {
        for (auto* buffer : state.dawReturnBuffers)
            AudioCallbackSteps::zero (buffer, numSamples);

        ipc->readDawReturns (state.dawReturnBuffers.data(), numReturns, numSamples);

        for (int k = 0; k < std::min (numReturns, numOutputs); ++k)
            if (outputs != nullptr && outputs[k] != nullptr)
                std::copy (state.dawReturnBuffers[(std::size_t)k], state.dawReturnBuffers[(std::size_t)k] + numSamples, outputs[k]);

        if (fading)
            fadeBuffers (outputs, std::min (numReturns, numOutputs), numSamples);

        for (int k = 0; k < numReturns; ++k)
            AudioCallbackSteps::writeDawLevel (AudioCallbackSteps::meterAt (state.dawMeters.outputMeters, (std::size_t)k),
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

float AudioCallbackProcessor::getDeviceSampleRate() const noexcept
{
    if (deviceManager != nullptr)
        if (auto* const devices = deviceManager->getAudioDeviceManager())
            if (auto* const device = devices->getCurrentAudioDevice())
                return static_cast<float> (device->getCurrentSampleRate());

    return 48000.0f;
}

//==============================================================================
void AudioCallbackProcessor::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    lastDeadline = {}; // a new stream's first callback follows no period
    asioDevice = dynamic_cast<AsioAudioIODevice*> (device);
    prepareForDevice (device);
}

void AudioCallbackProcessor::audioDeviceStopped()
{
    asioDevice = nullptr;
    releaseDevice();
}
