#include "commands/MixerHandle.h"

#include "commands/CreateChannelCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    MixerHandle::MixerHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                              juce::UndoManager* manager, size_t mixer, std::function<void()> onPlainWrite)
        : ModelHandle (tree, engineSession, commandDispatcher, manager, std::move (onPlainWrite))
        , mixerIndex (mixer)
        , mixerTree (tree != nullptr ? tree->getMixerTree (mixer) : juce::ValueTree())
    {
        if (mixerTree.isValid())
            name.referTo (mixerTree, IDs::name, undoManager, {});
    }

    bool MixerHandle::isValid() const
    {
        return mixerTree.isValid() && mixerTree.hasType (IDs::Mixer);
    }

    size_t MixerHandle::getNumChannels() const
    {
        return isValid() ? sessionTree->getNumChannels (mixerIndex) : 0;
    }

    ChannelHandle MixerHandle::getChannel (size_t channelIndex) const
    {
        return ChannelHandle (sessionTree, session, dispatcher, undoManager, mixerIndex, channelIndex, markModified);
    }

    int MixerHandle::addChannel (const juce::String& channelName, int channelType)
    {
        if (! isValid())
            return -1;

        const auto position = (int)getNumChannels();
        constexpr int regularKind = 0;
        return executeCommand<CreateChannelCommand> (mixerIndex, channelName, channelType, regularKind) ? position : -1;
    }

    bool MixerHandle::setName (const juce::String& newName)
    {
        if (! isValid())
            return false;

        mixerTree.setProperty (IDs::name, newName, undoManager);
        notePlainWrite();
        return true;
    }
} // namespace Okari
