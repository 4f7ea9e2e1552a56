#pragma once

#include "commands/InsertChainLocation.h"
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

        /** The slot's node in the chain of the wanted type. */
        juce::ValueTree findSlotTree() const;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String slotId;
        bool preFader;
        bool newBypassed;
        bool previousBypassed = false;

    protected:
        /** The chain holding the slot; the main-bus twin names its bus. */
        virtual InsertChainLocation chainLocation() const;

        /** Whether the edits go to the log; the main-bus twin's never did. */
        virtual bool logsEdits() const { return true; }

    private:
        void writeBypass (juce::ValueTree slot, bool bypassed);
        void logEdit (const juce::String& text) const;
    };
} // namespace Okari
