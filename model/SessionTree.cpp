/*
 * Turns session records into ValueTree nodes, finds nodes by type and position, and reorders
 * mixers and channels in a way that can be undone. The create functions nest, a mixer node being
 * made of channel and main bus nodes, and the sync functions swap one node under the root or a
 * parent for a fresh one, unrecorded. Since the root holds Mixer nodes beside Routing, IPC and
 * Hardware, lookups count children of one type and give an invalid tree on a miss. Moves check
 * their ranges, then hand an action made of positions to undoManager, or perform it directly when
 * that is null.
 */
#include "model/SessionTree.h"

#include "model/SessionIdentifiers.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace
{
    namespace IDs = Okari::IDs;

    // Raw child index of the n-th child of the given type, or -1.
    int rawIndexOfNth (const juce::ValueTree& parent, const juce::Identifier& type, size_t n)
    {
        // Counts the matching children passed so far, so n is zero-based: with children Mixer,
        // Routing, Mixer and n = 1, the count reaches 1 after the first and index 2 is returned.
        size_t count = 0;

        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            if (parent.getChild (i).hasType (type))
            {
                if (count == n)
                    return i;

                ++count;
            }
        }

        return -1;
    }

    size_t countChildrenOfType (const juce::ValueTree& parent, const juce::Identifier& type)
    {
        size_t count = 0;

        for (const auto& child : parent)
            if (child.hasType (type))
                ++count;

        return count;
    }

    juce::ValueTree nthChildOfType (const juce::ValueTree& parent, const juce::Identifier& type, size_t n)
    {
        // A miss gives an invalid tree, which has no children, so calls can be chained on the
        // result and miss in turn.
        auto const raw = rawIndexOfNth (parent, type, n);
        return raw >= 0 ? parent.getChild (raw) : juce::ValueTree();
    }

    /** Moves the from-th child of one type to where the to-th one is, the
        nodes of other types keeping their relative order. */
    bool moveNthOfType (juce::ValueTree parent, const juce::Identifier& type, size_t from, size_t to)
    {
        // Both raw indices are looked up before anything moves. With children M0, Routing, M1, M2,
        // moving mixer 0 to 2 takes raw 0 to raw 3 and gives Routing, M1, M2, M0. Moving 2 back to
        // 0 then takes raw 3 to raw 1: the mixers are in their first order again, though Routing
        // now stands before them.
        auto const rawFrom = rawIndexOfNth (parent, type, from);
        auto const rawTo = rawIndexOfNth (parent, type, to);

        if (rawFrom < 0 || rawTo < 0)
            return false;

        // Passes no undo manager because the enclosing action is the undo record; recording here
        // as well would store the same move twice.
        parent.moveChild (rawFrom, rawTo, nullptr);
        return true;
    }

    /** A move among the children of one type, recorded by their positions
        among that type. Commands take nodes out and put copies back among
        the other children where their positions say, and upkeep re-appends
        the root's Routing, IPC and Hardware nodes; raw child indices, or a
        Mixer node held since the move, would point at other nodes or at a
        node no longer in the tree by the time it is undone. */
    class MoveNthOfTypeAction : public juce::UndoableAction
    {
    public:
        /** A mixer position of -1 moves mixers of the root, otherwise channels of that mixer. */
        MoveNthOfTypeAction (juce::ValueTree sessionRoot, int mixerPositionOrMinusOne, size_t fromPosition, size_t toPosition)
            : root (std::move (sessionRoot))
            , mixerPosition (mixerPositionOrMinusOne)
            , from (fromPosition)
            , to (toPosition)
        {
        }

        bool perform() override { return move (from, to); }
        // Swapping the arguments is a full inverse because a moved node ends at exactly the
        // position `to` among its type. A false result from here makes juce::UndoManager clear its
        // history.
        bool undo() override { return move (to, from); }

    private:
        bool move (size_t a, size_t b) const
        {
            if (mixerPosition < 0)
                return moveNthOfType (root, IDs::Mixer, a, b);

            // The mixer is looked up again on each call. If none stands at that position, the
            // invalid tree has no channels, so moveNthOfType finds neither index and returns false
            // without touching anything.
            return moveNthOfType (nthChildOfType (root, IDs::Mixer, static_cast<size_t> (mixerPosition)), IDs::Channel, a, b);
        }

        juce::ValueTree root;
        int mixerPosition;
        size_t from;
        size_t to;
    };

    /** Raw index where a channel inserted at the given position among the
        mixer's channels goes: before the channel now there, else right after
        the last channel, else before the MainBus. */
    int rawInsertIndexForChannel (const juce::ValueTree& mixer, size_t position)
    {
        // For a mixer holding C0, C1, MainBus: position 1 returns 1, the place of C1; position 2
        // returns 2, just after C1. With MainBus alone, position 0 returns 0, so the channel goes
        // in front of it.
        auto lastChannel = -1;
        size_t channelCount = 0;

        for (int i = 0; i < mixer.getNumChildren(); ++i)
        {
            if (! mixer.getChild (i).hasType (IDs::Channel))
                continue;

            if (channelCount == position)
                return i;

            lastChannel = i;
            ++channelCount;
        }

        auto const mainBus = mixer.indexOf (mixer.getChildWithName (IDs::MainBus));

        if (channelCount == position && lastChannel >= 0)
            return lastChannel + 1;

        // Also reached when position lies beyond the channel count; the channel then goes before
        // the MainBus, or at the very end if the mixer has none.
        return mainBus >= 0 ? mainBus : mixer.getNumChildren();
    }

    /** Several channels of one mixer moved to one place, recorded by the
        mixer's position and the channels' positions for the same reason as
        the single moves. */
    class MoveChannelsAction : public juce::UndoableAction
    {
    public:
        // Taking a set makes the copied positions ascending and free of duplicates. perform()
        // relies on the order when it reads back() as the largest, and adjustedInsertIndex() on
        // the uniqueness.
        MoveChannelsAction (juce::ValueTree sessionRoot, size_t mixerPositionToUse, const std::set<size_t>& channelPositions, size_t insertPosition)
            : root (std::move (sessionRoot))
            , mixerPosition (mixerPositionToUse)
            , positions (channelPositions.begin(), channelPositions.end())
            , insertIndex (insertPosition)
        {
        }

        // Worked example: channels A B C D E, positions 1 and 3, insertIndex 4. Taking out B and D
        // leaves A C E, the adjusted index is 4 - 2 = 2, and the block goes in before E, giving A
        // C B D E.
        bool perform() override
        {
            auto mixer = nthChildOfType (root, IDs::Mixer, mixerPosition);
            auto const n = countChildrenOfType (mixer, IDs::Channel);

            // Everything is checked before the first removal, so a refused move leaves the mixer
            // as it was. insertIndex may equal n, which means after the last channel.
            if (! mixer.isValid() || positions.empty() || positions.back() >= n || insertIndex > n)
                return false;

            // All nodes are collected before any is removed, since each removal would shift the
            // positions of the channels after it. The handles also keep the nodes alive while they
            // have no parent.
            std::vector<juce::ValueTree> moving;

            for (auto const position : positions)
                moving.push_back (nthChildOfType (mixer, IDs::Channel, position));

            for (auto it = moving.rbegin(); it != moving.rend(); ++it)
                mixer.removeChild (*it, nullptr);

            // Has to be worked out after the removals, because the adjusted index counts the
            // remaining channels alone.
            auto const insertAt = rawInsertIndexForChannel (mixer, adjustedInsertIndex());

            // Raw indices rise by one from insertAt, so the moved channels end up side by side in
            // their former relative order, even if they were scattered before.
            for (size_t k = 0; k < moving.size(); ++k)
                mixer.addChild (moving[k], insertAt + static_cast<int> (k), nullptr);

            return true;
        }

        bool undo() override
        {
            // After perform() the moved channels fill the positions from first to first +
            // positions.size() - 1. In the example of A C B D E, first is 2, so B and D are picked
            // up at 2 and 3, then put back at 1 and 3 to give A B C D E.
            auto mixer = nthChildOfType (root, IDs::Mixer, mixerPosition);
            auto const first = adjustedInsertIndex();

            // Checks that the whole block can be there before anything is removed. The count says
            // nothing of which channels stand in it, so edits made after the move must have been
            // undone first.
            if (! mixer.isValid() || countChildrenOfType (mixer, IDs::Channel) < first + positions.size())
                return false;

            std::vector<juce::ValueTree> moved;

            for (size_t k = 0; k < positions.size(); ++k)
                moved.push_back (nthChildOfType (mixer, IDs::Channel, first + k));

            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                mixer.removeChild (*it, nullptr);

            // Ascending, so the channels before each old position are already back.
            for (size_t k = 0; k < moved.size(); ++k)
                mixer.addChild (moved[k], rawInsertIndexForChannel (mixer, positions[k]), nullptr);

            return true;
        }

    private:
        // Turns insertIndex, counted with the moving channels still in place, into a position
        // among those that stay. Positions are unique, so at most insertIndex of them lie below it
        // and the unsigned subtraction can't wrap.
        size_t adjustedInsertIndex() const
        {
            auto const before = static_cast<size_t> (std::count_if (positions.begin(), positions.end(), [this] (size_t p)
                                                                    { return p < insertIndex; }));
            return insertIndex - before;
        }

        juce::ValueTree root;
        size_t mixerPosition;
        std::vector<size_t> positions; // ascending, as the set gave them
        size_t insertIndex;
    };

    bool moveThrough (juce::UndoManager* undoManager, const juce::ValueTree& root, int mixerPosition, size_t from, size_t to)
    {
        // Owned here until it is either run directly or released to the undo manager.
        auto action = std::make_unique<MoveNthOfTypeAction> (root, mixerPosition, from, to);

        if (undoManager == nullptr)
            return action->perform();

        // UndoManager::perform takes ownership and calls the action's perform() itself, so it must
        // not be run here first. An action that returns false is deleted, not recorded.
        return undoManager->perform (action.release());
    }

    juce::ValueTree makeHardwareChannelTree (const juce::Identifier& type,
                                             const std::vector<std::string>& names,
                                             const std::vector<std::string>& colours,
                                             const char* defaultNamePrefix,
                                             unsigned int position)
    {
        // The names and colours lists may be shorter than position: a missing or empty name falls
        // back to the prefix and a number, a missing or empty colour leaves the property unset.
        juce::ValueTree node (type);
        node.setProperty (IDs::index, static_cast<int> (position), nullptr);

        auto const hasName = position < names.size() && ! names[position].empty();
        // The stored index is zero-based but the fallback name counts from one: position 0 with
        // the prefix "Input " becomes "Input 1".
        node.setProperty (IDs::name,
                          hasName ? juce::String (names[position])
                                  : juce::String (defaultNamePrefix) + juce::String (position + 1),
                          nullptr);

        if (position < colours.size() && ! colours[position].empty())
            node.setProperty (IDs::hwChannelColour, juce::String (colours[position]), nullptr);

        return node;
    }

    juce::ValueTree makeIPCChannelTree (const juce::Identifier& type, const Okari::IPCChannelConfig& channel, int position)
    {
        juce::ValueTree node (type);
        // index is the place in the config's list, while channelIndex is the number the channel
        // itself carries; the two need not agree.
        node.setProperty (IDs::index, position, nullptr);
        node.setProperty (IDs::name, juce::String (channel.name), nullptr);
        node.setProperty (IDs::channelIndex, static_cast<int> (channel.channelIndex), nullptr);
        node.setProperty (IDs::ipcChannelColour, juce::String (channel.ipcChannelColour), nullptr);
        return node;
    }
} // namespace

