/*
 * Moves a mixing session between its juce::ValueTree form and the Okari::SessionConfig records
 * that the audio side runs on. Reading the tree starts in rebuildSessionFromTree, which matches
 * nodes to existing records by id and reuses them, while storeLiveValue writes a single changed
 * property and returns false when it cannot place it. In the other direction buildTreeFromSession
 * refills the root from scratch and syncStructure edits the existing nodes in place, each raising
 * a flag on the shared SessionTree while it works. Values the audio thread may be reading are
 * stored into the existing objects, whereas a change to a channel's width, kind or send list, to a
 * chain's slots or to the set of routes goes into a new object or list that then takes the old
 * one's place.
 */
#include "model/SessionTreeSync.h"

#include "model/SessionIdentifiers.h"
#include "model/SessionTree.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
    namespace IDs = Okari::IDs;

    // These two words are matched against both the chainType of insert chains and the tapPoint of
    // sends, so changing one affects both readings.
    const juce::String preText ("pre");
    const juce::String postText ("post");

    std::string toStd (const juce::var& value)
    {
        return value.toString().toStdString();
    }

    // A var that holds text, as in a tree loaded from XML, is parsed as a number here: "-6.5"
    // gives -6.5f, and text without a number gives 0.
    float toFloat (const juce::var& value)
    {
        return static_cast<float> (static_cast<double> (value));
    }

    // Text other than "stereo", empty text included, falls back to 0, the same result as the
    // "mono" default used by the channel reader.
    std::int32_t channelTypeFromText (const juce::String& text)
    {
        return text == "stereo" ? 1 : 0;
    }

    // Unknown text gives 0, a regular channel, so matchSendsToAuxChannels will then fit its sends
    // to the mixer's aux channels.
    std::int32_t channelKindFromText (const juce::String& text)
    {
        return text == "aux" ? 1 : 0;
    }

    // The fallback is 1 here, not 0: whatever is not "pre" counts as post, in line with the
    // default in storeSendValues.
    std::int32_t tapPointFromText (const juce::String& text)
    {
        return text == preText ? 0 : 1;
    }

    // Compares the pointers, not what they point to, so a successor with equal values still counts
    // as a change. The size check must come first, because std::equal reads as many elements from
    // b as a has.
    template <typename Pointer>
    bool holdsSameObjects (const std::vector<Pointer>& a, const std::vector<Pointer>& b)
    {
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin());
    }

    // A property missing from the node is stored as its default (-100.0, enabled, post) and does
    // not keep the send's earlier value. The sendId and target are left alone, as they identify
    // the send.
    void storeSendValues (Okari::AuxSend& send, const juce::ValueTree& node)
    {
        send.sendLevel.exchange (toFloat (node.getProperty (IDs::sendLevel, -100.0)));
        send.sendEnabled.exchange (static_cast<bool> (node.getProperty (IDs::sendEnabled, true)));
        send.tapPoint.exchange (tapPointFromText (node.getProperty (IDs::tapPoint, postText).toString()));
    }

    /** Brings an existing chain in line with its "InsertChain" node. With the
        same slot ids in the same order the slot records are updated in place,
        so whoever holds them (the insert-chain processor) sees the new bypass
        flags at once. Otherwise the chain is replaced by a new object: the old
        one, which a processor may still be running, keeps its slot list
        untouched until the structure rebuild hands the processor the new one. */
    void updateChainFromTree (std::shared_ptr<Okari::InsertChain>& chain, const juce::ValueTree& chainNode)
    {
        // A null chain stays null; this function updates or replaces a chain but does not create
        // one where the record has none.
        if (chain == nullptr)
            return;

        // Slot nodes are collected first so that children of other types do not shift the index
        // that pairs node i with slot record i.
        std::vector<juce::ValueTree> slotNodes;

        for (const auto& child : chainNode)
            if (child.hasType (IDs::PluginSlot))
                slotNodes.push_back (child);

        // Order counts as well as content: records a, b against nodes b, a are not the same slots
        // and lead to a replacement. A null slot record does so too.
        auto sameSlots = chain->slots.size() == slotNodes.size();

        for (size_t i = 0; sameSlots && i < slotNodes.size(); ++i)
            sameSlots = chain->slots[i] != nullptr
                        && chain->slots[i]->slotId == toStd (slotNodes[i].getProperty (IDs::slotId, juce::String()));

        if (sameSlots)
        {
            for (size_t i = 0; i < slotNodes.size(); ++i)
            {
                auto& slot = *chain->slots[i];
                slot.setBypassed (static_cast<bool> (slotNodes[i].getProperty (IDs::bypassed, false)));

                auto const state = slotNodes[i].getProperty (IDs::pluginState, juce::String()).toString();

                // An empty or missing pluginState leaves the stored state as it is. The comparison
                // further down avoids rewriting a state that has not changed.
                if (state.isNotEmpty())
                {
                    juce::MemoryBlock decoded;

                    // A state that does not decode leaves the last good one in place.
                    if (decoded.fromBase64Encoding (state) && decoded != slot.pluginState)
                        slot.pluginState = std::move (decoded);
                }
            }

            return;
        }

        // The id, type, parent and bypass flag of the chain come from the old record, not from the
        // node. The slots are all made anew from their nodes, even those whose id the old chain
        // already had, so the old chain's slot objects are not shared with the new one.
        auto replacement = std::make_shared<Okari::InsertChain> (chain->id, chain->chainType);
        replacement->parentChannelId = chain->parentChannelId;
        replacement->setBypassed (chain->isBypassed());

        for (const auto& slotNode : slotNodes)
            replacement->addSlot (Okari::PluginSlot::fromValueTree (slotNode));

        // The counter keeps growing across the replacement, as a clear and refill
        // of the old chain would have moved it, so the tree sync sees the change.
        replacement->changeCounter.store (chain->getChangeCounter() + 1 + static_cast<std::int64_t> (replacement->slots.size()));
        // With an old count of 7 and two slots in the replacement, the new count is 7 + 1 + 2 =
        // 10. Since chain is a reference to the owner's pointer, this assignment is what puts the
        // new chain into the channel or mixer; other holders keep the old one alive.
        chain = std::move (replacement);
    }

    // Compares only the two ends. gainDb and enabled are left out, so an edit of either still
    // counts as the same route and can be stored in place.
    bool sameRoute (const RoutingConnection& a, const RoutingConnection& b)
    {
        return a.sourceType == b.sourceType
               && a.sourceId == b.sourceId
               && a.sourceChannelIndex == b.sourceChannelIndex
               && a.destinationType == b.destinationType
               && a.destinationId == b.destinationId
               && a.destinationChannelIndex == b.destinationChannelIndex;
    }

    /** The record with the node's uniqueId; the one at the node's own child
        position is tried first, as records follow the tree's order. */
    template <typename Record>
    std::shared_ptr<Record> recordForNode (const std::vector<std::shared_ptr<Record>>& records, const juce::ValueTree& node)
    {
        auto const id = toStd (node.getProperty (IDs::uniqueId, juce::String()));
        // This position counts children of every type. If a MainBus node stands before the
        // channels, the first channel has position 1 but its record is at 0; the id check then
        // fails and the search below finds it.
        auto const raw = node.getParent().indexOf (node);

        if (raw >= 0 && static_cast<size_t> (raw) < records.size() && records[static_cast<size_t> (raw)] != nullptr
            && records[static_cast<size_t> (raw)]->id == id)
            return records[static_cast<size_t> (raw)];

        for (const auto& record : records)
            if (record != nullptr && record->id == id)
                return record;

        // Ends up here also for a node without a uniqueId whose record was given a made-up id such
        // as "mixer-0", because the empty text does not equal that id.
        return nullptr;
    }

    // The type check also covers a node without a parent: its parent is an invalid tree, which has
    // no type, so the lookup ends with null.
    std::shared_ptr<Okari::MixerConfig> mixerRecord (const Okari::SessionConfig& session, const juce::ValueTree& mixerNode)
    {
        if (! mixerNode.hasType (IDs::Mixer))
            return nullptr;

        return recordForNode (session.mixers, mixerNode);
    }

    // The mixer is resolved first and only its channels are searched, so a channel with the same
    // id in another mixer is not picked up.
    std::shared_ptr<Okari::ChannelConfig> channelRecord (const Okari::SessionConfig& session, const juce::ValueTree& channelNode)
    {
        if (! channelNode.hasType (IDs::Channel))
            return nullptr;

        auto const mixer = mixerRecord (session, channelNode.getParent());
        return mixer != nullptr ? recordForNode (mixer->channels, channelNode) : nullptr;
    }

    // Climbs from the slot node to its chain and on to the channel or main bus that owns it, then
    // comes back down through the matching records. The type of slotNode itself is not checked
    // here; the caller must have done that.
    std::shared_ptr<Okari::PluginSlot> slotRecord (const Okari::SessionConfig& session, const juce::ValueTree& slotNode)
    {
        auto const chainNode = slotNode.getParent();

        if (! chainNode.hasType (IDs::InsertChain))
            return nullptr;

        auto const kind = chainNode.getProperty (IDs::chainType, juce::String()).toString();

        // Records have just a pre and a post chain, so a node with another chainType has no
        // counterpart to look in.
        if (kind != preText && kind != postText)
            return nullptr;

        auto const owner = chainNode.getParent();
        std::shared_ptr<Okari::InsertChain> chain;

        if (owner.hasType (IDs::Channel))
        {
            if (auto const channel = channelRecord (session, owner))
                chain = kind == preText ? channel->preFaderInserts : channel->postFaderInserts;
        }
        else if (owner.hasType (IDs::MainBus))
        {
            if (auto const mixer = mixerRecord (session, owner.getParent()))
                chain = kind == preText ? mixer->mainBusPreChain : mixer->mainBusPostChain;
        }

        // The slot is looked up by slotId and not by position, so other children in the chain node
        // do not matter.
        return chain != nullptr ? chain->findSlot (toStd (slotNode.getProperty (IDs::slotId, juce::String()))) : nullptr;
    }

    /** The connection the "Route" node was made into: the same position in
        the list and the same ends, else none. */
    RoutingConnection* connectionRecord (Okari::SessionConfig& session, const juce::ValueTree& routeNode)
    {
        // The result points straight into the session's list, so it must be used before that list
        // is replaced by a rebuild.
        auto const raw = routeNode.getParent().indexOf (routeNode);
        auto& connections = session.routing.connections;

        if (raw < 0 || static_cast<size_t> (raw) >= connections.size())
            return nullptr;

        auto& connection = connections[static_cast<size_t> (raw)];
        // The ends are compared because a node may already have been edited while the list still
        // holds the earlier route. If the node now says destinationChannelIndex 3 and the entry
        // still has 2, the result is null, and no gain is written to the wrong route.
        auto const sameEnds = connection.sourceId == toStd (routeNode.getProperty (IDs::sourceId, juce::String()))
                              && connection.sourceType == static_cast<int> (routeNode.getProperty (IDs::sourceType, 0))
                              && connection.sourceChannelIndex == static_cast<int> (routeNode.getProperty (IDs::sourceChannelIndex, 0))
                              && connection.destinationId == toStd (routeNode.getProperty (IDs::destinationId, juce::String()))
                              && connection.destinationType == static_cast<int> (routeNode.getProperty (IDs::destinationType, 0))
                              && connection.destinationChannelIndex
                                     == static_cast<int> (routeNode.getProperty (IDs::destinationChannelIndex, 0));
        return sameEnds ? &connection : nullptr;
    }

    /** Reads a mixer's main bus level, mute and insert chains from its node. */
    void readMainBusFromTree (const std::shared_ptr<Okari::MixerConfig>& mixer, const juce::ValueTree& mainBus, bool isNewMixer)
    {
        // Missing properties are stored as 0.0 dB and unmuted, so a node without them resets the
        // bus and does not keep its old values.
        mixer->mainBusGainDb.exchange (toFloat (mainBus.getProperty (IDs::mainBusGainDb, 0.0)));
        mixer->mainBusMute.exchange (static_cast<bool> (mainBus.getProperty (IDs::mainBusMute, false)));

        for (const auto& chainNode : mainBus)
        {
            if (! chainNode.hasType (IDs::InsertChain))
                continue;

            auto const kind = chainNode.getProperty (IDs::chainType, juce::String()).toString();

            if (kind != preText && kind != postText)
                continue;

            // Bound as a reference so that a chain made or replaced below lands in the mixer
            // record and not in a local copy.
            auto& chain = kind == preText ? mixer->mainBusPreChain : mixer->mainBusPostChain;

            // Bus chains of a mixer the session already holds are updated in
            // place, like channel chains, so a processor holding them keeps
            // reading the current bypass flags.
            if (isNewMixer)
                chain = Okari::InsertChain::fromValueTree (chainNode);
            else
                updateChainFromTree (chain, chainNode);
        }
    }

    /** A channel record as the rebuild reads it. The audio thread may be
        mixing from a record the session already holds (through the running
        snapshot) until the engine takes the rebuilt session in: its width,
        kind and send list are written only into a successor, which the
        session then holds instead. */
    struct ChannelReading
    {
        // writable() may point this to another object, so a reference to *record taken before such
        // a call still refers to the old one.
        std::shared_ptr<Okari::ChannelConfig> record;
        /** record is the session's own, not a new record or a successor. */
        bool isRunning = false;
        /** The send list as read so far, made the record's at the end. */
        std::vector<std::shared_ptr<Okari::AuxSend>> sends;

        // The first call on a running record swaps in its successor and clears isRunning, so later
        // calls keep returning that same successor and not one more copy. A record made during
        // this rebuild is returned as it is, since nothing else reads it yet.
        Okari::ChannelConfig& writable()
        {
            if (isRunning)
            {
                record = record->successor();
                isRunning = false;
            }

            return *record;
        }
    };

    /** Reads a channel's plain values: level, pan, switches, input, colour, type and kind. */
    void readChannelValuesFromTree (ChannelReading& reading, const juce::ValueTree& channelNode)
    {
        auto const channelType = channelTypeFromText (channelNode.getProperty (IDs::channelType, "mono").toString());
        auto const channelKind = channelKindFromText (channelNode.getProperty (IDs::channelKind, "regular").toString());

        // Comparing first keeps the session's own record when neither width nor kind has changed.
        // An unconditional write would create a successor on each rebuild, and the channel list
        // would then count as changed each time.
        if (reading.record->channelType != channelType || reading.record->channelKind != channelKind)
        {
            auto& channel = reading.writable();
            channel.channelType = channelType;
            channel.channelKind = channelKind;
        }

        // Fetched only after the possible swap above; taken earlier, it would send the values
        // below to the record that has just been superseded.
        auto& channel = *reading.record;
        channel.gainDb.exchange (toFloat (channelNode.getProperty (IDs::gainDb, 0.0)));
        channel.pan.exchange (toFloat (channelNode.getProperty (IDs::pan, 0.0)));
        channel.mute.exchange (static_cast<bool> (channelNode.getProperty (IDs::mute, false)));
        channel.solo.exchange (static_cast<bool> (channelNode.getProperty (IDs::solo, false)));
        channel.inputSourceId = toStd (channelNode.getProperty (IDs::inputSourceId, juce::String()));
        channel.channelColour = toStd (channelNode.getProperty (IDs::channelColour, juce::String()));
    }

    /** Reads a channel's aux sends into its reading, updating the sends it already holds by target. */
    void readAuxSendsFromTree (ChannelReading& reading, const juce::ValueTree& sendsNode)
    {
        // Starts from the sends the reading already holds, so a send without a node in the tree is
        // not removed here. matchSendsToAuxChannels later drops it if its target is no longer an
        // aux channel of the mixer.
        std::unordered_map<std::string, std::shared_ptr<Okari::AuxSend>> sendsByTarget;

        for (const auto& send : reading.sends)
            if (send != nullptr)
                sendsByTarget[send->targetAuxId] = send;

        for (const auto& sendNode : sendsNode)
        {
            if (! sendNode.hasType (IDs::AuxSend))
                continue;

            auto const target = toStd (sendNode.getProperty (IDs::targetAuxId, juce::String()));
            // For an unknown target operator[] inserts a null pointer. As send is a reference into
            // the map, assigning it below also registers the new send, which is how a second node
            // for that target finds it.
            auto& send = sendsByTarget[target];

            // A second node for the same target updates the send the
            // first one made: a channel never feeds one aux twice.
            if (send == nullptr)
            {
                send = std::make_shared<Okari::AuxSend> (toStd (sendNode.getProperty (IDs::sendId, juce::String())), target);
                reading.sends.push_back (send);
            }

            storeSendValues (*send, sendNode);
        }
    }

    /** Reads a channel's insert chains and aux sends. */
    void readChannelChildrenFromTree (ChannelReading& reading, const juce::ValueTree& channelNode, bool isNewChannel)
    {
        // This reference stays valid through the loop because readChannelValuesFromTree has
        // already made any successor it needed and nothing below calls writable().
        auto& channel = *reading.record;

        for (const auto& child : channelNode)
        {
            if (child.hasType (IDs::InsertChain))
            {
                auto const kind = child.getProperty (IDs::chainType, juce::String()).toString();

                if (kind != preText && kind != postText)
                    continue;

                auto& chain = kind == preText ? channel.preFaderInserts : channel.postFaderInserts;

                // isNewChannel comes from the id lookup and not from isRunning, so a successor
                // made a moment ago is still treated as an existing channel and its chains take
                // the update path.
                if (isNewChannel)
                {
                    chain = Okari::InsertChain::fromValueTree (child);

                    // The parent id is taken from the record and not from the node, because a node
                    // without a uniqueId has a record with a made-up id.
                    if (chain != nullptr)
                        chain->setParentChannelId (channel.id);
                }
                else
                {
                    updateChainFromTree (chain, child);
                }
            }
            else if (child.hasType (IDs::AuxSends))
            {
                readAuxSendsFromTree (reading, child);
            }
        }
    }

    /** The channel records of a mixer in its node's order: those the mixer
        already holds, matched by id, updated in place where the audio thread
        reads nothing that changes; the others made new. */
    std::vector<ChannelReading> readChannelsFromTree (const std::shared_ptr<Okari::MixerConfig>& mixer, const juce::ValueTree& mixerNode,
                                                      int mixerCounter)
    {
        // Gives the lookup by id that lets channels be reordered in the tree and still keep their
        // records. Null entries are skipped; with a duplicate id the later record wins.
        std::unordered_map<std::string, std::shared_ptr<Okari::ChannelConfig>> channelsById;

        for (const auto& channel : mixer->channels)
            if (channel != nullptr)
                channelsById[channel->id] = channel;

        std::vector<ChannelReading> readings;
        // The child count is an upper limit, as it also includes nodes such as the MainBus; the
        // loop skips whatever is not a Channel.
        readings.reserve (static_cast<size_t> (mixerNode.getNumChildren()));
        int channelCounter = 0;

        for (const auto& channelNode : mixerNode)
        {
            if (! channelNode.hasType (IDs::Channel))
                continue;

            auto const channelId = toStd (channelNode.getProperty (IDs::uniqueId, juce::String()));
            auto const channelName = toStd (channelNode.getProperty (IDs::name, "Channel"));

            ChannelReading reading;
            auto const existingChannel = channelsById.find (channelId);
            auto const isNewChannel = existingChannel == channelsById.end();

            if (isNewChannel)
            {
                // Without a uniqueId the id is built from the two counters: the third channel of
                // the first mixer becomes "ch-0-2".
                auto const id = channelId.empty() ? "ch-" + std::to_string (mixerCounter) + "-" + std::to_string (channelCounter)
                                                  : channelId;
                // Type and kind start at 0 as placeholders and are set from the node by
                // readChannelValuesFromTree. isRunning stays false, so that write goes straight
                // into this record.
                reading.record = std::make_shared<Okari::ChannelConfig> (id, channelName, 0, 0);

                // A record made here was never added through its mixer, so it
                // must learn its parent itself; the validator checks it.
                reading.record->parentMixerId = mixer->id;
            }
            else
            {
                reading.record = existingChannel->second;
                reading.isRunning = true;
                // Copies the list but shares the send objects: level, switch and tap point reach
                // the sends in use at once, while added or removed entries stay in the reading
                // until matchSendsToAuxChannels.
                reading.sends = reading.record->auxSends;
            }

            // Counts existing channels as well as new ones, so a made-up id reflects the position
            // among the mixer's channel nodes.
            ++channelCounter;

            reading.record->name = channelName;
            readChannelValuesFromTree (reading, channelNode);

            readChannelChildrenFromTree (reading, channelNode, isNewChannel);
            readings.push_back (std::move (reading));
        }

        return readings;
    }

    /** Every regular channel sends to exactly the aux channels of its mixer;
        a channel whose send list changes takes it on as a whole. */
    std::vector<std::shared_ptr<Okari::ChannelConfig>> matchSendsToAuxChannels (std::vector<ChannelReading>& readings)
    {
        // Gathered in a pass of its own before sends are touched, because a channel may feed an
        // aux that stands after it. The set is sorted, so missing sends are appended in id order
        // and not in channel order.
        std::set<std::string> auxIds;

        for (const auto& reading : readings)
            if (reading.record->channelKind == 1)
                auxIds.insert (reading.record->id);

        std::vector<std::shared_ptr<Okari::ChannelConfig>> channels;
        channels.reserve (readings.size());

        for (auto& reading : readings)
        {
            auto& sends = reading.sends;
            // Example for a regular channel: with aux ids a1 and a2 and sends to a2 and a9, the
            // send to a9 is erased, a1 is noted as missing, and the final list is a2, a1.
            std::vector<std::string> missing;

            if (reading.record->channelKind == 0)
            {
                sends.erase (std::remove_if (sends.begin(), sends.end(), [&auxIds] (const auto& send)
                                             { return send == nullptr || auxIds.count (send->targetAuxId) == 0; }),
                             sends.end());

                // The lambda reads send->targetAuxId without a null check, which relies on the
                // erase above having removed null entries.
                for (const auto& auxId : auxIds)
                    if (std::none_of (sends.begin(), sends.end(), [&auxId] (const auto& send)
                                      { return send->targetAuxId == auxId; }))
                        missing.push_back (auxId);
            }

            // When the list holds the same objects and nothing is missing, the record is left as
            // it is, so a running channel needs no successor. Changed send values do not matter
            // here, as they were already stored in the shared sends.
            if (! holdsSameObjects (sends, reading.record->auxSends) || ! missing.empty())
            {
                // The list must be moved in before the missing sends are appended, since
                // appendAuxSend works on the channel and its additions would otherwise be
                // overwritten.
                auto& channel = reading.writable();
                channel.auxSends = std::move (sends);

                for (const auto& auxId : missing)
                    channel.appendAuxSend (auxId);
            }

            // Must follow the block above: writable() may have replaced reading.record, and the
            // mixer has to receive the successor.
            channels.push_back (reading.record);
        }

        return channels;
    }

    /** Reads the device settings and the names and colours of the hardware channels. */
    void readHardwareFromTree (Okari::HardwareConfig& hw, const juce::ValueTree& hardware)
    {
        // These three are overwritten even when the node lacks them: the name becomes empty, and
        // the rate and buffer size fall back to 48000 and 512.
        hw.deviceName = toStd (hardware.getProperty (IDs::deviceName, juce::String()));
        hw.sampleRate = static_cast<int> (hardware.getProperty (IDs::sampleRate, 48000));
        hw.bufferSize = static_cast<int> (hardware.getProperty (IDs::bufferSize, 512));

        int inputCount = 0;
        int outputCount = 0;

        for (const auto& child : hardware)
        {
            auto const isInput = child.hasType (IDs::HardwareInput);

            if (! isInput && ! child.hasType (IDs::HardwareOutput))
                continue;

            auto& count = isInput ? inputCount : outputCount;
            auto& names = isInput ? hw.inputChannelNames : hw.outputChannelNames;
            auto& colours = isInput ? hw.inputChannelColours : hw.outputChannelColours;
            // A node without an index takes its place among the nodes of its own kind. For input,
            // output, input the positions are 0, 0 and 1.
            auto const position = static_cast<int> (child.getProperty (IDs::index, count));
            // Advanced before the range check, so a skipped node still uses up its place and the
            // ones after it keep theirs.
            ++count;

            // The node cannot enlarge the hardware: names keeps its size, and a node beyond it is
            // ignored.
            if (position < 0 || static_cast<size_t> (position) >= names.size())
                continue;

            auto const slot = static_cast<size_t> (position);
            names[slot] = toStd (child.getProperty (IDs::name, juce::String()));

            // Hardware colours travel both ways, like the DAW channel colours.
            auto colour = toStd (child.getProperty (IDs::hwChannelColour, juce::String()));

            // The colour list may be shorter than the names and grows only when there is a colour
            // to keep. With 8 names, no colours yet and a colour for slot 3, it grows to 8
            // entries, of which the other 7 are empty.
            if (slot >= colours.size() && ! colour.empty())
                colours.resize (names.size());

            // An empty colour is written too when the slot exists, which is how removing a colour
            // in the tree clears it in the session.
            if (slot < colours.size())
                colours[slot] = std::move (colour);
        }
    }

    /** Reads the names, indices and colours of the DAW channels. */
    void readIpcFromTree (Okari::IPCConfig& ipcConfig, const juce::ValueTree& ipc)
    {
        int inputCount = 0;
        int outputCount = 0;

        for (const auto& child : ipc)
        {
            auto const isInput = child.hasType (IDs::IPCInput);

            if (! isInput && ! child.hasType (IDs::IPCOutput))
                continue;

            auto& count = isInput ? inputCount : outputCount;
            auto& channels = isInput ? ipcConfig.inputs : ipcConfig.outputs;
            // The index property picks the entry to fill, with the running count as fallback,
            // while channelIndex below is a separate value stored inside that entry.
            auto const position = static_cast<int> (child.getProperty (IDs::index, count));
            ++count;

            // As with the hardware, the node count does not resize the lists; a node outside the
            // existing range is ignored.
            if (position < 0 || static_cast<size_t> (position) >= channels.size())
                continue;

            auto& channel = channels[static_cast<size_t> (position)];
            channel.name = toStd (child.getProperty (IDs::name, juce::String()));
            channel.channelIndex = static_cast<int> (child.getProperty (IDs::channelIndex, 0));
            channel.ipcChannelColour = toStd (child.getProperty (IDs::ipcChannelColour, juce::String()));
        }
    }

    /** Reads the routes. Unchanged routes take the new values in place; otherwise
        the list is replaced and the old one handed to retired. */
    void readRoutingFromTree (Okari::RoutingConfig& routing, const juce::ValueTree& routingNode, std::deque<RoutingConnection>& retired)
    {
        // The routes are read into a separate config first, so that they can be compared with the
        // current list before anything in the session is touched.
        Okari::RoutingConfig fromTree;

        for (const auto& routeNode : routingNode)
        {
            if (! routeNode.hasType (IDs::Route))
                continue;

            RoutingConnection connection;
            connection.sourceId = toStd (routeNode.getProperty (IDs::sourceId, juce::String()));
            connection.sourceType = static_cast<int> (routeNode.getProperty (IDs::sourceType, 0));
            connection.sourceChannelIndex = static_cast<int> (routeNode.getProperty (IDs::sourceChannelIndex, 0));
            connection.destinationId = toStd (routeNode.getProperty (IDs::destinationId, juce::String()));
            connection.destinationType = static_cast<int> (routeNode.getProperty (IDs::destinationType, 0));
            connection.destinationChannelIndex = static_cast<int> (routeNode.getProperty (IDs::destinationChannelIndex, 0));
            connection.gainDb.store (toFloat (routeNode.getProperty (IDs::gainDb, 0.0)));
            connection.enabled.store (static_cast<bool> (routeNode.getProperty (IDs::enabled, true)));
            fromTree.addConnection (connection);
        }

        auto& current = routing.connections;
        // The comparison goes position by position, so the same routes in another order count as a
        // change and the list is replaced.
        auto const unchanged = current.size() == fromTree.connections.size()
                               && std::equal (current.begin(), current.end(), fromTree.connections.begin(), sameRoute);

        if (unchanged)
        {
            // The audio thread reads these connections through the snapshot's
            // pointers: a value edit must not replace them.
            for (size_t i = 0; i < current.size(); ++i)
            {
                current[i].gainDb.exchange (fromTree.connections[i].gainDb.load());
                current[i].enabled.exchange (fromTree.connections[i].enabled.load());
            }
        }
        else
        {
            // Moving a deque hands over its elements without relocating them, so pointers into the
            // old list remain valid while retired holds it. Whatever retired held before is
            // destroyed by this assignment, which means only the last replaced list is kept.
            retired = std::move (current);
            current = std::move (fromTree.connections);
        }
    }

    /** Writes a channel's plain values into its node. */
    void syncChannelValuesToTree (juce::ValueTree& channelNode, const std::shared_ptr<Okari::ChannelConfig>& channel)
    {
        // The null argument means that no undo manager records the change. ValueTree notifies its
        // listeners only when a value differs, so writing the full set each time reports just the
        // real changes.
        channelNode.setProperty (IDs::name, juce::String (channel->name), nullptr);
        channelNode.setProperty (IDs::gainDb, static_cast<double> (channel->gainDb.load()), nullptr);
        channelNode.setProperty (IDs::pan, static_cast<double> (channel->pan.load()), nullptr);
        channelNode.setProperty (IDs::mute, channel->mute.load(), nullptr);
        channelNode.setProperty (IDs::solo, channel->solo.load(), nullptr);
        channelNode.setProperty (IDs::inputSourceId, juce::String (channel->inputSourceId), nullptr);
        channelNode.setProperty (IDs::channelColour, juce::String (channel->channelColour), nullptr);
        // The two texts must stay in step with channelTypeFromText and channelKindFromText, which
        // turn them back into numbers on a rebuild.
        channelNode.setProperty (IDs::channelType, SessionTree::channelTypeText (channel->channelType), nullptr);
        channelNode.setProperty (IDs::channelKind, SessionTree::channelKindText (channel->channelKind), nullptr);
    }

    /** Brings a regular channel's send nodes in line with its sends: nodes of
        targets it no longer feeds go, existing ones take the values, new ones are added. */
    void syncAuxSendsToTree (juce::ValueTree& channelNode, const std::shared_ptr<Okari::ChannelConfig>& channel)
    {
        auto sendsNode = channelNode.getChildWithName (IDs::AuxSends);

        // A channel without sends has no AuxSends node at all, and not an empty one.
        if (channel->auxSends.empty())
        {
            if (sendsNode.isValid())
                channelNode.removeChild (sendsNode, nullptr);

            return;
        }

        if (! sendsNode.isValid())
        {
            sendsNode = juce::ValueTree (IDs::AuxSends);
            // The new node is attached before it is filled. sendsNode is a handle to the same
            // node, so the sends appended later end up in the tree.
            channelNode.appendChild (sendsNode, nullptr);
        }

        std::set<juce::String> targets;

        for (const auto& send : channel->auxSends)
            if (send != nullptr)
                targets.insert (juce::String (send->targetAuxId));

        // Runs backwards because a removal shifts the later children down: if child 1 of 3 goes,
        // the old child 2 moves to 1, but it has already been checked.
        for (int i = sendsNode.getNumChildren(); --i >= 0;)
        {
            auto const sendNode = sendsNode.getChild (i);

            if (sendNode.hasType (IDs::AuxSend)
                && targets.count (sendNode.getProperty (IDs::targetAuxId, juce::String()).toString()) == 0)
                sendsNode.removeChild (i, nullptr);
        }

        for (const auto& send : channel->auxSends)
        {
            if (send == nullptr)
                continue;

            auto const target = juce::String (send->targetAuxId);
            // A default ValueTree is invalid, and it staying so after the search marks the target
            // as having no node yet.
            juce::ValueTree sendNode;

            for (const auto& child : sendsNode)
            {
                if (child.hasType (IDs::AuxSend) && child.getProperty (IDs::targetAuxId, juce::String()).toString() == target)
                {
                    sendNode = child;
                    // The first node for the target takes the values. Nodes are found by target
                    // and not by position, so their order may differ from that of the sends.
                    break;
                }
            }

            if (sendNode.isValid())
            {
                // Only the three values are refreshed; the sendId and target of an existing node
                // stay as they are.
                sendNode.setProperty (IDs::sendLevel, static_cast<double> (send->sendLevel.load()), nullptr);
                sendNode.setProperty (IDs::sendEnabled, send->sendEnabled.load(), nullptr);
                sendNode.setProperty (IDs::tapPoint, SessionTree::tapPointText (send->tapPoint.load()), nullptr);
            }
            else
            {
                sendsNode.appendChild (SessionTree::createAuxSendTree (send), nullptr);
            }
        }
    }

    /** Writes the device settings and the hardware channel names and colours. */
    void syncHardwareToTree (juce::ValueTree& hardware, const Okari::HardwareConfig& hw)
    {
        hardware.setProperty (IDs::deviceName, juce::String (hw.deviceName), nullptr);
        hardware.setProperty (IDs::sampleRate, static_cast<int> (hw.sampleRate), nullptr);
        hardware.setProperty (IDs::bufferSize, static_cast<int> (hw.bufferSize), nullptr);

        int inputCount = 0;
        int outputCount = 0;

        // The copy is a handle to the same node, so setting properties on it changes the tree. No
        // children are added or removed in this loop.
        for (auto child : hardware)
        {
            auto const isInput = child.hasType (IDs::HardwareInput);

            if (! isInput && ! child.hasType (IDs::HardwareOutput))
                continue;

            auto& count = isInput ? inputCount : outputCount;
            auto const& names = isInput ? hw.inputChannelNames : hw.outputChannelNames;
            auto const& colours = isInput ? hw.inputChannelColours : hw.outputChannelColours;
            // Uses the same rule as readHardwareFromTree, index first and running count second, so
            // both directions pair a node with the same entry.
            auto const position = static_cast<int> (child.getProperty (IDs::index, count));
            ++count;

            // A node beyond the session's channels is left unchanged, not removed.
            if (position < 0 || static_cast<size_t> (position) >= names.size())
                continue;

            auto const slot = static_cast<size_t> (position);
            child.setProperty (IDs::name, juce::String (names[slot]), nullptr);

            // Left out when empty, as the node builder does.
            if (slot < colours.size() && ! colours[slot].empty())
                child.setProperty (IDs::hwChannelColour, juce::String (colours[slot]), nullptr);
            else
                child.removeProperty (IDs::hwChannelColour, nullptr);
        }
    }

    /** Writes the DAW channel names, indices and colours. */
    void syncIpcToTree (juce::ValueTree& ipc, const Okari::IPCConfig& ipcConfig)
    {
        int inputCount = 0;
        int outputCount = 0;

        for (auto child : ipc)
        {
            auto const isInput = child.hasType (IDs::IPCInput);

            if (! isInput && ! child.hasType (IDs::IPCOutput))
                continue;

            auto& count = isInput ? inputCount : outputCount;
            auto const& channels = isInput ? ipcConfig.inputs : ipcConfig.outputs;
            // Must pick the position as readIpcFromTree does, or a name written here would come
            // back in a different channel.
            auto const position = static_cast<int> (child.getProperty (IDs::index, count));
            ++count;

            if (position < 0 || static_cast<size_t> (position) >= channels.size())
                continue;

            auto const& channel = channels[static_cast<size_t> (position)];
            child.setProperty (IDs::name, juce::String (channel.name), nullptr);
            child.setProperty (IDs::channelIndex, static_cast<int> (channel.channelIndex), nullptr);
            // Unlike a hardware colour, this property is written even when it is empty.
            child.setProperty (IDs::ipcChannelColour, juce::String (channel.ipcChannelColour), nullptr);
        }
    }
} // namespace

