#include "commands/CommandDispatcher.h"

#include "commands/DispatchedCommand.h"
#include "model/SessionIdentifiers.h"

#include <utility>

namespace Okari
{
    CommandDispatcher::CommandDispatcher (SessionTree* tree, SessionConfig* engineSession, juce::UndoManager* manager)
        : sessionTree (tree)
        , session (engineSession)
        , undoManager (manager)
    {
        if (sessionTree != nullptr)
            sessionTree->root.addListener (this);
    }

    CommandDispatcher::~CommandDispatcher()
    {
        if (sessionTree != nullptr)
            sessionTree->root.removeListener (this);

        // The hooks capture the application's objects; let them go first to last.
        onBeforePluginStatesCopied = nullptr;
        onBeforeStructuralRebuild = nullptr;
        onBeforeModelRebuild = nullptr;
        onStructureChanged = nullptr;
        onCommandExecuted = nullptr;
    }

    //==============================================================================
    void CommandDispatcher::beginNewTransaction()
    {
        if (undoManager != nullptr)
            undoManager->beginNewTransaction();
    }

    bool CommandDispatcher::execute (std::unique_ptr<UICommand> command)
    {
        if (command == nullptr)
            return false;

        structureChanged = false;
        rebuildNeeded = false;
        bool performed = false;
        auto const liveValuesOnly = command->setsOnlyLiveValues();

        {
            const juce::ScopedValueSetter<bool> executing (isExecuting, true);

            // The tree must carry every value that reached the records outside
            // it before a command that may copy or rebuild from it reads it. A
            // live value edit reads only its own value, which the records take
            // from the tree at every write.
            if (! liveValuesOnly)
                bringTreeUpToRecords (command->copiesPluginStates());

            performed = undoManager != nullptr && undoManager->perform (new DispatchedCommand (std::move (command), *this));
        }

        if (performed)
        {
            if (structureChanged && onBeforeStructuralRebuild)
                onBeforeStructuralRebuild();

            // Live values already reached their records one by one.
            if (! liveValuesOnly || rebuildNeeded || structureChanged)
                syncModelFromTree();

            if (structureChanged && session != nullptr && sessionTree != nullptr)
                sessionTree->syncStructure (*session, false);

            if (structureChanged && onStructureChanged)
                onStructureChanged();

            if (onCommandExecuted)
                onCommandExecuted();
        }

        structureChanged = false;
        rebuildNeeded = false;

        notifyCommandStatus();

        return performed;
    }

    bool CommandDispatcher::followOnce (const std::function<bool()>& step, bool copiesPluginStates)
    {
        if (isExecuting || isFollowingStep)
            return step();

        stepChanged = stepStructural = stepSyncsRouting = false;
        isFollowingStep = true;
        bool done = false;

        // A step that fails or throws half-way has still changed the tree.
        try
        {
            // Undo and redo do not pass through execute's sync; the sync's
            // own changes are followed with the step's.
            if (copiesPluginStates && sessionTree != nullptr && ! isTreeBeingRebuilt())
                bringTreeUpToRecords (true);

            done = step();
        }
        catch (...)
        {
            followStep();
            throw;
        }

        followStep();
        return done;
    }

    void CommandDispatcher::followStep()
    {
        isFollowingStep = false;
        auto const changed = std::exchange (stepChanged, false);
        auto const structural = std::exchange (stepStructural, false);
        auto const syncRouting = std::exchange (stepSyncsRouting, false);

        if (changed)
            followChange (structural, syncRouting);
    }

    void CommandDispatcher::syncModelFromTree()
    {
        if (sessionTree == nullptr || isTreeBeingRebuilt())
            return;

        if (onBeforeModelRebuild)
            onBeforeModelRebuild();

        if (session != nullptr)
            sessionTree->rebuildSessionFromTree (*session);
    }

    //==============================================================================
    bool CommandDispatcher::isStructuralPair (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        return (parent.hasType (IDs::Session) && child.hasType (IDs::Mixer))
               || (parent.hasType (IDs::Mixer) && child.hasType (IDs::Channel))
               || (parent.hasType (IDs::InsertChain) && child.hasType (IDs::PluginSlot))
               || (parent.hasType (IDs::Routing) && child.hasType (IDs::Route));
    }

