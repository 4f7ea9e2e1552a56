#pragma once

#include "commands/UICommand.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace juce
{
    // The application's command manager belongs to the GUI; the dispatcher
    // reaches it only from CommandDispatcherCommandManager.cpp.
    class ApplicationCommandManager;
}

namespace Okari
{
    /** The one road of every edit: runs commands through the undo manager,
        stores each live value (gain, pan, mute, solo, send values, route
        values, bypass) into its record as the tree takes it, rebuilds the
        session records from the live tree after any other edit and lets the
        application bring the engine in line after a structural change. It is
        the only owner of those rebuilds: at most one per command. As a
        listener of the whole tree it also follows undo and redo, once per
        command at the end of its step, and every edit made outside a command
        one change at a time. Message thread only. */
    class CommandDispatcher : public juce::ValueTree::Listener
    {
    public:
        CommandDispatcher (SessionTree* sessionTree, SessionConfig* session, juce::UndoManager* undoManager);
        ~CommandDispatcher() override;

        /** Opens an unnamed undo transaction: a user gesture's commands join it. */
        void beginNewTransaction();

        /** True when the command performed; the command is given up either way. */
        bool execute (std::unique_ptr<UICommand> command);

        /** Rebuilds the session from the tree unless the tree is being built or synced. */
        void syncModelFromTree();

        /** Runs an application command synchronously; false without a command manager. */
        bool invokeCommand (int commandId);

        /** Runs one undo or redo step of a command and follows the tree's
            change once after it, however many nodes the step touched; inside
            a command or another step it only runs the step. A step that
            copies plug-in states finds them in the tree as they are now. */
        bool followOnce (const std::function<bool()>& step, bool copiesPluginStates = false);

        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
        void valueTreeParentChanged (juce::ValueTree& node) override;

        /** Which tree changes alter the structure the engine runs. */
        static bool isStructuralPair (const juce::ValueTree& parent, const juce::ValueTree& child);
        static bool isStructuralReorder (const juce::ValueTree& parent);
        static bool isStructuralProperty (const juce::ValueTree& node, const juce::Identifier& property);

        std::function<void()> onCommandExecuted;
        std::function<void()> onStructureChanged;
        std::function<void()> onBeforeModelRebuild;

        /** Called before the rebuild that follows a structural change, so the
            engine can stop mixing before records it walks are dropped or
            their lists resized; onStructureChanged always follows it and
            ends any pause it began. */
        std::function<void()> onBeforeStructuralRebuild;

        /** Called before a command that copies plug-in states runs, and
            before each undo or redo step of one, so the records hold what the
            running plug-ins hold; the tree is then brought up to the records. */
        std::function<void()> onBeforePluginStatesCopied;

        SessionTree* sessionTree = nullptr;
        SessionConfig* session = nullptr;
        juce::UndoManager* undoManager = nullptr;
        juce::ApplicationCommandManager* commandManager = nullptr;

        bool isExecuting = false;
        bool structureChanged = false;
        /** Set while executing when a change was no live value its record took. */
        bool rebuildNeeded = false;

    private:
        /** Tells the command manager, when there is one, that what its commands
            can do may have changed. */
        void notifyCommandStatus();

        bool isTreeBeingRebuilt() const;
        /** Writes into the tree what reached the records outside it, the
            running plug-ins' states first when asked. */
        void bringTreeUpToRecords (bool withPluginStates);
        bool storeLiveValue (const juce::ValueTree& node, const juce::Identifier& property);
        void followChange (bool structural, bool syncRoutingFirst);
        void followStep();
        /** followChange now, or at the end of the step being followed. */
        void followOrDefer (bool structural, bool syncRoutingFirst);

        bool isFollowingStep = false;
        bool stepChanged = false;
        bool stepStructural = false;
        bool stepSyncsRouting = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (CommandDispatcher)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandDispatcher)
    };
} // namespace Okari
