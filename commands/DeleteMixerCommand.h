#pragma once

#include "commands/UICommand.h"

#include <cstdint>
#include <vector>

namespace Okari
{
    /** Removes a mixer with every route from its main bus or into its
        channels, and puts them all back on undo. */
    class DeleteMixerCommand : public UICommand
    {
    public:
        DeleteMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, size_t mixer);

        bool perform() override;
        bool undo() override;
        bool copiesPluginStates() const override { return true; }

        void removeRoutesOfMixer (const juce::String& mixerId, const juce::StringArray& channelIds);
        void restoreRoutes();

        std::uint64_t mixerIndex;
        juce::ValueTree removedMixer;
        std::vector<juce::ValueTree> removedRoutes;
    };
} // namespace Okari
