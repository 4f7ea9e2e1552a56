#pragma once

#include "commands/UICommand.h"

#include <cstdint>

namespace Okari
{
    /** What the three send commands share: the send they address, found anew
        at every perform and undo by positions and target. */
    class AuxSendCommand : public UICommand
    {
    public:
        bool setsOnlyLiveValues() const override { return true; }

        std::uint64_t mixerIndex;
        std::uint64_t channelIndex;
        juce::String targetAuxId;

    protected:
        AuxSendCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                        size_t mixer, size_t channel, const juce::String& auxId)
            : UICommand (tree, engineSession, manager)
            , mixerIndex (mixer)
            , channelIndex (channel)
            , targetAuxId (auxId)
        {
        }

        /** The channel's send to targetAuxId, or an invalid tree. */
        juce::ValueTree findSend() const
        {
            return sessionTree.findAuxSendTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex), targetAuxId);
        }
    };
} // namespace Okari
