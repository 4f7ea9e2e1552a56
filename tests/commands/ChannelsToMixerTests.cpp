/*
 * Carries channels from mixer 0 to mixer 1, by moving and by duplicating, and checks what travels
 * with them. Moved channels keep their ids, while copies get new ones; in both cases the plug-in
 * chains and their states arrive and the sends to the old mixer's aux are left behind. The plug-in
 * states have to be captured into the tree before the command runs, which is why the tests go
 * through the fixture's carry helper. Undo is checked against a copy of the tree taken beforehand,
 * with the parts that legitimately differ removed from both sides.
 */
#include "commands/AddPluginCommand.h"
#include "commands/ChannelTreeEdits.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/MoveChannelsToMixerCommand.h"
#include "tests/commands/BridgeTestSupport.h"

using namespace BridgeTestSupport;

namespace
{
    /** A channel node without what the tree's upkeep rewrites: the order of
        its chain nodes and the states the captures put into them. */
    juce::ValueTree normalised (const juce::ValueTree& channel)
    {
        // Works on a deep copy, so that neither the live tree nor the saved one is changed by the
        // comparison.
        auto copy = channel.createCopy();
        std::vector<juce::ValueTree> chains;

        // Counts down because removing child i shifts only the children after it, which have been
        // visited already.
        for (int i = copy.getNumChildren(); --i >= 0;)
        {
            if (copy.getChild (i).hasType (IDs::InsertChain))
            {
                // The handle in the vector keeps the chain node alive after it is removed from its
                // parent.
                chains.push_back (copy.getChild (i));
                copy.removeChild (i, nullptr);
            }
        }

        // With the chains sorted by type and put back at the end, neither their order nor their
        // place among the other children affects the comparison.
        std::sort (chains.begin(), chains.end(), [] (const auto& a, const auto& b)
                   { return a[IDs::chainType].toString() < b[IDs::chainType].toString(); });

        for (auto& chain : chains)
        {
            // Each slot is a handle on the node itself, so removing the property here changes the
            // chain that is appended below.
            for (auto slot : chain)
                slot.removeProperty (IDs::pluginState, nullptr);

            copy.appendChild (chain, nullptr);
        }

        return copy;
    }

    /** Mixer 0: Ch 1 to Ch 4 and an aux "FX" (so every regular channel has
        a send), a gain plug-in on Ch 1 and Ch 3; mixer 1 empty but for its bus. */
    struct ChannelsToMixer : BridgeFixture
    {
        // The extra parentheses keep the commas of the template and its arguments inside one macro
        // argument. The plug-ins must be added before their gains are set, and the two different
        // gains, 0.25 and 0.75, tell later which plug-in went where.
        void SetUp() override
        {
            ASSERT_TRUE ((run<Okari::CreateChannelCommand> ("Add Aux", 0, juce::String ("FX"), 1, 1)));
            ASSERT_TRUE ((run<Okari::CreateMixerCommand> ("Add Mixer", juce::String ("Stage"))));
            ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, gainPlugin(), true)));
            ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 2, gainPlugin(), true)));
            setGain (*channelInstance (0, 0, 0), 0.25f);
            setGain (*channelInstance (0, 2, 0), 0.75f);
            ASSERT_EQ (session->mixers[0]->channels[0]->auxSends.size(), 1u);
        }

        // Ids in channel order as the records have them, so comparing two lists checks both
        // membership and order.
        std::vector<std::string> channelIds (size_t mixer) const
        {
            std::vector<std::string> ids;

            for (const auto& channel : session->mixers[mixer]->channels)
                ids.push_back (channel->id);

            return ids;
        }

        /** What the strip's handler does before it executes the command. */
        template <typename Command>
        bool carry (const char* transaction, std::vector<size_t> channels)
        {
            // Writes the running plug-ins' states into the tree first. The target mixer's plug-ins
            // take their gains from there, so without this step the values set on the instances
            // would not travel.
            for (const auto channel : channels)
                bridge->captureChannelPluginStates (0, channel);

            return run<Command> (transaction, size_t{ 0 }, size_t{ 1 }, channels);
        }
    };

TEST_F (ChannelsToMixer, MovedChannelsKeepIdsChainsAndStatesLoseSendsAndComeBackWithOneUndo)
{
    // A deep copy, since a plain handle would change along with the tree.
    const auto before = tree.root.createCopy();
    const auto ids = channelIds (0);

    // The request is out of order and names channel 2 twice. The channels must arrive once each
    // and in mixer order: {2, 0, 2} becomes channels 0 and 2.
    ASSERT_TRUE (carry<Okari::MoveChannelsToMixerCommand> ("Move Channels to Mixer", { 2, 0, 2 }));

    EXPECT_EQ (channelIds (1), (std::vector<std::string>{ ids[0], ids[2] }));
    EXPECT_EQ (channelIds (0), (std::vector<std::string>{ ids[1], ids[3], ids[4] }));

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (session->mixers[1]->channels[c]->auxSends.empty());
        EXPECT_FALSE (tree.getChannelTree (1, c).getChildWithName (IDs::AuxSends).isValid());
        ASSERT_NE (channelInstance (1, c, 0), nullptr);
    }

    // The gain of 0.25 belongs to the former channel 0 and 0.75 to the former channel 2, so
    // swapped states would show here.
    EXPECT_FLOAT_EQ (getGain (*channelInstance (1, 0, 0)), 0.25f);
    EXPECT_FLOAT_EQ (getGain (*channelInstance (1, 1, 0)), 0.75f);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (channelIds (0), ids);
    EXPECT_TRUE (channelIds (1).empty());
    EXPECT_EQ (session->mixers[0]->channels[2]->auxSends.size(), 1u);

    // The channel nodes are as they were: the same sends, values and slots.
    const auto originalMixer = before.getChildWithName (IDs::Mixer);

    for (size_t c = 0; c < ids.size(); ++c)
    {
        const auto restored = normalised (tree.getChannelTree (0, c));
        // Channel numbers skip the mixer's other children, so the number has to be turned into a
        // child index before the saved node can be fetched.
        const auto original = normalised (originalMixer.getChild (Okari::findChannelChildIndex (originalMixer, c)));
        EXPECT_TRUE (restored.isEquivalentTo (original)) << c << "\n"
                                                         << restored.toXmlString() << original.toXmlString();
    }

    ASSERT_NE (channelInstance (0, 2, 0), nullptr);
    EXPECT_FLOAT_EQ (getGain (*channelInstance (0, 2, 0)), 0.75f);
}

