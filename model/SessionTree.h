#pragma once

#include "model/SessionConfig.h"
#include "model/SessionTreeSync.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

/** The one holder of the live session tree: the "Session" value tree that
    commands edit, the undo manager records and the views listen to.

    Building, rebuilding and syncing pass no undo manager, so the tree's own
    upkeep is never recorded; only the mixer and channel moves go through
    undoManager. Message thread only. */
class SessionTree
{
public:
    explicit SessionTree (juce::UndoManager* undoManager);
    ~SessionTree();

    //==============================================================================
    // Kept in step with the records by SessionTreeSync, which the next five forward to.

    /** Replaces the whole content of root; the root object itself stays, so
        listeners registered on it stay registered. */
    void buildTreeFromSession (const Okari::SessionConfig& session);

    /** Carries the tree's content into the session records, reusing every
        record whose id is still in the tree and storing live values into
        their atomics. A channel whose width, kind or send list changes gets
        a successor record instead, as a running mix may still read the old
        one. Never writes the tree. */
    void rebuildSessionFromTree (Okari::SessionConfig& session);

    /** Stores one live value of a node (a channel's gain, pan, mute or solo,
        a main bus's gain or mute, a send's level, enable or tap point, a
        route's gain or enable, a slot's bypass) into the atomic of its record,
        read the way rebuildSessionFromTree reads it. False when the property
        is no live value or the node has no record yet; the caller then
        rebuilds. Walks only the node's own parents and siblings. */
    static bool storeLiveValue (Okari::SessionConfig& session, const juce::ValueTree& node, const juce::Identifier& property);

    /** True for the properties storeLiveValue knows. */
    static bool isLiveValue (const juce::ValueTree& node, const juce::Identifier& property);

    /** Writes the session's values and structure back into the existing
        nodes; rewrites only the insert-chain nodes whose chain changed since
        the last sync. */
    void syncStructure (const Okari::SessionConfig& session, bool skipRouting);

    /** Each replaces one node by one built anew from the records; a chain's
        node only when the chain changed since it was last written. */
    void syncInsertChainTree (juce::ValueTree parent, const std::shared_ptr<Okari::InsertChain>& chain, const juce::String& kind);
    void syncRouting (const Okari::RoutingConfig& routing);
    void syncIPC (const Okari::IPCConfig& ipcConfig);
    void syncHardware (const Okari::HardwareConfig& hwConfig);

    //==============================================================================
    size_t getNumMixers() const;
    juce::ValueTree getMixerTree (size_t mixerIndex) const;
    size_t getNumChannels (size_t mixerIndex) const;
    juce::ValueTree getChannelTree (size_t mixerIndex, size_t channelIndex) const;
    juce::ValueTree getMainBusTree (size_t mixerIndex) const;
    juce::ValueTree findAuxSendTree (size_t mixerIndex, size_t channelIndex, const juce::String& targetAuxId) const;
    juce::ValueTree getRoutingTree() const;
    juce::ValueTree getIPCTree() const;
    juce::ValueTree getHardwareTree() const;

    /** Reorders through undoManager; each move is one action that joins the
        undo transaction current when it is made, and records positions among
        mixers and channels, not raw child indices, so it still undoes right
        after other edits took nodes out and put them back. */
    bool moveMixer (size_t fromIndex, size_t toIndex);
    bool moveChannel (size_t mixerIndex, size_t fromIndex, size_t toIndex);
    bool moveChannels (size_t mixerIndex, const std::set<size_t>& channelIndices, size_t insertIndex);

    //==============================================================================
    static juce::ValueTree createMixerTree (const Okari::MixerConfig& mixer);
    static juce::ValueTree createMainBusTree (const Okari::MixerConfig& mixer);
    static juce::ValueTree createChannelTree (const Okari::ChannelConfig& channel, int position);
    static juce::ValueTree createAuxSendTree (const std::shared_ptr<Okari::AuxSend>& send);
    static juce::ValueTree createHardwareInputTree (const Okari::HardwareConfig& hwConfig, unsigned int position);
    static juce::ValueTree createHardwareOutputTree (const Okari::HardwareConfig& hwConfig, unsigned int position);
    static juce::ValueTree createIPCInputTree (const Okari::IPCChannelConfig& channel, int position);
    static juce::ValueTree createIPCOutputTree (const Okari::IPCChannelConfig& channel, int position);
    static juce::ValueTree createRouteTree (const RoutingConnection& connection);
    static juce::ValueTree createHardwareTree (const Okari::HardwareConfig& hwConfig);
    static juce::ValueTree createIPCTree (const Okari::IPCConfig& ipcConfig);
    static juce::ValueTree createRoutingTree (const Okari::RoutingConfig& routing);

    /** The texts the nodes carry for a channel's width and kind and a send's tap point. */
    static juce::String channelTypeText (std::int32_t type);
    static juce::String channelKindText (std::int32_t kind);
    static juce::String tapPointText (std::int32_t tapPoint);

    //==============================================================================
    juce::ValueTree root;
    juce::UndoManager* undoManager = nullptr;
    bool isLoading = false;
    bool isSyncing = false;
    /** Chain id -> the chain's change counter when its node was last written. */
    std::unordered_map<std::string, std::int64_t> syncedChainCounters;

private:
    SessionTreeSync sync{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionTree)
};
