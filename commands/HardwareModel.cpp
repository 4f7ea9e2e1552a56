/*
 * Binds the device name, sample rate and buffer size to the hardware node and renames its inputs
 * and outputs. A rename must succeed in the tree before it is copied to the session's hardware
 * record and reported through notePlainWrite().
 */
#include "commands/HardwareModel.h"

#include "model/SessionIdentifiers.h"

namespace Okari
{
    HardwareModel::HardwareModel (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                                  juce::UndoManager* manager, std::function<void()> onPlainWrite)
        : ChannelListModel (tree, engineSession, commandDispatcher, manager, std::move (onPlainWrite),
                            tree != nullptr ? tree->getHardwareTree() : juce::ValueTree(), IDs::Hardware, IDs::HardwareInput,
                            IDs::HardwareOutput)
    {
        // Without a node the cached values stay unbound; the getters test the same condition and
        // return an empty name or 0.
        if (! listTree.isValid())
            return;

        deviceName.referTo (listTree, IDs::deviceName, undoManager, {});
        // A node that lacks these properties reads as 48000 and 512.
        sampleRate.referTo (listTree, IDs::sampleRate, undoManager, 48000);
        bufferSize.referTo (listTree, IDs::bufferSize, undoManager, 512);
    }

    bool HardwareModel::setInputName (int position, const juce::String& newName)
    {
        if (! renameChild (getInputTree (position), newName))
            return false;

        // With 8 input channels in the record, position 7 is written and 8 is not; the tree's
        // rename stands either way.
        if (session != nullptr && position >= 0 && position < session->hwConfig.numInputChannels)
            session->hwConfig.setInputChannelName (position, newName.toStdString());

        notePlainWrite();
        return true;
    }

    bool HardwareModel::setOutputName (int position, const juce::String& newName)
    {
        if (! renameChild (getOutputTree (position), newName))
            return false;

        if (session != nullptr && position >= 0 && position < session->hwConfig.numOutputChannels)
            session->hwConfig.setOutputChannelName (position, newName.toStdString());

        notePlainWrite();
        return true;
    }
} // namespace Okari