TEST_F (ChannelsToMixer, OnlyAuxChannelsOrTheSameMixerCarryNothing)
{
    const auto ids = channelIds (0);
    // Position 4 is the aux, which can't be carried, and 9 does not exist, so nothing is left to
    // move. The next calls fail because the target is the source mixer, because only the aux is
    // named, and because there is no mixer 7.
    EXPECT_FALSE ((run<Okari::MoveChannelsToMixerCommand> ("Move", size_t{ 0 }, size_t{ 1 }, std::vector<size_t>{ 4, 9 })));
    EXPECT_FALSE ((run<Okari::MoveChannelsToMixerCommand> ("Move", size_t{ 0 }, size_t{ 0 }, std::vector<size_t>{ 1 })));
    EXPECT_FALSE ((run<Okari::DuplicateChannelsToMixerCommand> ("Duplicate", size_t{ 0 }, size_t{ 1 }, std::vector<size_t>{ 4 })));
    EXPECT_FALSE ((run<Okari::DuplicateChannelsToMixerCommand> ("Duplicate", size_t{ 0 }, size_t{ 7 }, std::vector<size_t>{ 1 })));
    EXPECT_EQ (channelIds (0), ids);
    EXPECT_EQ (tree.getNumChannels (0), ids.size());
    EXPECT_EQ (tree.getNumChannels (1), 0u);
    // The last entry in the history is still the one from the setup, so the refused commands added
    // no undo step.
    EXPECT_EQ (undoManager.getUndoDescription(), "Add Plugin");
}

TEST_F (ChannelsToMixer, DuplicatesHaveNewIdsNoSendsNoInputAndTheSourceStays)
{
    auto& source = *session->mixers[0]->channels[2];
    // The input is set in the record and in the tree, so that both agree before the copy is made.
    source.inputSourceId = "hw_in_0";
    tree.getChannelTree (0, 2).setProperty (IDs::inputSourceId, "hw_in_0", nullptr);
    tree.getChannelTree (0, 2).setProperty (IDs::channelColour, "ff112233", nullptr);
    // Gives the gain change its own transaction, so that the single undo below takes back the
    // duplication alone.
    undoManager.beginNewTransaction ("Gain");
    bridge->getChannelHandle (0, 2).setGain (-4.5f);

    const auto ids = channelIds (0);
    ASSERT_TRUE (carry<Okari::DuplicateChannelsToMixerCommand> ("Duplicate Channels to Mixer", { 2 }));

    EXPECT_EQ (channelIds (0), ids);
    ASSERT_EQ (session->mixers[1]->channels.size(), 1u);
    const auto& copy = *session->mixers[1]->channels[0];
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ (copy.id.rfind ("ch_", 0), 0u);
    EXPECT_EQ (copy.id.size(), 35u);
    EXPECT_NE (copy.id, source.id);
    EXPECT_EQ (copy.name, source.name);
    EXPECT_FLOAT_EQ (copy.gainDb.load(), -4.5f);
    EXPECT_TRUE (copy.auxSends.empty());
    EXPECT_TRUE (copy.inputSourceId.empty());

    const auto node = tree.getChannelTree (1, 0);
    // The index is that of the new place: channel 2 in the source mixer, 0 in the target.
    EXPECT_EQ ((int)node[IDs::index], 0);
    EXPECT_EQ (node[IDs::channelColour].toString(), "ff112233");
    EXPECT_EQ (node[IDs::inputSourceId].toString(), "");
    ASSERT_NE (channelInstance (1, 0, 0), nullptr);
    EXPECT_FLOAT_EQ (getGain (*channelInstance (1, 0, 0)), 0.75f);

    // Copied as a string because undo removes the record that the reference above points to.
    const auto firstCopyId = copy.id;
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (session->mixers[1]->channels.empty());
    EXPECT_EQ (tree.getNumChannels (1), 0u);

    // Redo puts back the copy undo took away, under its id.
    ASSERT_TRUE (undoManager.redo());
    ASSERT_EQ (session->mixers[1]->channels.size(), 1u);
    EXPECT_EQ (session->mixers[1]->channels[0]->id, firstCopyId);
    EXPECT_EQ (tree.getChannelTree (1, 0)[IDs::channelColour].toString(), "ff112233");
}

} // namespace
