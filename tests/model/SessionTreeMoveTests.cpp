/*
 * Checks moving channels and mixers within the session tree, and the finders that reach its nodes.
 * The fixture builds three mixers with four channels each, and the tests read the order back as
 * lists of ids. Successful moves run inside a transaction of the fixture's UndoManager and are
 * undone again; refused ones must leave both the tree and the undo history as they were. One test
 * takes the undo manager away, and the last covers missing nodes, an empty session and an invalid
 * root.
 */
#include "model/SessionTreeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SessionTreeTestSupport;

namespace
{
    using Names = std::vector<juce::String>;

    struct SessionTreeMoves : ::testing::Test
    {
        SessionTreeMoves()
        {
            Okari::SessionConfig session;

            for (auto const* mixerId : { "m0", "m1", "m2" })
            {
                auto mixer = std::make_shared<Okari::MixerConfig> (mixerId, mixerId);

                for (int i = 0; i < 4; ++i)
                    mixer->addChannel (std::make_shared<Okari::ChannelConfig> ("c" + std::to_string (i), "C", 0, 0));

                session.mixers.push_back (mixer);
            }

            // The build leaves nothing to undo, which the later checks that canUndo is false
            // depend on.
            tree.buildTreeFromSession (session);
        }

        // The channel ids of mixer 0 followed by the types that come after them.
        Names mixerOrder (size_t mixer = 0) const
        {
            Names order;

            // Other children are listed by type, so an expected order that ends in MainBus also
            // proves that no channel went past it.
            for (const auto& child : tree.getMixerTree (mixer))
                order.push_back (child.hasType (IDs::Channel) ? child[IDs::uniqueId].toString() : child.getType().toString());

            return order;
        }

        Names mixerIds() const
        {
            Names ids;

            for (size_t i = 0; i < tree.getNumMixers(); ++i)
                ids.push_back (tree.getMixerTree (i)[IDs::uniqueId].toString());

            return ids;
        }

        // Declared before the tree, which is given its address, and so destroyed after it.
        juce::UndoManager undoManager;
        SessionTree tree{ &undoManager };
    };

