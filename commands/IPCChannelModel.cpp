#include "commands/IPCChannelModel.h"

#include "engine/AudioEngine.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    IPCChannelModel::IPCChannelModel (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                                      juce::UndoManager* manager, AudioEngine* audioEngine, std::function<void()> onPlainWrite)
        : ChannelListModel (tree, engineSession, commandDispatcher, manager, std::move (onPlainWrite),
                            tree != nullptr ? tree->getIPCTree() : juce::ValueTree(), IDs::IPC, IDs::IPCInput, IDs::IPCOutput)
        , engine (audioEngine)
    {
    }

    bool IPCChannelModel::setInputName (int position, const juce::String& newName)
    {
        if (! renameChild (getInputTree (position), newName))
            return false;

        notePlainWrite();
        return true;
    }

    bool IPCChannelModel::setOutputName (int position, const juce::String& newName)
    {
        if (! renameChild (getOutputTree (position), newName))
            return false;

        notePlainWrite();
        return true;
    }

    bool IPCChannelModel::setChannelCounts (int dawSends, int dawReturns)
    {
        const auto sends = juce::jlimit (0, IPCConfig::maxChannelsPerList, dawSends);
        const auto returns = juce::jlimit (0, IPCConfig::maxChannelsPerList, dawReturns);

        if (engine != nullptr)
            engine->setIpcChannelCounts (sends, returns);

        // Grown or shrunk in place, as the engine does with its own session:
        // rebuilding the lists would throw away every name and colour.
        if (session != nullptr)
        {
            session->ipcConfig.setNumInputChannels (sends);
            session->ipcConfig.setNumOutputChannels (returns);

            if (sessionTree != nullptr)
                sessionTree->syncIPC (session->ipcConfig);
        }

        if (sessionTree != nullptr)
            listTree = sessionTree->getIPCTree();

        return true;
    }
} // namespace Okari
