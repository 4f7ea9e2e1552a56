/*
 * Checks the insert chain model: how InsertChain numbers, finds, removes and counts its slots, and
 * how chains and slots travel to a ValueTree and back. The chain is the authority over its slots:
 * adding, removing and reading all renumber them from 0 and give them the chain's parent, whatever
 * they carried before. PluginSlot reads its plug-in properties only when a plug-in name is stored,
 * and accepts a state only in the exact text form JUCE writes. Further tests cover cloning,
 * capturing and restoring processor state, and bypass flags shared between threads.
 */
#include "model/InsertChain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

using Okari::InsertChain;
using Okari::PluginSlot;

namespace
{
    juce::PluginDescription makeDescription (const juce::String& name, int uid)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        d.uniqueId = uid;
        return d;
    }

    // Without a name the slot counts as having no plug-in, even though the description still
    // carries a format and a path. The final 99 matches no index that the tests expect, so a chain
    // that kept a slot's own number would fail them.
    std::shared_ptr<PluginSlot> makeSlot (const std::string& id, const juce::String& name = {}, int uid = 0)
    {
        return std::make_shared<PluginSlot> (id, makeDescription (name, uid), 99);
    }

    // A processor that appends its state to whatever block it is handed, as
    // some plug-ins do.
    class AppendingProcessor : public juce::AudioProcessor
    {
    public:
        const juce::String getName() const override { return "Appending"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}

        // Appends instead of assigning, so a block that already holds bytes grows by five on every
        // call. The capture test depends on this.
        void getStateInformation (juce::MemoryBlock& block) override
        {
            block.append ("STATE", 5);
        }

        // Keeps a copy of the bytes and counts the call, so a test can tell a restore with the
        // right data from no restore at all.
        void setStateInformation (const void* data, int size) override
        {
            restored.replaceAll (data, static_cast<size_t> (size));
            ++restoreCalls;
        }

        juce::MemoryBlock restored;
        int restoreCalls = 0;
    };

    // A juce::Uuid written as text without dashes is 32 lower-case hexadecimal digits.
    const std::regex juceUuidDigits ("^[0-9a-f]{32}$");
} // namespace

// Calls that change nothing, such as adding null or removing an unknown id, must leave the counter
// alone. Three adds and one successful removal therefore give 4.
TEST (InsertChain, AddAndRemoveKeepIndexesAndCountChanges)
{
    InsertChain chain ("ch_x_pre", InsertChain::PreFader);
    // Set before the adds, because a slot takes over the chain's parent as it is added.
    chain.parentChannelId = "ch_x";

    chain.addSlot (nullptr);
    EXPECT_EQ (chain.getChangeCounter(), 0);
    EXPECT_TRUE (chain.isEmpty());

    for (auto const* id : { "a", "b", "c" })
        chain.addSlot (makeSlot (id));

    ASSERT_EQ (chain.getNumSlots(), 3u);
    EXPECT_EQ (chain.getChangeCounter(), 3);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (chain.getSlot (i)->slotIndex, static_cast<int> (i));
        EXPECT_EQ (chain.getSlot (i)->parentChannelId, "ch_x");
    }

    EXPECT_FALSE (chain.removeSlot ("missing"));
    EXPECT_EQ (chain.getChangeCounter(), 3);

    // Removing the first slot shows the renumbering: b moves from index 1 to 0 and c from 2 to 1.
    ASSERT_TRUE (chain.removeSlot ("a"));
    ASSERT_EQ (chain.getNumSlots(), 2u);
    EXPECT_EQ (chain.getSlot (0)->slotId, "b");
    EXPECT_EQ (chain.getSlot (0)->slotIndex, 0);
    EXPECT_EQ (chain.getSlot (1)->slotId, "c");
    EXPECT_EQ (chain.getSlot (1)->slotIndex, 1);
    EXPECT_EQ (chain.getChangeCounter(), 4);

    EXPECT_EQ (chain.findSlot ("c"), chain.getSlot (1));
    EXPECT_EQ (chain.findSlot ("a"), nullptr);
    // Two slots remain, so 2 is the first index past the end, and it gives null.
    EXPECT_EQ (chain.getSlot (2), nullptr);
}

