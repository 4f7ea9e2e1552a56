#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Sets a main-bus slot's bypass flag in the tree and at once in the
        engine's slot record, which the bus's chain processor reads every block. */
    class MainBusSetPluginBypassCommand : public UICommand
    {
    public:
        static constexpr int sizeInUnits = 128;

        MainBusSetPluginBypassCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                       size_t mixer, const juce::String& slot, bool isPreFader, bool bypassed);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return sizeInUnits; }
        bool setsOnlyLiveValues() const override { return true; }

        std::uint64_t mixerIndex;
        juce::String slotId;
        bool preFader;
        bool newBypassed;
        bool previousBypassed = false;

    private:
        bool writeBypass (bool fromPerform);
    };
} // namespace Okari
