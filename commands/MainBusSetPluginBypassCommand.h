#pragma once

#include "commands/SetPluginBypassCommand.h"

namespace Okari
{
    /** Sets a main-bus slot's bypass flag in the tree and at once in the
        engine's slot record, which the bus's chain processor reads every block:
        the channel command on the mixer's bus (channelIndex is unused). */
    class MainBusSetPluginBypassCommand : public SetPluginBypassCommand
    {
    public:
        MainBusSetPluginBypassCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                       size_t mixer, const juce::String& slot, bool isPreFader, bool bypassed);

    protected:
        InsertChainLocation chainLocation() const override;
        bool logsEdits() const override { return false; }
    };
} // namespace Okari
