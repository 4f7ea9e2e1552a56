#pragma once

#include "commands/UICommand.h"

#include <cstdint>
#include <vector>

namespace Okari
{
    /** Carries regular channels, with their ids, chains and plug-in states but
        without their aux sends, to the end of another mixer. */
    class MoveChannelsToMixerCommand : public UICommand
    {
    public:
        struct MovedChannel
        {
            juce::ValueTree channelTree; // deep copy as it was in the source mixer
            std::int32_t childIndex;     // its position among the source node's children
            juce::String uniqueId;
        };

        MoveChannelsToMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                    size_t sourceMixer, size_t targetMixer, std::vector<size_t> channels);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        size_t sourceMixerIndex;
        size_t targetMixerIndex;
        std::vector<size_t> channelIndices;
        std::vector<MovedChannel> movedChannels;
    };
} // namespace Okari