// Unlike a removal that finds nothing, clearing an empty chain still counts. The sequence is clear
// 1, add 2, clear 3, markChanged 4.
TEST (InsertChain, ClearAlwaysCountsAChange)
{
    InsertChain chain ("c", InsertChain::PostFader);
    chain.clear();
    EXPECT_EQ (chain.getChangeCounter(), 1);
    chain.addSlot (makeSlot ("a"));
    chain.clear();
    EXPECT_TRUE (chain.isEmpty());
    EXPECT_EQ (chain.getChangeCounter(), 3);
    chain.markChanged();
    EXPECT_EQ (chain.getChangeCounter(), 4);
}

TEST (InsertChain, ValueTreeRoundTrip)
{
    InsertChain chain ("ch_1_post", InsertChain::PostFader);
    chain.parentChannelId = "ch_1";
    chain.setBypassed (true);
    // The negative uid checks that the sign survives being stored as text.
    auto withPlugin = makeSlot ("s1", "Comp", -12345);
    // The bytes include a zero, so a state treated as a C string would be cut after three bytes.
    // The explicit length keeps all five.
    withPlugin->pluginState.append ("\x01\x02\x03\x00\xff", 5);
    withPlugin->setBypassed (true);
    chain.addSlot (withPlugin);
    chain.addSlot (makeSlot ("s2"));

    auto const tree = chain.toValueTree();
    ASSERT_TRUE (tree.hasType ("InsertChain"));
    // Properties are checked by position, so a writer that sets them in another order fails here
    // even though look-up by name would still work.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "id");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "chainType");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "parentChannelId");
    EXPECT_EQ (tree.getPropertyName (3).toString(), "chainBypassed");
    EXPECT_EQ (tree["chainType"].toString(), "post");
    ASSERT_EQ (tree.getNumChildren(), 2);

    auto const first = tree.getChild (0);
    EXPECT_EQ (first["pluginUid"].toString(), "-12345");
    EXPECT_EQ (first["pluginState"].toString(), withPlugin->pluginState.toBase64Encoding());
    // JUCE's Base64 text starts with the byte count in decimal and a dot, hence "5." for five
    // bytes.
    EXPECT_TRUE (first["pluginState"].toString().startsWith ("5."));
    // A slot without a plug-in writes none of the plug-in properties.
    auto const second = tree.getChild (1);
    EXPECT_EQ (second.getNumProperties(), 4);
    EXPECT_FALSE (second.hasProperty ("pluginName"));

    auto const back = InsertChain::fromValueTree (tree);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->id, "ch_1_post");
    EXPECT_EQ (back->chainType, InsertChain::PostFader);
    EXPECT_EQ (back->parentChannelId, "ch_1");
    EXPECT_TRUE (back->isBypassed());
    ASSERT_EQ (back->getNumSlots(), 2u);
    // A chain read from a tree does not start at 0: its two slots leave the counter at 2, whereas
    // clone returns a copy at 0.
    EXPECT_EQ (back->getChangeCounter(), 2);

    auto const slot = back->getSlot (0);
    EXPECT_EQ (slot->slotId, "s1");
    EXPECT_TRUE (slot->isBypassed());
    EXPECT_EQ (slot->description.name, "Comp");
    EXPECT_EQ (slot->description.pluginFormatName, "VST3");
    EXPECT_EQ (slot->description.fileOrIdentifier, "/plugins/Comp.vst3");
    EXPECT_EQ (slot->description.uniqueId, -12345);
    EXPECT_EQ (slot->pluginState, withPlugin->pluginState);
    EXPECT_FALSE (back->getSlot (1)->hasPlugin());
}

