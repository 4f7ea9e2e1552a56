/*
 * Deletes a channel strip and can bring it back with what pointed at it. Before the node goes,
 * perform() saves the sends that other channels have to an aux strip, a copy of the strip itself
 * and the routes that end in it. undo() works in the order routes, channel, sends, because a
 * follow-up may already have made new sends once the channel is back. Each successful perform()
 * replaces the channel copy and the saved routes, so undo restores what the latest run removed.
 */
#include "commands/DeleteChannelCommand.h"

#include "commands/RouteTreeEdits.h"
#include "logging/ConsoleLogger.h"
#include "model/SessionIdentifiers.h"

#include <map>
#include <sstream>

namespace Okari
{
    namespace
    {
        void logDeletion (const std::string& text)
        {
            ConsoleLogger::getInstance().log (Info, text);
        }

        std::string levelText (double level)
        {
            std::ostringstream stream;
            stream << level;
            return stream.str();
        }
    } // namespace

    DeleteChannelCommand::DeleteChannelCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, size_t mixer, size_t channel)
        : UICommand (tree, engineSession, manager)
        , mixerIndex (mixer)
        , channelIndex (channel)
    {
    }

    std::unique_ptr<DeleteChannelCommand> makeDeleteChannelCommand (SessionTree& tree, SessionConfig& engineSession,
                                                                    juce::UndoManager& manager, size_t mixer, size_t channel)
    {
        return std::make_unique<DeleteChannelCommand> (tree, engineSession, manager, mixer, channel);
    }

    bool DeleteChannelCommand::perform()
    {
        auto const position = "mixerIdx=" + std::to_string (mixerIndex) + ", channelIdx=" + std::to_string (channelIndex);
        // Both lookups come before any change, so a perform that fails here leaves the tree as it
        // was.
        auto mixer = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        if (! mixer.isValid())
        {
            ConsoleLogger::getInstance().log (Warning, "DeleteChannelCommand::perform: mixer not found (" + position + ")");
            return false;
        }

        auto channel = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));

        if (! channel.isValid())
        {
            ConsoleLogger::getInstance().log (Warning, "DeleteChannelCommand::perform: channel not found (" + position
                                                           + ", channelsInMixer=" + std::to_string (sessionTree.getNumChannels (static_cast<size_t> (mixerIndex))) + ")");
            return false;
        }

        auto const channelId = channel.getProperty (IDs::uniqueId, juce::String()).toString();

        // Sends to an aux channel sit inside the other channels, so the copy of this node would
        // not include them. A missing kind counts as regular and stores nothing.
        if (channel.getProperty (IDs::channelKind, "regular").toString() == "aux")
            storeAuxSendsForAuxChannel (channelId, mixer);

        // Copied before the routes go, so a follow-up to their removal cannot alter what undo
        // brings back.
        removedChannel = channel.createCopy();
        removeRoutesToChannel (channelId);

        // Outside a command (a redo) each route removal has been followed up at
        // once; the channel is looked up again to be sure of the node that goes.
        auto const current = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));
        // If the second lookup finds nothing, the handle taken at the start is used; removing
        // through the node's own parent works for either.
        auto node = current.isValid() ? current : channel;
        node.getParent().removeChild (node, nullptr);
        return true;
    }

    // Copies each send aimed at the aux channel from the mixer's regular channels, together with
    // the id of the channel holding it; the tree is only read. If A and B both send to X and A
    // also sends to Y, deleting X stores two entries, one for A and one for B.
    void DeleteChannelCommand::storeAuxSendsForAuxChannel (const juce::String& auxId, const juce::ValueTree& mixer)
    {
        // Cleared first, so a redo does not add the same sends a second time.
        removedAuxSends.clear();
        logDeletion ("storeAuxSendsForAuxChannel: Storing sends targeting aux " + auxId.toStdString());

        // A missing target reads as empty, so an empty id would match sends that have no target.
        if (auxId.isEmpty())
            return;

        for (const auto& channel : mixer)
        {
            if (! channel.hasType (IDs::Channel) || channel.getProperty (IDs::channelKind, "regular").toString() != "regular")
                continue;

            auto const channelId = channel.getProperty (IDs::uniqueId, juce::String()).toString();

            for (const auto& send : channel.getChildWithName (IDs::AuxSends))
            {
                if (! send.hasType (IDs::AuxSend) || send.getProperty (IDs::targetAuxId, juce::String()).toString() != auxId)
                    continue;

                // Read for the log only; the stored copy keeps the node as it is, even where the
                // level is missing.
                auto const level = static_cast<double> (send.getProperty (IDs::sendLevel, -100.0));
                logDeletion ("storeAuxSendsForAuxChannel: Storing send from channel " + channelId.toStdString() + " with level " + levelText (level));
                removedAuxSends.push_back ({ channelId, send.createCopy() });
            }
        }

        logDeletion ("storeAuxSendsForAuxChannel: Stored " + std::to_string (removedAuxSends.size()) + " sends total");
    }

    // Takes out the routes that end in this channel and keeps them for restoreRoutes(). The
    // destination type must match as well as the id, so a route to another kind of destination
    // stays even if its id text is the same.
    void DeleteChannelCommand::removeRoutesToChannel (const juce::String& channelId)
    {
        removedRoutes.clear();

        // Without the empty check, an empty id would match channel routes whose destination id is
        // missing.
        if (channelId.isEmpty() || ! sessionTree.getRoutingTree().isValid())
            return;

        removedRoutes = removeRoutesWhere (sessionTree, [&channelId] (const juce::ValueTree& route)
                                           { return static_cast<int> (route.getProperty (IDs::destinationType, -1)) == MixerChannel
                                                    && route.getProperty (IDs::destinationId, juce::String()).toString() == channelId; });
    }

    bool DeleteChannelCommand::undo()
    {
        auto mixer = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        if (! mixer.isValid())
            return false;

        restoreRoutes();

        // The mixer node outlives the follow-ups of the restored routes, but is
        // looked up again as the position counts.
        mixer = sessionTree.getMixerTree (static_cast<size_t> (mixerIndex));

        if (! mixer.isValid())
            return false;

        // A copy goes into the tree, so later edits to the live strip leave removedChannel
        // untouched.
        auto const channel = removedChannel.createCopy();
        auto const before = sessionTree.getChannelTree (static_cast<size_t> (mixerIndex), static_cast<size_t> (channelIndex));

        // The channel position differs from the child index addChild() wants, so the channel now
        // at the old position marks the spot. With children MainBus, A, B, C and B deleted at
        // channel position 1, C now has that position and child index 2, so B goes in at 2 ahead
        // of C. If the last channel was deleted, nothing is found there and the copy is appended.
        if (before.isValid())
            mixer.addChild (channel, mixer.indexOf (before), nullptr);
        else
            mixer.appendChild (channel, nullptr);

        // Comes after the insert, so the stored values win over those of any send a follow-up has
        // just made.
        restoreAuxSends (sessionTree.getMixerTree (static_cast<size_t> (mixerIndex)));
        return true;
    }

    void DeleteChannelCommand::restoreRoutes()
    {
        appendRemovedRoutes (sessionTree, removedRoutes);
    }

    // Gives each stored send back to its channel, found by id rather than by position. If the
    // channel already has a send to the same target, that one takes the stored values; otherwise a
    // copy is appended, so no second send to the target arises.
    void DeleteChannelCommand::restoreAuxSends (juce::ValueTree mixer)
    {
        logDeletion ("restoreAuxSends: Starting, removedAuxSends.size() = " + std::to_string (removedAuxSends.size()));

        if (removedAuxSends.empty())
            return;

        // The map holds handles to the live nodes, so edits made through it reach the session
        // tree. Channels without an id are left out, and of two with the same id the first wins.
        std::map<juce::String, juce::ValueTree> channelsById;

        for (const auto& channel : mixer)
        {
            auto const id = channel.getProperty (IDs::uniqueId, juce::String()).toString();

            if (channel.hasType (IDs::Channel) && id.isNotEmpty() && channelsById.count (id) == 0)
                channelsById[id] = channel;
        }

        logDeletion ("restoreAuxSends: Found " + std::to_string (channelsById.size()) + " channels in mixer tree");

        for (const auto& stored : removedAuxSends)
        {
            auto const target = stored.sendTree.getProperty (IDs::targetAuxId, juce::String()).toString();
            auto const level = static_cast<double> (stored.sendTree.getProperty (IDs::sendLevel, -100.0));
            logDeletion ("restoreAuxSends: Restoring send for channel " + stored.channelId.toStdString() + " targeting " + target.toStdString()
                     + " with level " + levelText (level));

            auto const found = channelsById.find (stored.channelId);

            // A holder that is gone loses only its own send; the remaining ones are still
            // restored.
            if (found == channelsById.end())
            {
                logDeletion ("restoreAuxSends: Channel " + stored.channelId.toStdString() + " not found in mixer tree!");
                continue;
            }

            auto channel = found->second;
            auto sends = channel.getChildWithName (IDs::AuxSends);

            if (sends.isValid())
            {
                logDeletion ("restoreAuxSends: Found existing AuxSends container with " + std::to_string (sends.getNumChildren()) + " children");
            }
            else
            {
                logDeletion ("restoreAuxSends: Creating AuxSends container for channel " + stored.channelId.toStdString());
                sends = juce::ValueTree (IDs::AuxSends);
                channel.appendChild (sends, nullptr);
            }

            juce::ValueTree existing;

            for (const auto& send : sends)
            {
                if (send.hasType (IDs::AuxSend) && send.getProperty (IDs::targetAuxId, juce::String()).toString() == target)
                {
                    existing = send;
                    break;
                }
            }

            if (existing.isValid())
            {
                // The follow-up of the restored aux channel has already given
                // this channel a fresh send to it; overwrite it in place.
                logDeletion ("restoreAuxSends: Send already exists, UPDATING with stored values");
                // The level passes through float, so a stored -6.1 comes back as about -6.0999999.
                // Properties missing from the stored node fall back to -100, enabled and post.
                existing.setProperty (IDs::sendLevel, static_cast<double> (static_cast<float> (level)), nullptr);
                existing.setProperty (IDs::sendEnabled, static_cast<bool> (stored.sendTree.getProperty (IDs::sendEnabled, true)), nullptr);
                existing.setProperty (IDs::tapPoint, stored.sendTree.getProperty (IDs::tapPoint, "post").toString(), nullptr);
            }
            else
            {
                logDeletion ("restoreAuxSends: Appending send tree to AuxSends container");
                sends.appendChild (stored.sendTree.createCopy(), nullptr);
                logDeletion ("restoreAuxSends: AuxSends now has " + std::to_string (sends.getNumChildren()) + " children");
            }
        }
    }
} // namespace Okari
