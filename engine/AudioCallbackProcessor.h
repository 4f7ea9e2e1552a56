#pragma once

#include "engine/CallbackPreparation.h"
#include "engine/DropoutCounts.h"
#include "engine/MeterAccumulation.h"
#include "engine/MixerProcessing.h"
#include "engine/ParameterRamp.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

class AsioAudioIODevice;

class DeviceManager;
class IPCManager;
class RuntimeStateManager;
class ScratchBufferPool;
namespace Okari
{
    struct RoutingConnection;
    struct SessionConfig;
}
struct RuntimeHandOver;
struct RuntimeSnapshot;
struct RuntimeState;
struct SnapshotChannel;
struct SnapshotConnection;

/**
    The console's audio callback. Once per device block it measures the
    hardware inputs, fetches what the DAWs returned through the shared memory,
    routes hardware inputs and DAW Returns into the channel inputs, mixes every
    mixer in dependency order, fills the hardware outputs and the DAW Sends,
    measures the outputs and advances the block sequence that clocks the
    virtual driver. Without a usable snapshot it keeps the DAWs running with a
    fixed pass-through.

    The block path takes no lock and allocates nothing: every buffer, map and
    meter it touches is made by its CallbackPreparation (preallocateBuffers
    and audioDeviceAboutToStart), which never runs during a block, or by
    prepareHandOver beside the ones in use, taken in whole at a block's start.

    The block's steps are defined by job: the route passes in
    AudioCallbackProcessorRoutes.cpp, the device's levels in -Metering, the
    output fade in -OutputFade; the pieces they share in AudioCallbackSteps.h.
*/
class AudioCallbackProcessor : public juce::AudioIODeviceCallback,
                               private CallbackPreparation
{
public:
    AudioCallbackProcessor() = default;
    ~AudioCallbackProcessor() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /** Message thread, at engine start-up. */
    bool initialize (DeviceManager* deviceManager, RuntimeStateManager* runtimeStateManager, IPCManager* ipcManager,
                     ScratchBufferPool* bufferPool);

    /** Waits for a running block, then drops the collaborators (the pool stays). */
    void shutdown();

    bool isInitialized() const noexcept { return initialized; }

    /** The engine stores its IPC manager after each successful device open. */
    void setIpcManager (IPCManager* manager) noexcept { ipcManager.store (manager, std::memory_order_release); }
    IPCManager* getIpcManager() const noexcept { return ipcManager.load (std::memory_order_acquire); }

    /** DAW Send and DAW Return channels whose meters the next device start allocates. */
    void setIpcChannelCounts (int numInputs, int numOutputs) noexcept;
    int getIpcInputChannelCount() const noexcept { return ipcInputChannelCount; }
    int getIpcOutputChannelCount() const noexcept { return ipcOutputChannelCount; }

    /** The blocks this processor could not deliver whole. */
    const DropoutCounts& getDropoutCounts() const noexcept { return dropouts; }
    /** Message thread, before a session replaces the one playing: has the
        audio thread fade every hardware output and DAW Send to silence over
        the ramp time and hold them there, and waits until a whole block was
        silent. True once it was; false at once when the device is not
        running, and after a bounded wait when its blocks stop coming. */
    bool fadeOutputsOut();

    /** Message thread, once the replacement is in place: the held silence
        lasts until a block is mixed from a snapshot of this generation or a
        later one; the outputs fade in again from there. */
    void endOutputFadeAt (std::uint64_t generation) noexcept;

    using CallbackPreparation::preallocateBuffers;
    using CallbackPreparation::prepareHandOver;
    using CallbackPreparation::prepareInsertsLeftByDeviceStart;

    /** Message thread: offers a prepared hand-over to the next block, which
        takes it in at its start (the previous state plays until then). */
    void offerHandOver (RuntimeHandOver& handOver) noexcept;

    /** Message thread, with the audio thread kept out: takes in a hand-over
        no block took; false when a block took it meanwhile. */
    bool takeOfferedHandOver() noexcept;

    // The steps of one block, each usable on its own. Audio thread.
    /** With readersUsable, an input whose reading channel's meter has its
        level (readLevelOf) takes it unread. */
    void meterHardwareInputs (const float* const* inputs, int numInputs, int numSamples,
                              bool readersUsable = false) noexcept;
    /** True when the returns were read; their levels are metered apart. */
    bool readDawReturnsIntoBuffers (int numSamples) noexcept;
    void meterDawReturns (int numSamples, bool readersUsable) noexcept;
    void routeInputsToChannels (const RuntimeSnapshot& snapshot, const float* const* inputs, int numInputs, int numSamples);
    void processMixers (const RuntimeSnapshot& snapshot, int numSamples);
    void routeToHardwareOutputs (const RuntimeSnapshot& snapshot, float* const* outputs, int numOutputs,
                                 const float* const* inputs, int numInputs, int numSamples);
    void mixDawSends (const RuntimeSnapshot& snapshot, const float* const* inputs, int numInputs, int numSamples);
    void meterHardwareOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept;

private:
    bool routesResolvedFor (const RuntimeSnapshot& snapshot) const noexcept;
    float routeFactor (bool resolved, std::size_t index, const SnapshotConnection& connection) noexcept;
    void runPassThrough (RuntimeState& state, const float* const* inputs, int numInputs, float* const* outputs,
                         int numOutputs, int numSamples);
    void returnBusBuffers (const RuntimeSnapshot& snapshot) noexcept;
    const float* busSource (const RuntimeSnapshot& snapshot, const RuntimeState& state, bool resolved, std::size_t index,
                            const SnapshotConnection& connection) const noexcept;
    float getDeviceSampleRate() const noexcept;

    /** A paused callback still clocks the DAW road, in silence. */
    void passPausedBlock (int numSamples) noexcept;
    void noteDeviceJump (std::chrono::steady_clock::time_point deadline, int numSamples) noexcept;
    /** Takes a prepared hand-over in: the caller keeps the audio thread out
        or is the audio thread. */
    void applyHandOver (RuntimeHandOver& handOver) noexcept;
    /** The fade of every output around a session switch. The message thread
        counts its requests and sets the generation that ends the hold (the
        largest value while it waits for the switch); the audio thread moves
        the ramp, reports the request whose silence a whole block reached, and
        counts the blocks it saw while a fade was under way. */
    struct OutputFade
    {
        std::atomic<std::uint32_t> requests{ 0 };
        std::atomic<std::uint32_t> silentAt{ 0 };
        std::atomic<std::uint64_t> holdBefore{ 0 };
        std::atomic<std::uint64_t> blocks{ 0 };
        ParameterRamp ramp{ 1.0f, 1.0f };       // audio thread
        ParameterRamp blockStart{ 1.0f, 1.0f }; // the ramp as this block found it
        bool active = false;                    // this block's outputs are faded
    };

    OutputFade outputFade;

    /** Audio thread, in a block that writes its outputs: true when they are
        to be faded (fadeBuffers) in this block. Inlined: a steady block pays
        one load and two compares. */
    bool beginOutputFade (std::uint64_t generation, int numSamples) noexcept
    {
        auto& fade = outputFade;

        if (fade.holdBefore.load (std::memory_order_acquire) <= generation && fade.ramp.isStanding()
            && fade.ramp.current == 1.0f)
            return fade.active = false;

        return moveOutputFade (generation, numSamples);
    }

    bool moveOutputFade (std::uint64_t generation, int numSamples) noexcept;
    void fadeBuffers (float* const* buffers, int count, int numSamples) const noexcept;
    /** A block silenced whole: the silence a waiting fade asks for. */
    void silenceBlock (float* const* outputs, int numOutputs, int numSamples) noexcept;

    bool initialized = false;
    DropoutCounts dropouts;
    std::chrono::steady_clock::time_point lastDeadline{}; // audio thread: the last callback's start plus its period
    AsioAudioIODevice* asioDevice = nullptr; // the running device's position, between its start and stop
    DeviceManager* deviceManager = nullptr;

    /** The hand-over the message thread published and no block took yet. */
    std::atomic<RuntimeHandOver*> pendingHandOver{ nullptr };

    /** While set, the first route into an input stores instead of adding
        into a cleared buffer, and only unwritten inputs are cleared. */
    bool firstRouteStores = false;

    /** Set between silencing the outputs and metering them, while the
        written flags are trusted. */
    bool outputsTracked = false;
    /** Set while an output's first route may store instead of adding:
        every output is tracked and the unwritten ones are silenced after. */
    bool firstOutputRouteStores = false;

    /** Where this block's taps write: set before the mixing when the
        outputs or sends are tracked and the routes resolved, so their route
        passes skip the tapped routes; cleared at the block's end. */
    struct TapTargets
    {
        float* const* outputs = nullptr;
        int numOutputs = 0;
        bool hardware = false;
        bool dawSends = false;
    };

    TapTargets tapTargets;
    void runBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, std::size_t mixerIndex, const float* bus,
                     int numSamples) noexcept;
    void noteBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, MixerTaps& taps) noexcept;
    /** Where a tap writes in this block; null where it does not. */
    float* tapDestination (const BusTap& tap, const RuntimeState& state) const noexcept;
    bool dawSendsTracked (const RuntimeState& state) const noexcept;
    void storeHeldSide (std::size_t slot, int numSamples) noexcept;

    /** A source's level in dB from its reader's input meter; NaN when not known. */
    float readLevelOf (std::size_t slot, const float* source, bool readersUsable) const noexcept;
    static float levelFrom (const SourceReader& reader, const float* source) noexcept;
    bool hardwareInputsNoted (const float* const* inputs, int numInputs) const noexcept;

    void setRoutedInputs (const RuntimeSnapshot& snapshot, const float* const* inputs, int numInputs) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioCallbackProcessor)
};