    TEST_F (SessionTreeMoves, MoveChannelsPlacesTheSelectionInOrderAndUndoesInOneStep)
    {
        struct Case
        {
            std::set<size_t> positions;
            // A gap in the order before the move, from 0 to 4, not a final index. For { 0, 2 } at
            // 3 the selection lands before c3: with c0 and c2 lifted out, that gap is 3 - 2 = 1,
            // which gives c1, c0, c2, c3.
            size_t insertAt;
            Names expected;
        };

        // Selecting all four channels leaves the order as it is, yet the move still has to succeed
        // and leave a step to undo.
        const Case cases[] = {
            { { 0, 2 }, 3, { "c1", "c0", "c2", "c3", "MainBus" } },
            { { 1, 2 }, 4, { "c0", "c3", "c1", "c2", "MainBus" } },
            { { 0, 3 }, 4, { "c1", "c2", "c0", "c3", "MainBus" } },
            { { 2, 3 }, 0, { "c2", "c3", "c0", "c1", "MainBus" } },
            { { 0, 1, 2, 3 }, 2, { "c0", "c1", "c2", "c3", "MainBus" } },
            { { 3 }, 1, { "c0", "c3", "c1", "c2", "MainBus" } },
        };

        auto const original = mixerOrder();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.expected.front() + " " + c.expected[1]);
            undoManager.beginNewTransaction ("Move");
            ASSERT_TRUE (tree.moveChannels (0, c.positions, c.insertAt));
            EXPECT_EQ (mixerOrder(), c.expected);

            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (mixerOrder(), original);
            // Nothing left after one undo means that the whole selection moved in one transaction.
            // Clearing the history then drops the redo step too, so the next case starts empty.
            EXPECT_FALSE (undoManager.canUndo());
            undoManager.clearUndoHistory();
        }
    }

    TEST_F (SessionTreeMoves, RefusedMovesChangeNothingAndRecordNoUndoAction)
    {
        auto const original = mixerOrder();
        auto const mixers = mixerIds();

        struct Case
        {
            const char* what;
            std::function<bool()> move;
        };

        // Four channels set the limits: moveChannels takes an insert position up to 4, the end, so
        // 5 is refused, while the target of moveChannel is a final index and stops at 3. One bad
        // position, as in { 1, 4 }, refuses the whole selection.
        const Case cases[] = {
            { "empty selection", [this]
              { return tree.moveChannels (0, {}, 0); } },
            { "insert past the end", [this]
              { return tree.moveChannels (0, { 0 }, 5); } },
            { "position past the end", [this]
              { return tree.moveChannels (0, { 1, 4 }, 0); } },
            { "missing mixer", [this]
              { return tree.moveChannels (3, { 0 }, 0); } },
            { "channel from equals to", [this]
              { return tree.moveChannel (0, 2, 2); } },
            { "channel to past the end", [this]
              { return tree.moveChannel (0, 0, 4); } },
            { "channel of a missing mixer", [this]
              { return tree.moveChannel (7, 0, 1); } },
            { "mixer from equals to", [this]
              { return tree.moveMixer (1, 1); } },
            { "mixer from past the end", [this]
              { return tree.moveMixer (3, 0); } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            undoManager.beginNewTransaction();
            EXPECT_FALSE (c.move());
            EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 0);
            EXPECT_FALSE (undoManager.canUndo());
            EXPECT_EQ (mixerOrder(), original);
            EXPECT_EQ (mixerIds(), mixers);
        }
    }

    TEST_F (SessionTreeMoves, MoveChannelAndMoveMixerGoThroughTheUndoManager)
    {
        undoManager.beginNewTransaction();
        // The target is the index after the move: c0 ends at 2, behind c1 and c2.
        ASSERT_TRUE (tree.moveChannel (1, 0, 2));
        EXPECT_EQ (mixerOrder (1), (Names{ "c1", "c2", "c0", "c3", "MainBus" }));
        ASSERT_TRUE (tree.moveChannel (1, 3, 0));
        EXPECT_EQ (mixerOrder (1), (Names{ "c3", "c1", "c2", "c0", "MainBus" }));

        // Both moves joined the one open transaction.
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (mixerOrder (1), (Names{ "c0", "c1", "c2", "c3", "MainBus" }));

        undoManager.beginNewTransaction();
        ASSERT_TRUE (tree.moveMixer (0, 2));
        EXPECT_EQ (mixerIds(), (Names{ "m1", "m2", "m0" }));
        // Even in the last mixer position, the moved node stays ahead of Hardware.
        EXPECT_EQ (childTypes (tree.root), (Names{ "Mixer", "Mixer", "Mixer", "Hardware", "IPC", "Routing" }));
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (mixerIds(), (Names{ "m0", "m1", "m2" }));
        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (mixerIds(), (Names{ "m1", "m2", "m0" }));
    }

    TEST_F (SessionTreeMoves, MovesWithoutAnUndoManagerAreMadeDirectly)
    {
        // Without an undo manager the moves still change the tree, and the fixture's manager must
        // record nothing of them.
        tree.undoManager = nullptr;
        ASSERT_TRUE (tree.moveChannel (0, 0, 3));
        EXPECT_EQ (mixerOrder(), (Names{ "c1", "c2", "c3", "c0", "MainBus" }));
        ASSERT_TRUE (tree.moveChannels (0, { 3 }, 0));
        EXPECT_EQ (mixerOrder(), (Names{ "c0", "c1", "c2", "c3", "MainBus" }));
        EXPECT_FALSE (undoManager.canUndo());
    }

    TEST_F (SessionTreeMoves, FindersCountOnlyTheirOwnType)
    {
        EXPECT_EQ (tree.getNumMixers(), 3u);
        EXPECT_EQ (tree.getNumChannels (2), 4u);
        EXPECT_EQ (tree.getNumChannels (3), 0u);
        // Child 4 of the mixer node is MainBus, so a finder that used the plain child index would
        // return the wrong node here.
        EXPECT_FALSE (tree.getChannelTree (0, 4).isValid());
        EXPECT_TRUE (tree.getMainBusTree (2).hasType (IDs::MainBus));
        EXPECT_FALSE (tree.getMainBusTree (3).isValid());
        EXPECT_FALSE (tree.findAuxSendTree (0, 0, "anything").isValid()); // no sends node

        // Finders hand out the live node itself.
        tree.getChannelTree (0, 1).setProperty (IDs::name, "Live", nullptr);
        EXPECT_EQ (tree.getMixerTree (0).getChild (1)[IDs::name].toString(), "Live");

        tree.buildTreeFromSession (Okari::SessionConfig());
        EXPECT_EQ (tree.getNumMixers(), 0u);
        EXPECT_FALSE (tree.getMixerTree (0).isValid());
        EXPECT_TRUE (tree.getRoutingTree().isValid());
        EXPECT_TRUE (tree.getIPCTree().isValid());
        EXPECT_TRUE (tree.getHardwareTree().isValid());

        // An invalid root has no children, so the count has to come out as 0.
        tree.root = juce::ValueTree();
        EXPECT_EQ (tree.getNumMixers(), 0u);
    }
} // namespace
