// Files made to hurt the loader: each is refused as a whole, with the text
// the user sees for an unreadable file, and nothing is allocated from what it
// claims before that.

#include "SessionFixtures.h"
#include "persistence/SessionManager.h"
#include "persistence/SessionSerializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace Okari;

namespace
{
    using OkariTest::readFailure;
    // Reported when the stream itself could be read but no session could be built from its tree.
    // Unlike readFailure, which the tests join with a path, it stands alone. Comparing the exact
    // text thus tells at which stage a file was refused.
    const std::string deserializeFailure = "Failed to deserialize session from ValueTree";

    // Puts trees or raw bytes into numbered files in a temporary folder and loads them through a
    // session manager. Tests compare the resulting error text, or look into the session when the
    // load succeeds.
    class HostileSessionFileTest : public ::testing::Test
    {
    protected:
        juce::File write (const juce::MemoryBlock& bytes)
        {
            // The counter gives each write its own name, so a test can hold several files at once
            // and no case reads what an earlier one left.
            auto const file = juce::File ((folder / ("f" + std::to_string (++files) + ".okr")).string());
            std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            out.write (static_cast<const char*> (bytes.getData()), (std::streamsize)bytes.getSize());
            // The stream is closed as the function returns, so the bytes have been handed to the
            // file by the time a caller loads it.
            return file;
        }

        juce::File write (const juce::ValueTree& tree) { return write (OkariTest::streamBytes (tree)); }

        std::string pathOf (const juce::File& file) const { return file.getFullPathName().toStdString(); }

        /** The text of the refusal, or "loaded" when the file loaded. */
        std::string loadError (const juce::File& file)
        {
            // lastError is looked at only after a failed load, so text from an earlier refusal
            // cannot be mistaken for this one.
            return manager.loadSession (file).has_value() ? "loaded" : manager.lastError;
        }

        std::string loadError (const juce::ValueTree& tree) { return loadError (write (tree)); }

        SessionManager manager;
        OkariTest::TempFolder folder;
        OkariTest::DebugOutputCapture quietDebugOutput;
        int files = 0;
    };

    juce::ValueTree richSessionTree()
    {
        return SessionSerializer::toValueTree (OkariTest::makeRichSession(), 0);
    }

    // Walks to the first plug-in slot of the first channel of the first mixer. The result shares
    // its node with the tree passed in, so setting a property on it edits that tree, const or not.
    // A missing step on the way gives an invalid tree.
    juce::ValueTree firstSlotOf (const juce::ValueTree& root)
    {
        auto const channel = root.getChildWithName ("Mixers").getChild (0).getChildWithName ("Channels").getChild (0);
        return channel.getChildWithName ("InsertChain").getChildWithName ("PluginSlot");
    }

    // Carries an id, a name and a kind but no insert chain and no sends. Sends that appear after
    // loading were therefore made by the loader.
    juce::ValueTree minimalChannelNode (const std::string& id, bool aux)
    {
        juce::ValueTree node ("Channel");
        node.setProperty ("id", juce::String (id), nullptr);
        node.setProperty ("name", "c", nullptr);
        node.setProperty ("channelKind", aux ? "Aux" : "Regular", nullptr);
        return node;
    }

    juce::ValueTree mixerNode (const std::string& id, int regular, int aux)
    {
        juce::ValueTree mixer ("Mixer");
        mixer.setProperty ("id", juce::String (id), nullptr);
        mixer.setProperty ("name", "m", nullptr);
        juce::ValueTree channels ("Channels");

        // Regular channels come first and aux channels after them, with ids numbered across both.
        // With 1023 regular and 1 aux in "mx", the aux is the last channel, mx_1023.
        for (int i = 0; i < regular + aux; ++i)
            channels.appendChild (minimalChannelNode (id + "_" + std::to_string (i), i >= regular), nullptr);

        mixer.appendChild (channels, nullptr);
        return mixer;
    }

    juce::ValueTree sessionWithMixers (std::initializer_list<juce::ValueTree> mixers)
    {
        SessionConfig empty;
        empty.sessionName = "s";
        // Starts from what the serializer writes for an empty session, so everything except the
        // mixers is as a real file has it. The list is a handle to a node inside root, so
        // appending to it changes root.
        auto root = SessionSerializer::toValueTree (empty, 0);
        auto list = root.getChildWithName ("Mixers");

        for (auto const& mixer : mixers)
            list.appendChild (mixer, nullptr);

        return root;
    }

