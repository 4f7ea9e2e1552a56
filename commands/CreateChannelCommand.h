#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** Appends a channel strip to a mixer; the dispatcher's follow-up gives it
        its chains and, for an aux channel, a send from every regular channel. */
    class CreateChannelCommand : public UICommand
    {
    public:
        CreateChannelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                              size_t mixer, const juce::String& name, int type, int kind);

        bool perform() override;
        bool undo() override;

        std::uint64_t mixerIndex;
        juce::String channelName;
        int channelType; // 0 mono, 1 stereo
        int channelKind; // 0 regular, 1 aux
        int createdIndex = -1;
        juce::String channelId; // made once, so every redo brings back the same channel
    };
} // namespace Okari
