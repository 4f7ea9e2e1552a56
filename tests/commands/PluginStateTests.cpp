/*
 * Runs edits on a session holding small test plug-ins and checks that each plug-in's audio,
 * instance and settings come through them. A command changes the session, the engine's chains
 * follow, and the tests read the result by processing blocks of ones or by asking the running
 * instance. Captures travel the other way: the bridge writes an instance's state into its slot
 * record, from where a save, an undo or a fresh probe instance takes it. Chains are prepared
 * before a test processes them, and a capture comes before the save or restore that relies on it.
 * Several tests also match the bridge's log lines.
 */
#include "commands/AddPluginCommand.h"
#include "commands/CreateChannelCommand.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteChannelCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateChannelsToMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "commands/InsertTreeEdits.h"
#include "commands/MainBusAddPluginCommand.h"
#include "commands/MainBusRemovePluginCommand.h"
#include "commands/MainBusSetPluginBypassCommand.h"
#include "commands/MoveChannelsToMixerCommand.h"
#include "commands/MoveInsertCommand.h"
#include "commands/RemovePluginCommand.h"
#include "commands/SetPluginBypassCommand.h"
#include "logging/ConsoleLogger.h"
#include "persistence/SessionManager.h"
#include "support/AsyncLogCapture.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "tests/commands/BridgeTestSupport.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using namespace BridgeTestSupport;

namespace
{
    using PluginState = BridgeFixture;

    // Samples per block in the prepare calls and ramp buffers here. It also gives the fade counts
    // their length: 10 blocks are 2560 samples, about 53 ms at 48 kHz, and 600 blocks are 153600
    // samples, or 3.2 s.
    constexpr int blockSize = 256;

    /** Blocks the crossfade needs to settle from one end to the other. */
    constexpr int fadeBlocks = 600;

    /** Reports playback. A plug-in then takes a parameter edit into its
        processing only with its next block, as plug-ins with a controller of
        their own always do. */
    struct PlayingHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            // Only the playing flag is set, so the optional fields such as tempo and time stay
            // absent.
            PositionInfo info;
            info.setIsPlaying (true);
            return info;
        }
    };

    // The slot id comes into being with the add, so a test has to read it back from the session
    // record before it can name the slot in a bypass or remove command. Looks at the first
    // pre-fader slot in mixer 0, which must exist.
    juce::String addedSlotId (const Okari::SessionConfig& session, size_t channel)
    {
        return session.mixers[0]->channels[channel]->preFaderInserts->getSlot (0)->slotId;
    }
} // namespace

// Follows one plug-in through add, edit, bypass, remove and undo. Since the input is ones, the
// output is the gain itself while the plug-in is heard, and 1.0 once the bypass lets the dry
// signal through.
TEST_F (PluginState, AGainPlugInIsHeardBypassedAndComesBackFromUndoWithItsState)
{
    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, gainPlugin(), true)));
    auto* processor = engine.getChannelPreFaderChain (0, 0);
    ASSERT_NE (processor, nullptr);
    auto* instance = channelInstance (0, 0, 0);
    ASSERT_NE (instance, nullptr);

    // A chain has to be prepared with rate, block size and channel count before it processes. This
    // call also fixes the 48 kHz on which the fade lengths depend.
    processor->prepare (48000.0, blockSize, 2);
    EXPECT_FLOAT_EQ (processOnes (*processor), OkariTest::gainPluginDefaultGain);

    setGain (*instance, 0.25f);
    EXPECT_FLOAT_EQ (processOnes (*processor), 0.25f);

    const auto slotId = addedSlotId (*session, 0);
    ASSERT_TRUE ((run<Okari::SetPluginBypassCommand> ("Toggle Plugin Bypass", 0, 0, slotId, true, true)));
    EXPECT_EQ (channelInstance (0, 0, 0), instance); // no rebuild for a bypass
    // Ten blocks end inside the crossfade. The strict bounds between 0.25 (plug-in) and 1.0 (dry)
    // prove a gradual change, since a hard switch would give exactly one of the two ends.
    const float midFade = processOnes (*processor, 10);
    EXPECT_GT (midFade, 0.25f);
    EXPECT_LT (midFade, 1.0f);
    EXPECT_FLOAT_EQ (processOnes (*processor, fadeBlocks), 1.0f);

    ASSERT_TRUE ((run<Okari::SetPluginBypassCommand> ("Toggle Plugin Bypass", 0, 0, slotId, true, false)));
    // Back at 0.25 rather than the default gain: the instance kept running with its setting while
    // it was bypassed.
    EXPECT_FLOAT_EQ (processOnes (*processor, fadeBlocks), 0.25f);

    // The strip stores the running plug-in's state before it removes the slot.
    session->mixers[0]->channels[0]->preFaderInserts->findSlot (slotId.toStdString())->captureState (instance);
    ASSERT_TRUE ((run<Okari::RemovePluginCommand> ("Remove Plugin", 0, 0, slotId, true)));
    EXPECT_TRUE (session->mixers[0]->channels[0]->preFaderInserts->isEmpty());

    ASSERT_TRUE (undoManager.undo());
    // The instance is looked up anew, because the remove took the earlier one out of the chain and
    // `instance` must not be used from here on.
    auto* restored = channelInstance (0, 0, 0);
    ASSERT_NE (restored, nullptr);
    EXPECT_FLOAT_EQ (getGain (*restored), 0.25f);
    // The slot must return under its old id, because commands address slots by id and one that
    // still names this slot has to find it.
    EXPECT_EQ (addedSlotId (*session, 0), slotId);
    // The chain is fetched and prepared again after the two structural edits, rather than trusting
    // the pointer and the preparation from before them.
    processor = engine.getChannelPreFaderChain (0, 0);
    processor->prepare (48000.0, blockSize, 2);
    EXPECT_FLOAT_EQ (processOnes (*processor), 0.25f);
}

