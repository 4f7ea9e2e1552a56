#pragma once

#include "engine/MeterAccumulation.h"
#include "engine/MixerProcessing.h"
#include "engine/ParameterRamp.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

class DeviceManager;
class IPCManager;
class RuntimeStateManager;
class ScratchBufferPool;
namespace Okari
{
    struct RoutingConnection;
}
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
    meter it touches is made by preallocateBuffers and audioDeviceAboutToStart,
    which never run during a block.
*/
class AudioCallbackProcessor : public juce::AudioIODeviceCallback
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

    /** Sizes every per-block buffer, the scratch pool included, for blocks of
        up to blockSize frames. Only while no block runs: at device start, or
        in a rebuild with processing paused. */
    void preallocateBuffers (int blockSize);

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
    /** Where a channel sits in the snapshot: mixer and channel position. */
    struct ChannelLocation
    {
        std::size_t mixer = 0;
        std::size_t channel = 0;
    };

    /** A route's ends as the buffers sized for one snapshot resolve them, so
        a block needs no lookup by id, and its level converted once per
        change. Used only while that snapshot is the one being mixed. */
    struct ResolvedRoute
    {
        float* channelInput = nullptr;
        const SnapshotChannel* channel = nullptr;
        std::size_t ownerMixer = std::numeric_limits<std::size_t>::max();
        const SnapshotChannel* ownerChannel = nullptr;
        const float* dawReturn = nullptr;
        /** The snapshot mixer whose bus a bus route reads, when its id is unique. */
        std::size_t sourceMixer = std::numeric_limits<std::size_t>::max();
        float gainDb = std::numeric_limits<float>::quiet_NaN();
        float factor = 0.0f;
        /** Position of channelInput in the runtime state's input storage. */
        std::size_t inputSlot = std::numeric_limits<std::size_t>::max();
    };

    RuntimeState* getRuntimeState() const noexcept;
    void resolveRoutes (RuntimeState& state);
    bool routesResolvedFor (const RuntimeSnapshot& snapshot) const noexcept;
    float routeFactor (bool resolved, std::size_t index, const SnapshotConnection& connection) noexcept;
    IPCManager* getUsableIpcManager() const noexcept;
    void runPassThrough (RuntimeState& state, const float* const* inputs, int numInputs, float* const* outputs,
                         int numOutputs, int numSamples);
    void returnBusBuffers (const RuntimeSnapshot& snapshot) noexcept;
    const SnapshotChannel* findChannel (const RuntimeSnapshot& snapshot, const std::string& id) const noexcept;
    const SnapshotChannel* findChannelInMixer (const RuntimeSnapshot& snapshot, std::size_t mixerIndex,
                                               const std::string& id) const noexcept;
    const float* busSource (const RuntimeSnapshot& snapshot, const RuntimeState& state, bool resolved, std::size_t index,
                            const SnapshotConnection& connection) const noexcept;
    float getDeviceSampleRate() const noexcept;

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
    DeviceManager* deviceManager = nullptr;
    RuntimeStateManager* runtimeStateManager = nullptr;
    std::atomic<IPCManager*> ipcManager{ nullptr };
    ScratchBufferPool* bufferPool = nullptr;
    int ipcInputChannelCount = 0;
    int ipcOutputChannelCount = 0;

    /** Built with the buffers, so a route finds its channel with one lookup
        instead of a walk over every mixer. */
    std::unordered_map<std::string, ChannelLocation> channelLocations;

    std::vector<ResolvedRoute> resolvedRoutes;

    /** Per channel input storage: written by a route in this block. While
        firstRouteStores is set, the first route into an input stores instead
        of adding into a cleared buffer, and only unwritten inputs are cleared. */
    std::vector<unsigned char> inputWritten;
    std::vector<std::size_t> unroutedSlots; // the inputs no routed channel owns: only these may need clearing
    bool firstRouteStores = false;

    /** A stereo input's first route held back, so that a route into its
        other side can store both sides in one pass. */
    struct HeldSide
    {
        float* input = nullptr;
        const float* source = nullptr;
        float factor = 0.0f;
        int side = -1;
    };

    /** Hardware outputs and DAW Sends a route added into during this block:
        one no route touched still holds the block's silence, so its peak is
        known without reading it. Sized before blocks run; only trusted
        while outputsTracked is set, between silencing and metering. */
    std::vector<unsigned char> hardwareOutputWritten, dawSendWritten;
    /** How many leading frames of each DAW Send buffer are known +0: cleared
        by a block no route wrote it in, and written by nothing since. */
    std::vector<int> dawSendSilentFrames;
    bool outputsTracked = false;
    /** Set while an output's first route may store instead of adding:
        every output is tracked and the unwritten ones are silenced after. */
    bool firstOutputRouteStores = false;

    /** A mixer's bus side that alone writes a hardware output or DAW Send
        (no other route names it): written right after its mixer, in one
        pass that also finds the written floats' peak, instead of a route
        pass and a metering pass after every mixer. The flag of what it wrote
        is writtenByTap, its peak in hardwareOutputPeaks or dawSendPeaks. */
    struct BusTap
    {
        std::size_t route = 0;
        std::size_t destination = 0;
        bool dawSend = false;
    };

    /** A mixer's taps, at most two a side (further routes take the route
        passes), and the stores of the switched-on ones as the block that
        noted them made them: kept while no live setting changed and every
        destination is where it was. */
    struct MixerTaps
    {
        static constexpr int perSide = 2;
        BusTap taps[2][perSide];
        int numTaps[2] = {};
        MeterAccumulation::SideStore stores[2 * perSide]; // the left side's first
        const BusTap* storeTaps[2 * perSide] = {};
        int numLeft = 0, numStores = 0;
        bool noted = false;
        std::uint64_t atChange = 0;
        bool hardware = false, dawSends = false;
    };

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

    /** Whether a resolved route finds its bus by id (a mixer id that is not
        unique): only then do resolved blocks keep the buses by id. */
    bool busBuffersReadById = false;
    std::vector<MixerTaps> busTaps; // by snapshot mixer
    std::vector<std::size_t> untappedHardwareOutputRoutes, untappedDawSendRoutes;
    std::vector<float> hardwareOutputPeaks, dawSendPeaks; // linear; sized with the written flags
    TapTargets tapTargets;
    void runBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, std::size_t mixerIndex, const float* bus,
                     int numSamples) noexcept;
    void noteBusTaps (const RuntimeSnapshot& snapshot, RuntimeState& state, MixerTaps& taps) noexcept;
    /** Where a tap writes in this block; null where it does not. */
    float* tapDestination (const BusTap& tap, const RuntimeState& state) const noexcept;
    bool dawSendsTracked (const RuntimeState& state) const noexcept;
    void resolveBusTaps (const RuntimeSnapshot& snapshot);
    void forgetBusTaps() noexcept;

    std::vector<HeldSide> heldSides;    // by input slot
    std::vector<std::size_t> heldSlots; // reserved for every slot
    void storeHeldSide (std::size_t slot, int numSamples) noexcept;

    // Positions in the snapshot's route list by what a block does with them,
    // so no step walks the routes of the others.
    std::vector<std::size_t> channelInputRoutes;
    std::vector<std::vector<std::size_t>> busRoutesByMixer;
    std::vector<std::size_t> hardwareOutputRoutes;
    std::vector<std::size_t> dawSendRoutes;

    /** By snapshot mixer position. */
    std::vector<ResolvedMixerBuffers> resolvedMixers;

    /** A regular channel fed only by its one route (mono) or one per side
        (stereo) from hardware inputs or DAW Returns, no bus among them: its
        channel reads the sources itself, so the routes leave the route pass. */
    struct RoutedChannel
    {
        /** One side's route as a block reads it: its switch and level, and
            its DAW Return or hardware input. */
        struct Side
        {
            const Okari::RoutingConnection* live = nullptr;
            const float* dawReturn = nullptr;
            int hardwareInput = -1;
            float gainDb = std::numeric_limits<float>::quiet_NaN();
            float factor = 0.0f;
            const MeterState* meter = nullptr; // the channel's input meter of this side
        };

        RoutedInput* input = nullptr;
        const bool* roadsTaken = nullptr; // its mixer's notedRoadsTaken
        std::size_t slot = 0;
        Side sides[2];
    };

    std::vector<RoutedChannel> routedChannels;

    /** What the last setRoutedInputs read: while no live setting has changed
        since and every hardware input a routed channel reads is where it
        was, the entries it set still hold. */
    struct RoutedInputsNote
    {
        bool valid = false;
        std::uint64_t atChange = 0;
    };

    RoutedInputsNote routedInputsNote;
    std::vector<int> routedHardwareInputs;          // each hardware input a routed channel reads, once
    std::vector<const float*> notedHardwareInputs;  // where they were when noted
    bool hardwareInputsNoted (const float* const* inputs, int numInputs) const noexcept;

    /** For each source a routed channel reads, one side reading it: the
        hardware inputs by index below readHardwareSlots, then the DAW
        Returns by index. When that side's mixer took every noted road in
        the block and the side read the source at a factor of 1, the
        channel's input meter closed on the source's own peak: its level is
        the source's, and the source is not read again to meter it. */
    struct SourceReader
    {
        const RoutedInput* entry = nullptr;
        bool right = false;
        const MeterState* meter = nullptr;
        const bool* roadsTaken = nullptr;
        const float* dawReturn = nullptr; // the source of a DAW Return's slot
        /** The source the entry reads at a factor of exactly 1, so that meter
            closes on its peak; null for none. Set with the entries by
            setRoutedInputs. */
        const float* unitySource = nullptr;
    };

    std::vector<SourceReader> sourceReaders;
    int readHardwareSlots = 0;
    /** A source's level in dB from its reader's input meter; NaN when not known. */
    float readLevelOf (std::size_t slot, const float* source, bool readersUsable) const noexcept;
    static float levelFrom (const SourceReader& reader, const float* source) noexcept;

    void resolveRoutedChannels (const RuntimeSnapshot& snapshot, RuntimeState& state);
    void setRoutedInputs (const RuntimeSnapshot& snapshot, const float* const* inputs, int numInputs) noexcept;

    const RuntimeSnapshot* resolvedSnapshot = nullptr;
    std::uint64_t resolvedGeneration = 0;
    std::size_t resolvedRouteCount = 0; // resolvedRoutes' size, held for the blocks' check

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioCallbackProcessor)
};
