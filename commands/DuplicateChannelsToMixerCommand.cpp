/*
 * Copies chosen regular channels of one mixer to the end of another, as session records and as
 * tree nodes. The first perform() builds both under new ids. undo() finds the copies by those ids,
 * keeps their nodes in removedCopies and drops both nodes and records. A later perform() sees the
 * kept nodes and puts them back instead of cloning again.
 */
#include "commands/DuplicateChannelsToMixerCommand.h"

#include "commands/ChannelTreeEdits.h"
#include "model/SessionIdentifiers.h"
#include "model/UniqueId.h"

#include <algorithm>

namespace Okari
{
    DuplicateChannelsToMixerCommand::DuplicateChannelsToMixerCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                      juce::UndoManager& manager, size_t sourceMixer,
                                                                      size_t targetMixer, std::vector<size_t> channels)
        : UICommand (tree, engineSession, manager)
        , sourceMixerIndex (sourceMixer)
        , targetMixerIndex (targetMixer)
        , channelIndices (std::move (channels))
    {
    }

    bool DuplicateChannelsToMixerCommand::perform()
    {
        // Kept nodes mean this is a redo. createdChannelIds stays as it is, since the returning
        // nodes carry the same ids and the next undo looks for them.
        if (! removedCopies.empty())
        {
            auto target = sessionTree.getMixerTree (targetMixerIndex);

            if (! target.isValid())
                return false;

            // The records follow from the nodes in the dispatcher's rebuild.
            for (const auto& copy : removedCopies)
                target.appendChild (copy.createCopy(), nullptr);

            // Emptied only after the nodes are back, so a redo that fails on a missing target can
            // still be tried again.
            removedCopies.clear();
            return true;
        }

        createdChannelIds.clear();
        const auto mixerCount = session.mixers.size();

        if (sourceMixerIndex >= mixerCount || targetMixerIndex >= mixerCount || session.mixers[sourceMixerIndex] == nullptr
            || session.mixers[targetMixerIndex] == nullptr)
            return false;

        auto sourceNode = sessionTree.getMixerTree (sourceMixerIndex);
        auto targetNode = sessionTree.getMixerTree (targetMixerIndex);

        if (! sourceNode.isValid() || ! targetNode.isValid())
            return false;

        auto& sourceMixer = *session.mixers[sourceMixerIndex];
        auto& targetMixer = *session.mixers[targetMixerIndex];

        sortAndDropDuplicates (channelIndices);
        std::vector<size_t> kept;

        // If channel 2 of 4 is an aux, the indices 0, 2 and 9 leave only 0: 2 has the wrong kind
        // and 9 is out of range.
        for (const auto index : channelIndices)
            if (index < sourceMixer.channels.size() && sourceMixer.channels[index] != nullptr
                && sourceMixer.channels[index]->channelKind == ChannelConfig::Regular)
                kept.push_back (index);

        // Neither the session nor the tree has changed yet, so there is nothing to take back.
        if (kept.empty())
            return false;

        for (const auto index : kept)
        {
            const auto newId = generateChannelId();
            createdChannelIds.push_back (newId);

            auto copy = sourceMixer.channels[index]->clone (newId, targetMixer.id);
            copy->inputSourceId.clear();
            // A send names its aux by id, and no aux is copied here, so the copies start without
            // sends.
            copy->auxSends.clear();
            targetMixer.channels.push_back (copy);

            const int position = findChannelChildIndex (sourceNode, index);
            const auto colour = position >= 0 ? sourceNode.getChild (position).getProperty (IDs::channelColour, "").toString()
                                              : juce::String();
            // The record is already in the list, so size minus one is its index: the first copy
            // into a mixer of 4 channels gets 4.
            appendChannelTree (targetNode, *copy, (int)targetMixer.channels.size() - 1, colour);
        }

        return true;
    }

    bool DuplicateChannelsToMixerCommand::undo()
    {
        const auto isCopy = [this] (const juce::String& id)
        {
            return std::find (createdChannelIds.begin(), createdChannelIds.end(), id) != createdChannelIds.end();
        };

        // The nodes go first: the dispatcher follows each removal with the
        // engine paused, and only then may the records it mixes from be freed.
        auto target = sessionTree.getMixerTree (targetMixerIndex);
        removedCopies.clear();

        // Runs backwards so that a removal does not shift the children still to be visited.
        // Inserting at the front restores the order: nodes 4 and 5 are taken as 5, then 4, and end
        // up stored as 4, 5. An invalid target has no children and skips the loop.
        for (int i = target.getNumChildren(); --i >= 0;)
        {
            const auto child = target.getChild (i);

            if (child.hasType (IDs::Channel) && isCopy (child.getProperty (IDs::uniqueId, "").toString()))
            {
                removedCopies.insert (removedCopies.begin(), child.createCopy());
                target.removeChild (i, nullptr);
            }
        }

        if (targetMixerIndex < session.mixers.size() && session.mixers[targetMixerIndex] != nullptr)
        {
            auto& channels = session.mixers[targetMixerIndex]->channels;
            // Matching by id rather than position still finds the copies if other channels were
            // added or moved since; null entries stay.
            channels.erase (std::remove_if (channels.begin(), channels.end(),
                                            [&isCopy] (const std::shared_ptr<ChannelConfig>& channel)
                                            { return channel != nullptr && isCopy (channel->id); }),
                            channels.end());
        }

        return true;
    }
} // namespace Okari
