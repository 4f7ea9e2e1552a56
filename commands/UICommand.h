#pragma once

#include "model/SessionConfig.h"
#include "model/SessionTree.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Okari
{
    /** An undoable edit of the live session tree, run through the command
        dispatcher. perform and undo edit the tree without an undo manager:
        the command object itself is the unit of undo. */
    class UICommand : public juce::UndoableAction
    {
    public:
        static constexpr int defaultSizeInUnits = 256;

        ~UICommand() override = default;

        int getSizeInUnits() override { return defaultSizeInUnits; }

        /** True for a command that only sets live values (gains, pans, mutes,
            solos, send values, bypasses): the dispatcher then stores those
            values into their records and neither syncs nor rebuilds. */
        virtual bool setsOnlyLiveValues() const { return false; }

        /** True for a command that keeps plug-in states out of the tree or
            the records: a slot, channel or mixer it takes away for its undo
            or redo, or a copy it makes. The dispatcher then has the running
            plug-ins' states captured and written into the tree before it
            runs, and before each undo or redo of it: a setting made in a
            plug-in's own editor reaches neither on its own. */
        virtual bool copiesPluginStates() const { return false; }

    protected:
        UICommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager)
            : sessionTree (tree)
            , session (engineSession)
            , undoManager (manager)
        {
        }

        SessionTree& sessionTree;
        SessionConfig& session;
        juce::UndoManager& undoManager;
    };
} // namespace Okari