//==============================================================================
SessionTreeSync::SessionTreeSync (SessionTree& treeToSync)
    : tree (treeToSync)
{
}

//==============================================================================
void SessionTreeSync::buildTreeFromSession (const Okari::SessionConfig& session)
{
    // Set before the first edit, because listeners are called while the tree changes and can then
    // see that a load is running. The earlier value returns when the scope ends.
    const juce::ScopedValueSetter<bool> loading (tree.isLoading, true);

    // An existing Session root is emptied and refilled, so handles to it and listeners on it stay
    // attached to the live node. Otherwise a new root is assigned.
    if (tree.root.isValid() && tree.root.hasType (IDs::Session))
    {
        tree.root.removeAllChildren (nullptr);
        tree.root.removeAllProperties (nullptr);
    }
    else
    {
        tree.root = juce::ValueTree (IDs::Session);
    }

    tree.root.setProperty (IDs::name, juce::String (session.sessionName), nullptr);
    // The index starts again at 0, since the properties removed above included the earlier choice.
    tree.root.setProperty (IDs::activeMixerIndex, 0, nullptr);

    // Mixer nodes follow the order of the session's list, which matters because syncStructure
    // later pairs nodes and records by position.
    for (const auto& mixer : session.mixers)
        if (mixer != nullptr)
            tree.root.appendChild (SessionTree::createMixerTree (*mixer), nullptr);

    tree.root.appendChild (SessionTree::createHardwareTree (session.hwConfig), nullptr);
    tree.root.appendChild (SessionTree::createIPCTree (session.ipcConfig), nullptr);
    tree.root.appendChild (SessionTree::createRoutingTree (session.routing), nullptr);
}