namespace
{
    /** Where a plug-in runs: a channel's chain, or the main bus's when no channel. */
    struct Place
    {
        // Index into the session's mixers, as it stands after the step that the place belongs to.
        size_t mixer;
        // Empty selects the main bus, in which case `pre` chooses between the bus's own two
        // chains.
        std::optional<size_t> channel;
        bool pre = true;
        // Slot index within the chain. It is 0 except where a reorder pushes the plug-in back.
        size_t position = 0;
    };

    using Edit = std::function<bool (OkariTest::EditRoad&)>;

    /** An edit, and where the plug-in runs after it (nowhere when taken away). */
    struct Step
    {
        Edit edit;
        // Empty means that no plug-in is followed after this step: nothing is checked then, and no
        // setting is made before the next step.
        std::optional<Place> then;
    };

    struct TakeAwayCase
    {
        // Becomes the suffix of the test's name, so it must be unique and hold only letters,
        // digits and underscores, as GoogleTest demands.
        std::string name;
        std::vector<Step> steps;
    };

    // GoogleTest finds this overload through the argument's namespace and prints the readable name
    // in failure messages instead of the object's raw bytes.
    void PrintTo (const TakeAwayCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    template <typename Command, typename... Args>
    Edit runCommand (Args... args)
    {
        // The arguments are copied into the closure, because the edit runs long after the case
        // table was built. The command itself is created at each call, against the tree, session
        // and undo manager of the fixture that is running then.
        return [=] (OkariTest::EditRoad& road)
        { return road.execute (std::make_unique<Command> (road.tree, *road.session, road.undoManager, args...)); };
    }

    const Edit undo = [] (OkariTest::EditRoad& road)
    { return road.undoManager.undo(); };
    const Edit redo = [] (OkariTest::EditRoad& road)
    { return road.undoManager.redo(); };

    Edit addTo (const Place& place)
    {
        return [place] (OkariTest::EditRoad& road)
        {
            // The command is built and called at once inside the closure, as channel and main bus
            // need different command types with different arguments.
            if (place.channel.has_value())
                return runCommand<Okari::AddPluginCommand> (place.mixer, *place.channel, gainPlugin(), place.pre) (road);

            return runCommand<Okari::MainBusAddPluginCommand> (place.mixer, gainPlugin(), place.pre) (road);
        };
    }

    Edit removeFirstSlotOf (const Place& place)
    {
        // The slot is looked up when the step runs, not when the table is built: no session or
        // slot exists at that time, and the id is only known after the add.
        return [place] (OkariTest::EditRoad& road)
        {
            auto const& mixer = *road.session->mixers[place.mixer];
            auto const& chain = place.channel.has_value()
                                    ? (place.pre ? mixer.channels[*place.channel]->preFaderInserts : mixer.channels[*place.channel]->postFaderInserts)
                                    : (place.pre ? mixer.mainBusPreChain : mixer.mainBusPostChain);
            // Holds its own copy of the id, so the command does not depend on the slot that it is
            // about to take out of the chain.
            const juce::String slotId (chain->getSlot (0)->slotId);

            if (place.channel.has_value())
                return runCommand<Okari::RemovePluginCommand> (place.mixer, *place.channel, slotId, place.pre) (road);

            return runCommand<Okari::MainBusRemovePluginCommand> (place.mixer, slotId, place.pre) (road);
        };
    }

    /** Every way a plug-in is taken away and given back: a command with its
        undo, and the redo of it after that undo. */
    std::vector<TakeAwayCase> takeAwayCases()
    {
        // Places are written as mixer, channel, pre-fader, position. Empty braces for the channel
        // mean the main bus, so `busPost` is the chain after mixer 0's main fader.
        const Place channelPre{ 0, 0, true }, channelPost{ 0, 0, false }, busPre{ 0, {}, true }, busPost{ 0, {}, false };
        const Place lastChannel{ 0, 3, true }, inSecondMixer{ 1, 0, true }, secondInChain{ 0, 0, true, 1 };
        // Cases that delete mixer 0 or carry a channel across create this mixer first; it becomes
        // index 1. Duplicating the mixer needs no such step, as the copy itself lands at index 1.
        const auto secondMixer = runCommand<Okari::CreateMixerCommand> (juce::String ("Second"));
        const std::vector<size_t> firstChannel{ 0 };

        // Each entry is a name and its steps, each step an edit and the place to look afterwards.
        // Where an undo follows a redo, the setting made in between must survive too, so a state
        // stored once at the first run is not enough. In the reorder case the second add leaves
        // the first plug-in at slot 0; moving slot 1 to 0 then pushes it to position 1, and the
        // undo brings it back.
        return {
            { "AddBeforeAChannelsFader", { { addTo (channelPre), channelPre }, { undo, {} }, { redo, channelPre }, { undo, {} }, { redo, channelPre } } },
            { "AddAfterAChannelsFader", { { addTo (channelPost), channelPost }, { undo, {} }, { redo, channelPost } } },
            { "AddBeforeTheMainBusFader", { { addTo (busPre), busPre }, { undo, {} }, { redo, busPre } } },
            { "AddAfterTheMainBusFader", { { addTo (busPost), busPost }, { undo, {} }, { redo, busPost }, { undo, {} }, { redo, busPost } } },
            { "RemoveFromAChannel", { { addTo (channelPre), channelPre }, { removeFirstSlotOf (channelPre), {} }, { undo, channelPre }, { redo, {} }, { undo, channelPre } } },
            { "RemoveFromTheMainBus", { { addTo (busPost), busPost }, { removeFirstSlotOf (busPost), {} }, { undo, busPost }, { redo, {} }, { undo, busPost } } },
            { "DeleteTheChannel",
              { { addTo (lastChannel), lastChannel },
                { [] (OkariTest::EditRoad& road)
                  { return road.execute (Okari::makeDeleteChannelCommand (road.tree, *road.session, road.undoManager, 0, 3)); },
                  {} },
                { undo, lastChannel },
                { redo, {} },
                { undo, lastChannel } } },
            { "DeleteTheMixer",
              { { secondMixer, {} },
                { addTo (channelPre), channelPre },
                { runCommand<Okari::DeleteMixerCommand> (size_t{ 0 }), {} },
                { undo, channelPre },
                { redo, {} },
                { undo, channelPre } } },
            { "MoveTheChannelToAnotherMixer",
              { { secondMixer, {} },
                { addTo (channelPre), channelPre },
                { runCommand<Okari::MoveChannelsToMixerCommand> (size_t{ 0 }, size_t{ 1 }, firstChannel), inSecondMixer },
                { undo, channelPre },
                { redo, inSecondMixer },
                { undo, channelPre } } },
            { "DuplicateTheChannelToAnotherMixer",
              { { secondMixer, {} },
                { addTo (channelPre), channelPre },
                { runCommand<Okari::DuplicateChannelsToMixerCommand> (size_t{ 0 }, size_t{ 1 }, firstChannel), inSecondMixer },
                { undo, {} },
                { redo, inSecondMixer } } },
            { "DuplicateTheMixer",
              { { addTo (channelPre), channelPre },
                { runCommand<Okari::DuplicateMixerCommand> (0), inSecondMixer },
                { undo, {} },
                { redo, inSecondMixer } } },
            { "ReorderTheChannelsChain",
              { { addTo (channelPre), channelPre },
                { addTo (channelPre), channelPre },
                { runCommand<Okari::MoveInsertCommand> (size_t{ 0 }, size_t{ 0 }, true, 1, 0), secondInChain },
                { undo, channelPre } } },
        };
    }

    // Runs one case per parameter. The fixture itself is handed to the edits as the road they act
    // on, so they change the very session and engine that `instanceAt` reads.
    class TakenAwayAndGivenBack : public PluginState, public ::testing::WithParamInterface<TakeAwayCase>
    {
    protected:
        // Finds the running instance in the engine, not the record in the session. Gives null when
        // the chain, the slot or its instance is missing, so that the test can report a plug-in
        // that did not come back.
        juce::AudioPluginInstance* instanceAt (const Place& place)
        {
            auto* processor = place.channel.has_value() ? channelChain (place.mixer, *place.channel, place.pre)
                                                        : (place.pre ? engine.getMainBusPreChain (place.mixer) : engine.getMainBusPostChain (place.mixer));
            auto* state = processor != nullptr ? processor->getSlot (place.position) : nullptr;
            return state != nullptr ? state->instance.get() : nullptr;
        }
    };

    // Whatever takes a plug-in away and gives it back (a command, its undo or
    // its redo), it comes back with the setting the user made in it last,
    // though no capture ran between that setting and the step.
    TEST_P (TakenAwayAndGivenBack, ThePlugInKeepsTheSettingTheUserLeft)
    {
        // Until the first setting is made, a newly added plug-in must show the default gain.
        auto expected = OkariTest::gainPluginDefaultGain;
        std::optional<Place> at;
        auto const& steps = GetParam().steps;

        for (size_t s = 0; s < steps.size(); ++s)
        {
            SCOPED_TRACE ("step " + std::to_string (s));

            // A setting made in the plug-in's own editor: the session knows nothing of it.
            if (at.has_value())
            {
                // The value depends on the step, so a state left over from an earlier step cannot
                // pass. In the first case, step 1 sets 0.15 before the undo and step 2's redo must
                // bring 0.15 back; step 3 then sets 0.25, which step 4 must show.
                expected = 0.1f + 0.05f * (float)s;
                // The step before has already asserted an instance at this place, so the pointer
                // can be used without another check.
                setGain (*instanceAt (*at), expected);
            }

            ASSERT_TRUE (steps[s].edit (*this));
            // From here on the plug-in is expected at its new place, which may be another mixer or
            // slot. For a duplicate it is the copy that is followed, not the original.
            at = steps[s].then;

            if (at.has_value())
            {
                auto* instance = instanceAt (*at);
                ASSERT_NE (instance, nullptr);
                EXPECT_FLOAT_EQ (getGain (*instance), expected);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Edits, TakenAwayAndGivenBack, ::testing::ValuesIn (takeAwayCases()),
                              [] (const ::testing::TestParamInfo<TakeAwayCase>& info)
                              { return info.param.name; });
} // namespace

namespace
{
    // Runs the same test for two kinds of plug-in behaviour, chosen by the bool parameter.
    class StoppedDeviceEdit : public PluginState, public ::testing::WithParamInterface<bool>
    {
    protected:
        void SetUp() override
        {
            PluginState::SetUp();

            if (GetParam())
                mode.emplace();
        }

        // Engaged only for the parameter true, and then before the test body adds a plug-in. It
        // lasts until the fixture is destroyed, so the mode covers the whole test, captures and
        // probes included.
        std::optional<OkariTest::EditsOnlyInBlocks> mode;
    };

INSTANTIATE_TEST_SUITE_P (PlugInKinds, StoppedDeviceEdit, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "EditsOnlyInBlocksWithSamples" : "EditsInAnyBlock"; });

// Edits one channel plug-in and one main-bus plug-in when no further block will run, then checks
// that the capture alone gets the edits into the saved file. The two gains differ, so states
// swapped between channel and bus would show.
TEST_P (StoppedDeviceEdit, AnEditMadeWithTheDeviceStoppedSurvivesSaveAndLoad)
{
    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, gainPlugin(), true)));
    ASSERT_TRUE ((run<Okari::MainBusAddPluginCommand> ("Add Main-Bus Plugin", 0, gainPlugin(), false)));
    auto* channelPlugin = channelInstance (0, 0, 0);
    auto* busPlugin = engine.getMainBusPostChain (0)->getSlot (0)->instance.get();
    ASSERT_NE (channelPlugin, nullptr);
    ASSERT_NE (busPlugin, nullptr);

