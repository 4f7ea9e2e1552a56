#pragma once

#include "commands/ChannelListModel.h"

class AudioEngine;

namespace Okari
{
    /** The DAW Send (inputs) and DAW Return (outputs) channels in the live
        tree; also changes how many there are. */
    class IPCChannelModel : public ChannelListModel
    {
    public:
        IPCChannelModel (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                         juce::UndoManager* manager, AudioEngine* audioEngine, std::function<void()> onPlainWrite = {});

        bool setInputName (int position, const juce::String& newName);
        bool setOutputName (int position, const juce::String& newName);

        /** New counts for the engine, the session and the tree at once, keeping
            the names and colours of the channels that remain; not undoable. */
        bool setChannelCounts (int dawSends, int dawReturns);

    private:
        void carryNamesAndColoursFromTree (IPCConfig& ipcConfig) const;

        AudioEngine* engine;
    };
} // namespace Okari
