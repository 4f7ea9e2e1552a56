/*
 * Deletes a mixer together with the routes tied to it and restores both on undo. perform()
 * collects the ids of the mixer's channels, copies the node, removes the matching routes and then
 * the node itself. undo() appends the routes and puts a fresh copy of the mixer back at its old
 * position. The copy carries the sends held by its channels, so only the routes, which live in the
 * routing tree, are stored apart.
 */
#include "commands/DeleteMixerCommand.h"

#include "commands/RouteTreeEdits.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    DeleteMixerCommand::DeleteMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, size_t mixer)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
    {
    }

    bool DeleteMixerCommand::perform()
    {
        if (! sessionTree.root.isValid())
            return false;

        auto mixer = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        if (! mixer.isValid())
            return false;

        auto const mixerId = mixer.getProperty (IDs::uniqueId, juce::String()).toString();
        juce::StringArray channelIds;

        for (const auto& channel : mixer)
        {
            if (! channel.hasType (IDs::Channel))
                continue;

            auto const id = channel.getProperty (IDs::uniqueId, juce::String()).toString();

            // Empty ids are kept out, or a channel route without a destination id would count as
            // feeding this mixer.
            if (id.isNotEmpty())
                channelIds.add (id);
        }

        removedMixer = mixer.createCopy();
        removeRoutesOfMixer (mixerId, channelIds);

        // A redo made without the dispatcher has followed up each route
        // removal at once; the Mixer node itself is never replaced by that,
        // but it is looked up again to be sure of the one that goes.
        auto const current = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));
        sessionTree.root.removeChild (current.isValid() ? current : mixer, nullptr);
        return true;
    }

    void DeleteMixerCommand::removeRoutesOfMixer (const juce::String& mixerId, const juce::StringArray& channelIds)
    {
        removedRoutes.clear();

        if (! sessionTree.getRoutingTree().isValid())
            return;

        // A route goes when it starts at this mixer's main bus or ends in one of its channels. For
        // mixer X with channels c1 and c2, a route from X to c9 and one into c1 are removed, while
        // one from mixer Y to c9 stays.
        removedRoutes = removeRoutesWhere (sessionTree, [&] (const juce::ValueTree& route)
                                           {
                                               auto const sourceType = static_cast<int> (route.getProperty (IDs::sourceType, -1));
                                               auto const destinationType = static_cast<int> (route.getProperty (IDs::destinationType, -1));
                                               auto const sourceId = route.getProperty (IDs::sourceId, juce::String()).toString();
                                               auto const destinationId = route.getProperty (IDs::destinationId, juce::String()).toString();

                                               return (sourceType == MixerMainBus && sourceId == mixerId)
                                                      || (destinationType == MixerChannel && channelIds.contains (destinationId)); });
    }

    bool DeleteMixerCommand::undo()
    {
        auto& root = sessionTree.root;

        if (! root.isValid())
            return false;

        restoreRoutes();

        auto const mixer = removedMixer.createCopy();
        auto const before = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        // The root's child index can differ from the mixer's position, so the mixer now at the old
        // position marks the spot. After deleting position 1 of three, the former number 2 is
        // found there and the copy goes in ahead of it; if the last was deleted, the copy is
        // appended.
        if (before.isValid())
            root.addChild (mixer, root.indexOf (before), nullptr);
        else
            root.appendChild (mixer, nullptr);

        return true;
    }

    void DeleteMixerCommand::restoreRoutes()
    {
        appendRemovedRoutes (sessionTree, removedRoutes);
    }
} // namespace Okari