    // The plug-ins have played; then the device stops and the user edits.
    PlayingHead head;
    // The head says "playing" although no device runs, so an edit waits for the plug-in's next
    // block instead of entering its processing at once.
    channelPlugin->setPlayHead (&head);
    busPlugin->setPlayHead (&head);
    auto* channelProcessor = engine.getChannelPreFaderChain (0, 0);
    auto* busProcessor = engine.getMainBusPostChain (0);
    channelProcessor->prepare (48000.0, blockSize, 2);
    busProcessor->prepare (48000.0, blockSize, 2);
    // One block through each chain puts the plug-ins in the condition of having played before the
    // edits are made.
    EXPECT_FLOAT_EQ (processOnes (*channelProcessor), OkariTest::gainPluginDefaultGain);
    EXPECT_FLOAT_EQ (processOnes (*busProcessor), OkariTest::gainPluginDefaultGain);
    ASSERT_NE (engine.getDeviceManager().getState(), DeviceManager::running);
    // No test code processes a block between these edits and the capture, so the capture has to
    // make the plug-ins take them up before it reads their states.
    setGain (*channelPlugin, 0.25f);
    setGain (*busPlugin, 0.75f);

    // Must come before the save: the file is written from the session records, and the capture is
    // what brings the running plug-ins' states into them.
    bridge->captureAllPluginStates();
    OkariTest::TempFolder folder;
    const juce::File file (juce::String ((folder.get() / "edited.okr").string()));
    SessionManager files;
    ASSERT_TRUE (files.saveSession (*session, file)) << files.lastError;
    auto loaded = files.loadSession (file);
    ASSERT_TRUE (loaded.has_value()) << files.lastError;