//==============================================================================
SessionTree::SessionTree (juce::UndoManager* um)
    : root (IDs::Session)
    , undoManager (um)
{
}

// undoManager is a plain pointer and is not deleted here. Nodes are reference-counted, so actions
// still held by the undo manager keep the root node alive after this object is gone.
SessionTree::~SessionTree() = default;

//==============================================================================
void SessionTree::buildTreeFromSession (const Okari::SessionConfig& session)
{
    sync.buildTreeFromSession (session);
}

void SessionTree::rebuildSessionFromTree (Okari::SessionConfig& session)
{
    sync.rebuildSessionFromTree (session);
}

bool SessionTree::storeLiveValue (Okari::SessionConfig& session, const juce::ValueTree& node, const juce::Identifier& property)
{
    return SessionTreeSync::storeLiveValue (session, node, property);
}

bool SessionTree::isLiveValue (const juce::ValueTree& node, const juce::Identifier& property)
{
    return SessionTreeSync::isLiveValue (node, property);
}

void SessionTree::syncStructure (const Okari::SessionConfig& session, bool skipRouting)
{
    sync.syncStructure (session, skipRouting);
}

// Returns early when the counter stored for this chain id equals the current one. That test
// doesn't look at parent, so an unchanged chain is not written again even if its node was taken
// out; erasing its entry in syncedChainCounters forces a write.
void SessionTree::syncInsertChainTree (juce::ValueTree parent, const std::shared_ptr<Okari::InsertChain>& chain, const juce::String& kind)
{
    if (chain == nullptr)
        return;

    auto const counter = chain->getChangeCounter();
    auto const synced = syncedChainCounters.find (chain->id);

    if (synced != syncedChainCounters.end() && synced->second == counter)
        return;

    // Removes at most one node, the last whose chainType equals kind, so that the other chain
    // under the same parent stays.
    for (int i = parent.getNumChildren(); --i >= 0;)
    {
        auto const child = parent.getChild (i);

        if (child.hasType (IDs::InsertChain) && child.getProperty (IDs::chainType, juce::String()).toString() == kind)
        {
            parent.removeChild (i, nullptr);
            break;
        }
    }

    // The new node lands after all its siblings, so a pre chain may come to follow a post chain;
    // chainType tells them apart, not order. The node has to carry kind as its chainType, or the
    // next change would add a second node instead of replacing this one.
    parent.appendChild (chain->toValueTree(), nullptr);
    syncedChainCounters[chain->id] = counter;
}

