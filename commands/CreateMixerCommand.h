#pragma once

#include "commands/UICommand.h"

namespace Okari
{
    /** Appends a new, empty mixer with a main bus at 0 dB. */
    class CreateMixerCommand : public UICommand
    {
    public:
        CreateMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, const juce::String& name);

        bool perform() override;
        bool undo() override;

        juce::String mixerName;
        juce::String mixerId; // made once, so every redo brings back the same mixer
        int createdIndex = -1;
    };
} // namespace Okari