    struct Case
    {
        const char* what;
        std::shared_ptr<Okari::PluginSlot> slot;
        float gain;
    };

    for (auto const& c : { Case{ "channel", loaded->mixers[0]->channels[0]->preFaderInserts->getSlot (0), 0.25f },
                           Case{ "main bus", loaded->mixers[0]->mainBusPostChain->getSlot (0), 0.75f } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_NE (c.slot, nullptr);
        // A fresh instance knows nothing of the edits, so the gain it shows after the restore can
        // only come from the loaded slot.
        auto probe = makeGainInstance();
        ASSERT_NE (probe, nullptr);
        c.slot->restoreState (probe.get());
        EXPECT_FLOAT_EQ (getGain (*probe), c.gain);
    }

    // The channel capture for a delete or a move hands edits over the same way.
    setGain (*channelPlugin, 0.4f);
    // The slot still holds 0.25 from the earlier capture. Reading 0.4 below therefore proves that
    // this call took a new state.
    bridge->captureChannelPluginStates (0, 0);
    auto probe = makeGainInstance();
    session->mixers[0]->channels[0]->preFaderInserts->getSlot (0)->restoreState (probe.get());
    EXPECT_FLOAT_EQ (getGain (*probe), 0.4f);

    // The plug-ins live on in the fixture's engine after the local `head` is gone, so they must
    // let go of its address first.
    channelPlugin->setPlayHead (nullptr);
    busPlugin->setPlayHead (nullptr);
}

} // namespace

// A bypass on the main bus must act on the running chain: the rebuild counter and the instance
// pointer stay as they were, while the sound fades over to dry.
TEST_F (PluginState, AMainBusBypassIsHeardWithoutAStructuralChange)
{
    ASSERT_TRUE ((run<Okari::MainBusAddPluginCommand> ("Add Main-Bus Plugin", 0, gainPlugin(), true)));
    auto* processor = engine.getMainBusPreChain (0);
    auto* instance = busInstance (0, 0);
    ASSERT_NE (instance, nullptr);
    processor->prepare (48000.0, blockSize, 2);
    EXPECT_FLOAT_EQ (processOnes (*processor), OkariTest::gainPluginDefaultGain);

    const auto rebuilds = engineRebuilds;
    const auto slotId = session->mixers[0]->mainBusPreChain->getSlot (0)->slotId;
    ASSERT_TRUE ((run<Okari::MainBusSetPluginBypassCommand> ("Toggle Main-Bus Plugin Bypass", 0, juce::String (slotId), true, true)));
    EXPECT_EQ (engineRebuilds, rebuilds);
    EXPECT_EQ (busInstance (0, 0), instance);
    EXPECT_FLOAT_EQ (processOnes (*processor, fadeBlocks), 1.0f);

    // Main-bus states are captured like channel ones, so a rebuild or a save keeps them.
    setGain (*instance, 0.75f);
    // The plug-in is still bypassed here and the chain puts out 1.0, so the gain of 0.75 can be
    // seen only in the captured state. Capturing must not skip bypassed slots.
    bridge->captureAllPluginStates();
    const auto& state = session->mixers[0]->mainBusPreChain->getSlot (0)->pluginState;
    auto probe = makeGainInstance();
    ASSERT_NE (probe, nullptr);
    probe->setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_FLOAT_EQ (getGain (*probe), 0.75f);
}

