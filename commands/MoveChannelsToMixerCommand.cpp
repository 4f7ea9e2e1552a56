/*
 * Moves channels from one mixer to another and back on undo. Perform turns channel indices into
 * child positions, keeps a full copy of each channel, and checks for routing cycles before it
 * touches either mixer. Only then are the originals removed and copies without their aux sends
 * appended to the target. Undo finds the channels in the target by unique id, takes over their
 * current plug-in states, and restores the kept copies at their old positions.
 */
#include "commands/MoveChannelsToMixerCommand.h"

#include "commands/ChannelTreeEdits.h"
#include "commands/RoutingCycleCheck.h"
#include "logging/ConsoleLogger.h"
#include "model/SessionIdentifiers.h"

#include <algorithm>

namespace Okari
{
    MoveChannelsToMixerCommand::MoveChannelsToMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager,
                                                            size_t sourceMixer, size_t targetMixer, std::vector<size_t> channels)
        : UICommand (tree, engineSession, manager)
        , sourceMixerIndex (sourceMixer)
        , targetMixerIndex (targetMixer)
        , channelIndices (std::move (channels))
    {
    }

    bool MoveChannelsToMixerCommand::perform()
    {
        // Starts afresh, so a redo does not add to the entries of the run before, and a refused
        // run leaves undo nothing to restore.
        movedChannels.clear();

        if (sourceMixerIndex == targetMixerIndex)
            return false;

        auto source = sessionTree.getMixerTree (sourceMixerIndex);
        auto target = sessionTree.getMixerTree (targetMixerIndex);

        if (! source.isValid() || ! target.isValid())
            return false;

        // A repeated index would record the same position twice, and the second removal would then
        // hit whichever child had moved into its place.
        sortAndDropDuplicates (channelIndices);
        std::vector<int> positions;

        for (const auto index : channelIndices)
        {
            // Channel index and child position can differ, since a mixer node may hold children of
            // other types; a negative result means no such channel and is skipped.
            const int position = findChannelChildIndex (source, index);

            // Aux channels stay: their sends name channels of this mixer.
            if (position >= 0 && source.getChild (position).getProperty (IDs::channelKind, "regular").toString() != "aux")
                positions.push_back (position);
        }

        // Also reached when the selection held nothing but aux channels.
        if (positions.empty())
            return false;

        std::sort (positions.begin(), positions.end());

        for (const auto position : positions)
        {
            const auto child = source.getChild (position);
            // Copied with the aux sends still in place, because this is what undo restores.
            movedChannels.push_back ({ child.createCopy(), position, child.getProperty (IDs::uniqueId).toString() });
        }

        // A channel fed by a mixer bus carries that feed along; a saved session
        // with a cycle could never be opened again.
        juce::StringArray movedIds;

        for (const auto& moved : movedChannels)
            movedIds.add (moved.uniqueId);

        if (auto const cycle = findChannelMoveCycle (sessionTree, movedIds, target.getProperty (IDs::uniqueId).toString()); ! cycle.empty())
        {
            ConsoleLogger::getInstance().log (Warning, "MoveChannelsToMixerCommand: refused, " + cycle);
            movedChannels.clear();
            return false;
        }

        // Removes from the highest position down so the remaining ones stay correct. For 1, 2 and
        // 4 the order is 4, 2, 1; taking out 1 first would shift the child at 2 down to 1.
        for (auto it = movedChannels.rbegin(); it != movedChannels.rend(); ++it)
            source.removeChild (it->childIndex, nullptr);

        for (const auto& moved : movedChannels)
        {
            // Strips a second copy, which leaves the kept one whole.
            auto copy = moved.channelTree.createCopy();
            removeAuxSendsChildren (copy);
            target.appendChild (copy, nullptr);
        }

        return true;
    }

    bool MoveChannelsToMixerCommand::undo()
    {
        auto source = sessionTree.getMixerTree (sourceMixerIndex);
        auto target = sessionTree.getMixerTree (targetMixerIndex);

        if (! source.isValid() || ! target.isValid())
            return false;

        const auto movedEntry = [this] (const juce::String& id)
        {
            return std::find_if (movedChannels.begin(), movedChannels.end(), [&id] (const MovedChannel& moved)
                                 { return moved.uniqueId == id; });
        };

        // Walks backwards, so a removal shifts only children already visited.
        for (int i = target.getNumChildren(); --i >= 0;)
        {
            const auto child = target.getChild (i);

            if (! child.hasType (IDs::Channel))
                continue;

            // Matched by id because the channels may have changed places in the target since the
            // move.
            if (auto moved = movedEntry (child.getProperty (IDs::uniqueId, "").toString()); moved != movedChannels.end())
            {
                // Its plug-ins go back as the user left them in the target mixer.
                takePluginStates (child, moved->channelTree);
                target.removeChild (i, nullptr);
            }
        }

        // Ascending positions: each channel goes back to its old place, sends included.
        for (const auto& moved : movedChannels)
            source.addChild (moved.channelTree.createCopy(), moved.childIndex, nullptr);

        return true;
    }
} // namespace Okari
