/*
 * Duplicates a whole mixer, first as records in the engine session and then as one node appended
 * to the session tree. Channels are cloned under new ids, and a second pass rebuilds the sends so
 * that they point at the copied auxes. undo() removes the node and the record that carry
 * newMixerId and keeps the node in removedCopy. While that copy is valid, perform() acts as a redo
 * and only appends it again.
 */
#include "commands/DuplicateMixerCommand.h"

#include "model/SessionIdentifiers.h"
#include "model/UniqueId.h"

#include <algorithm>
#include <unordered_map>

namespace Okari
{
    // A negative source turns into a huge unsigned number, so the range check in perform() rejects
    // it: -1 becomes 18446744073709551615.
    DuplicateMixerCommand::DuplicateMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, int source)
        : UICommand (tree, engineSession, manager)
        , sourceIndex (static_cast<std::uint64_t> (source))
    {
    }

    std::unique_ptr<DuplicateMixerCommand> makeDuplicateMixerCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                      juce::UndoManager& manager, int sourceIndex)
    {
        return std::make_unique<DuplicateMixerCommand> (tree, engineSession, manager, sourceIndex);
    }

    bool DuplicateMixerCommand::perform()
    {
        // A valid copy means undo() ran last. The mixer count is read before the append, so with 3
        // mixers the returning one gets index 3. newMixerId is not renewed, because the node still
        // carries it and the next undo searches by it.
        if (removedCopy.isValid())
        {
            // The records follow from the node in the dispatcher's rebuild.
            createdIndex = static_cast<int> (sessionTree.getNumMixers());
            sessionTree.root.appendChild (removedCopy.createCopy(), nullptr);
            removedCopy = {};
            return true;
        }

        if (sourceIndex >= session.mixers.size() || session.mixers[static_cast<size_t> (sourceIndex)] == nullptr)
            return false;

        auto const& source = *session.mixers[static_cast<size_t> (sourceIndex)];
        // Made before the channels, because each clone is given this id as its mixer.
        newMixerId = "mx_" + generateUniqueId();

        auto copy = std::make_shared<MixerConfig>();
        copy->id = newMixerId;
        copy->name = source.name + " (Copy)";
        copy->mainBusGainDb.store (source.mainBusGainDb.load());
        copy->mainBusMute.store (source.mainBusMute.load());

        // Positions stay paired with the source's, empty entries left out on both sides.
        std::vector<std::shared_ptr<ChannelConfig>> sourceChannels;

        for (const auto& channel : source.channels)
        {
            if (channel == nullptr)
                continue;

            sourceChannels.push_back (channel);
            copy->channels.push_back (channel->clone (generateChannelId(), newMixerId));
        }

        // Maps each source aux id to the id of its copy. It is filled before any send is looked
        // at, because a send on channel 0 may target an aux that comes later in the list.
        std::unordered_map<std::string, std::string> copiedAuxIds;

        for (size_t i = 0; i < sourceChannels.size(); ++i)
            if (sourceChannels[i]->channelKind == ChannelConfig::Aux)
                copiedAuxIds[sourceChannels[i]->id] = copy->channels[i]->id;

        for (size_t i = 0; i < copy->channels.size(); ++i)
        {
            auto& channel = *copy->channels[i];

            if (channel.channelKind != ChannelConfig::Regular)
                continue;

            // Sends are read from the source record at the same position. If aux "a1" was copied
            // as "b7", a send to "a1" becomes a new send to "b7" with its own id and the same
            // level, state and tap point.
            for (const auto& send : sourceChannels[i]->auxSends)
            {
                if (send == nullptr)
                    continue;

                auto const target = copiedAuxIds.find (send->targetAuxId);

                // A target outside the source mixer's own auxes has no copy, so the send is
                // dropped instead of feeding an aux elsewhere.
                if (target == copiedAuxIds.end())
                    continue;

                auto copiedSend = std::make_shared<AuxSend> (generateUniqueId(), target->second);
                copiedSend->sendLevel.store (send->sendLevel.load());
                copiedSend->sendEnabled.store (send->sendEnabled.load());
                copiedSend->tapPoint.store (send->tapPoint.load());
                channel.auxSends.push_back (std::move (copiedSend));
            }
        }

        session.mixers.push_back (copy);
        createdIndex = static_cast<int> (session.mixers.size()) - 1;

        sessionTree.root.appendChild (createMixerNode (*copy), nullptr);
        return true;
    }

    // Builds the node detached from the session tree, so that appending it shows listeners one
    // added child, not a series of small edits. Values come from the copied records, colours from
    // the source's node.
    juce::ValueTree DuplicateMixerCommand::createMixerNode (const MixerConfig& copy) const
    {
        // Colours come from the tree: the user may have set them since the last rebuild.
        auto const sourceNode = sessionTree.getMixerTree (static_cast<size_t> (sourceIndex));
        juce::StringArray channelColours;

        // Only channel nodes are counted, so entry j belongs to the j-th channel even with other
        // children, such as the main bus, among them. An invalid source node yields no colours.
        for (const auto& channel : sourceNode)
            if (channel.hasType (IDs::Channel))
                channelColours.add (channel.getProperty (IDs::channelColour, juce::String()).toString());

        juce::ValueTree mixer (IDs::Mixer);
        mixer.setProperty (IDs::name, juce::String (copy.name), nullptr);
        mixer.setProperty (IDs::uniqueId, juce::String (newMixerId), nullptr);
        mixer.setProperty (IDs::mixerColour, sourceNode.getProperty (IDs::mixerColour, juce::String()).toString(), nullptr);

        for (size_t j = 0; j < copy.channels.size(); ++j)
        {
            auto const& record = copy.channels[j];

            if (record == nullptr)
                continue;

            juce::ValueTree channel (IDs::Channel);
            channel.setProperty (IDs::name, juce::String (record->name), nullptr);
            channel.setProperty (IDs::index, static_cast<int> (j), nullptr);
            channel.setProperty (IDs::uniqueId, juce::String (record->id), nullptr);
            channel.setProperty (IDs::gainDb, static_cast<double> (record->gainDb.load()), nullptr);
            channel.setProperty (IDs::pan, static_cast<double> (record->pan.load()), nullptr);
            channel.setProperty (IDs::mute, record->mute.load(), nullptr);
            channel.setProperty (IDs::solo, record->solo.load(), nullptr);
            channel.setProperty (IDs::inputSourceId, juce::String (record->inputSourceId), nullptr);
            channel.setProperty (IDs::channelType, record->channelType == ChannelConfig::Stereo ? "stereo" : "mono", nullptr);
            channel.setProperty (IDs::channelKind, record->channelKind == ChannelConfig::Aux ? "aux" : "regular", nullptr);
            // A channel beyond the collected colours gets an empty one: with 2 colours, channel 2
            // is the first to go without.
            channel.setProperty (IDs::channelColour, j < static_cast<size_t> (channelColours.size()) ? channelColours[(int)j] : juce::String(), nullptr);

            if (record->preFaderInserts != nullptr)
            {
                // Both chains come from the same toValueTree() call, so the name written here
                // records on which side of the fader each belongs.
                auto chain = record->preFaderInserts->toValueTree();
                chain.setProperty (IDs::name, "PreFaderInserts", nullptr);
                channel.appendChild (chain, nullptr);
            }

            if (record->postFaderInserts != nullptr)
            {
                auto chain = record->postFaderInserts->toValueTree();
                chain.setProperty (IDs::name, "PostFaderInserts", nullptr);
                channel.appendChild (chain, nullptr);
            }

            // A channel without sends gets no sends node at all, rather than an empty one.
            if (record->channelKind == ChannelConfig::Regular && ! record->auxSends.empty())
            {
                juce::ValueTree sends (IDs::AuxSends);

                for (const auto& send : record->auxSends)
                {
                    juce::ValueTree node (IDs::AuxSend);
                    node.setProperty (IDs::sendId, juce::String (send->sendId), nullptr);
                    node.setProperty (IDs::targetAuxId, juce::String (send->targetAuxId), nullptr);
                    node.setProperty (IDs::sendLevel, static_cast<double> (send->sendLevel.load()), nullptr);
                    node.setProperty (IDs::sendEnabled, send->sendEnabled.load(), nullptr);
                    // Any tap point other than PreFader is written as "post".
                    node.setProperty (IDs::tapPoint, send->tapPoint.load() == AuxSend::PreFader ? "pre" : "post", nullptr);
                    sends.appendChild (node, nullptr);
                }

                channel.appendChild (sends, nullptr);
            }

            mixer.appendChild (channel, nullptr);
        }

        // Only gain and mute are written here, and the node follows the channels as the mixer's
        // last child.
        juce::ValueTree mainBus (IDs::MainBus);
        mainBus.setProperty (IDs::mainBusGainDb, static_cast<double> (copy.mainBusGainDb.load()), nullptr);
        mainBus.setProperty (IDs::mainBusMute, copy.mainBusMute.load(), nullptr);
        mixer.appendChild (mainBus, nullptr);

        return mixer;
    }

    bool DuplicateMixerCommand::undo()
    {
        auto isCopy = [this] (const auto& mixer)
        { return mixer != nullptr && mixer->id == newMixerId; };
        auto& mixers = session.mixers;

        // Checked before the tree is touched, so an undo without a matching record fails and
        // changes nothing.
        if (std::find_if (mixers.begin(), mixers.end(), isCopy) == mixers.end())
            return false;

        // The node goes first: the dispatcher follows that removal with the
        // engine paused, and only then may the record it mixes from be freed.
        for (const auto& node : sessionTree.root)
        {
            if (node.hasType (IDs::Mixer) && node.getProperty (IDs::uniqueId, juce::String()).toString() == juce::String (newMixerId))
            {
                // Copied while still in place, which also marks the next perform() as a redo. The
                // loop must end right after the removal, because it walks the very child list that
                // has just changed.
                removedCopy = node.createCopy();
                sessionTree.root.removeChild (node, nullptr);
                break;
            }
        }

        // Searched again instead of reusing the first result: work that follows the node's removal
        // may have changed the list, which would leave an earlier iterator dangling.
        auto const record = std::find_if (mixers.begin(), mixers.end(), isCopy);

        if (record != mixers.end())
            mixers.erase (record);

        return true;
    }
} // namespace Okari