// Adding a channel runs the recreation pass over the session, and that pass must leave plug-ins on
// other strips alone. Equal pointers show that the instances are the same ones, not equal copies.
TEST_F (PluginState, AStructuralChangeElsewhereRecreatesNothing)
{
    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 1, gainPlugin(), true)));
    ASSERT_TRUE ((run<Okari::MainBusAddPluginCommand> ("Add Main-Bus Plugin", 0, gainPlugin(), false)));
    auto* channelPlugin = channelInstance (0, 1, 0);
    auto* busPlugin = engine.getMainBusPostChain (0)->getSlot (0)->instance.get();
    ASSERT_NE (channelPlugin, nullptr);
    ASSERT_NE (busPlugin, nullptr);
    setGain (*channelPlugin, 0.125f);

    // Starts after the two adds, so that the counts checked below belong to the channel edit and
    // not to the plug-ins' own creation.
    OkariTest::AsyncLogCapture log;
    ASSERT_TRUE ((run<Okari::CreateChannelCommand> ("Add Channel", 0, juce::String ("New"), 0, 0)));

    EXPECT_EQ (channelInstance (0, 1, 0), channelPlugin);
    EXPECT_EQ (engine.getMainBusPostChain (0)->getSlot (0)->instance.get(), busPlugin);
    EXPECT_FLOAT_EQ (getGain (*channelPlugin), 0.125f);
    EXPECT_TRUE (log.contains ("UIBridge::recreateSessionPlugins: Completed. Recreated: 0, Failed: 0"));
    // The bridge works here with 48000 Hz and 512 samples, not with the block size of this test,
    // which has prepared no chain.
    EXPECT_TRUE (log.contains ("UIBridge::recreateSessionPlugins: Starting plugin recreation at 48000.000000 Hz, block 512"));
}

// Puts slots with a stored state straight into the records, lets the engine build its chains while
// the plug-in is unknown, and then has the bridge fill the gaps. Covers a post-fader channel chain
// and the main bus.
TEST_F (PluginState, RecreationFillsEmptySlotsWithTheirSavedState)
{
    // Slots in the records with a saved state but no running instance: the
    // engine's rebuild left them empty while the plug-in was not yet known.
    auto description = gainPlugin();
    auto probe = makeGainInstance();
    ASSERT_NE (probe, nullptr);
    setGain (*probe, 0.75f);

    auto slot = std::make_shared<Okari::PluginSlot> ("restored", description, 0);
    slot->captureState (probe.get());
    session->mixers[0]->channels[2]->postFaderInserts->addSlot (slot);
    auto busSlot = std::make_shared<Okari::PluginSlot> ("bus", description, 0);
    busSlot->captureState (probe.get());
    session->mixers[0]->mainBusPreChain->addSlot (busSlot);

    auto& known = OkariTest::readyPluginManager().getKnownPluginList();
    // The order matters: with the type removed, the engine update cannot create the instances and
    // leaves the slots empty. The type is put back before the recreation, which needs it.
    known.removeType (description);
    engine.updateRuntimeState();
    known.addType (description);
    // Makes sure that the starting point is really an empty slot; otherwise the recreation would
    // have nothing to do and the test would prove nothing. The last argument, false, selects the
    // post-fader chain.
    ASSERT_EQ (channelInstance (0, 2, 0, false), nullptr);

    OkariTest::AsyncLogCapture log;
    bridge->recreateSessionPlugins();

    ASSERT_NE (channelInstance (0, 2, 0, false), nullptr);
    EXPECT_FLOAT_EQ (getGain (*channelInstance (0, 2, 0, false)), 0.75f);
    ASSERT_NE (busInstance (0, 0), nullptr);
    EXPECT_FLOAT_EQ (getGain (*busInstance (0, 0)), 0.75f);

    const auto* state = channelSlot (0, 2, 0, false);
    // A recreated plug-in must be ready to process and already fully faded in. Current and target
    // mix are both 1, so the crossfade does not start from dry.
    EXPECT_TRUE (state->prepared);
    EXPECT_EQ (state->wet, 1.0f);
    EXPECT_EQ (state->target, 1.0f);
    EXPECT_TRUE (log.contains ("UIBridge: Recreated plugin 'Okari Test Gain' for channel 2 post-fader slot 0"));
    EXPECT_TRUE (log.contains ("UIBridge: Recreated plugin 'Okari Test Gain' (mixer 0 main-bus pre-fader slot 0)"));
    EXPECT_TRUE (log.contains ("UIBridge::recreateSessionPlugins: Completed. Recreated: 2, Failed: 0"));

    // A second pass leaves running instances alone.
    auto* running = channelInstance (0, 2, 0, false);
    // A separate capture for the second pass, because the first one already holds a completion
    // line with other counts.
    OkariTest::AsyncLogCapture again;
    bridge->recreateSessionPlugins();
    EXPECT_EQ (channelInstance (0, 2, 0, false), running);
    EXPECT_TRUE (again.contains ("UIBridge::recreateSessionPlugins: Completed. Recreated: 0, Failed: 0"));
}