    bool CommandDispatcher::isStructuralReorder (const juce::ValueTree& parent)
    {
        return parent.hasType (IDs::Session) || parent.hasType (IDs::Mixer) || parent.hasType (IDs::InsertChain);
    }

    bool CommandDispatcher::isTreeBeingRebuilt() const
    {
        return sessionTree->isLoading || sessionTree->isSyncing;
    }

    void CommandDispatcher::bringTreeUpToRecords (bool withPluginStates)
    {
        if (session == nullptr || sessionTree == nullptr)
            return;

        if (withPluginStates && onBeforePluginStatesCopied)
            onBeforePluginStatesCopied();

        sessionTree->syncedChainCounters.clear();
        sessionTree->syncStructure (*session, true);
    }

    void CommandDispatcher::followChange (bool structural, bool syncRoutingFirst)
    {
        if (sessionTree == nullptr)
            return;

        // A whole-tree build is followed up by whoever builds it; the tree then
        // already ends with the one "Routing" node of the new session.
        auto const loading = sessionTree->isLoading;

        if (structural && ! loading)
        {
            // A redo brings back a mixer or channel whose chains have the ids
            // and counters of chains already synced once; without this its
            // new node would never get its chain nodes.
            sessionTree->syncedChainCounters.clear();

            if (onBeforeStructuralRebuild)
                onBeforeStructuralRebuild();
        }

        syncModelFromTree();

        if (loading)
            return;

        if (syncRoutingFirst && session != nullptr)
            sessionTree->syncStructure (*session, false);

        if (structural && onStructureChanged)
            onStructureChanged();
    }

    void CommandDispatcher::followOrDefer (bool structural, bool syncRoutingFirst)
    {
        if (! isFollowingStep)
        {
            followChange (structural, syncRoutingFirst);
            return;
        }

        stepChanged = true;
        stepStructural = stepStructural || structural;
        stepSyncsRouting = stepSyncsRouting || syncRoutingFirst;
    }

    //==============================================================================
    bool CommandDispatcher::isStructuralProperty (const juce::ValueTree& node, const juce::Identifier& property)
    {
        // The engine mixes a channel by its width and kind; changing either
        // means rebuilding what the audio thread runs.
        return node.hasType (IDs::Channel) && (property == IDs::channelType || property == IDs::channelKind);
    }

    bool CommandDispatcher::storeLiveValue (const juce::ValueTree& node, const juce::Identifier& property)
    {
        return session != nullptr && sessionTree != nullptr && ! isTreeBeingRebuilt()
               && SessionTree::storeLiveValue (*session, node, property);
    }

    void CommandDispatcher::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
    {
        auto const structural = isStructuralProperty (node, property);

        if (isExecuting)
        {
            structureChanged = structureChanged || structural;

            // The pre-command sync writes the records' own values back.
            if ((sessionTree == nullptr || ! sessionTree->isSyncing) && ! storeLiveValue (node, property))
                rebuildNeeded = true;
        }
        else if (structural && sessionTree != nullptr && ! isTreeBeingRebuilt())
        {
            followOrDefer (true, false);
        }
        else if (! storeLiveValue (node, property))
        {
            followOrDefer (false, false);
        }
    }

    void CommandDispatcher::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
    {
        auto const structural = isStructuralPair (parent, child);

        if (isExecuting)
        {
            structureChanged = structureChanged || structural;
            rebuildNeeded = true;
        }
        else
            followOrDefer (structural, false);
    }

    void CommandDispatcher::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
    {
        auto const structural = isStructuralPair (parent, child);

        if (isExecuting)
        {
            structureChanged = structureChanged || structural;
            rebuildNeeded = true;
        }
        else
            followOrDefer (structural, parent.hasType (IDs::Mixer) && child.hasType (IDs::Channel));
    }

    void CommandDispatcher::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
    {
        auto const structural = isStructuralReorder (parent);

        if (isExecuting)
        {
            structureChanged = structureChanged || structural;
            rebuildNeeded = true;
        }
        else
            followOrDefer (structural, false);
    }

    void CommandDispatcher::valueTreeParentChanged (juce::ValueTree&)
    {
    }
} // namespace Okari
