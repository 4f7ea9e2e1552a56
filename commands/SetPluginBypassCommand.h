#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets a channel slot's bypass flag in the tree and at once in the
        engine's slot record, which the chain processor reads every block. */
    class SetPluginBypassCommand : public UICommand
    {
    public:
        static constexpr int sizeInUnits = 128;

        SetPluginBypassCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                size_t mixer, size_t channel, const juce::String& slot, bool isPreFader, bool bypassed);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return sizeInUnits; }
        bool setsOnlyLiveValues() const override { return true; }

        /** The slot's node in the channel's chain of the wanted type. */
        juce::ValueTree findSlotTree() const;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String slotId;
        bool preFader;
        bool newBypassed;
        bool previousBypassed = false;

    private:
        void writeBypass (juce::ValueTree slot, bool bypassed);
    };
} // namespace Okari