// The plug-in is in the known list, but its file is gone. Recreation therefore gets past the list
// check and fails on loading, which counts as a failure, unlike a slot whose plug-in is not in the
// list at all.
TEST_F (PluginState, AMissingPlugInFileCountsAsFailed)
{
    auto description = gainPlugin();
    // The copy lives in the test's own folder: beside the built plug-ins it
    // would be one more bundle for a scan test running at the same time.
    OkariTest::TempFolder folder;
    const juce::File copy (juce::String ((folder / "OkariTestGainGone.vst3").string()));
    ASSERT_TRUE (OkariTest::gainPluginBundle().copyDirectoryTo (copy));
    // Only the path changes, so the description stays valid for the gain plug-in but leads to the
    // copy that is deleted next.
    description.fileOrIdentifier = copy.getFullPathName();
    OkariTest::readyPluginManager().getKnownPluginList().addType (description);
    ASSERT_TRUE (copy.deleteRecursively());

    session->mixers[0]->channels[3]->preFaderInserts->addSlot (std::make_shared<Okari::PluginSlot> ("gone", description, 0));
    engine.updateRuntimeState();

    OkariTest::AsyncLogCapture log;
    bridge->recreateSessionPlugins();

    EXPECT_EQ (channelInstance (0, 3, 0), nullptr);
    EXPECT_TRUE (log.contains ("UIBridge: Processing pre-fader for channel 3, chain has 1 slots"));
    EXPECT_TRUE (log.contains ("UIBridge: Slot has plugin: Okari Test Gain, format: VST3, file: " + copy.getFullPathName().toStdString()));
    EXPECT_TRUE (log.contains ("UIBridge::recreateSessionPlugins: Completed. Recreated: 0, Failed: 1"));

    const auto lines = log.lines();
    // Matches lines that begin with this text, since the reason after the colon may vary. Exactly
    // one is expected, so a slot tried or reported twice would fail.
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(),
                              [] (const std::string& line)
                              { return line.rfind ("UIBridge: Failed to recreate plugin 'Okari Test Gain': ", 0) == 0; }),
               1);
    // The known list is shared through the ready plug-in manager, so the entry for the deleted
    // file is taken out again and cannot reach other tests.
    OkariTest::readyPluginManager().getKnownPluginList().removeType (description);
}

TEST_F (PluginState, ASlotNamingAnUnknownPlugInStaysEmptyKeepsItsStateAndWarns)
{
    // The real gain plug-in's file, but not as the scan described it: a
    // foreign session cannot make the console load what it names.
    auto description = gainPlugin();
    // An XOR with a nonzero constant changes the id whatever it was, so name and path still match
    // the scanned plug-in but the identity does not.
    description.uniqueId ^= 0x5a5a;

    auto loaded = Okari::createDefaultSession();
    auto slot = std::make_shared<Okari::PluginSlot> ("foreign", description, 0);
    // Twelve bytes are the text without its terminating zero. No plug-in could read them, so they
    // can come back at the end only if nobody replaced them.
    slot->pluginState.append ("opaque state", 12);
    loaded.mixers[0]->channels[0]->preFaderInserts->addSlot (slot);

    OkariTest::TempFolder folder;
    const juce::File file (juce::String ((folder.get() / "foreign.okr").string()));
    SessionManager files;
    ASSERT_TRUE (files.saveSession (loaded, file)) << files.lastError;
    auto opened = files.loadSession (file);
    ASSERT_TRUE (opened.has_value()) << files.lastError;

    // The level logger writes through the asynchronous one the capture reads.
    OkariTest::AsyncLogCapture levelLog;

    if (! ConsoleLogger::getInstance().isInitialised())
        ConsoleLogger::getInstance().initialise ("unused: the running asynchronous logger keeps its file");

    // Ownership of the opened session passes to the engine, and `opened` must not be read
    // afterwards. The fixture's pointer, the dispatcher and the sync manager must then be pointed
    // at the new object and the tree rebuilt from it, before the bridge goes through the slots.
    engine.setSession (std::make_unique<Okari::SessionConfig> (std::move (*opened)));
    engine.updateRuntimeState();
    session = engine.getSession();
    dispatcher->session = session;
    syncManager->setSession (session);
    tree.buildTreeFromSession (*session);
    bridge->recreateSessionPlugins();

    // No instance, yet the engine's slot is there: the unknown plug-in keeps its place in the
    // chain.
    EXPECT_EQ (channelInstance (0, 0, 0), nullptr);
    ASSERT_NE (channelSlot (0, 0, 0), nullptr);
    EXPECT_TRUE (levelLog.contains ("[WARNING] UIBridge: Plugin 'Okari Test Gain' (VST3, " + description.fileOrIdentifier.toStdString()
                                    + ") is not in the known plugin list - slot left empty"));

    // The state survives capture, rebuild and another save.
    bridge->captureAllPluginStates();
    // Writes the tree back over the session model, so the state has to survive in the tree as well
    // as in the record. A capture that stored an empty state for the missing instance would show
    // up here.
    dispatcher->syncModelFromTree();
    const juce::File resaved (juce::String ((folder.get() / "resaved.okr").string()));
    ASSERT_TRUE (files.saveSession (*session, resaved)) << files.lastError;
    auto again = files.loadSession (resaved);
    ASSERT_TRUE (again.has_value());
    const auto kept = again->mixers[0]->channels[0]->preFaderInserts->getSlot (0);
    ASSERT_NE (kept, nullptr);
    // Both the bytes and the altered id must be unchanged, so that the session could still find
    // its plug-in where that one is known.
    EXPECT_EQ (kept->pluginState.toString(), "opaque state");
    EXPECT_EQ (kept->description.uniqueId, description.uniqueId);
}

