/*
 * Checks that edits of values such as gain, pan, mute, sends, route values and bypass are written
 * into the existing session records, with no model or engine rebuild. That matters because the
 * engine's snapshot points at those very records, so they have to be changed in place and not
 * replaced. The fixture counts model rebuilds through the dispatcher's hook and compares records
 * and tree with what a full build from the other side gives. Random edits with undo and redo run
 * against these comparisons, a table checks single values and their undo steps, and a last test
 * shows which edits still go through the rebuild.
 */
#include "commands/MainBusSetPluginBypassCommand.h"
#include "commands/RenameChannelCommand.h"
#include "commands/SetAuxSendEnabledCommand.h"
#include "commands/SetAuxSendLevelCommand.h"
#include "commands/SetAuxSendTapPointCommand.h"
#include "commands/SetChannelGainCommand.h"
#include "commands/SetChannelMuteCommand.h"
#include "commands/SetChannelPanCommand.h"
#include "commands/SetChannelSoloCommand.h"
#include "commands/SetMainBusGainCommand.h"
#include "commands/SetMainBusMuteCommand.h"
#include "commands/SetPluginBypassCommand.h"
#include "support/CallbackRig.h"
#include "tests/commands/CommandTestSupport.h"

#include <random>

using namespace CommandTestSupport;