TEST (InsertChain, ReadingRenumbersSlotsAndTakesTheChainsParent)
{
    juce::ValueTree tree ("InsertChain");
    tree.setProperty ("id", "x", nullptr);
    tree.setProperty ("parentChannelId", "ch_owner", nullptr);

    // The stored indexes have a gap, and an unrelated child follows each slot. The second slot
    // sits at child position 2 and says 7, yet must end up as 1, so neither the stored number nor
    // the position in the tree may be used.
    for (int index : { 5, 7 })
    {
        juce::ValueTree slot ("PluginSlot");
        slot.setProperty ("slotId", "s" + juce::String (index), nullptr);
        slot.setProperty ("slotIndex", index, nullptr);
        // Disagrees with the parent stored on the chain. The chain's value wins, so "ch_other"
        // must not survive the reading.
        slot.setProperty ("parentChannelId", "ch_other", nullptr);
        tree.appendChild (slot, nullptr);
        tree.appendChild (juce::ValueTree ("Unrelated"), nullptr);
    }

    auto const chain = InsertChain::fromValueTree (tree);
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (chain->getNumSlots(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (chain->getSlot (i)->slotIndex, static_cast<int> (i));
        EXPECT_EQ (chain->getSlot (i)->parentChannelId, "ch_owner");
    }
}

// The comparison is case-sensitive, and any text other than "post", including an empty one, falls
// back to PreFader instead of failing the read.
TEST (InsertChain, ChainTypeTextMustBeExactlyPost)
{
    struct Case
    {
        const char* text;
        InsertChain::ChainType expected;
    };

    for (auto const& c : { Case{ "post", InsertChain::PostFader }, Case{ "Post", InsertChain::PreFader },
                           Case{ "POST", InsertChain::PreFader }, Case{ "pre", InsertChain::PreFader },
                           Case{ "", InsertChain::PreFader }, Case{ "other", InsertChain::PreFader } })
    {
        juce::ValueTree tree ("InsertChain");
        tree.setProperty ("chainType", c.text, nullptr);
        auto const chain = InsertChain::fromValueTree (tree);
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->chainType, c.expected) << c.text;
    }

    // A tree of another type, or an invalid one, gives null and not an empty chain, so a caller
    // has to check the result before using it.
    EXPECT_EQ (InsertChain::fromValueTree (juce::ValueTree ("PluginSlot")), nullptr);
    EXPECT_EQ (InsertChain::fromValueTree (juce::ValueTree()), nullptr);
}

TEST (InsertChain, CloneGivesNewIdsSameContentAndFreshCounter)
{
    InsertChain chain ("ch_1_pre", InsertChain::PreFader);
    chain.parentChannelId = "ch_1";
    chain.setBypassed (true);
    auto a = makeSlot ("a", "EQ", 7);
    a->pluginState.append ("abc", 3);
    // The chain and slot a are bypassed but slot b is not, so a clone that spread one flag over
    // all its slots would be caught.
    a->setBypassed (true);
    chain.addSlot (a);
    chain.addSlot (makeSlot ("b", "Comp", 8));
    chain.removeSlot ("none");

    auto const copy = chain.clone();
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->id.substr (0, 6), "chain_");
    // The prefix "chain_" is six characters long and the rest must be the whole uuid. Slots follow
    // the same pattern with the five characters of "slot_".
    EXPECT_TRUE (std::regex_match (copy->id.substr (6), juceUuidDigits)) << copy->id;
    EXPECT_EQ (copy->chainType, InsertChain::PreFader);
    EXPECT_EQ (copy->parentChannelId, "ch_1");
    EXPECT_TRUE (copy->isBypassed());
    // The source has already counted its two adds, so 0 shows that the counter is not carried
    // over.
    EXPECT_EQ (copy->getChangeCounter(), 0);
    ASSERT_EQ (copy->getNumSlots(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        auto const original = chain.getSlot (i);
        auto const cloned = copy->getSlot (i);
        // The pointers must differ, as a shared slot would let an edit in one chain show up in the
        // other.
        EXPECT_NE (cloned, original);
        EXPECT_EQ (cloned->slotId.substr (0, 5), "slot_");
        EXPECT_TRUE (std::regex_match (cloned->slotId.substr (5), juceUuidDigits)) << cloned->slotId;
        EXPECT_EQ (cloned->slotIndex, static_cast<int> (i));
        EXPECT_EQ (cloned->parentChannelId, "ch_1");
        EXPECT_EQ (cloned->description.name, original->description.name);
        EXPECT_EQ (cloned->description.uniqueId, original->description.uniqueId);
        // Compared as text: JUCE's comparison of two empty blocks hands memcmp null pointers.
        EXPECT_EQ (cloned->pluginState.toBase64Encoding(), original->pluginState.toBase64Encoding());
        EXPECT_EQ (cloned->isBypassed(), original->isBypassed());
    }

    EXPECT_NE (copy->getSlot (0)->slotId, copy->getSlot (1)->slotId);
    // Ids are made anew for each call, so two clones of one chain can stand side by side.
    EXPECT_NE (chain.clone()->id, copy->id);
}

