#pragma once

#include "commands/UICommand.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Okari
{
    /** A send that fed a deleted aux channel: the regular channel holding it
        and a copy of its node. */
    struct StoredAuxSend
    {
        juce::String channelId;
        juce::ValueTree sendTree;
    };

    /** Removes a channel strip with the routes that feed it; for an aux
        channel it keeps every send to it, so undo gives them back their
        levels, switches and tap points. */
    class DeleteChannelCommand : public UICommand
    {
    public:
        DeleteChannelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, size_t mixer, size_t channel);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        void storeAuxSendsForAuxChannel (const juce::String& auxId, const juce::ValueTree& mixer);
        void removeRoutesToChannel (const juce::String& channelId);
        void restoreRoutes();
        void restoreAuxSends (juce::ValueTree mixer);

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::ValueTree removedChannel;
        std::vector<juce::ValueTree> removedRoutes;
        std::vector<StoredAuxSend> removedAuxSends;
    };

    std::unique_ptr<DeleteChannelCommand> makeDeleteChannelCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                    juce::UndoManager& manager, size_t mixer, size_t channel);
} // namespace Okari
