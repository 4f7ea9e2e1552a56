/*
 * Holds a rename as a channel's position and two names: the one to set, and the one perform finds
 * in the tree, which undo writes back.
 */
#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Gives a channel a new name. */
    class RenameChannelCommand : public UICommand
    {
    public:
        RenameChannelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                              size_t mixer, size_t channel, const juce::String& name);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String newName;
        juce::String previousName;
    };
} // namespace Okari
