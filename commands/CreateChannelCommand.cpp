/*
 * Adds a channel to the mixer at a given position and takes it away again on undo. The node is
 * filled while detached and then appended, so a tree listener sees one child added instead of a
 * run of property changes. Undo finds the channel by the position perform() recorded, so it relies
 * on that position still holding the same channel.
 */
#include "commands/CreateChannelCommand.h"

#include "model/SessionIdentifiers.h"
#include "model/UniqueId.h"

namespace Okari
{
    CreateChannelCommand::CreateChannelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                size_t mixer, const juce::String& name, int type, int kind)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelName (name)
        , channelType (type)
        , channelKind (kind)
    {
    }

    bool CreateChannelCommand::perform()
    {
        auto mixer = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        if (! mixer.isValid())
            return false;

        // Routes and sends name a channel by this id, so a fresh id on redo would leave them
        // without their channel.
        if (channelId.isEmpty())
            channelId = juce::String (generateChannelId());

        juce::ValueTree channel (IDs::Channel);
        channel.setProperty (IDs::uniqueId, channelId, nullptr);
        channel.setProperty (IDs::name, channelName, nullptr);
        channel.setProperty (IDs::gainDb, 0.0, nullptr);
        channel.setProperty (IDs::pan, 0.0, nullptr);
        channel.setProperty (IDs::mute, false, nullptr);
        channel.setProperty (IDs::solo, false, nullptr);
        channel.setProperty (IDs::inputSourceId, juce::String(), nullptr);
        // Only 1 selects stereo or aux; any other number, such as 2, falls back to mono or
        // regular.
        channel.setProperty (IDs::channelType, channelType == 1 ? "stereo" : "mono", nullptr);
        channel.setProperty (IDs::channelKind, channelKind == 1 ? "aux" : "regular", nullptr);

        // Counted before the append: with three channels present the new one gets index 3.
        createdIndex = static_cast<int> (sessionTree.getNumChannels (static_cast<size_t> (mixerIndex)));
        mixer.appendChild (channel, nullptr);
        return true;
    }

    bool CreateChannelCommand::undo()
    {
        auto mixer = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        if (! mixer.isValid() || createdIndex < 0)
            return false;

        auto channel = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (createdIndex));

        if (! channel.isValid())
            return false;

        mixer.removeChild (channel, nullptr);
        return true;
    }
} // namespace Okari