void SessionTree::syncRouting (const Okari::RoutingConfig& routing)
{
    // The old node goes before the new one is added, so a listener told of the removal finds no
    // Routing node in the root.
    auto const old = getRoutingTree();

    if (old.isValid())
        root.removeChild (old, nullptr);

    root.appendChild (createRoutingTree (routing), nullptr);
}

void SessionTree::syncIPC (const Okari::IPCConfig& ipcConfig)
{
    // The old node must be fetched before the append: with none present, a later lookup would find
    // the new node and remove it. Appending first also means the root is never without an IPC node
    // once it has one, and getIPCTree() returns the old one until it is removed.
    auto const old = getIPCTree();
    root.appendChild (createIPCTree (ipcConfig), nullptr);

    if (old.isValid())
        root.removeChild (old, nullptr);
}

void SessionTree::syncHardware (const Okari::HardwareConfig& hwConfig)
{
    auto const old = getHardwareTree();

    if (old.isValid())
        root.removeChild (old, nullptr);

    root.appendChild (createHardwareTree (hwConfig), nullptr);
}

//==============================================================================
juce::String SessionTree::channelTypeText (std::int32_t type)
{
    // Any value other than 1 reads as mono.
    return type == 1 ? "stereo" : "mono";
}

juce::String SessionTree::channelKindText (std::int32_t kind)
{
    return kind == 1 ? "aux" : "regular";
}