// The missing pluginName alone decides. Format, uid and state are present in the tree but must be
// ignored, while id, index and bypass are still read.
TEST (PluginSlot, SlotWithoutNameReadsBackWithoutPlugin)
{
    juce::ValueTree tree ("PluginSlot");
    tree.setProperty ("slotId", "s", nullptr);
    tree.setProperty ("slotIndex", 3, nullptr);
    tree.setProperty ("bypassed", true, nullptr);
    tree.setProperty ("pluginFormat", "VST3", nullptr);
    tree.setProperty ("pluginUid", "42", nullptr);
    tree.setProperty ("pluginState", "3.abc", nullptr);

    auto const slot = PluginSlot::fromValueTree (tree);
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->slotId, "s");
    EXPECT_EQ (slot->slotIndex, 3);
    EXPECT_TRUE (slot->isBypassed());
    EXPECT_FALSE (slot->hasPlugin());
    EXPECT_TRUE (slot->description.pluginFormatName.isEmpty());
    EXPECT_EQ (slot->description.uniqueId, 0);
    EXPECT_TRUE (slot->pluginState.isEmpty());

    EXPECT_EQ (PluginSlot::fromValueTree (juce::ValueTree ("InsertChain")), nullptr);
}

// Reading skips leading spaces, accepts a sign and stops at the first character that is no digit,
// so "  -17abc" gives -17. Text without a leading number gives 0, and a number too large for an
// int is held at the limit: 99999999999 becomes 2147483647.
TEST (PluginSlot, PluginUidTakesTheLeadingNumber)
{
    struct Case
    {
        const char* text;
        int expected;
    };

    // 2147483648 does not fit an int, so the lowest int is written as -2147483647 - 1.
    for (auto const& c : { Case{ "-42", -42 }, Case{ "  -17abc", -17 }, Case{ "+9", 9 }, Case{ "123xyz", 123 },
                           Case{ "abc", 0 }, Case{ "", 0 }, Case{ "-", 0 }, Case{ "-2147483648", -2147483647 - 1 },
                           Case{ "99999999999", 2147483647 } })
    {
        juce::ValueTree tree ("PluginSlot");
        // The name is needed here: without it the uid would not be read and would stay 0 in every
        // case.
        tree.setProperty ("pluginName", "P", nullptr);
        tree.setProperty ("pluginUid", c.text, nullptr);
        auto const slot = PluginSlot::fromValueTree (tree);
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->description.uniqueId, c.expected) << "'" << c.text << "'";
    }
}

TEST (PluginSlot, CaptureDoesNotGrowTheStoredStateAndRestoreHandsItBack)
{
    PluginSlot slot ("s", makeDescription ("P", 1), 0);
    AppendingProcessor processor;

    // Capturing from a null processor is allowed and leaves an empty state empty.
    slot.captureState (nullptr);
    EXPECT_TRUE (slot.pluginState.isEmpty());

    // If a capture wrote into the block already stored, three calls would leave "STATESTATESTATE".
    slot.captureState (&processor);
    slot.captureState (&processor);
    slot.captureState (&processor);
    EXPECT_EQ (slot.pluginState.toString(), "STATE");

    slot.restoreState (&processor);
    EXPECT_EQ (processor.restoreCalls, 1);
    EXPECT_EQ (processor.restored, slot.pluginState);

    // A slot with nothing stored must not call the processor at all, so the count stays at 1.
    PluginSlot empty ("e", 0);
    empty.restoreState (&processor);
    EXPECT_EQ (processor.restoreCalls, 1);
    // Nothing is compared here; the call only has to return without touching the null processor.
    slot.restoreState (nullptr);
}

