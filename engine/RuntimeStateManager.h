#pragma once

#include "engine/RuntimeHandOver.h"
#include "engine/RuntimeSnapshot.h"
#include "engine/RuntimeState.h"
#include "model/SessionConfig.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class InsertChainProcessor;
// Named by pointer only; the plug-in host's module stays out of this header.
namespace juce { class AudioPluginInstance; }

/**
    Turns the engine's copy of the session into what the audio thread mixes
    from and hands it over without a lock.

    The message thread rebuilds the runtime records and publishes a new
    immutable RuntimeSnapshot after every structural edit. The audio thread
    loads the published pointer at the start of a block and reports back,
    at the block's end, the generation it used; anything it may still reach
    (a replaced snapshot, a dropped channel record, a replaced session with
    its mixer records, a hand-over's previous records) is kept until that
    report shows a block mixed from the snapshot that replaced it: blocks
    run one after another, so every block that could reach it has ended.
    The engine collects on its own clock as well as at each rebuild, and
    while no callback can run at all, everything the published snapshot
    replaced goes at once.

    Every operation runs on the message thread except what the audio
    callback calls: the accessors getPublishedSnapshot, getGeneration,
    getRuntimeState and setObservedGeneration, and publishHandedOver, with
    which a block takes a hand-over in.
*/
class RuntimeStateManager
{
public:
    RuntimeStateManager() = default;
    ~RuntimeStateManager();

    bool initialize (const Okari::SessionConfig& session);
    void shutdown();
    bool isInitialized() const noexcept { return initialized; }

    /** The manager's own session, or null. Valid until the next initialize,
        setSession or shutdown. */
    Okari::SessionConfig* getSession();

    /** Takes over newSession and gives every mixer and channel a blank
        runtime record. Builds no snapshot: the caller follows with
        updateRuntimeState. */
    void setSession (std::unique_ptr<Okari::SessionConfig> newSession);

    /** Reconciles the runtime records with the session and publishes a new
        snapshot. The caller pauses the audio callback around it. */
    void updateRuntimeState (int blockSize, double sampleRate, bool devicePlaying);

    /** The road that leaves blocks running: new records for the session's
        mixers and channels (matched to the running ones by mixer and channel
        id, which carry on in them), new insert processors prepared for the
        new strips only, a new snapshot and mixer order, all beside what the
        audio thread reads. A surviving strip whose chain changed keeps its
        processors, which publish a list for the new chain (running plug-ins
        carried on, new ones made and prepared here). Null without a session
        or a published snapshot, and when a surviving strip's pre-fader
        processor holds a plug-in and was prepared for more channels than the
        strip now has: the caller then takes the paused road, which prepares
        it again. */
    std::unique_ptr<RuntimeHandOver> prepareHandOver (int blockSize, double sampleRate, bool devicePlaying);

    /** Audio thread (or the message thread with it kept out), taking a
        hand-over in: its snapshot becomes the published one. */
    void publishHandedOver (RuntimeSnapshot* snapshot) noexcept;

    /** Message thread, once the hand-over was taken: adopts its snapshot and
        keeps the previous one and everything the hand-over now holds until
        the audio thread has moved past them. */
    void completeHandOver (std::unique_ptr<RuntimeHandOver> handOver);

    void reclaimRetiredSnapshots();
    void reclaimRetiredChannelRuntimes();

    /** Frees every retired object, and every replaced insert list of the
        running processors, the audio thread has moved past. noBlockRuns says
        that no callback can run (no device open): then whatever the published
        snapshot replaced goes, and the processors take in their published
        lists. A replaced session waits for the rebuild that follows it
        either way, as the views still read its records until then. */
    void collectRetired (bool noBlockRuns);

    /** Whether any insert slot of the running mixers holds this instance. */
    bool isPluginInstanceActive (const juce::AudioPluginInstance* instance);

    /** Message thread, without the lock; null when anything is missing. */
    MixerRuntime* getMixerRuntime (std::size_t mixerIndex) const;
    ChannelRuntime* getChannelRuntime (std::size_t mixerIndex, std::size_t channelIndex) const;
    InsertChainProcessor* getMainBusPreChain (std::size_t mixerIndex) const;
    InsertChainProcessor* getMainBusPostChain (std::size_t mixerIndex) const;
    InsertChainProcessor* getChannelPreFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const;
    InsertChainProcessor* getChannelPostFaderChain (std::size_t mixerIndex, std::size_t channelIndex) const;

    /** The decimal number after prefix in id, or -1 when id does not consist
        of exactly the prefix followed by one or more digits (or the number
        does not fit an int). */
    static int parseEndpointIndex (const std::string& id, const char* prefix, std::size_t prefixLength);

    // Audio thread.
    const RuntimeSnapshot* getPublishedSnapshot() const noexcept { return publishedSnapshot.load (std::memory_order_acquire); }
    std::uint64_t getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }
    RuntimeState* getRuntimeState() const noexcept { return runtimeState.get(); }
    void setObservedGeneration (std::uint64_t value) noexcept { observedGeneration.store (value, std::memory_order_release); }
    std::uint64_t getObservedGeneration() const noexcept { return observedGeneration.load (std::memory_order_acquire); }

    /** Objects waiting for the audio thread to move past them. */
    std::size_t getNumRetiredSnapshots() const;
    std::size_t getNumRetiredChannelRuntimes() const;
    std::size_t getNumRetiredSessions() const;
    std::size_t getNumRetiredHandOvers() const;

    /** Run around every rebuild; the engine assigns them directly. */
    std::function<void()> beforeRebuildHook;
    std::function<void()> afterRebuildHook;

private:
    template <typename Object>
    using RetiredList = std::vector<std::pair<std::unique_ptr<Object>, std::uint64_t>>;

    struct RetiredSession
    {
        std::unique_ptr<Okari::SessionConfig> session;
        std::vector<std::unique_ptr<MixerRuntime>> mixers;
    };

    void buildAndSwapSnapshotInternal();
    std::unique_ptr<RuntimeSnapshot> buildSnapshot (const std::vector<std::unique_ptr<MixerRuntime>>& records,
                                                    std::uint64_t snapshotGeneration);
    void buildBlankMixerRuntimes();
    static void computeMixerOrder (const RuntimeSnapshot& snapshot, std::vector<std::uint64_t>& order);
    void reclaimRetiredSessions();

    /** Frees the entries whose tag the audio thread has passed. */
    template <typename Object>
    void reclaim (RetiredList<Object>& list, std::uint64_t passed);

    /** Frees the entries of every retired list whose tag is at most passed. */
    void reclaimPassed (std::uint64_t passed);

    /** Calls visit on each insert processor of the running records until
        one returns true; whether one did. Under the lock. */
    template <typename Visit>
    bool anyProcessor (Visit&& visit) const;

    bool initialized = false;
    std::unique_ptr<Okari::SessionConfig> session;
    mutable std::mutex mutex;
    std::unique_ptr<RuntimeState> runtimeState;
    std::atomic<RuntimeSnapshot*> publishedSnapshot{ nullptr };
    std::unique_ptr<RuntimeSnapshot> currentSnapshot;
    std::atomic<std::uint64_t> generation{ 0 };
    std::atomic<std::uint64_t> observedGeneration{ 0 };
    RetiredList<ChannelRuntime> retiredChannelRuntimes;
    RetiredList<RuntimeSnapshot> retiredSnapshots;
    RetiredList<RetiredSession> retiredSessions;
    RetiredList<RuntimeHandOver> retiredHandOvers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuntimeStateManager)
};