juce::String SessionTree::tapPointText (std::int32_t tapPoint)
{
    // Here the special value is 0: any other value reads as post.
    return tapPoint == 0 ? "pre" : "post";
}

//==============================================================================
juce::ValueTree SessionTree::createHardwareTree (const Okari::HardwareConfig& hwConfig)
{
    // The name lists decide how many channel nodes there are, so an unnamed channel needs an empty
    // entry to get its node. Extra colours are ignored: two input names and four input colours
    // make two HardwareInput nodes.
    juce::ValueTree hardware (IDs::Hardware);
    hardware.setProperty (IDs::deviceName, juce::String (hwConfig.deviceName), nullptr);
    hardware.setProperty (IDs::sampleRate, static_cast<int> (hwConfig.sampleRate), nullptr);
    hardware.setProperty (IDs::bufferSize, static_cast<int> (hwConfig.bufferSize), nullptr);

    for (size_t i = 0; i < hwConfig.inputChannelNames.size(); ++i)
        hardware.appendChild (createHardwareInputTree (hwConfig, static_cast<unsigned int> (i)), nullptr);

    for (size_t i = 0; i < hwConfig.outputChannelNames.size(); ++i)
        hardware.appendChild (createHardwareOutputTree (hwConfig, static_cast<unsigned int> (i)), nullptr);

    return hardware;
}

