#pragma once

#include "commands/UICommand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace Okari
{
    /** Appends a slot for a plug-in to a channel's pre- or post-fader chain.
        Only the new slot's id is kept: a redo makes a new slot with a new id. */
    class AddPluginCommand : public UICommand
    {
    public:
        AddPluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                          size_t mixer, size_t channel, const juce::PluginDescription& plugin, bool isPreFader);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::PluginDescription description;
        bool preFader;
        juce::String slotId;
    };
} // namespace Okari
