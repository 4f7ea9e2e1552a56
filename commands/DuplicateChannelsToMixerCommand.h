#pragma once

#include "commands/UICommand.h"

#include <vector>

namespace Okari
{
    /** Appends copies of regular channels, with new ids and without aux sends
        or input source, to another mixer; the originals stay. */
    class DuplicateChannelsToMixerCommand : public UICommand
    {
    public:
        DuplicateChannelsToMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                         size_t sourceMixer, size_t targetMixer, std::vector<size_t> channels);

        bool perform() override;
        bool undo() override;

        size_t sourceMixerIndex;
        size_t targetMixerIndex;
        std::vector<size_t> channelIndices;
        std::vector<juce::String> createdChannelIds;
    };
} // namespace Okari