juce::ValueTree SessionTree::createIPCTree (const Okari::IPCConfig& ipcConfig)
{
    juce::ValueTree ipc (IDs::IPC);

    // Inputs and outputs are numbered separately, each starting from 0, so an index identifies a
    // channel only together with the node's type.
    for (size_t i = 0; i < ipcConfig.inputs.size(); ++i)
        ipc.appendChild (createIPCInputTree (ipcConfig.inputs[i], static_cast<int> (i)), nullptr);

    for (size_t i = 0; i < ipcConfig.outputs.size(); ++i)
        ipc.appendChild (createIPCOutputTree (ipcConfig.outputs[i], static_cast<int> (i)), nullptr);

    return ipc;
}

juce::ValueTree SessionTree::createRoutingTree (const Okari::RoutingConfig& routing)
{
    // A config without connections still gives a Routing node, so getRoutingTree() stays valid
    // after a sync.
    juce::ValueTree routingTree (IDs::Routing);

    for (const auto& connection : routing.connections)
        routingTree.appendChild (createRouteTree (connection), nullptr);

    return routingTree;
}

juce::ValueTree SessionTree::createMixerTree (const Okari::MixerConfig& mixer)
{
    juce::ValueTree node (IDs::Mixer);
    node.setProperty (IDs::uniqueId, juce::String (mixer.id), nullptr);
    node.setProperty (IDs::name, juce::String (mixer.name), nullptr);
    node.setProperty (IDs::mixerColour, juce::String (mixer.mixerColour), nullptr);

    // A null channel gets no node but still uses up its number: for A, null, C the nodes carry
    // index 0 and 2, while getChannelTree finds them at positions 0 and 1.
    for (size_t i = 0; i < mixer.channels.size(); ++i)
        if (mixer.channels[i] != nullptr)
            node.appendChild (createChannelTree (*mixer.channels[i], static_cast<int> (i)), nullptr);

    node.appendChild (createMainBusTree (mixer), nullptr);
    return node;
}

juce::ValueTree SessionTree::createMainBusTree (const Okari::MixerConfig& mixer)
{
    juce::ValueTree node (IDs::MainBus);
    // Each atomic is loaded on its own, so values changed by another thread meanwhile may not
    // belong to one moment.
    node.setProperty (IDs::mainBusGainDb, static_cast<double> (mixer.mainBusGainDb.load()), nullptr);
    node.setProperty (IDs::mainBusMute, mixer.mainBusMute.load(), nullptr);

    if (mixer.mainBusPreChain != nullptr)
        node.appendChild (mixer.mainBusPreChain->toValueTree(), nullptr);

    if (mixer.mainBusPostChain != nullptr)
        node.appendChild (mixer.mainBusPostChain->toValueTree(), nullptr);

    return node;
}