TEST (InsertChain, BypassFlagsReadWhileAnotherThreadToggles)
{
    InsertChain chain ("c", InsertChain::PreFader);
    auto slot = makeSlot ("s", "P", 1);
    chain.addSlot (slot);

    std::atomic<bool> done{ false };
    std::thread reader ([&]
                        {
        int seen = 0;

        // The flags read are summed but not checked, since they depend on timing. What matters is
        // that these reads overlap the writes below, where a tool that detects data races can see
        // them.
        while (! done.load())
            seen += (chain.isBypassed() ? 1 : 0) + (slot->isBypassed() ? 1 : 0);

        (void) seen; });

    // Bit 0 of i drives the chain and bit 1 the slot, so the flags pass through all four
    // combinations. The last i is 19999, which leaves 3 when divided by 4, so both flags end up
    // true.
    for (int i = 0; i < 20000; ++i)
    {
        chain.setBypassed ((i & 1) != 0);
        slot->setBypassed ((i & 2) != 0);
    }

    // Has to come before the join, as the reader leaves its loop only when it sees this flag.
    done = true;
    reader.join();
    EXPECT_TRUE (chain.isBypassed());
    EXPECT_TRUE (slot->isBypassed());
}

// A stored state is taken only in exactly the form the writer gives it, and
// never beyond the bound: anything else leaves the slot without a state
// rather than allocating what the text claims.
TEST (PluginSlot, StoredStateIsReadOnlyInItsExactWrittenForm)
{
    // Each text digit carries six bits, so 1, 2 and 3 bytes need 2, 3 and 4 digits. These sizes
    // cover every way the last digit can be filled.
    for (auto size : { 1, 2, 3, 4, 5, 100 })
    {
        juce::MemoryBlock state ((size_t)size);
        for (int i = 0; i < size; ++i)
            state[i] = (char)(i * 37 + 11);

        auto const text = state.toBase64Encoding();
        EXPECT_TRUE (PluginSlot::isStoredStateText (text)) << text;

        juce::ValueTree tree ("PluginSlot");
        tree.setProperty ("pluginName", "P", nullptr);
        tree.setProperty ("pluginState", text, nullptr);
        EXPECT_EQ (PluginSlot::fromValueTree (tree)->pluginState, state);
    }

    // Zero bytes have a valid written form too: the count, the dot and no digits.
    EXPECT_TRUE (PluginSlot::isStoredStateText ("0."));

    // One byte takes exactly two digits, so "1.A" is too short and "1.AAA" too long. The large
    // counts guard against wrapping: 4294967296 would become 0 in 32 bits and fit its missing
    // digits, and 18446744073709551617 would become 1 in 64 bits and fit "AA". 67108865 is one
    // byte more than 64 MiB.
    for (auto const* text : { "", ".", "5", "5.", "-1.AA", "+1.AA", " 1.AA", "1 .AA", "1.A", "1.AAA", "1.A!", "1.A/", "1.A=",
                              "67108865.", "4294967296.", "18446744073709551617.AA", "99999999999999999999999999.AA" })
    {
        EXPECT_FALSE (PluginSlot::isStoredStateText (text)) << text;

        juce::ValueTree tree ("PluginSlot");
        tree.setProperty ("pluginName", "P", nullptr);
        tree.setProperty ("pluginState", text, nullptr);
        // Refused text costs the slot only its state; the slot itself is still returned.
        EXPECT_TRUE (PluginSlot::fromValueTree (tree)->pluginState.isEmpty()) << text;
    }
}

TEST (InsertChain, SettingTheParentReachesEverySlot)
{
    InsertChain chain ("c", InsertChain::PreFader);
    chain.parentChannelId = "old";
    chain.addSlot (std::make_shared<PluginSlot> ("a", 0));
    chain.addSlot (std::make_shared<PluginSlot> ("b", 0));
    // Matches neither the old nor the new parent, so an update limited to slots that carried the
    // old one would miss it.
    chain.slots[1]->parentChannelId = "stray";

    chain.setParentChannelId ("ch_9");
    EXPECT_EQ (chain.parentChannelId, "ch_9");
    for (auto const& slot : chain.slots)
        EXPECT_EQ (slot->parentChannelId, "ch_9");
}
