#pragma once

#include "commands/UICommand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace Okari
{
    /** Appends a slot for a plug-in to a mixer's main-bus pre- or post-fader chain. */
    class MainBusAddPluginCommand : public UICommand
    {
    public:
        MainBusAddPluginCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                 size_t mixer, const juce::PluginDescription& plugin, bool isPreFader);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        juce::PluginDescription description;
        bool preFader;
        juce::String slotId;
    };
} // namespace Okari
