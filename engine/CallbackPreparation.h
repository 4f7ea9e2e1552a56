#pragma once

#include "engine/RouteResolution.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class IPCManager;
class RuntimeStateManager;
class ScratchBufferPool;
namespace Okari
{
    struct SessionConfig;
}
struct RuntimeHandOver;
struct RuntimeSnapshot;
struct RuntimeState;
struct SnapshotChannel;

/**
    The audio callback's message-thread half: compiles a snapshot into the
    pointers a block follows (buffers sized, routes resolved and sorted, bus
    taps and routed channels noted) and readies the device's meters and
    inserts when a device starts. Nothing here runs during a block: it runs
    while no block runs, or beside the state in use for a hand-over.
*/
class CallbackPreparation : protected RouteResolution
{
public:
    CallbackPreparation() = default;

    /** Sizes every per-block buffer, the scratch pool included, for blocks of
        up to blockSize frames. Only while no block runs: at device start, or
        in a rebuild with processing paused. */
    void preallocateBuffers (int blockSize);

    /** Message thread, while blocks run: sizes the buffers of the hand-over's
        new runtime state and resolves the routes of its snapshot beside the
        ones in use, and notes which send states carry on. */
    void prepareHandOver (RuntimeHandOver& handOver, Okari::SessionConfig& session, int blockSize);

    // Shared with the block path.
    static constexpr int stereoChannelType = 1;

    /** One side of an interleaved stereo buffer; both indexes come from routes. */
    static bool isStereoSide (int index) noexcept { return index == 0 || index == 1; }

    static const float* findBuffer (const std::unordered_map<std::string, float*>& map, const std::string& id) noexcept
    {
        auto const found = map.find (id);
        return found != map.end() ? found->second : nullptr;
    }

    static void logLine (const juce::String& text);

    /** Message thread, before the device's blocks are mixed: prepares the
        insert chains that a start on the device worker left for it. False
        when none waits. */
    bool prepareInsertsLeftByDeviceStart();

protected:
    /** A device starts: tells the drivers its format, makes the device's
        meters, sizes the buffers and prepares every insert chain; started
        on another thread than the message thread, it leaves the chains to
        prepareInsertsLeftByDeviceStart. */
    void prepareForDevice (juce::AudioIODevice* device);
    /** The device stopped: its meters go quiet and, on the message thread,
        the insert chains release; a stop elsewhere leaves them as they are. */
    void releaseDevice();

    RuntimeState* getRuntimeState() const noexcept;
    IPCManager* getUsableIpcManager() const noexcept;

    /** Sizes the buffers of state for snapshot and resolves its routes into
        this resolution. */
    void prepareBuffersInto (RuntimeState& state, const RuntimeSnapshot* snapshot, Okari::SessionConfig& session,
                             int blockSize);
    void resolveRoutes (RuntimeState& state, const RuntimeSnapshot* snapshot);
    void resolveBusTaps (const RuntimeSnapshot& snapshot);
    void forgetBusTaps() noexcept;
    void resolveRoutedChannels (const RuntimeSnapshot& snapshot, RuntimeState& state);

    const SnapshotChannel* findChannel (const RuntimeSnapshot& snapshot, const std::string& id) const noexcept;
    const SnapshotChannel* findChannelInMixer (const RuntimeSnapshot& snapshot, std::size_t mixerIndex,
                                               const std::string& id) const noexcept;

    double periodRate = 0.0; // the device's sample rate, for the callback's period
    RuntimeStateManager* runtimeStateManager = nullptr;
    std::atomic<IPCManager*> ipcManager{ nullptr };
    ScratchBufferPool* bufferPool = nullptr;
    int ipcInputChannelCount = 0;
    int ipcOutputChannelCount = 0;

    /** Hardware outputs a route added into during this block: one no route
        touched still holds the block's silence, so its peak is known without
        reading it. Sized before blocks run; only trusted while outputsTracked
        is set, between silencing and metering. */
    std::vector<unsigned char> hardwareOutputWritten;
    std::vector<float> hardwareOutputPeaks; // linear; sized with the written flags

private:
    /** Prepares the insert processor of every strip and bus for the buffers
        each is given. */
    void prepareInserts (double sampleRate, int blockSize);

    // The format a start on the device worker left the chains to be prepared at.
    std::atomic<bool> insertsAwaitMessageThread{ false };
    double awaitedSampleRate = 0.0;
    int awaitedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (CallbackPreparation)
};