    /** Replaces the bytes of a unique marker text in a stream with others of
        the same length, so the framework's writer never sees them. */
    juce::MemoryBlock patched (juce::MemoryBlock bytes, const std::string& marker, const std::string& replacement)
    {
        // Equal length matters because the stream records the size of its values: a longer or
        // shorter text would be refused for its structure, and the text check would go untested.
        EXPECT_EQ (marker.size(), replacement.size());
        auto* const data = static_cast<char*> (bytes.getData());
        // The size is given explicitly because the stream contains zero bytes, at which a C string
        // would end.
        auto const text = std::string (data, bytes.getSize());
        auto const at = text.find (marker);
        EXPECT_NE (at, std::string::npos) << marker;
        // A second occurrence could mean that the wrong text was patched, so the marker has to be
        // unique in the whole stream.
        EXPECT_EQ (text.find (marker, at + 1), std::string::npos) << marker;

        // The EXPECT above records a failure but does not stop the function, so a marker that was
        // not found must not reach the copy.
        if (at != std::string::npos)
            std::memcpy (data + at, replacement.data(), replacement.size());

        return bytes;
    }

TEST_F (HostileSessionFileTest, PluginStatesAreReadOnlyWhenTheirSizeIsSoundAndBounded)
{
    // The rich session's first slot holds the 5 bytes "state": "5." and 7 digits.
    auto const valid = firstSlotOf (richSessionTree())["pluginState"].toString();
    // Five bytes are 40 bits, and at 6 bits a digit that takes 7 digits, so with "5." the text is
    // 9 characters long. The cases below are built from these digits and depend on this form.
    ASSERT_TRUE (valid.startsWith ("5.") && valid.length() == 9) << valid;
    auto const digits = valid.substring (2);

    // Most cases change either the declared size or the digits, so that the two no longer agree. A
    // size of 6 would need 8 digits and a size of 4 only 6, while the text has 7. The bound is 64
    // MiB: 67108865 is 67108864 + 1.
    struct Case
    {
        juce::String state;
        const char* why;
    };

    for (auto const& c : { Case{ "-1." + digits, "negative size" },
                           Case{ "-5." + digits, "negative size" },
                           Case{ "4294967295." + digits, "size of 4 GiB" },
                           Case{ "1073741824.", "1 GiB declared, nothing stored" },
                           Case{ "67108865.", "one byte above the bound" },
                           Case{ "99999999999999999999999." + digits, "size beyond any integer" },
                           Case{ "6." + digits, "size larger than the text" },
                           Case{ "4." + digits, "size smaller than the text" },
                           Case{ "5." + digits.dropLastCharacters (1), "text cut short" },
                           Case{ "5." + digits + "A", "text too long" },
                           Case{ "5." + digits.replaceSection (3, 1, "!"), "digit outside the alphabet" },
                           Case{ " 5." + digits, "space before the size" },
                           Case{ "+5." + digits, "signed size" },
                           Case{ "5" + digits, "no dot" },
                           Case{ "." + digits, "no size" } })
    {
        SCOPED_TRACE (c.why);
        // A new tree for each case, because the next line overwrites the slot's state in place.
        auto tree = richSessionTree();
        firstSlotOf (tree).setProperty ("pluginState", c.state, nullptr);
        auto const file = write (tree);
        // The fault sits in a single property, yet the whole file is refused, with the same text
        // as for a file that cannot be read at all.
        EXPECT_EQ (loadError (file), readFailure + pathOf (file));
    }

    // The same file with its own state loads, state and all; a slot without a
    // plug-in never reads its state, so whatever stands there is harmless.
    auto tree = richSessionTree();
    // Shows that the refusals above were due to the state alone, since the rest of the tree is the
    // same.
    auto const loaded = manager.loadSession (write (tree));
    ASSERT_TRUE (loaded.has_value()) << manager.lastError;
    auto const& slot = loaded->mixers[0]->channels[0]->preFaderInserts->slots[0];
    EXPECT_EQ (slot->pluginState, juce::MemoryBlock ("state", 5));

    firstSlotOf (tree).removeProperty ("pluginName", nullptr);
    // This state would be refused in a slot that names a plug-in, as the first case showed for a
    // size of -1.
    firstSlotOf (tree).setProperty ("pluginState", "-1.AAAA", nullptr);
    EXPECT_EQ (loadError (tree), "loaded");
}

TEST_F (HostileSessionFileTest, MixersBeyondTheChannelLimitAreRefusedBeforeAnythingIsBuilt)
{
    // The file of the fault: 1,000 regular and 1,000 aux channels would be a
    // million sends; it is refused at once.
    auto const huge = write (sessionWithMixers ({ mixerNode ("mx", 1000, 1000) }));
    EXPECT_EQ (loadError (huge), readFailure + pathOf (huge));

    auto const over = write (sessionWithMixers ({ mixerNode ("mx", 1024, 1) }));
    // 1024 regular channels and one aux make 1025, one above the limit. They would need only 1024
    // sends, so it is the channel count that is refused.
    EXPECT_EQ (loadError (over), readFailure + pathOf (over));

    // At the limit the mixer loads, every regular channel sending to the aux.
    auto const atLimit = manager.loadSession (write (sessionWithMixers ({ mixerNode ("mx", 1023, 1) })));
    ASSERT_TRUE (atLimit.has_value()) << manager.lastError;
    ASSERT_EQ (atLimit->mixers[0]->channels.size(), 1024u);
    EXPECT_EQ (atLimit->mixers[0]->channels[0]->auxSends.size(), 1u);
    // Index 1023 is the single aux channel, which gets no send of its own.
    EXPECT_EQ (atLimit->mixers[0]->channels[1023]->auxSends.size(), 0u);

    // Mixers each within the limit may not add up to more sends than one
    // mixer at the limit holds.
    auto const manySends = write (sessionWithMixers ({ mixerNode ("a", 512, 512), mixerNode ("b", 1, 1) }));
    // Regular times aux is greatest at 512 by 512, which gives 262144 sends. The second mixer adds
    // 1 by 1, and 262145 is one too many although both mixers are small enough by themselves.
    EXPECT_EQ (loadError (manySends), readFailure + pathOf (manySends));
}

TEST_F (HostileSessionFileTest, TextThatIsNotUtf8IsRefusedWhereverItStands)
{
    // Markers in every kind of text the file holds: a type name, a property
    // name, and string values the reader takes as ids and names.
    auto session = OkariTest::makeRichSession();
    session.sessionName = "SESSIONNAME";
    session.mixers[0]->channels[0]->name = "CHANNELNAME";
    session.mixers[1]->channels[0]->id = "CHANNEL_ID_X";
    // With the connections gone, none is left that could name a channel by the id replaced above.
    session.routing.connections.clear();
    auto tree = SessionSerializer::toValueTree (session, 0);
    // A node type and a property name that the loader does not know. They do no harm by
    // themselves: the sound file at the end still contains both and loads.
    tree.getChildWithName ("Mixers").appendChild (juce::ValueTree ("TYPENAMEX"), nullptr);
    tree.setProperty ("PROPNAMEX", 1, nullptr);
    auto const bytes = OkariTest::streamBytes (tree);

    // Replacements are counted in bytes, not characters. The literal "\xc3" "AX" is split because
    // A is a hex digit and would otherwise be taken into the escape. The text with a zero byte is
    // given its length of 11, or it would end at the zero.
    struct Case
    {
        std::string marker, replacement;
        const char* why;
    };

    for (auto const& c : { Case{ "SESSIONNAME", "SESSION\xff\xfe\xfdN", "bytes that are never UTF-8" },
                           Case{ "CHANNELNAME", "CHANNELNAM\xc3", "sequence cut short at the end" },
                           Case{ "CHANNEL_ID_X", "CHANNEL_I\xc3" "AX", "sequence cut short in the middle" },
                           Case{ "CHANNEL_ID_X", "CHANNEL_I\xc0\xafX", "overlong form" },
                           Case{ "CHANNEL_ID_X", "CHANNEL_\xed\xa0\x80X", "surrogate" },
                           Case{ "CHANNEL_ID_X", "CHANNEL_\xf4\x90\x80\x80", "beyond U+10FFFF" },
                           Case{ "CHANNELNAME", std::string ("CHANNEL\0AME", 11), "zero byte inside a text" },
                           Case{ "TYPENAMEX", "TYPENAM\xe2\x82", "node type" },
                           Case{ "PROPNAMEX", "PROPNAM\x80X", "property name" } })
    {
        SCOPED_TRACE (c.why);
        // patched works on its own copy of the bytes, so each case starts again from the sound
        // stream and has one fault only.
        auto const file = write (patched (bytes, c.marker, c.replacement));
        EXPECT_EQ (loadError (file), readFailure + pathOf (file));
    }

    // Two-, three- and four-byte characters are all fine.
    auto const good = write (patched (bytes, "CHANNELNAME", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9!!"));
    auto const loaded = manager.loadSession (good);
    ASSERT_TRUE (loaded.has_value()) << manager.lastError;
    // The characters take 2 + 3 + 4 bytes and the two exclamation marks 2 more: 11, as long as
    // CHANNELNAME. They must come back byte for byte.
    EXPECT_EQ (loaded->mixers[0]->channels[0]->name, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9!!");
}

TEST_F (HostileSessionFileTest, DawChannelListsLongerThanTheModelHoldsAreRefused)
{
    // 256 on both sides is the largest size that loads. One entry more in either list is enough
    // for a refusal, even when the other list is empty.
    for (auto [inputs, outputs, expected] : { std::tuple{ 256, 256, "loaded" }, std::tuple{ 257, 0, "refused" },
                                              std::tuple{ 0, 257, "refused" }, std::tuple{ 1000, 300, "refused" } })
    {
        SCOPED_TRACE (std::to_string (inputs) + " inputs, " + std::to_string (outputs) + " outputs");
        SessionConfig session;
        session.sessionName = "s";
        // The model is filled up to 256 at most; the surplus is added to the tree afterwards,
        // since it is the file and not the model that has to be too long.
        session.ipcConfig.setChannelCounts (std::min (inputs, 256), std::min (outputs, 256));
        auto tree = SessionSerializer::toValueTree (session, 0);

        // Entries beyond 256 repeat valid indices, as a hand-made list would.
        for (auto [list, count] : { std::pair{ "Inputs", inputs }, std::pair{ "Outputs", outputs } })
        {
            auto node = tree.getChildWithName ("IPC").getChildWithName (list);

            // Continues from the entries already present. For 257 inputs the loop runs once, with
            // i = 256, and copies entry 0. The copy is needed because a node can have only one
            // parent.
            for (int i = node.getNumChildren(); i < count; ++i)
                node.appendChild (node.getChild (i % 256).createCopy(), nullptr);
        }

        auto const file = write (tree);
        auto const loaded = manager.loadSession (file);

        if (std::string (expected) == "loaded")
        {
            ASSERT_TRUE (loaded.has_value()) << manager.lastError;
            EXPECT_EQ (loaded->ipcConfig.inputs.size(), 256u);
            EXPECT_EQ (loaded->ipcConfig.outputs.size(), 256u);
        }
        else
        {
            EXPECT_FALSE (loaded.has_value());
            // The stream is well formed and its texts are sound, so the refusal comes later, when
            // the session is built from the tree, and carries no path.
            EXPECT_EQ (manager.lastError, deserializeFailure);
        }
    }
}

TEST_F (HostileSessionFileTest, SlotsBelongToTheChannelThatHoldsThem)
{
    // Chain and slots name owners that are not the channel holding them.
    auto tree = richSessionTree();
    // Reached through the parent of the first slot. This is the same node as in the tree, so the
    // changes below end up in the file.
    auto chain = firstSlotOf (tree).getParent();
    chain.setProperty ("parentChannelId", "ch_3", nullptr);

    for (auto slot : chain)
        slot.setProperty ("parentChannelId", "someone_else", nullptr);

    // A direct child of the mixer, unlike the chain above, which lies inside a channel.
    auto busChain = tree.getChildWithName ("Mixers").getChild (0).getChildWithName ("InsertChain");
    ASSERT_TRUE (busChain.isValid());
    busChain.setProperty ("parentChannelId", "ch_2", nullptr);
    busChain.getChild (0).setProperty ("parentChannelId", "ch_2", nullptr);

    auto const loaded = manager.loadSession (write (tree));
    ASSERT_TRUE (loaded.has_value()) << manager.lastError;
    auto const& channel = loaded->mixers[0]->channels[0];
    ASSERT_EQ (channel->preFaderInserts->getNumSlots(), 2u);
    // The owner comes from where the chain stands in the tree: the file said ch_3, but the channel
    // around it is ch_1. The slots, which named someone_else, must follow in the same way.
    EXPECT_EQ (channel->preFaderInserts->parentChannelId, "ch_1");

    for (auto const& slot : channel->preFaderInserts->slots)
        EXPECT_EQ (slot->parentChannelId, "ch_1");

    // Main-bus chains belong to no channel.
    auto const& bus = loaded->mixers[0]->mainBusPostChain;
    ASSERT_EQ (bus->getNumSlots(), 1u);
    EXPECT_EQ (bus->parentChannelId, "");
    EXPECT_EQ (bus->slots[0]->parentChannelId, "");
}

} // namespace
