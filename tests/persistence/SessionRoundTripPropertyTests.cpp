// Every file that loads saves to a file that loads back equal, field by field,
// and a second load and save writes the same bytes again: checked over the
// project's own sessions and thousands of random edits of them.

#include "SessionFixtures.h"
#include "model/DefaultSession.h"
#include "persistence/SessionManager.h"
#include "persistence/SessionSerializer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

using namespace Okari;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr int editedFiles = 10000;
#else
    constexpr int editedFiles = 1500;
#endif

    // Nine significant digits are enough to tell any two different floats apart, so equal text
    // means equal value: 0.1f gives 0.100000001. Negative zero prints as -0 and so differs from
    // zero.
    std::string number (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double)value);
        return text;
    }

    // A missing chain prints "none" while an empty one prints its fields with slots=0, so a load
    // that turns one into the other shows up as a difference.
    void describeChain (std::ostream& out, const std::string& where, const std::shared_ptr<InsertChain>& chain)
    {
        if (chain == nullptr)
        {
            out << where << " none\n";
            return;
        }

        out << where << " id=" << chain->id << " type=" << chain->chainType << " bypassed=" << chain->isBypassed()
            << " parent=" << chain->parentChannelId << " slots=" << chain->slots.size() << "\n";

        for (auto const& slot : chain->slots)
        {
            out << where << " slot id=" << slot->slotId << " index=" << slot->slotIndex << " bypassed=" << slot->isBypassed()
                << " parent=" << slot->parentChannelId << " name=" << slot->description.name << " format=" << slot->description.pluginFormatName
                << " file=" << slot->description.fileOrIdentifier << " uid=" << slot->description.uniqueId
                << " state=" << slot->pluginState.toBase64Encoding() << "\n";
        }
    }

    /** Every field a session file stores, one per line, so two sessions
        compare field by field and a difference names its field. */
    std::string describe (const SessionConfig& session)
    {
        // Chains may be null, but mixers, channels and sends are dereferenced without a check, so
        // the session must not hold empty pointers there. The file path is left out, because two
        // loads from different files would always differ in it.
        std::ostringstream out;
        out << "version=" << session.version << " name=" << session.sessionName << " panLaw=" << number (session.panLaw)
            << " active=" << session.activeMixerIndex << "\n";

        auto const& meter = session.meterConfig;
        out << "meter type=" << meter.type << " hold=" << number (meter.peakHoldTimeMs) << " decay=" << number (meter.peakDecayRate)
            << " rms=" << number (meter.rmsWindowMs) << " min=" << number (meter.meterMinDb) << " max=" << number (meter.meterMaxDb) << "\n";

        auto const& hw = session.hwConfig;
        out << "hw rate=" << hw.sampleRate << "\n";

        // The size comes first and each entry stands in brackets, so an empty list (0:) and a list
        // with one empty text (1: []) read differently.
        for (auto const* list : { &hw.inputChannelNames, &hw.inputChannelColours, &hw.outputChannelNames, &hw.outputChannelColours })
        {
            out << "hw list " << list->size() << ":";

            for (auto const& entry : *list)
                out << " [" << entry << "]";

            out << "\n";
        }

        for (auto const* list : { &session.ipcConfig.inputs, &session.ipcConfig.outputs })
            for (auto const& channel : *list)
                out << "daw id=" << channel.id << " name=" << channel.name << " index=" << channel.channelIndex
                    << " colour=" << channel.ipcChannelColour << "\n";

        for (auto const& mixer : session.mixers)
        {
            out << "mixer id=" << mixer->id << " name=" << mixer->name << " colour=" << mixer->mixerColour
                << " gain=" << number (mixer->mainBusGainDb) << " mute=" << mixer->mainBusMute << "\n";
            describeChain (out, "  bus pre", mixer->mainBusPreChain);
            describeChain (out, "  bus post", mixer->mainBusPostChain);

            for (auto const& channel : mixer->channels)
            {
                out << "  channel id=" << channel->id << " name=" << channel->name << " colour=" << channel->channelColour
                    << " type=" << channel->channelType << " kind=" << channel->channelKind << " gain=" << number (channel->gainDb)
                    << " pan=" << number (channel->pan) << " mute=" << channel->mute << " solo=" << channel->solo
                    << " source=" << channel->inputSourceId << " sourceIndex=" << channel->inputChannelIndex
                    << " parent=" << channel->parentMixerId << "\n";
                describeChain (out, "    pre", channel->preFaderInserts);
                describeChain (out, "    post", channel->postFaderInserts);

                for (auto const& send : channel->auxSends)
                    out << "    send id=" << send->sendId << " target=" << send->targetAuxId << " level=" << number (send->sendLevel)
                        << " enabled=" << send->sendEnabled << " tap=" << send->tapPoint << "\n";
            }
        }

        for (auto const& route : session.routing.connections)
            out << "route " << route.sourceType << ":" << route.sourceId << ":" << route.sourceChannelIndex << " -> " << route.destinationType
                << ":" << route.destinationId << ":" << route.destinationChannelIndex << " gain=" << number (route.gainDb)
                << " enabled=" << route.enabled << "\n";

        return out.str();
    }

    /** Random edits of a file tree: values of every kind where any property
        stands, properties and nodes removed, copied, moved or renamed. */
    class TreeEditor
    {
    public:
        explicit TreeEditor (std::uint32_t seed)
            : random (seed)
        {
        }

        // Makes at most one change per call. The nodes are handles to shared data, so a change to
        // one of them changes the tree under root. They are collected anew each time because the
        // edit before may have added or removed some. An edit that does not fit the chosen node,
        // such as removing the root, does nothing.
        void edit (juce::ValueTree& root)
        {
            std::vector<juce::ValueTree> nodes;
            collect (root, nodes);
            collectTexts (nodes);
            auto node = nodes[pick (nodes.size())];

            // Three of the eight numbers set a value, so that is the most frequent edit; the other
            // kinds have one number each.
            switch (pick (8))
            {
                case 0:
                case 1:
                case 2: setProperty (node); break;
                case 3:
                    if (node.getNumProperties() > 0)
                        node.removeProperty (node.getPropertyName ((int)pick ((size_t)node.getNumProperties())), nullptr);
                    break;
                case 4:
                    if (node != root)
                        node.getParent().removeChild (node, nullptr);
                    break;
                case 5:
                    // The position may equal the number of children, which puts the copy at the
                    // end. The copy keeps its ids, so this also produces duplicates.
                    if (node != root)
                        node.getParent().addChild (node.createCopy(), (int)pick ((size_t)node.getParent().getNumChildren() + 1), nullptr);
                    break;
                case 6:
                {
                    auto target = nodes[pick (nodes.size())];

                    // The target must not be the node itself or lie below it, so a subtree never
                    // ends up inside itself. The original stays where it is.
                    if (node != root && ! target.isAChildOf (node) && target != node)
                        target.appendChild (node.createCopy(), nullptr);
                    break;
                }
                default:
                    if (node != root)
                        retype (node);
                    break;
            }
        }

        // Puts a random value in the place of one byte; in one of 256 cases it is the value
        // already there.
        void flipByte (juce::MemoryBlock& bytes)
        {
            if (bytes.getSize() > 0)
                bytes[pick (bytes.getSize())] = (char)pick (256);
        }

        // Gives 0 to count - 1. The count must be at least 1, since 0 - 1 wraps to the largest
        // value and the result would be no valid index; callers with a possibly empty set check
        // before they call.
        std::size_t pick (std::size_t count) { return std::uniform_int_distribution<std::size_t> (0, count - 1) (random); }

    private:
        // Lists a node before its children, so the first entry is the root and the list is never
        // empty.
        static void collect (const juce::ValueTree& node, std::vector<juce::ValueTree>& nodes)
        {
            nodes.push_back (node);

            for (auto const& child : node)
                collect (child, nodes);
        }

        // Starts from the fixed texts each time and adds the ids of the present tree. A random
        // text can therefore repeat an existing id or refer to another node, and ids from earlier
        // trees do not linger.
        void collectTexts (const std::vector<juce::ValueTree>& nodes)
        {
            texts = { "", "x", "Aux", "Regular", "Stereo", "Mono", "pre", "post", "MixerMainBus", "IPCOutput", "HardwareInput",
                      "MixerChannelInput", "IPCInput", "HardwareOutput", "3.abcd", "0.", "hw_in_3", "ipc_out_1", " 12abc" };

            for (auto const& node : nodes)
                for (auto const* property : { "id", "slotId", "sourceId", "destinationId" })
                    if (node.hasProperty (property))
                        texts.add (node[property].toString());
        }

        // Each kind of number and the booleans get one of six chances, texts get two, as both 4
        // and 5 end in the default.
        juce::var value()
        {
            switch (pick (6))
            {
                case 0:
                {
                    static const int ints[] = { -1, 0, 1, 2, 3, 255, 256, 100000, INT_MIN, INT_MAX };
                    return ints[pick (std::size (ints))];
                }
                case 1:
                {
                    // Includes negative zero and 3.5e38, which a double holds but which lies above
                    // the largest float, about 3.4e38.
                    static const double reals[] = { -100.5, -100.0, -95.0, -3.0, -0.0, 0.5, 1.0, 1.5, 10.0, 12.5, 1.0e9, 3.5e38 };
                    return reals[pick (std::size (reals))];
                }
                case 2: return pick (2) == 1;
                // The first value, 1099511627776, does not fit into 32 bits. The second does, but
                // is stored as the 64-bit kind, so a reader meets a small number in an unusual
                // form.
                case 3: return pick (2) == 1 ? (juce::int64)1 << 40 : (juce::int64)-1;
                default: return texts[(int)pick ((size_t)texts.size())];
            }
        }

        void setProperty (juce::ValueTree& node)
        {
            static const char* names[] = { "id", "name", "type", "channelKind", "gainDb", "pan", "channelIndex", "version", "sampleRate",
                                           "activeMixerIndex", "targetAuxId", "sendLevel", "tapPoint", "sourceType", "destinationType",
                                           "pluginName", "pluginState", "pluginUid", "chainType", "slotIndex", "parentChannelId", "mute" };

            // In two of three cases an existing property is overwritten, often with a value of
            // another kind. Otherwise, or when the node has none, a name from the list is set,
            // which may not belong to this type of node.
            auto const name = node.getNumProperties() > 0 && pick (3) > 0 ? node.getPropertyName ((int)pick ((size_t)node.getNumProperties()))
                                                                           : juce::Identifier (names[pick (std::size (names))]);
            node.setProperty (name, value(), nullptr);
        }

        // The type of a tree node is fixed when it is created, so a new node takes over the
        // properties and children and then the place of the old one. The node must have a parent;
        // edit makes sure of that by leaving out the root.
        void retype (juce::ValueTree& node)
        {
            static const char* types[] = { "Channel", "Mixer", "InsertChain", "PluginSlot", "AuxSend", "AuxSends", "Connection", "IPCChannel" };
            juce::ValueTree replacement (types[pick (std::size (types))]);
            replacement.copyPropertiesAndChildrenFrom (node, nullptr);
            // Parent and index are both taken before the removal, because afterwards the node no
            // longer has either.
            auto parent = node.getParent();
            auto const index = parent.indexOf (node);
            parent.removeChild (index, nullptr);
            parent.addChild (replacement, index, nullptr);
        }

        // The generator's sequence is fixed by the C++ standard, but the way pick maps it to a
        // range is not. A seed therefore repeats a run only with the same standard library.
        std::mt19937 random;
        juce::StringArray texts;
    };

    class SessionRoundTripProperty : public ::testing::Test
    {
    protected:
        /** Loads the bytes from a file of their own. The file goes once it is
            loaded: a load looks through its folder for stale temporary files,
            so thousands of files left there made each load slower than the last. */
        std::optional<SessionConfig> load (const juce::MemoryBlock& bytes)
        {
            auto const file = juce::File ((folder / ("f" + std::to_string (++files) + ".okr")).string());
            {
                // The inner scope closes the stream, which writes out its buffer, before the load
                // opens the file.
                std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
                out.write (static_cast<const char*> (bytes.getData()), (std::streamsize)bytes.getSize());
            }
            auto session = manager.loadSession (file);
            file.deleteFile();
            return session;
        }

        // The constant timestamp makes the bytes depend on the session alone; with the real time,
        // two saves of equal sessions could differ.
        static juce::MemoryBlock saved (const SessionConfig& session)
        {
            return OkariTest::streamBytes (SessionSerializer::toValueTree (session, 1234));
        }

        /** Loads the bytes; when they load, checks the round trip. Returns
            whether they loaded. */
        bool checkRoundTrip (const juce::MemoryBlock& bytes, const std::string& what)
        {
            auto const first = load (bytes);

            // A refused file is no failure here. The caller counts how many loaded and judges that
            // number.
            if (! first.has_value())
                return false;

            auto const firstSave = saved (*first);
            auto const second = load (firstSave);
            EXPECT_TRUE (second.has_value()) << what << ": the save of a loaded file does not load: " << manager.lastError;

            // The answer is about the first load, which succeeded; the failed second load has been
            // recorded above. The comparisons below need both sessions.
            if (! second.has_value())
                return true;

            // Compared as text first, as that names the field that differs. The comparison of
            // bytes after it also covers what the text leaves out.
            EXPECT_EQ (describe (*first), describe (*second)) << what;
            EXPECT_EQ (saved (*second), firstSave) << what;
            return true;
        }

        SessionManager manager;
        OkariTest::TempFolder folder;
        OkariTest::DebugOutputCapture quietDebugOutput;
        // Counts up with each load, so the two loads of one round trip never share a file name.
        int files = 0;
    };

    // The third session has nothing but a name set, which covers the case without mixers or routes
    // added by anyone.
    std::vector<SessionConfig> projectSessions()
    {
        std::vector<SessionConfig> sessions;
        sessions.push_back (OkariTest::makeRichSession());
        sessions.push_back (createDefaultSession());
        sessions.emplace_back().sessionName = "Empty";
        return sessions;
    }