juce::ValueTree SessionTree::createChannelTree (const Okari::ChannelConfig& channel, int position)
{
    juce::ValueTree node (IDs::Channel);
    node.setProperty (IDs::uniqueId, juce::String (channel.id), nullptr);
    // The move actions reorder nodes without writing this property, so lookups go by the order of
    // the nodes and not by index.
    node.setProperty (IDs::index, position, nullptr);
    node.setProperty (IDs::name, juce::String (channel.name), nullptr);
    node.setProperty (IDs::gainDb, static_cast<double> (channel.gainDb.load()), nullptr);
    node.setProperty (IDs::pan, static_cast<double> (channel.pan.load()), nullptr);
    node.setProperty (IDs::mute, channel.mute.load(), nullptr);
    node.setProperty (IDs::solo, channel.solo.load(), nullptr);
    node.setProperty (IDs::inputSourceId, juce::String (channel.inputSourceId), nullptr);
    node.setProperty (IDs::channelType, channelTypeText (channel.channelType), nullptr);
    node.setProperty (IDs::channelKind, channelKindText (channel.channelKind), nullptr);
    node.setProperty (IDs::channelColour, juce::String (channel.channelColour), nullptr);

    if (channel.preFaderInserts != nullptr)
        node.appendChild (channel.preFaderInserts->toValueTree(), nullptr);

    if (channel.postFaderInserts != nullptr)
        node.appendChild (channel.postFaderInserts->toValueTree(), nullptr);

    // Sends are written for kind 0, the regular channel, and left out for an aux channel even if
    // its record has some. Without sends there is no AuxSends node at all, which findAuxSendTree
    // handles as nothing found.
    if (channel.channelKind == 0 && ! channel.auxSends.empty())
    {
        juce::ValueTree sends (IDs::AuxSends);

        for (const auto& send : channel.auxSends)
            if (send != nullptr)
                sends.appendChild (createAuxSendTree (send), nullptr);

        node.appendChild (sends, nullptr);
    }

    return node;
}

juce::ValueTree SessionTree::createAuxSendTree (const std::shared_ptr<Okari::AuxSend>& send)
{
    if (send == nullptr)
        return {};

    juce::ValueTree node (IDs::AuxSend);
    node.setProperty (IDs::sendId, juce::String (send->sendId), nullptr);
    node.setProperty (IDs::targetAuxId, juce::String (send->targetAuxId), nullptr);
    node.setProperty (IDs::sendLevel, static_cast<double> (send->sendLevel.load()), nullptr);
    node.setProperty (IDs::sendEnabled, send->sendEnabled.load(), nullptr);
    node.setProperty (IDs::tapPoint, tapPointText (send->tapPoint.load()), nullptr);
    return node;
}

juce::ValueTree SessionTree::createHardwareInputTree (const Okari::HardwareConfig& hwConfig, unsigned int position)
{
    return makeHardwareChannelTree (IDs::HardwareInput, hwConfig.inputChannelNames, hwConfig.inputChannelColours, "Input ", position);
}

juce::ValueTree SessionTree::createHardwareOutputTree (const Okari::HardwareConfig& hwConfig, unsigned int position)
{
    return makeHardwareChannelTree (IDs::HardwareOutput, hwConfig.outputChannelNames, hwConfig.outputChannelColours, "Output ", position);
}

juce::ValueTree SessionTree::createIPCInputTree (const Okari::IPCChannelConfig& channel, int position)
{
    return makeIPCChannelTree (IDs::IPCInput, channel, position);
}

juce::ValueTree SessionTree::createIPCOutputTree (const Okari::IPCChannelConfig& channel, int position)
{
    return makeIPCChannelTree (IDs::IPCOutput, channel, position);
}

juce::ValueTree SessionTree::createRouteTree (const RoutingConnection& connection)
{
    juce::ValueTree node (IDs::Route);
    // The end point types are stored as numbers, unlike a channel's type and kind, which become
    // texts.
    node.setProperty (IDs::sourceId, juce::String (connection.sourceId), nullptr);
    node.setProperty (IDs::sourceType, static_cast<int> (connection.sourceType), nullptr);
    node.setProperty (IDs::sourceChannelIndex, static_cast<int> (connection.sourceChannelIndex), nullptr);
    node.setProperty (IDs::destinationId, juce::String (connection.destinationId), nullptr);
    node.setProperty (IDs::destinationType, static_cast<int> (connection.destinationType), nullptr);
    node.setProperty (IDs::destinationChannelIndex, static_cast<int> (connection.destinationChannelIndex), nullptr);
    // Channel nodes use the same gainDb property, so code reacting to a change of it must check
    // the node's type as well.
    node.setProperty (IDs::gainDb, static_cast<double> (connection.gainDb.load()), nullptr);
    node.setProperty (IDs::enabled, connection.enabled.load(), nullptr);
    return node;
}