//==============================================================================
void SessionTreeSync::rebuildSessionFromTree (Okari::SessionConfig& session)
{
    session.sessionName = toStd (tree.root.getProperty (IDs::name, "Untitled Session"));

    std::unordered_map<std::string, std::shared_ptr<Okari::MixerConfig>> mixersById;

    // Indexes the current mixers so that a node can find its record after being moved. A mixer
    // whose id no longer appears in the tree is left out of the new list.
    for (const auto& mixer : session.mixers)
        if (mixer != nullptr)
            mixersById[mixer->id] = mixer;

    std::vector<std::shared_ptr<Okari::MixerConfig>> newMixers;
    newMixers.reserve (static_cast<size_t> (tree.root.getNumChildren()));
    // Counts mixer nodes only and serves the made-up ids: a second mixer without a uniqueId
    // becomes "mixer-1", and its first channel without one "ch-1-0".
    int mixerCounter = 0;

    for (const auto& mixerNode : tree.root)
    {
        if (! mixerNode.hasType (IDs::Mixer))
            continue;

        auto const mixerId = toStd (mixerNode.getProperty (IDs::uniqueId, juce::String()));
        auto const mixerName = toStd (mixerNode.getProperty (IDs::name, "Mix"));

        std::shared_ptr<Okari::MixerConfig> mixer;
        auto const existingMixer = mixersById.find (mixerId);
        auto const isNewMixer = existingMixer == mixersById.end();

        if (isNewMixer)
            mixer = std::make_shared<Okari::MixerConfig> (mixerId.empty() ? "mixer-" + std::to_string (mixerCounter) : mixerId, mixerName);
        else
            mixer = existingMixer->second;

        // Added before its content is read; the list shares the pointer, so what is filled in
        // below shows there as well.
        newMixers.push_back (mixer);
        mixer->name = mixerName;
        mixer->mixerColour = toStd (mixerNode.getProperty (IDs::mixerColour, juce::String()));

        auto const mainBus = mixerNode.getChildWithName (IDs::MainBus);

        // Without a MainBus node the bus keeps its level, mute and chains. The Hardware, IPC and
        // Routing sections below follow the same rule.
        if (mainBus.isValid())
            readMainBusFromTree (mixer, mainBus, isNewMixer);

        // Two steps are needed because sends can be matched only when the kinds of all the mixer's
        // channels are known.
        auto readings = readChannelsFromTree (mixer, mixerNode, mixerCounter);
        auto newChannels = matchSendsToAuxChannels (readings);

        // The list is replaced only if a channel was added, removed, moved or given a successor.
        // After a mere value edit it keeps the same vector and the same objects.
        if (! holdsSameObjects (newChannels, mixer->channels))
            mixer->channels = std::move (newChannels);

        ++mixerCounter;
    }

    if (! holdsSameObjects (newMixers, session.mixers))
        session.mixers = std::move (newMixers);

    auto const hardware = tree.root.getChildWithName (IDs::Hardware);

    if (hardware.isValid())
        readHardwareFromTree (session.hwConfig, hardware);

    auto const ipc = tree.root.getChildWithName (IDs::IPC);

    if (ipc.isValid())
        readIpcFromTree (session.ipcConfig, ipc);

    auto const routingNode = tree.root.getChildWithName (IDs::Routing);

    // The replaced routes go to a member and not to a local, so they outlive this call for readers
    // that still point into them.
    if (routingNode.isValid())
        readRoutingFromTree (session.routing, routingNode, retiredConnections);
}

