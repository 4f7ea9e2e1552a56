/*
 * Points the inherited bypass edit at a main bus: the location carries the mixer and the pre or
 * post choice but no channel, so the 0 handed to the base is only a filler.
 */
#include "commands/MainBusSetPluginBypassCommand.h"

namespace Okari
{
    MainBusSetPluginBypassCommand::MainBusSetPluginBypassCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                  juce::UndoManager& manager, size_t mixer,
                                                                  const juce::String& slot, bool isPreFader, bool bypassed)
        : SetPluginBypassCommand (tree, engineSession, manager, mixer, 0, slot, isPreFader, bypassed)
    {
    }

    InsertChainLocation MainBusSetPluginBypassCommand::chainLocation() const
    {
        return { (size_t)mixerIndex, std::nullopt, preFader };
    }
} // namespace Okari