// Checks the tree side of a channel capture: the states must end up as properties of the channel's
// slot nodes, and a missing chain node must be created on the way.
TEST_F (PluginState, ChannelCaptureWritesStatesIntoTheChannelNode)
{
    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, gainPlugin(), true)));
    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, gainPlugin(), false)));
    setGain (*channelInstance (0, 0, 0), 0.25f);
    setGain (*channelInstance (0, 0, 0, false), 0.75f);

    // A node that lacks its pre-fader chain gets one from the record.
    auto channelNode = tree.getChannelTree (0, 0);
    tree.isSyncing = true; // keep the dispatcher from following this upkeep
    // The null undo manager keeps this removal out of the undo history.
    channelNode.removeChild (Okari::getInsertChainTree (channelNode, true), nullptr);
    tree.isSyncing = false;

    OkariTest::AsyncLogCapture log;
    bridge->captureChannelPluginStates (0, 0);

    // Looked up again from the tree, because the earlier chain node was removed and the capture
    // must have attached a new one.
    const auto preChain = Okari::getInsertChainTree (tree.getChannelTree (0, 0), true);
    ASSERT_TRUE (preChain.isValid());
    ASSERT_EQ (preChain.getNumChildren(), 1);
    EXPECT_TRUE (preChain.getChild (0).hasProperty (IDs::pluginState));
    const auto postSlot = Okari::getInsertChainTree (tree.getChannelTree (0, 0), false).getChild (0);
    juce::MemoryBlock postState;
    // The tree holds the state as Base64 text, so it is decoded to bytes before a probe can load
    // it. The post-fader gain of 0.75 differs from the pre-fader 0.25, which would reveal mixed-up
    // chains.
    ASSERT_TRUE (postState.fromBase64Encoding (postSlot[IDs::pluginState].toString()));
    auto probe = makeGainInstance();
    probe->setStateInformation (postState.getData(), (int)postState.getSize());
    EXPECT_FLOAT_EQ (getGain (*probe), 0.75f);

    EXPECT_TRUE (log.contains ("UIBridge::captureChannelPluginStates: Capturing for mixer 0 channel 0"));
    EXPECT_TRUE (log.contains ("UIBridge::captureChannelPluginStates: Created InsertChain tree for pre-fader"));
    EXPECT_TRUE (log.contains ("UIBridge::captureChannelPluginStates: slot 0 - slot=1, hasPlugin=1, runtimeState=1, instance=1"));
    // Two states are one from the pre-fader chain and one from the post-fader chain.
    EXPECT_TRUE (log.contains ("UIBridge::captureChannelPluginStates: Captured 2 plugin states for channel 0"));
}

TEST_F (PluginState, WithoutRunningPlugInsNothingIsCaptured)
{
    OkariTest::AsyncLogCapture log;
    bridge->captureAllPluginStates();
    EXPECT_TRUE (log.contains ("UIBridge::captureAllPluginStates: Captured 0 plugin states"));
}

// The sample that hands edits over must leave nothing of itself in the
// plug-in's running state: after the capture the plug-in plays exactly as a
// freshly prepared one, with no gap and no stale tail in its delay line,
// whether it stayed prepared or the device had released it and prepares it
// again.
TEST_F (PluginState, TheHandOverBlockLeavesNoTraceInThePlugInsAudio)
{
    auto const latency = OkariTest::describePlugin (OkariTest::latencyPluginBundle());
    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, latency, true)));
    auto* processor = engine.getChannelPreFaderChain (0, 0);
    ASSERT_NE (processor, nullptr);
    processor->prepare (48000.0, blockSize, 2);
    // With the device idle no audio callback processes the chain, so the only blocks are the
    // test's own and the one the capture runs.
    ASSERT_EQ (engine.getDeviceManager().getState(), DeviceManager::idle);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto playRamp = [&] (float from)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, from + (float)i);

        // Processing is in place: the ramp in the buffer is replaced by the plug-in's output,
        // which the loop below inspects.
        processor->process (buffer, midi);
    };

    // The prepared case runs first, so the second round starts on a chain that can still play its
    // ramp before it is released.
    for (auto const released : { false, true })
    {
        SCOPED_TRACE (released ? "released by a device stop" : "prepared");
        // These samples run from 1000 to 1255, far above the 1 to 256 of the later ramp, so
        // anything left in the delay line is easy to recognise.
        playRamp (1000.0f); // the delay line now holds the ramp's last samples

        if (released)
            processor->releaseResources();

        bridge->captureAllPluginStates();

        if (released)
        {
            // The capture must not leave the slot marked as prepared after the device has released
            // it.
            EXPECT_FALSE (processor->getSlot (0)->prepared);
            processor->prepare (48000.0, blockSize, 2);
        }

        playRamp (1.0f);

        // Silence for the plug-in's latency (processing starts from a clear
        // delay line), then the ramp, continuous: no missing or repeated sample.
        for (int i = 0; i < blockSize; ++i)
        {
            // With a latency of L samples, sample L must be 1, sample L + 1 must be 2, and so on.
            // Whole numbers of this size are exact in a float, so the comparison needs no
            // tolerance.
            auto const expected = i < OkariTest::latencyPluginSamples ? 0.0f : (float)(1 + i - OkariTest::latencyPluginSamples);
            ASSERT_EQ (buffer.getSample (0, i), expected) << "sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), expected) << "sample " << i;
        }
    }
}