//==============================================================================
bool SessionTreeSync::isLiveValue (const juce::ValueTree& node, const juce::Identifier& property)
{
    // Lists the properties that can be stored without touching the structure; name, type and kind,
    // for example, are not among them. The node type has to be checked first, since gainDb occurs
    // on channels and on routes. The closing else branches in storeLiveValue rely on these lists,
    // so extend both together.
    if (node.hasType (IDs::Channel))
        return property == IDs::gainDb || property == IDs::pan || property == IDs::mute || property == IDs::solo;

    if (node.hasType (IDs::MainBus))
        return property == IDs::mainBusGainDb || property == IDs::mainBusMute;

    if (node.hasType (IDs::AuxSend))
        return property == IDs::sendLevel || property == IDs::sendEnabled || property == IDs::tapPoint;

    if (node.hasType (IDs::Route))
        return property == IDs::gainDb || property == IDs::enabled;

    if (node.hasType (IDs::PluginSlot))
        return property == IDs::bypassed;

    return false;
}

// Returns true once the value is in the session's record. The checks that return false come before
// any write, so the session is unchanged in that case and the caller can still fall back to a full
// rebuild.
bool SessionTreeSync::storeLiveValue (Okari::SessionConfig& session, const juce::ValueTree& node, const juce::Identifier& property)
{
    if (! isLiveValue (node, property))
        return false;

    if (node.hasType (IDs::Channel))
    {
        auto const channel = channelRecord (session, node);

        if (channel == nullptr)
            return false;

        // The final else can assume solo only because isLiveValue lets through just four channel
        // properties. A fifth one added there without a branch here would be stored as solo.
        if (property == IDs::gainDb)
            channel->gainDb.exchange (toFloat (node.getProperty (IDs::gainDb, 0.0)));
        else if (property == IDs::pan)
            channel->pan.exchange (toFloat (node.getProperty (IDs::pan, 0.0)));
        else if (property == IDs::mute)
            channel->mute.exchange (static_cast<bool> (node.getProperty (IDs::mute, false)));
        else
            channel->solo.exchange (static_cast<bool> (node.getProperty (IDs::solo, false)));

        return true;
    }

    if (node.hasType (IDs::MainBus))
    {
        auto const mixer = mixerRecord (session, node.getParent());

        if (mixer == nullptr)
            return false;

        if (property == IDs::mainBusGainDb)
            mixer->mainBusGainDb.exchange (toFloat (node.getProperty (IDs::mainBusGainDb, 0.0)));
        else
            mixer->mainBusMute.exchange (static_cast<bool> (node.getProperty (IDs::mainBusMute, false)));

        return true;
    }

    if (node.hasType (IDs::AuxSend))
    {
        auto const sends = node.getParent();

        // Checks each level on the way up from send to AuxSends to channel, so a send node that is
        // detached or placed elsewhere is turned down.
        if (! sends.hasType (IDs::AuxSends))
            return false;

        auto const channel = channelRecord (session, sends.getParent());

        // An aux channel keeps no sends, whatever nodes it carries.
        if (channel == nullptr || channel->channelKind != 0)
            return false;

        auto const send = channel->findAuxSend (toStd (node.getProperty (IDs::targetAuxId, juce::String())));

        if (send == nullptr)
            return false;

        // A second node for the same target would also write this send; only
        // a rebuild knows which one wins.
        int sameTarget = 0;

        for (const auto& sibling : sends)
            if (sibling.hasType (IDs::AuxSend) && sibling.getProperty (IDs::targetAuxId) == node.getProperty (IDs::targetAuxId))
                ++sameTarget;

        // The node counts itself as well, so 1 means that no sibling shares its target.
        if (sameTarget != 1)
            return false;

        // Stores all three send values and not just the changed one; the other two are read again
        // from the same node.
        storeSendValues (*send, node);
        return true;
    }

    if (node.hasType (IDs::Route))
    {
        // Only children of a Routing node have a position that can be compared with the connection
        // list.
        if (! node.getParent().hasType (IDs::Routing))
            return false;

        auto* connection = connectionRecord (session, node);

        if (connection == nullptr)
            return false;

        if (property == IDs::gainDb)
            connection->gainDb.exchange (toFloat (node.getProperty (IDs::gainDb, 0.0)));
        else
            connection->enabled.exchange (static_cast<bool> (node.getProperty (IDs::enabled, true)));

        return true;
    }

    // PluginSlot is the one type left at this point, as isLiveValue has rejected the rest, and
    // bypassed is its only live property.
    auto const slot = slotRecord (session, node);

    if (slot == nullptr)
        return false;

    slot->setBypassed (static_cast<bool> (node.getProperty (IDs::bypassed, false)));
    return true;
}

