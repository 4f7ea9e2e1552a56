/*
 * Converts a whole session, from meter settings to mixers and routing, into a juce::ValueTree and
 * fills the model from such a tree again. On the way out, toValueTree has one node built per
 * section, and nested functions append their children to it. On the way in, fromValueTree first
 * checks the tree for non-finite numbers, then hands each section found to its reader; a reader
 * that returns false refuses the whole load. Unknown child types are skipped. Within a mixer the
 * order matters: the channels must all exist before their aux sends are applied.
 */
#include "persistence/SessionSerializer.h"

#include "model/SessionIdentifiers.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace Okari::SessionSerializer
{
    namespace
    {
        // Decodes the model's text as UTF-8, the encoding that toStdString produces in readText,
        // so a name with accented letters comes through a save and a load unchanged.
        juce::String toJuce (const std::string& text)
        {
            return juce::String::fromUTF8 (text.data(), (int)text.size());
        }

        // The fallback stands in only for an absent property. One that is present but empty gives
        // an empty text, so a caller that cannot do without a value, such as the id of a mixer or
        // channel, has to test for empty itself.
        std::string readText (const juce::ValueTree& node, const juce::Identifier& property, const char* fallback = "")
        {
            return node.getProperty (property, juce::String (fallback)).toString().toStdString();
        }

        // A stored real where an integer belongs is cut into range rather
        // than converted with undefined behaviour.
        int readInt (const juce::ValueTree& node, const juce::Identifier& property, int fallback)
        {
            auto const value = node.getProperty (property, fallback);

            // Integers skip the range test. A stored 3.7 passes it and is cut to 3 by the cast at
            // the end, while 1e12 becomes 2147483647 here. NaN would fail both comparisons and
            // reach that cast, so allNumbersFinite has to run first on data from a file.
            if (value.isDouble())
            {
                auto const real = (double)value;

                if (real >= (double)std::numeric_limits<int>::max())
                    return std::numeric_limits<int>::max();

                if (real <= (double)std::numeric_limits<int>::min())
                    return std::numeric_limits<int>::min();
            }

            return (int)value;
        }

        // The writers widen a float to double, which is exact, so narrowing it here gives back the
        // very float that was saved.
        float readFloat (const juce::ValueTree& node, const juce::Identifier& property, double fallback)
        {
            return (float)(double)node.getProperty (property, fallback);
        }

        bool readBool (const juce::ValueTree& node, const juce::Identifier& property, bool fallback)
        {
            return (bool)node.getProperty (property, fallback);
        }

        // The text goes to the log only. Callers learn of the failure from the false that the
        // reporting function returns.
        void report (const juce::String& text)
        {
            juce::Logger::writeToLog (text);
        }

        // Guards a reader that is called directly with the wrong node. An invalid tree has no type
        // and fails here too. The last two arguments only shape the log line.
        bool hasType (const juce::ValueTree& node, const juce::Identifier& type, const char* reader, const char* typeName)
        {
            if (node.hasType (type))
                return true;

            report (juce::String ("ERROR: ") + reader + " - tree is not of type " + typeName);
            return false;
        }

        // Infinity and NaN compare false against every bound, so they would
        // slip through every later range check: no number in a file may be one.
        bool allNumbersFinite (const juce::ValueTree& root)
        {
            // An explicit stack instead of recursion, so a deeply nested tree uses heap memory and
            // not call stack. Children are taken last first, so with several bad numbers the one
            // reported need not be the first in the file.
            std::vector<juce::ValueTree> pending{ root };

            while (! pending.empty())
            {
                // Copied, not referenced: pop_back destroys the element that back() refers to. The
                // copy is cheap, because a ValueTree is a counted handle to shared data.
                auto const node = pending.back();
                pending.pop_back();

                for (int i = 0; i < node.getNumProperties(); ++i)
                {
                    auto const name = node.getPropertyName (i);
                    auto const& value = node.getProperty (name);

                    if (value.isDouble() && ! std::isfinite ((double)value))
                    {
                        // One bad number refuses the entire session, even in a node or property
                        // that no reader looks at.
                        report ("ERROR: Non-finite number in property '" + name.toString() + "' of " + node.getType().toString());
                        return false;
                    }
                }

                for (auto const& child : node)
                    pending.push_back (child);
            }

            return true;
        }

        // Writes a sparse list: a channel with neither name nor colour is left out, and the stored
        // index keeps the others in place. Names {"Mic", "", "Line"} without colours give two
        // nodes, with indices 0 and 2. Empty entries at the end leave no trace, so {"Mic", ""}
        // loads as {"Mic"}.
        juce::ValueTree serializeHardwareNames (const juce::Identifier& type, const std::vector<std::string>& names,
                                                const std::vector<std::string>& colours)
        {
            juce::ValueTree list (type);

            for (size_t i = 0; i < names.size(); ++i)
            {
                auto const hasColour = i < colours.size() && ! colours[i].empty();

                if (names[i].empty() && ! hasColour)
                    continue;

                // Mixer channels use this node type as well, with other properties. Only the
                // parent node tells the two apart.
                juce::ValueTree channel (IDs::Channel);
                channel.setProperty (IDs::channelIndex, (int)i, nullptr);

                if (! names[i].empty())
                    channel.setProperty (IDs::name, toJuce (names[i]), nullptr);

                if (hasColour)
                    channel.setProperty (IDs::hwChannelColour, toJuce (colours[i]), nullptr);

                list.appendChild (channel, nullptr);
            }

            return list;
        }

        // Adds to the lists without clearing them, so entries already there survive unless the
        // file overwrites them. The caller should pass empty lists to get exactly what the file
        // holds. An invalid list node has no children and leaves both lists as they are.
        bool deserializeHardwareNames (const juce::ValueTree& list, const char* direction,
                                       std::vector<std::string>& names, std::vector<std::string>& colours)
        {
            for (auto const& channel : list)
            {
                if (! channel.hasType (IDs::Channel))
                    continue;

                // The fallback of -1 makes a node without an index fall under the negative test
                // below, so it is skipped rather than taken for channel 0.
                auto const index = readInt (channel, IDs::channelIndex, -1);

                if (index < 0)
                    continue;

                // Must stay ahead of the resizing below, as it bounds the memory that a stored
                // index can claim. The highest index accepted is MAX_CHANNELS - 1.
                if (index >= MAX_CHANNELS)
                {
                    report (juce::String ("ERROR: ") + direction + " channel index " + juce::String (index)
                            + " exceeds MAX_CHANNELS (" + juce::String (MAX_CHANNELS) + ")");
                    return false;
                }

                auto name = readText (channel, IDs::name);
                auto colour = readText (channel, IDs::hwChannelColour);

                // An entry the writer would not write makes no list longer,
                // so a loaded file saves and loads back the same.
                if (name.empty() && colour.empty())
                    continue;

                // Index 5 needs six entries: a shorter list grows to that size, and the gaps are
                // filled with empty texts. Names and colours both grow, so either can be looked up
                // at this index afterwards.
                auto const needed = (size_t)index + 1;

                if (names.size() < needed)
                    names.resize (needed);

                if (colours.size() < needed)
                    colours.resize (needed);

                // Only a text that is present is stored. If an index occurs twice, the later name
                // wins, but a later node with just a colour keeps the earlier name.
                if (! name.empty())
                    names[(size_t)index] = std::move (name);

                if (! colour.empty())
                    colours[(size_t)index] = std::move (colour);
            }

            return true;
        }

        // Unlike the hardware lists, this one is dense: each entry is written, even with empty
        // texts, and the order of the nodes is the order of the vector. The channelIndex is a
        // property of the entry and need not match its position.
        juce::ValueTree serializeIPCList (const juce::Identifier& type, const std::vector<IPCChannelConfig>& channels)
        {
            juce::ValueTree list (type);

            for (auto const& channel : channels)
            {
                juce::ValueTree node (IDs::IPCChannel);
                node.setProperty (IDs::id, toJuce (channel.id), nullptr);
                node.setProperty (IDs::name, toJuce (channel.name), nullptr);
                node.setProperty (IDs::channelIndex, channel.channelIndex, nullptr);
                node.setProperty (IDs::ipcChannelColour, toJuce (channel.ipcChannelColour), nullptr);
                list.appendChild (node, nullptr);
            }

            return list;
        }

        // The model holds at most MAX_CHANNELS DAW channels per direction; a
        // longer list is refused as an out-of-range hardware channel is.
        bool deserializeIPCList (const juce::ValueTree& list, const char* direction, std::vector<IPCChannelConfig>& channels)
        {
            for (auto const& node : list)
            {
                if (! node.hasType (IDs::IPCChannel))
                    continue;

                // A missing index counts as channel 0 here, where the hardware reader would skip
                // the node. An index outside the range drops just this entry instead of refusing
                // the load.
                auto const index = readInt (node, IDs::channelIndex, 0);

                if (index < 0 || index >= MAX_CHANNELS)
                    continue;

                // Tested before the entry is added and after the index test, so exactly
                // MAX_CHANNELS usable entries are accepted, the next usable one refuses the load,
                // and skipped entries do not count.
                if (channels.size() >= (size_t)MAX_CHANNELS)
                {
                    report (juce::String ("ERROR: ") + direction + " DAW channel list holds more than "
                            + juce::String (MAX_CHANNELS) + " entries");
                    return false;
                }

                IPCChannelConfig channel;
                channel.id = readText (node, IDs::id);
                channel.name = readText (node, IDs::name);
                channel.channelIndex = index;
                channel.ipcChannelColour = readText (node, IDs::ipcChannelColour);
                channels.push_back (std::move (channel));
            }

            return true;
        }

        // Leaves no node for a missing or empty chain. The node parameter shares its data with the
        // caller's tree, so the child appears there without being returned.
        void appendChainIfUsed (juce::ValueTree& node, const std::shared_ptr<InsertChain>& chain)
        {
            if (chain != nullptr && ! chain->isEmpty())
                node.appendChild (chain->toValueTree(), nullptr);
        }

        /** The pre and post chains stored as "InsertChain" children of a node;
            a later child of the same type replaces an earlier one, and other
            chain types are skipped, as are chains without slots: the writer
            never stores one, so the default chain stands as it would after a
            save. Every slot belongs to the node that holds the chain. */
        void readChains (const juce::ValueTree& node, const std::string& parentChannelId,
                         std::shared_ptr<InsertChain>& pre, std::shared_ptr<InsertChain>& post)
        {
            for (auto const& child : node)
            {
                if (! child.hasType (IDs::InsertChain))
                    continue;

                auto const chainType = readText (child, IDs::chainType);
                // Points at the caller's pre or post pointer, so one assignment below serves both.
                // Any other text gives nullptr and the child is skipped.
                auto* target = chainType == "pre" ? &pre : chainType == "post" ? &post
                                                                               : nullptr;

                if (target == nullptr)
                    continue;

                if (auto chain = InsertChain::fromValueTree (child); chain != nullptr && ! chain->isEmpty())
                {
                    // Has to come before the move, which leaves the local pointer empty.
                    chain->setParentChannelId (parentChannelId);
                    *target = std::move (chain);
                }
            }
        }
    } // namespace

    //==============================================================================
    std::string channelTypeToString (std::int32_t channelType)
    {
        return channelType == ChannelConfig::Stereo ? "Stereo" : "Mono";
    }

    // Reverses channelTypeToString for its two texts. Missing, misspelt or differently cased text
    // reads as Mono, so "stereo" is not Stereo. Both functions must change together, since the
    // texts are part of the file format.
    std::int32_t channelTypeFromString (const std::string& text)
    {
        return text == "Stereo" ? ChannelConfig::Stereo : ChannelConfig::Mono;
    }

    std::string channelKindToString (std::int32_t channelKind)
    {
        return channelKind == ChannelConfig::Aux ? "Aux" : "Regular";
    }

    // Falls back in the same way: anything but the exact text "Aux" gives a regular channel, with
    // no error reported.
    std::int32_t channelKindFromString (const std::string& text)
    {
        return text == "Aux" ? ChannelConfig::Aux : ChannelConfig::Regular;
    }

    //==============================================================================
    juce::ValueTree toValueTree (const SessionConfig& session)
    {
        return toValueTree (session, juce::Time::currentTimeMillis());
    }

    // Taking the time as an argument keeps the clock out of the conversion, so a caller can pass a
    // fixed value to compare two trees. The timestamp is written for the file only; fromValueTree
    // does not put it into the session.
    juce::ValueTree toValueTree (const SessionConfig& session, juce::int64 timestampMs)
    {
        juce::ValueTree root (IDs::Session);
        root.setProperty (IDs::version, session.version, nullptr);
        root.setProperty (IDs::sessionName, toJuce (session.sessionName), nullptr);
        root.setProperty (IDs::timestamp, timestampMs, nullptr);
        root.setProperty (IDs::activeMixerIndex, (int)session.activeMixerIndex, nullptr);

        // Sections are found by type when read, so their order here is not needed for loading. It
        // does decide the byte layout of the saved file.
        root.appendChild (serializeGlobalSettings (session), nullptr);
        root.appendChild (serializeHardware (session.hwConfig), nullptr);
        root.appendChild (serializeIPC (session.ipcConfig), nullptr);
        root.appendChild (serializeMixers (session.mixers), nullptr);
        root.appendChild (serializeRouting (session.routing), nullptr);
        return root;
    }

    // Writes into the session as it goes. After a false return the session may be partly filled,
    // for instance with the name and the first mixers, and must be discarded.
    bool fromValueTree (const juce::ValueTree& tree, SessionConfig& session)
    {
        if (! tree.isValid() || ! tree.hasType (IDs::Session))
        {
            report ("ERROR: fromValueTree - tree is not of type SESSION");
            return false;
        }

        // Runs before the first value is read, because the readers below convert and compare
        // numbers without testing for NaN or infinity themselves.
        if (! allNumbersFinite (tree))
            return false;

        session.version = readInt (tree, IDs::version, 1);
        session.sessionName = readText (tree, IDs::sessionName);
        // A negative index becomes a huge one here and is reset below.
        session.activeMixerIndex = (std::size_t) (std::int64_t)readInt (tree, IDs::activeMixerIndex, 0);

        // Older and equal versions are read by the same code, and a file without a version counts
        // as 1. The test comes before the sections, so none of a newer file's sections is
        // interpreted.
        if (session.version > currentVersion)
        {
            report ("ERROR: Session version " + juce::String (session.version)
                    + " is not supported (current version: " + juce::String (currentVersion) + ")");
            return false;
        }

        // A missing section is no error: the session keeps what it held before the call, so a
        // caller that wants defaults passes a newly made session. This holds for all five
        // sections; only one that is present and refused ends the load.
        if (auto node = tree.getChildWithName (IDs::GlobalSettings); node.isValid() && ! deserializeGlobalSettings (node, session))
            return false;

        if (auto node = tree.getChildWithName (IDs::Hardware); node.isValid() && ! deserializeHardware (node, session.hwConfig))
            return false;

        if (auto node = tree.getChildWithName (IDs::IPC); node.isValid() && ! deserializeIPC (node, session.ipcConfig))
            return false;

        if (auto node = tree.getChildWithName (IDs::Mixers); node.isValid() && ! deserializeMixers (node, session.mixers))
            return false;

        if (auto node = tree.getChildWithName (IDs::Routing); node.isValid() && ! deserializeRouting (node, session.routing))
            return false;

        // Can only be judged once the mixers are read. Index 3 with two mixers becomes 0, and with
        // no mixers at all the index is 0 as well, so users of the index still have to check for
        // an empty list.
        if (session.activeMixerIndex >= session.mixers.size())
            session.activeMixerIndex = 0;

        return true;
    }

    //==============================================================================
    juce::ValueTree serializeGlobalSettings (const SessionConfig& session)
    {
        juce::ValueTree settings (IDs::GlobalSettings);
        settings.setProperty (IDs::panLaw, (double)session.panLaw, nullptr);

        auto const& meter = session.meterConfig;
        juce::ValueTree meterNode (IDs::MeterConfig);
        // Stored as a number here, whereas the type property of a mixer channel is a text. The
        // reader of each node has to use the matching form.
        meterNode.setProperty (IDs::type, meter.type, nullptr);
        meterNode.setProperty (IDs::peakHoldTimeMs, (double)meter.peakHoldTimeMs, nullptr);
        meterNode.setProperty (IDs::peakDecayRate, (double)meter.peakDecayRate, nullptr);
        meterNode.setProperty (IDs::rmsWindowMs, (double)meter.rmsWindowMs, nullptr);
        meterNode.setProperty (IDs::meterMinDb, (double)meter.meterMinDb, nullptr);
        meterNode.setProperty (IDs::meterMaxDb, (double)meter.meterMaxDb, nullptr);
        settings.appendChild (meterNode, nullptr);

        return settings;
    }

    bool deserializeGlobalSettings (const juce::ValueTree& node, SessionConfig& session)
    {
        if (! hasType (node, IDs::GlobalSettings, "deserializeGlobalSettings", "GLOBAL_SETTINGS"))
            return false;

        session.panLaw = readFloat (node, IDs::panLaw, -3.0);

        // Without this node the meter settings stay untouched. With it, each property that is
        // absent gets its own fallback, whatever the session held before.
        if (auto const meterNode = node.getChildWithName (IDs::MeterConfig); meterNode.isValid())
        {
            auto& meter = session.meterConfig;
            auto const type = readInt (meterNode, IDs::type, MeterConfig::PeakAndRms);
            // The stored number is checked against both ends of the enumeration, so a value
            // outside it becomes PeakAndRms, the same as a missing one. A new meter type beyond
            // PeakAndRms needs this range widened, or it will not survive a load.
            meter.type = (type >= MeterConfig::PeakOnly && type <= MeterConfig::PeakAndRms) ? type : MeterConfig::PeakAndRms;
            meter.peakHoldTimeMs = readFloat (meterNode, IDs::peakHoldTimeMs, 1500.0);
            meter.peakDecayRate = readFloat (meterNode, IDs::peakDecayRate, 20.0);
            meter.rmsWindowMs = readFloat (meterNode, IDs::rmsWindowMs, 300.0);
            meter.meterMinDb = readFloat (meterNode, IDs::meterMinDb, -60.0);
            meter.meterMaxDb = readFloat (meterNode, IDs::meterMaxDb, 10.0);
        }

        return true;
    }

    //==============================================================================
    juce::ValueTree serializeHardware (const HardwareConfig& hardware)
    {
        juce::ValueTree node (IDs::Hardware);
        node.setProperty (IDs::sampleRate, hardware.sampleRate, nullptr);
        node.appendChild (serializeHardwareNames (IDs::InputChannelNames, hardware.inputChannelNames, hardware.inputChannelColours), nullptr);
        node.appendChild (serializeHardwareNames (IDs::OutputChannelNames, hardware.outputChannelNames, hardware.outputChannelColours), nullptr);
        return node;
    }

    bool deserializeHardware (const juce::ValueTree& node, HardwareConfig& hardware)
    {
        if (! hasType (node, IDs::Hardware, "deserializeHardware", "HARDWARE"))
            return false;

        hardware.sampleRate = readInt (node, IDs::sampleRate, 48000);

        // A bad input list ends the read at once: the outputs are then not looked at and the load
        // is refused.
        return deserializeHardwareNames (node.getChildWithName (IDs::InputChannelNames), "Input",
                                         hardware.inputChannelNames, hardware.inputChannelColours)
               && deserializeHardwareNames (node.getChildWithName (IDs::OutputChannelNames), "Output",
                                            hardware.outputChannelNames, hardware.outputChannelColours);
    }

    //==============================================================================
    juce::ValueTree serializeIPC (const IPCConfig& ipc)
    {
        juce::ValueTree node (IDs::IPC);
        // The two counts are informative only. deserializeIPC ignores them and goes by the nodes
        // that are present, so a count that disagrees with its list does no harm.
        node.setProperty (IDs::numInputChannels, (int)ipc.inputs.size(), nullptr);
        node.setProperty (IDs::numOutputChannels, (int)ipc.outputs.size(), nullptr);
        node.appendChild (serializeIPCList (IDs::Inputs, ipc.inputs), nullptr);
        node.appendChild (serializeIPCList (IDs::Outputs, ipc.outputs), nullptr);
        return node;
    }

    bool deserializeIPC (const juce::ValueTree& node, IPCConfig& ipc)
    {
        if (! hasType (node, IDs::IPC, "deserializeIPC", "IPC"))
            return false;

        // Both lists are emptied before reading, because deserializeIPCList appends and counts
        // what is already there towards MAX_CHANNELS.
        ipc.inputs.clear();
        ipc.outputs.clear();
        return deserializeIPCList (node.getChildWithName (IDs::Inputs), "Input", ipc.inputs)
               && deserializeIPCList (node.getChildWithName (IDs::Outputs), "Output", ipc.outputs);
    }

    //==============================================================================
    juce::ValueTree serializeMixers (const std::vector<std::shared_ptr<MixerConfig>>& mixers)
    {
        juce::ValueTree node (IDs::Mixers);

        for (auto const& mixer : mixers)
            if (mixer != nullptr)
                node.appendChild (serializeMixer (*mixer), nullptr);

        return node;
    }

    // Replaces the previous mixers. One bad mixer refuses the load, but those read before it
    // remain in the vector.
    bool deserializeMixers (const juce::ValueTree& node, std::vector<std::shared_ptr<MixerConfig>>& mixers)
    {
        if (! hasType (node, IDs::Mixers, "deserializeMixers", "MIXERS"))
            return false;

        mixers.clear();

        for (int i = 0; i < node.getNumChildren(); ++i)
        {
            // The index counts children of any type, so the number in the log is the position in
            // the file's node, not in the vector. With one foreign child in front, the second
            // mixer is reported as index 2.
            auto const child = node.getChild (i);

            if (! child.hasType (IDs::Mixer))
                continue;

            std::shared_ptr<MixerConfig> mixer;

            if (! deserializeMixer (child, mixer))
            {
                report ("ERROR: Failed to deserialize mixer at index " + juce::String (i));
                return false;
            }

            mixers.push_back (std::move (mixer));
        }

        return true;
    }

    juce::ValueTree serializeMixer (const MixerConfig& mixer)
    {
        juce::ValueTree node (IDs::Mixer);
        node.setProperty (IDs::id, toJuce (mixer.id), nullptr);
        node.setProperty (IDs::name, toJuce (mixer.name), nullptr);
        // The gain and the mute are loaded one after the other, so the node is not a single
        // snapshot of the mixer if another thread changes them meanwhile.
        node.setProperty (IDs::mainBusGainDb, (double)mixer.mainBusGainDb.load(), nullptr);
        node.setProperty (IDs::mainBusMute, mixer.mainBusMute.load(), nullptr);
        node.setProperty (IDs::mixerColour, toJuce (mixer.mixerColour), nullptr);

        juce::ValueTree channels (IDs::Channels);

        for (auto const& channel : mixer.channels)
            if (channel != nullptr)
                channels.appendChild (serializeChannel (*channel), nullptr);

        node.appendChild (channels, nullptr);

        // Main-bus inserts follow the channels, in the form channels use;
        // a mixer without main-bus plug-ins is written as before.
        appendChainIfUsed (node, mixer.mainBusPreChain);
        appendChainIfUsed (node, mixer.mainBusPostChain);
        return node;
    }

    // Works on a local object and hands it over only at the end, so the caller's pointer is
    // unchanged after a failure. A missing id or an unreadable channel refuses the mixer; a
    // missing name or gain does not.
    bool deserializeMixer (const juce::ValueTree& node, std::shared_ptr<MixerConfig>& mixer)
    {
        if (! hasType (node, IDs::Mixer, "deserializeMixer", "MIXER"))
            return false;

        auto const id = readText (node, IDs::id);
        auto const name = readText (node, IDs::name);

        if (id.empty())
        {
            report ("ERROR: Mixer missing required 'id' property");
            return false;
        }

        auto result = std::make_shared<MixerConfig> (id, name);
        result->mainBusGainDb = readFloat (node, IDs::mainBusGainDb, 0.0);
        result->mainBusMute = readBool (node, IDs::mainBusMute, false);
        result->mixerColour = readText (node, IDs::mixerColour);

        auto const channels = node.getChildWithName (IDs::Channels);
        // Collected first and added in one call. If the Channels node is missing, the loop does
        // not run and the mixer simply has no channels.
        std::vector<std::shared_ptr<ChannelConfig>> read;

        for (int i = 0; i < channels.getNumChildren(); ++i)
        {
            auto const child = channels.getChild (i);

            if (! child.hasType (IDs::Channel))
                continue;

            std::shared_ptr<ChannelConfig> channel;

            if (! deserializeChannel (child, channel))
            {
                report ("ERROR: Failed to deserialize channel at index " + juce::String (i));
                return false;
            }

            read.push_back (std::move (channel));
        }

        // A later channel with an id already taken is dropped, as a single add would.
        result->addNewChannels (read);

        // Built from the channels the mixer really holds after the add, so ids resolve to those
        // objects. The raw pointers stay good because the channel list is not changed again in
        // this function.
        std::unordered_map<std::string, ChannelConfig*> channelsById;

        for (auto const& channel : result->channels)
            channelsById.emplace (channel->id, channel.get());

        // Sends are applied once every channel exists, so a send to an aux
        // channel further down the file is restored too.
        for (auto const& child : channels)
        {
            if (! child.hasType (IDs::Channel))
                continue;

            if (auto const found = channelsById.find (readText (child, IDs::id)); found != channelsById.end())
                deserializeAuxSends (child, *found->second);
        }

        // Looks at direct children of the mixer node only, so the chains inside its channels,
        // which deserializeChannel has already read, are not mistaken for main-bus chains.
        readChains (node, {}, result->mainBusPreChain, result->mainBusPostChain);

        mixer = std::move (result);
        return true;
    }

    //==============================================================================
    juce::ValueTree serializeChannel (const ChannelConfig& channel)
    {
        juce::ValueTree node (IDs::Channel);
        node.setProperty (IDs::id, toJuce (channel.id), nullptr);
        node.setProperty (IDs::name, toJuce (channel.name), nullptr);
        // Type and kind go out as words rather than enumeration values, so renumbering the
        // enumerations does not change the meaning of saved files.
        node.setProperty (IDs::type, toJuce (channelTypeToString (channel.channelType)), nullptr);
        node.setProperty (IDs::channelKind, toJuce (channelKindToString (channel.channelKind)), nullptr);
        node.setProperty (IDs::gainDb, (double)channel.gainDb.load(), nullptr);
        node.setProperty (IDs::pan, (double)channel.pan.load(), nullptr);
        node.setProperty (IDs::mute, channel.mute.load(), nullptr);
        node.setProperty (IDs::solo, channel.solo.load(), nullptr);
        node.setProperty (IDs::inputSourceId, toJuce (channel.inputSourceId), nullptr);
        node.setProperty (IDs::inputChannelIndex, channel.inputChannelIndex, nullptr);
        node.setProperty (IDs::channelColour, toJuce (channel.channelColour), nullptr);

        appendChainIfUsed (node, channel.preFaderInserts);
        appendChainIfUsed (node, channel.postFaderInserts);

        // A channel without sends gets no AuxSends node, which deserializeAuxSends takes as
        // nothing to restore.
        if (! channel.auxSends.empty())
        {
            juce::ValueTree sends (IDs::AuxSends);

            for (auto const& send : channel.auxSends)
            {
                if (send == nullptr)
                    continue;

                juce::ValueTree sendNode (IDs::AuxSend);
                sendNode.setProperty (IDs::sendId, toJuce (send->sendId), nullptr);
                sendNode.setProperty (IDs::targetAuxId, toJuce (send->targetAuxId), nullptr);
                sendNode.setProperty (IDs::sendLevel, (double)send->sendLevel.load(), nullptr);
                sendNode.setProperty (IDs::sendEnabled, send->sendEnabled.load(), nullptr);
                // Every tap point other than PreFader is written as "post", matching the reader,
                // which treats every text other than "pre" as post-fader.
                sendNode.setProperty (IDs::tapPoint, send->tapPoint.load() == AuxSend::PreFader ? "pre" : "post", nullptr);
                sends.appendChild (sendNode, nullptr);
            }

            node.appendChild (sends, nullptr);
        }

        return node;
    }

    // Reads everything but the aux sends. Those wait until deserializeMixer has added all
    // channels, so a caller using this function alone gets a channel without its stored sends.
    bool deserializeChannel (const juce::ValueTree& node, std::shared_ptr<ChannelConfig>& channel)
    {
        if (! hasType (node, IDs::Channel, "deserializeChannel", "CHANNEL"))
            return false;

        auto const id = readText (node, IDs::id);
        auto const name = readText (node, IDs::name);
        auto const type = readText (node, IDs::type, "Mono");
        auto const kind = readText (node, IDs::channelKind, "Regular");

        if (id.empty())
        {
            report ("ERROR: Channel missing required 'id' property");
            return false;
        }

        auto result = std::make_shared<ChannelConfig> (id, name, channelTypeFromString (type), channelKindFromString (kind));
        result->gainDb = readFloat (node, IDs::gainDb, 0.0);
        result->pan = readFloat (node, IDs::pan, 0.0);
        result->mute = readBool (node, IDs::mute, false);
        result->solo = readBool (node, IDs::solo, false);
        result->inputSourceId = readText (node, IDs::inputSourceId);
        result->inputChannelIndex = readInt (node, IDs::inputChannelIndex, 0);
        result->channelColour = readText (node, IDs::channelColour);

        readChains (node, id, result->preFaderInserts, result->postFaderInserts);

        channel = std::move (result);
        return true;
    }

    // Updates sends that the channel already has and creates none, so it must run after the
    // channel has been added to its mixer. Sends are matched by their target, not by their own id.
    void deserializeAuxSends (const juce::ValueTree& channelNode, ChannelConfig& channel)
    {
        auto const sendNodes = channelNode.getChildWithName (IDs::AuxSends);

        if (! sendNodes.isValid())
            return;

        // If two sends share a target, emplace keeps the first and only that one is updated. The
        // list of sends must not change while the pointers in this map are in use.
        std::unordered_map<std::string, AuxSend*> sendsByTarget;

        for (auto const& send : channel.auxSends)
            if (send != nullptr)
                sendsByTarget.emplace (send->targetAuxId, send.get());

        for (auto const& sendNode : sendNodes)
        {
            if (! sendNode.hasType (IDs::AuxSend))
                continue;

            auto const found = sendsByTarget.find (readText (sendNode, IDs::targetAuxId));

            // A stored send whose target matches no send of the channel, such as an aux channel no
            // longer in the file, is dropped without failing the load.
            if (found == sendsByTarget.end())
                continue;

            auto* const send = found->second;

            // Keeping the stored id makes a saved file read and save back to
            // the same bytes.
            if (auto storedId = readText (sendNode, IDs::sendId); ! storedId.empty())
                send->sendId = std::move (storedId);

            // An absent level reads as -100, not as 0 like the gains, and an absent enabled flag
            // reads as true.
            send->sendLevel = readFloat (sendNode, IDs::sendLevel, -100.0);
            send->sendEnabled = readBool (sendNode, IDs::sendEnabled, true);
            send->tapPoint = readText (sendNode, IDs::tapPoint, "post") == "pre" ? AuxSend::PreFader : AuxSend::PostFader;
        }
    }

    //==============================================================================
    juce::ValueTree serializeRouting (const RoutingConfig& routing)
    {
        juce::ValueTree node (IDs::Routing);
        juce::ValueTree connections (IDs::Connections);

        // Connections are written without any filter. Validity is judged on loading, so one that
        // deserializeRouting rejects disappears at the next load.
        for (auto const& connection : routing.connections)
            connections.appendChild (serializeConnection (connection), nullptr);

        node.appendChild (connections, nullptr);
        return node;
    }

    // Fails only for a node of the wrong type. Unusable connections are left out one by one, and a
    // missing Connections node gives an empty list.
    bool deserializeRouting (const juce::ValueTree& node, RoutingConfig& routing)
    {
        if (! hasType (node, IDs::Routing, "deserializeRouting", "ROUTING"))
            return false;

        routing.connections.clear();

        for (auto const& child : node.getChildWithName (IDs::Connections))
        {
            if (! child.hasType (IDs::Connection))
                continue;

            // Made anew for each node, so nothing carries over from the previous one. The result
            // of the call can be ignored because its only failure, a wrong node type, was ruled
            // out just above.
            RoutingConnection connection;
            deserializeConnection (child, connection);

            // Refused on top of isValid: a DAW return may feed other destinations and a DAW send
            // may have other sources, but a direct link from one to the other is not taken from a
            // file.
            auto const dawReturnToDawSend = connection.sourceType == DawReturn && connection.destinationType == DawSend;

            if (connection.isValid() && ! dawReturnToDawSend)
                routing.connections.push_back (connection);
        }

        return true;
    }

    juce::ValueTree serializeConnection (const RoutingConnection& connection)
    {
        juce::ValueTree node (IDs::Connection);
        node.setProperty (IDs::sourceType, toJuce (sourceTypeToString (connection.sourceType)), nullptr);
        node.setProperty (IDs::sourceId, toJuce (connection.sourceId), nullptr);
        node.setProperty (IDs::sourceChannelIndex, connection.sourceChannelIndex, nullptr);
        node.setProperty (IDs::destinationType, toJuce (destinationTypeToString (connection.destinationType)), nullptr);
        node.setProperty (IDs::destinationId, toJuce (connection.destinationId), nullptr);
        node.setProperty (IDs::destinationChannelIndex, connection.destinationChannelIndex, nullptr);
        node.setProperty (IDs::gainDb, (double)connection.gainDb.load(), nullptr);
        node.setProperty (IDs::enabled, connection.enabled.load(), nullptr);
        return node;
    }

    // Checks only the node type and fills in fallbacks, such as a gain of 0 and enabled. Whether
    // the result makes sense is for the caller to ask through isValid.
    bool deserializeConnection (const juce::ValueTree& node, RoutingConnection& connection)
    {
        if (! hasType (node, IDs::Connection, "deserializeConnection", "CONNECTION"))
            return false;

        connection.sourceType = sourceTypeFromString (readText (node, IDs::sourceType));
        connection.sourceId = readText (node, IDs::sourceId);
        connection.sourceChannelIndex = readInt (node, IDs::sourceChannelIndex, 0);
        connection.destinationType = destinationTypeFromString (readText (node, IDs::destinationType));
        connection.destinationId = readText (node, IDs::destinationId);
        connection.destinationChannelIndex = readInt (node, IDs::destinationChannelIndex, 0);
        connection.gainDb = readFloat (node, IDs::gainDb, 0.0);
        connection.enabled = readBool (node, IDs::enabled, true);
        return true;
    }
} // namespace Okari::SessionSerializer
