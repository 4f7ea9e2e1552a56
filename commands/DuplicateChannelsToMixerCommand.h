#pragma once

#include "commands/UICommand.h"

#include <vector>

namespace Okari
{
    /** Appends copies of regular channels, with new ids and without aux sends
        or input source, to another mixer; the originals stay. A redo puts
        back the copies as undo took them, plug-in states included. */
    class DuplicateChannelsToMixerCommand : public UICommand
    {
    public:
        DuplicateChannelsToMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                         size_t sourceMixer, size_t targetMixer, std::vector<size_t> channels);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        size_t sourceMixerIndex;
        size_t targetMixerIndex;
        std::vector<size_t> channelIndices;
        std::vector<juce::String> createdChannelIds;
        /** The copies' nodes as undo took them out, in mixer order, until a
            redo puts them back. */
        std::vector<juce::ValueTree> removedCopies;
    };
} // namespace Okari
