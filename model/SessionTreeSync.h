#pragma once

#include "model/SessionConfig.h"

#include <juce_data_structures/juce_data_structures.h>

#include <deque>

class SessionTree;

/** The synchronisation between a session tree and the session records: the
    tree built from the records, the records rebuilt from the tree, one live
    value stored into its record, and the records' values and structure
    written back into the existing nodes. SessionTree's functions of the same
    names forward here and describe what each does.

    Works on the tree's root, flags and synced chain counters; the nodes
    themselves come from SessionTree's builders. Message thread only. */
class SessionTreeSync
{
public:
    explicit SessionTreeSync (SessionTree& treeToSync);

    void buildTreeFromSession (const Okari::SessionConfig& session);
    void rebuildSessionFromTree (Okari::SessionConfig& session);
    void syncStructure (const Okari::SessionConfig& session, bool skipRouting);

    static bool storeLiveValue (Okari::SessionConfig& session, const juce::ValueTree& node, const juce::Identifier& property);
    static bool isLiveValue (const juce::ValueTree& node, const juce::Identifier& property);

private:
    SessionTree& tree;

    // The audio thread reads the live gain and enable of each connection
    // through the snapshot's pointers until the structure hook publishes a new
    // snapshot; a replaced connection list therefore stays alive here (a moved
    // deque keeps its elements' addresses) until the next replacement.
    std::deque<RoutingConnection> retiredConnections;

    JUCE_DECLARE_NON_COPYABLE (SessionTreeSync)
};
