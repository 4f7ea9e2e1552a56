/*
 * Renames a channel by overwriting the name property of its node, found anew by mixer and channel
 * position for both perform and undo. Both return false and change nothing when no channel is
 * there.
 */
#include "commands/RenameChannelCommand.h"

#include "commands/PropertyEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    RenameChannelCommand::RenameChannelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                size_t mixer, size_t channel, const juce::String& name)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
        , newName (name)
    {
    }

    bool RenameChannelCommand::perform()
    {
        auto channel = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));

        if (! channel.isValid())
            return false;

        // Must be read before the write below, which replaces it. A channel without a name yields
        // an empty string, and undo then writes that empty string.
        previousName = readProperty (channel, IDs::name, juce::String());
        writeProperty (channel, IDs::name, newName);
        return true;
    }

    bool RenameChannelCommand::undo()
    {
        auto channel = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));

        if (! channel.isValid())
            return false;

        writeProperty (channel, IDs::name, previousName);
        return true;
    }
} // namespace Okari
