#pragma once

#include "commands/UICommand.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Okari
{
    /** Copies a mixer with its channels, chains and the sends between its own
        channels under new ids; routes and main-bus inserts are not copied.
        Builds the copy's records in the engine session before it writes the
        tree, so the rebuild takes them over by id. A redo puts back the copy
        as undo took it, plug-in states included. */
    class DuplicateMixerCommand : public UICommand
    {
    public:
        DuplicateMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, int source);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        std::uint64_t sourceIndex;
        int createdIndex = -1;
        std::string newMixerId;
        juce::ValueTree removedCopy; // the copy's node as undo took it out, until a redo puts it back

    private:
        juce::ValueTree createMixerNode (const MixerConfig& copy) const;
    };

    std::unique_ptr<DuplicateMixerCommand> makeDuplicateMixerCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                      juce::UndoManager& manager, int sourceIndex);
} // namespace Okari
