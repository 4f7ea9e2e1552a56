/*
 * Gives views one mixer: its name, its channels, and ways to add, copy or rename. Adding and
 * copying go through the dispatcher as commands, while a rename writes straight to the tree and
 * reports itself as a plain write. The name is read from a cached value bound to the mixer's node
 * at construction.
 */
#include "commands/MixerHandle.h"

#include "commands/CreateChannelCommand.h"
#include "commands/CreateRouteCommand.h"
#include "commands/RouteTreeEdits.h"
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
        // A valid mixer node can only have come from a non-null tree, so isValid also guards this
        // pointer.
        return isValid() ? sessionTree->getNumChannels (mixerIndex) : 0;
    }

    ChannelHandle MixerHandle::getChannel (size_t channelIndex) const
    {
        // Passes markModified on, so that plain writes made through the channel handle can be
        // reported to the same callback.
        return ChannelHandle (sessionTree, session, dispatcher, undoManager, mixerIndex, channelIndex, markModified);
    }

    int MixerHandle::addChannel (const juce::String& channelName, int channelType)
    {
        if (! isValid())
            return -1;

        // The count before the append is the new channel's position: with 4 channels the new one
        // is at 4. It must be read before the command runs.
        const auto position = (int)getNumChannels();
        constexpr int regularKind = 0;
        return executeCommand<CreateChannelCommand> (mixerIndex, channelName, channelType, regularKind) ? position : -1;
    }

    int MixerHandle::duplicateChannel (size_t channelIndex)
    {
        if (! isValid())
            return -1;

        // Read before the copy exists: the commands below change the tree.
        juce::String name, colour, inputSourceId;
        float gainDb = 0.0f, pan = 0.0f;
        bool mute = false, solo = false, stereo = false, aux = false;
        std::vector<RoutingConnection> inputRoutes;

        {
            const auto source = getChannel (channelIndex);

            if (! source.isValid())
                return -1;

            name = source.getName();
            colour = source.getChannelColour();
            inputSourceId = source.getInputSourceId();
            gainDb = source.getGainDb();
            pan = source.getPan();
            mute = source.isMuted();
            solo = source.isSoloed();
            stereo = source.isStereo();
            aux = source.isAux();
            // Routes are looked up by the channel's unique id, not its position.
            inputRoutes = routesInto (sessionTree->getRoutingTree(),
                                      sessionTree->getChannelTree (mixerIndex, channelIndex)[IDs::uniqueId].toString());
        }

        const auto position = (int)getNumChannels();

        // Type and kind are passed as numbers: a stereo aux channel named "Drums" is created as
        // "Drums Copy" with 1 and 1, a mono regular one with 0 and 0. If this fails, nothing has
        // been changed yet.
        if (! executeCommand<CreateChannelCommand> (mixerIndex, name + " Copy", stereo ? 1 : 0, aux ? 1 : 0))
            return -1;

        auto copy = getChannel ((size_t)position);

        if (! copy.isValid())
            return -1;

        copy.setGain (gainDb);
        copy.setPan (pan);
        copy.setMute (mute);
        copy.setSolo (solo);
        copy.setChannelColour (colour);

        // The copy is fed as the source is, or its selector would name an
        // input that feeds it nothing.
        const auto copyId = sessionTree->getChannelTree (mixerIndex, (size_t)position)[IDs::uniqueId].toString().toStdString();

        // Only the destination is replaced, so the rest of each route stays as the source has it.
        // The pointers can be used unchecked because the create command above succeeds only when
        // all four are set. A route that is refused does not stop the others.
        for (auto& route : inputRoutes)
        {
            route.destinationId = copyId;
            dispatcher->execute (makeCreateRouteCommand (*sessionTree, *session, *undoManager, route));
        }

        copy.setInputSourceId (inputSourceId);
        return position;
    }

    bool MixerHandle::setName (const juce::String& newName)
    {
        if (! isValid())
            return false;

        // Recorded by the undo manager directly, without a command, which is why the modified
        // callback has to be called by hand.
        mixerTree.setProperty (IDs::name, newName, undoManager);
        notePlainWrite();
        return true;
    }
} // namespace Okari