//==============================================================================
void SessionTreeSync::syncStructure (const Okari::SessionConfig& session, bool skipRouting)
{
    // Raised before the first edit so that listeners reacting to the changes below can tell them
    // from edits made in the tree itself.
    const juce::ScopedValueSetter<bool> syncing (tree.isSyncing, true);

    tree.root.setProperty (IDs::name, juce::String (session.sessionName), nullptr);

    // Nodes and records are paired by position up to the shorter of the two lists. With 3 mixer
    // nodes and 2 records the third node is left unchanged; this function neither adds nor removes
    // mixer or channel nodes.
    auto const numMixers = std::min (tree.getNumMixers(), session.mixers.size());

    for (size_t m = 0; m < numMixers; ++m)
    {
        auto mixerNode = tree.getMixerTree (m);
        auto const& mixer = session.mixers[m];

        if (! mixerNode.isValid() || mixer == nullptr)
            continue;

        mixerNode.setProperty (IDs::name, juce::String (mixer->name), nullptr);
        mixerNode.setProperty (IDs::mixerColour, juce::String (mixer->mixerColour), nullptr);

        auto mainBus = mixerNode.getChildWithName (IDs::MainBus);

        if (mainBus.isValid())
        {
            mainBus.setProperty (IDs::mainBusGainDb, static_cast<double> (mixer->mainBusGainDb.load()), nullptr);
            mainBus.setProperty (IDs::mainBusMute, mixer->mainBusMute.load(), nullptr);
            // The text argument tells which of the two chains under this node is meant; it is the
            // same word the readers look for in chainType.
            tree.syncInsertChainTree (mainBus, mixer->mainBusPreChain, preText);
            tree.syncInsertChainTree (mainBus, mixer->mainBusPostChain, postText);
        }

        // Limited for the same reason as the mixers: only positions present on both sides are
        // written.
        auto const numChannels = std::min (tree.getNumChannels (m), mixer->channels.size());

        for (size_t c = 0; c < numChannels; ++c)
        {
            auto channelNode = tree.getChannelTree (m, c);
            auto const& channel = mixer->channels[c];

            if (! channelNode.isValid() || channel == nullptr)
                continue;

            syncChannelValuesToTree (channelNode, channel);

            tree.syncInsertChainTree (channelNode, channel->preFaderInserts, preText);
            tree.syncInsertChainTree (channelNode, channel->postFaderInserts, postText);

            // For an aux channel the AuxSends node is left untouched, whatever it holds.
            if (channel->channelKind != 0)
                continue;

            syncAuxSendsToTree (channelNode, channel);
        }
    }

    auto hardware = tree.getHardwareTree();

    if (hardware.isValid())
        syncHardwareToTree (hardware, session.hwConfig);

    auto ipc = tree.getIPCTree();

    if (ipc.isValid())
        syncIpcToTree (ipc, session.ipcConfig);

    // With skipRouting set the Routing node stays exactly as it is, while names, mixers, hardware
    // and IPC have still been written.
    if (! skipRouting)
        tree.syncRouting (session.routing);
}