// A real third-party VST3 plug-in takes a parameter edit into its state only
// in a block that has samples. The bundle is copied into the test's own
// plug-in folder and found by the console's own scanner.
TEST_F (PluginState, AThirdPartyPlugInKeepsAnEditMadeWithNoDeviceRunning)
{
    const juce::File installed ("/usr/lib/vst3/ZamCompX2.vst3");
    ASSERT_TRUE (installed.isDirectory()) << "Debian's zam-plugins is not installed (the test command installs it)";

    OkariTest::TempFolder folder;
    const juce::File root (juce::String (folder.get().string()));
    // The bundle gets a folder of its own, so scanning its parent directory finds this copy and
    // nothing else from the test's files.
    const auto bundle = root.getChildFile ("plugins/ZamCompX2.vst3");
    ASSERT_TRUE (bundle.createDirectory().wasOk());
    ASSERT_TRUE (installed.copyDirectoryTo (bundle));

    juce::PluginDescription description;
    {
        // On Linux JUCE takes the application data folder from this variable, which keeps the
        // scanning manager's files inside the test folder. It is declared before the manager and
        // so outlives it.
        OkariTest::ScopedEnvironment appData ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8());
        PluginManager scanning;
        scanning.initialize();
        scanning.setScannerForTesting (juce::File (OKARI_PLUGIN_SCANNER), 300000);
        bool done = false;
        // The scan is asynchronous and reports its end through `done`, which is captured by
        // reference. The loop below has to keep dispatching messages for that callback to arrive;
        // 30000 rounds of 10 ms limit the wait to about 300 s.
        scanning.scanForPluginsAsync (
            { bundle.getParentDirectory().getFullPathName() }, [] (float) {}, [&] (bool, int)
            { done = true; },
            [] (const juce::String&) {});

        // The completion arrives as a message; the limit is only against a hang.
        for (int i = 0; i < 30000 && ! done; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        ASSERT_TRUE (done);

        // The description is copied out, since the scanning manager ends with this block. If
        // nothing matches, its name stays empty and the check after the block fails.
        for (auto const& type : scanning.getKnownPluginList().getTypes())
            if (type.name == "ZamCompX2")
                description = type;

        scanning.shutdown();
    }

    ASSERT_EQ (description.name, "ZamCompX2") << "the scanner did not find the copied bundle";
    // Makes sure that the scanner's entry leads to the copy in the test folder, not to the
    // installed bundle.
    ASSERT_TRUE (description.fileOrIdentifier.startsWith (root.getFullPathName()));
    OkariTest::readyPluginManager().getKnownPluginList().addType (description);

    ASSERT_TRUE ((run<Okari::AddPluginCommand> ("Add Plugin", 0, 0, description, true)));
    auto* instance = channelInstance (0, 0, 0);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (engine.getDeviceManager().getState(), DeviceManager::idle);

    // Gives the first parameter whose name begins with the given text, ignoring case, or null if
    // there is none.
    auto parameterNamed = [] (juce::AudioPluginInstance& plugin, const juce::String& name) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64).startsWithIgnoreCase (name))
                return parameter;

        return nullptr;
    };

    auto* knee = parameterNamed (*instance, "Knee");
    auto* ratio = parameterNamed (*instance, "Ratio");
    ASSERT_NE (knee, nullptr);
    ASSERT_NE (ratio, nullptr);

    // One setting made while blocks run, as with a running device...
    auto* processor = engine.getChannelPreFaderChain (0, 0);
    processor->prepare (48000.0, blockSize, 2);
    // Chooses a value well away from the present one: 0.3 leads to 0.8, and 0.5 or more leads to
    // 0.2. The distance is at least 0.3, far beyond the tolerance used below, so an edit that was
    // lost cannot pass.
    auto const ratioValue = ratio->getValue() < 0.5f ? 0.8f : 0.2f;
    ratio->setValueNotifyingHost (ratioValue);
    // Four blocks with samples let the plug-in take up the ratio in the ordinary way, as a
    // counterpart to the knee, which gets no block from the test.
    processOnes (*processor, 4);

    // ...and one with nothing running, before the capture and the save.
    auto const kneeValue = knee->getValue() < 0.5f ? 0.75f : 0.25f;
    knee->setValueNotifyingHost (kneeValue);
    // Kept from the running plug-in, so that the restored one can also be compared by the value it
    // displays.
    auto const kneeText = knee->getCurrentValueAsText();

    bridge->captureAllPluginStates();
    const juce::File file (root.getChildFile ("zam.okr"));
    SessionManager files;
    ASSERT_TRUE (files.saveSession (*session, file)) << files.lastError;
    auto loaded = files.loadSession (file);
    ASSERT_TRUE (loaded.has_value()) << files.lastError;

    juce::String error;
    // Created directly by the plug-in manager, outside the session, so it starts with the
    // plug-in's defaults and gets both settings only from the loaded slot.
    auto probe = OkariTest::readyPluginManager().createPluginInstance (description, 48000.0, 512, error);
    ASSERT_NE (probe, nullptr) << error;
    loaded->mixers[0]->channels[0]->preFaderInserts->getSlot (0)->restoreState (probe.get());
    // The tolerance allows for rounding when the plug-in converts between its own units and the 0
    // to 1 range.
    EXPECT_NEAR (parameterNamed (*probe, "Knee")->getValue(), kneeValue, 1.0e-3f) << "knee " << kneeText;
    EXPECT_EQ (parameterNamed (*probe, "Knee")->getCurrentValueAsText(), kneeText);
    EXPECT_NEAR (parameterNamed (*probe, "Ratio")->getValue(), ratioValue, 1.0e-3f);
}
