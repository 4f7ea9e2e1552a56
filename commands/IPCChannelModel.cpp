/*
 * Renames the IPC channels in the live tree and changes how many there are. A new count goes to
 * the engine, then to the session record, and from there into the tree. The tree holds the latest
 * names and colours, so they are copied into the record before it is resized and synced back.
 */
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

    void IPCChannelModel::carryNamesAndColoursFromTree (IPCConfig& ipcConfig) const
    {
        int inputsSeen = 0;
        int outputsSeen = 0;

        for (const auto& child : listTree)
        {
            const bool isInput = child.hasType (IDs::IPCInput);

            if (! isInput && ! child.hasType (IDs::IPCOutput))
                continue;

            // Inputs and outputs are counted apart, because both kinds are children of the same
            // node and may be mixed.
            auto& position = isInput ? inputsSeen : outputsSeen;
            auto& channels = isInput ? ipcConfig.inputs : ipcConfig.outputs;
            // A node without an index falls back to its place among its own kind, so the third
            // input gets 2. The counter also moves on for nodes that are skipped below.
            const auto index = (int)child.getProperty (IDs::index, position);
            ++position;

            if (index < 0 || (size_t)index >= channels.size())
                continue;

            // A missing property leaves the record's own value alone instead of blanking it.
            if (child.hasProperty (IDs::name))
                channels[(size_t)index].name = child[IDs::name].toString().toStdString();

            if (child.hasProperty (IDs::ipcChannelColour))
                channels[(size_t)index].ipcChannelColour = child[IDs::ipcChannelColour].toString().toStdString();
        }
    }

    bool IPCChannelModel::setChannelCounts (int dawSends, int dawReturns)
    {
        // Counts are clamped, not refused: -3 becomes 0, and anything above the maximum becomes
        // the maximum. The engine and the session get the same clamped numbers.
        const auto sends = juce::jlimit (0, IPCConfig::maxChannelsPerList, dawSends);
        const auto returns = juce::jlimit (0, IPCConfig::maxChannelsPerList, dawReturns);

        if (engine != nullptr)
            engine->setIpcChannelCounts (sends, returns);

        // Grown or shrunk in place, as the engine does with its own session:
        // rebuilding the lists would throw away every name and colour.
        if (session != nullptr)
        {
            // Renames and colours are made on the live node; without carrying
            // them over first, the node rebuilt below would lose them.
            carryNamesAndColoursFromTree (session->ipcConfig);
            session->ipcConfig.setNumInputChannels (sends);
            session->ipcConfig.setNumOutputChannels (returns);

            if (sessionTree != nullptr)
                sessionTree->syncIPC (session->ipcConfig);
        }

        // Fetched again after the sync, because the model would otherwise keep pointing at the
        // node from before the rebuild.
        if (sessionTree != nullptr)
            setListTree (sessionTree->getIPCTree());

        return true;
    }
} // namespace Okari