namespace
{
    /** Two mixers of two aux and four regular channels (so every regular
        channel has two sends), DAW-fed routes, and plug-in slots (without
        instances) in a channel's pre-fader chain and a main bus's post chain. */
    Okari::SessionConfig sessionWithSendsAndSlots()
    {
        // With these numbers channels 0 and 1 of each mixer are aux and 2 to 5 are regular; the
        // tests build their indexes on that.
        OkariTest::CallbackSessionShape shape;
        shape.mixers = 2;
        shape.channelsPerMixer = 6;
        shape.auxPerMixer = 2;
        shape.dawChannels = 4;
        auto session = OkariTest::makeCallbackSession (shape);

        auto const& channel = session.mixers[1]->channels[3];
        // The tests repeat these places and ids by hand: mixer 1, channel 3, pre-fader for slot_a
        // and slot_b, and mixer 0's post chain for slot_bus. Move one and the bypass edits no
        // longer find their slot.
        channel->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_a", 0));
        channel->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("slot_b", 1));
        session.mixers[0]->mainBusPostChain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_bus", 0));
        return session;
    }

    struct LiveValues : CommandFixture
    {
        LiveValues()
            : CommandFixture (sessionWithSendsAndSlots())
        {
            // The fixture's own setup may have caused rebuilds and marks, and the tests expect
            // exact counts, so they start from zero.
            resetCounts();
            // The hook already installed is kept and called after the counting; overwriting it
            // alone would drop the work it does before a rebuild. It may be empty, hence the test
            // before the call.
            auto previous = dispatcher->onBeforeModelRebuild;
            dispatcher->onBeforeModelRebuild = [this, previous]
            {
                ++modelRebuilds;

                if (previous)
                    previous();
            };
        }

        /** The records as text, and the same after a full rebuild from the tree. */
        std::pair<juce::String, juce::String> recordsAndFullRebuild()
        {
            // The text must be taken before the rebuild, which overwrites the records from the
            // tree. An edit that reached the tree but not its record then shows up as a difference
            // between the two texts. The rebuild is called on the tree directly and not through
            // the dispatcher, so modelRebuilds does not count it.
            auto const records = Okari::SessionSerializer::toValueTree (session, 0).toXmlString();
            tree.rebuildSessionFromTree (session);
            return { records, Okari::SessionSerializer::toValueTree (session, 0).toXmlString() };
        }

        /** The live tree, and a tree built afresh from the records. */
        std::pair<juce::String, juce::String> treeAndFreshBuild() const
        {
            // Built without an undo manager, so the comparison leaves the test's history alone.
            // Both sides pass through canonical because a new build makes new send ids.
            SessionTree fresh (nullptr);
            fresh.buildTreeFromSession (session);
            return { canonical (tree.root).toXmlString(), canonical (fresh.root).toXmlString() };
        }

        /** The engine still runs its first snapshot, whose pointers are the records'. */
        void expectEngineRunsTheRecords (const RuntimeSnapshot* published)
        {
            auto const& manager = engine.getRuntimeStateManager();
            // The same pointer means that no new snapshot has been published. The sizes are
            // asserted before the loops because these index both sides.
            ASSERT_EQ (manager.getPublishedSnapshot(), published);
            ASSERT_EQ (published->mixers.size(), session.mixers.size());

            for (size_t m = 0; m < session.mixers.size(); ++m)
            {
                EXPECT_EQ (published->mixers[m].config, session.mixers[m].get());

                for (size_t c = 0; c < published->mixers[m].channels.size(); ++c)
                    EXPECT_EQ (published->mixers[m].channels[c].config, session.mixers[m]->channels[c].get());
            }

            ASSERT_EQ (published->connections.size(), session.routing.connections.size());

            // Each route is compared by its address in the session's vector, so a vector that was
            // refilled in other memory would fail even if its values were equal.
            for (size_t i = 0; i < published->connections.size(); ++i)
                EXPECT_EQ (published->connections[i].live, &session.routing.connections[i]);
        }

        // The aux channels come first in a mixer, so aux 0 and 1 are also channel indexes 0 and 1.
        juce::String auxId (size_t mixer, size_t aux) const { return session.mixers[mixer]->channels[aux]->id; }

        int modelRebuilds = 0;
    };

    TEST_F (LiveValues, RandomValueEditsWithUndoAndRedoLeaveRecordsTreeAndEngineAsAFullRebuildWould)
    {
        // Snapshot and generation are noted before the first edit and compared after the last one.
        auto const* published = engine.getRuntimeStateManager().getPublishedSnapshot();
        ASSERT_NE (published, nullptr);
        auto const generation = syncManager->getGeneration();

        for (unsigned seed : { 1u, 2u, 3u })
        {
            SCOPED_TRACE (seed);
            // The seed fixes the sequence, and the traces name seed, step and operation, so a
            // failure can be run again. All three seeds work on the same session and undo history,
            // one after the other.
            std::mt19937 random (seed);
            // The distribution includes its upper bound, so pick (n) gives 0 to n - 1; n must be
            // at least 1.
            auto pick = [&random] (int n)
            { return (size_t)std::uniform_int_distribution<int> (0, n - 1) (random); };
            auto level = [&random]
            { return std::uniform_real_distribution<float> (-60.0f, 6.0f) (random); };

            for (int step = 0; step < 250; ++step)
            {
                auto const mixer = pick (2);
                auto const channel = 2 + pick (4); // regular channels follow the two aux ones
                auto const op = pick (13);
                SCOPED_TRACE ("step " + std::to_string (step) + " op " + std::to_string (op));

                switch (op)
                {
                    case 0: run<Okari::SetChannelGainCommand> (mixer, pick (6), level()); break;
                    // Dividing by 66 brings the range of -60 to 6 down to about -0.91 to 0.09,
                    // which stays inside -1 to 1.
                    case 1: run<Okari::SetChannelPanCommand> (mixer, pick (6), level() / 66.0f); break;
                    case 2: run<Okari::SetChannelMuteCommand> (mixer, pick (6), pick (2) == 1); break;
                    case 3: run<Okari::SetChannelSoloCommand> (mixer, pick (6), pick (2) == 1); break;
                    case 4: run<Okari::SetAuxSendLevelCommand> (mixer, channel, auxId (mixer, pick (2)), level()); break;
                    case 5: run<Okari::SetAuxSendEnabledCommand> (mixer, channel, auxId (mixer, pick (2))); break;
                    case 6: run<Okari::SetAuxSendTapPointCommand> (mixer, channel, auxId (mixer, pick (2))); break;
                    case 7: pick (2) == 0 ? run<Okari::SetMainBusGainCommand> (mixer, level()) : run<Okari::SetMainBusMuteCommand> (mixer, pick (2) == 1); break;
                    case 8: run<Okari::SetPluginBypassCommand> ((size_t)1, (size_t)3, juce::String (pick (2) == 0 ? "slot_a" : "slot_b"), true, pick (2) == 1); break;
                    case 9: run<Okari::MainBusSetPluginBypassCommand> ((size_t)0, juce::String ("slot_bus"), false, pick (2) == 1); break;
                    case 10:
                    {
                        // Route values have no command: a plain undoable write.
                        undoManager.beginNewTransaction();
                        // The session's routes keep the child count above zero, which pick needs.
                        // The write goes through the undo manager, so the undo and redo cases can
                        // take it back and repeat it like a command.
                        auto route = tree.getRoutingTree().getChild ((int)pick (tree.getRoutingTree().getNumChildren()));

                        if (pick (2) == 0)
                            route.setProperty (IDs::gainDb, (double)level(), &undoManager);
                        else
                            route.setProperty (IDs::enabled, pick (2) == 1, &undoManager);

                        break;
                    }
                    // The result is ignored on purpose of the sequence: with nothing to undo the
                    // call changes nothing, and the comparisons below still have to hold. The same
                    // goes for redo after a new edit has cleared the redo steps.
                    case 11: undoManager.undo(); break;
                    default: undoManager.redo(); break;
                }

                // Compared after each step, so the first edit that goes wrong is the one reported.
                // The records come first; the fresh tree is then built from records that have just
                // been rebuilt.
                auto const [records, rebuilt] = recordsAndFullRebuild();
                ASSERT_EQ (records, rebuilt);
                auto const [live, fresh] = treeAndFreshBuild();
                ASSERT_EQ (live, fresh);
            }
        }

        // 3 seeds of 250 steps make 750 edits, undos and redos, and none of them may ask for a
        // rebuild.
        EXPECT_EQ (modelRebuilds, 0);
        EXPECT_EQ (engineRebuilds, 0);
        EXPECT_EQ (syncManager->getGeneration(), generation);
        expectEngineRunsTheRecords (published);
    }

    TEST_F (LiveValues, EachValueEditWritesItsRecordAtOnceAndTheUndoStepsStayOnePerCommand)
    {
        struct Case
        {
            const char* name;
            std::function<bool()> edit;
            std::function<float()> heard; // what the audio thread reads
            float expected;
            // The values the session starts with, which undo has to bring back.
            float before;
        };

        auto const aux = auxId (0, 1);
        auto const& channel = *session.mixers[0]->channels[2];
        auto const& bus = *session.mixers[1];
        // Send and slot are looked up once, before the edits. heard reads through these pointers,
        // so a record that was replaced instead of written would still show the old value.
        auto const send = channel.findAuxSend (aux.toStdString());
        auto const slot = session.mixers[1]->channels[3]->preFaderInserts->findSlot ("slot_b");
        ASSERT_NE (send, nullptr);
        ASSERT_NE (slot, nullptr);

        // Mute and bypass are turned into 1 or 0 so that all cases share one float comparison.
        const Case cases[] = {
            { "gain", [&]
              { return run<Okari::SetChannelGainCommand> ((size_t)0, (size_t)2, -9.5f); },
              [&]
              { return channel.gainDb.load(); },
              -9.5f, -3.0f },
            { "pan", [&]
              { return run<Okari::SetChannelPanCommand> ((size_t)0, (size_t)2, -0.5f); },
              [&]
              { return channel.pan.load(); },
              -0.5f, 0.25f },
            { "send level", [&]
              { return run<Okari::SetAuxSendLevelCommand> ((size_t)0, (size_t)2, aux, -4.0f); },
              [&]
              { return send->sendLevel.load(); },
              -4.0f, -12.0f },
            { "bus mute", [&]
              { return run<Okari::SetMainBusMuteCommand> ((size_t)1, true); },
              [&]
              { return bus.mainBusMute.load() ? 1.0f : 0.0f; },
              1.0f, 0.0f },
            { "slot bypass", [&]
              { return run<Okari::SetPluginBypassCommand> ((size_t)1, (size_t)3, juce::String ("slot_b"), true, true); },
              [&]
              { return slot->isBypassed() ? 1.0f : 0.0f; },
              1.0f, 0.0f },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.name);
            resetCounts();
            // Taken anew for each case, since a case ends with a redo and leaves its value changed
            // for the ones after it.
            auto const saved = state();

            ASSERT_TRUE (c.edit());
            EXPECT_FLOAT_EQ (c.heard(), c.expected);
            EXPECT_EQ (modifiedMarks, 1);
            // The write to the record must not become an undo action of its own: one command gives
            // one action, and undoing it restores the tree and the record together.
            EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);

            ASSERT_TRUE (undoManager.undo());
            EXPECT_FLOAT_EQ (c.heard(), c.before);
            EXPECT_EQ (state(), saved);
            ASSERT_TRUE (undoManager.redo());
            EXPECT_FLOAT_EQ (c.heard(), c.expected);
        }

        // resetCounts does not touch modelRebuilds, so this zero covers all five cases with their
        // undo and redo.
        EXPECT_EQ (modelRebuilds, 0);
        EXPECT_EQ (engineRebuilds, 0);
    }

    TEST_F (LiveValues, OtherEditsStillRebuildOnce)
    {
        // A rename is no live value: the records follow through the rebuild.
        ASSERT_TRUE (run<Okari::RenameChannelCommand> ((size_t)0, (size_t)2, juce::String ("Renamed")));
        EXPECT_EQ (modelRebuilds, 1);
        EXPECT_EQ (session.mixers[0]->channels[2]->name, "Renamed");

        // A value of a node without a record (a send node for a target the
        // channel does not send to) is left to the rebuild, which drops it.
        modelRebuilds = 0;
        auto sends = tree.getChannelTree (0, 2).getChildWithName (IDs::AuxSends);
        juce::ValueTree stray (IDs::AuxSend);
        // Set while the node is still outside the tree, so this write cannot cause a rebuild.
        stray.setProperty (IDs::targetAuxId, "nowhere", nullptr);
        sends.appendChild (stray, nullptr);
        // Appending may cause rebuilds of its own, so the count is read here and the next check
        // measures the value write alone.
        auto const afterAppend = modelRebuilds;
        // Written straight to the node, with no command and no undo step, so the change in the
        // tree must be enough to start the rebuild.
        stray.setProperty (IDs::sendLevel, -1.0, nullptr);
        EXPECT_EQ (modelRebuilds, afterAppend + 1);
        EXPECT_EQ (session.mixers[0]->channels[2]->findAuxSend ("nowhere"), nullptr);
    }
} // namespace