//==============================================================================
size_t SessionTree::getNumMixers() const
{
    return root.isValid() ? countChildrenOfType (root, IDs::Mixer) : 0;
}

juce::ValueTree SessionTree::getMixerTree (size_t mixerIndex) const
{
    return nthChildOfType (root, IDs::Mixer, mixerIndex);
}

size_t SessionTree::getNumChannels (size_t mixerIndex) const
{
    auto const mixer = getMixerTree (mixerIndex);
    return mixer.isValid() ? countChildrenOfType (mixer, IDs::Channel) : 0;
}

juce::ValueTree SessionTree::getChannelTree (size_t mixerIndex, size_t channelIndex) const
{
    return nthChildOfType (getMixerTree (mixerIndex), IDs::Channel, channelIndex);
}

juce::ValueTree SessionTree::getMainBusTree (size_t mixerIndex) const
{
    // An invalid mixer tree has no children, so an index out of range gives an invalid tree here
    // too.
    return getMixerTree (mixerIndex).getChildWithName (IDs::MainBus);
}

juce::ValueTree SessionTree::findAuxSendTree (size_t mixerIndex, size_t channelIndex, const juce::String& targetAuxId) const
{
    auto const sends = getChannelTree (mixerIndex, channelIndex).getChildWithName (IDs::AuxSends);

    // The first send with that target wins. A missing channel or AuxSends node leaves nothing to
    // loop over and ends in the invalid tree below.
    for (const auto& send : sends)
        if (send.hasType (IDs::AuxSend) && send.getProperty (IDs::targetAuxId, juce::String()).toString() == targetAuxId)
            return send;

    return {};
}

juce::ValueTree SessionTree::getRoutingTree() const
{
    return root.getChildWithName (IDs::Routing);
}

juce::ValueTree SessionTree::getIPCTree() const
{
    return root.getChildWithName (IDs::IPC);
}

juce::ValueTree SessionTree::getHardwareTree() const
{
    return root.getChildWithName (IDs::Hardware);
}

//==============================================================================
bool SessionTree::moveMixer (size_t fromIndex, size_t toIndex)
{
    auto const n = getNumMixers();

    // toIndex is the position the mixer has afterwards: with A B C, moving 0 to 2 gives B C A. A
    // move to the same place is refused, so no empty step enters the undo history.
    if (fromIndex >= n || toIndex >= n || fromIndex == toIndex)
        return false;

    return moveThrough (undoManager, root, -1, fromIndex, toIndex);
}

bool SessionTree::moveChannel (size_t mixerIndex, size_t fromIndex, size_t toIndex)
{
    auto const n = getNumChannels (mixerIndex);
    auto mixer = getMixerTree (mixerIndex);

    if (fromIndex >= n || toIndex >= n || fromIndex == toIndex || ! mixer.isValid())
        return false;

    // The index must not be negative after the cast, as the action takes that to mean mixers of
    // the root; the range check has already shown that a mixer exists at it.
    return moveThrough (undoManager, root, static_cast<int> (mixerIndex), fromIndex, toIndex);
}

bool SessionTree::moveChannels (size_t mixerIndex, const std::set<size_t>& channelIndices, size_t insertIndex)
{
    // Must come first, as reading the last element of an empty set below would be undefined.
    if (channelIndices.empty())
        return false;

    auto const n = getNumChannels (mixerIndex);

    // insertIndex is a gap counted before the move, from 0 to n, unlike toIndex in moveChannel.
    // With A B C D, moving channel 0 to gap 2 gives B A C D, while moveChannel from 0 to 2 gives B
    // C A D. The set is sorted, so its last element is the largest.
    if (insertIndex > n || *channelIndices.rbegin() >= n)
        return false;

    auto mixer = getMixerTree (mixerIndex);

    if (! mixer.isValid())
        return false;

    // The action repeats these range checks whenever it performs, since a redo doesn't pass
    // through this method.
    auto action = std::make_unique<MoveChannelsAction> (root, mixerIndex, channelIndices, insertIndex);

    if (undoManager == nullptr)
        return action->perform();

    return undoManager->perform (action.release());
}