// Compares the first load with the second, not with the session in memory. Unlike the edited
// files, each of these must load.
TEST_F (SessionRoundTripProperty, TheProjectsOwnSessionsAreFixedPoints)
{
    for (auto const& session : projectSessions())
    {
        SCOPED_TRACE (session.sessionName);
        EXPECT_TRUE (checkRoundTrip (saved (session), session.sessionName));
    }
}

TEST_F (SessionRoundTripProperty, EveryEditedFileThatLoadsRoundTrips)
{
    auto const sessions = projectSessions();
    TreeEditor editor (20261212);
    // The final check compares this with a third of the files: more than 500 of 1500 must load, or
    // more than 3333 of 10000.
    int loaded = 0;

    // Stops at the first failure, so one broken field does not fill the output with thousands of
    // similar reports.
    for (int i = 0; i < editedFiles && ! HasFailure(); ++i)
    {
        auto const& session = sessions[(size_t)i % sessions.size()];
        // Built afresh for each file, so edits do not pile up from one file to the next and each
        // file is at most three tree edits away from a session of the project.
        auto tree = SessionSerializer::toValueTree (session, 1234);
        auto const edits = 1 + (int)editor.pick (3);

        for (int e = 0; e < edits; ++e)
            editor.edit (tree);

        auto bytes = OkariTest::streamBytes (tree);

        // Now and then a damaged byte as well, as a disk or a hand would make it.
        if (editor.pick (10) == 0)
            editor.flipByte (bytes);

        // The number of the file goes into the failure text. As the seed is fixed, the same number
        // leads to the same file in the next run.
        if (checkRoundTrip (bytes, "edited file " + std::to_string (i)))
            ++loaded;
    }

    // Most edits leave a loadable session, so the property is tested, not
    // just the refusals.
    EXPECT_GT (loaded, editedFiles / 3);
}

} // namespace
