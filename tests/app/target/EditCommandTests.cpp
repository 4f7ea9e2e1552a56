/*
 * Runs the edit commands for channels and mixers against a live fixture and checks what they leave
 * behind. A test sets up the value tree, selects channels in the active mixer, fires a command by
 * number or by a direct call on the target, then compares the tree, the engine's session, the undo
 * description and the notifications. Order matters within a test, because later steps build on the
 * channels, selection and undo history left by earlier ones. A second group counts engine rebuilds
 * per structural command.
 */
#include "app/target/TargetFixture.h"
#include "commands/CreateRouteCommand.h"
#include "commands/DeleteRouteCommand.h"
#include "ui/mixer/ChannelStripMenu.h"

namespace
{
    using namespace OkariTest;
    using Okari::OkariCommandTarget;

    // Adds selection, property and routing helpers to the shared fixture. They look up the active
    // mixer at the time of the call, except routesInto, which searches the whole session by
    // channel id.
    class EditCommandTest : public TargetFixture
    {
    protected:
        Okari::SelectionManager& selection() { return bridge->getSelectionManager(); }

        // Replaces the selection in the active mixer rather than extending it, so a test can call
        // it repeatedly without leftovers. An empty list would just clear the selection.
        void select (std::initializer_list<size_t> channels)
        {
            auto const mixer = bridge->getActiveMixerIndex();
            selection().clearSelection (mixer);

            for (auto c : channels)
                selection().addToSelection (mixer, c, false);
        }

        // Reads from the value tree, not from the engine. A test that must also prove the engine
        // followed has to look at engine.getSession() separately.
        juce::var channelValue (size_t channel, const juce::Identifier& property)
        {
            return tree.getChannelTree (bridge->getActiveMixerIndex(), channel).getProperty (property);
        }

        /** What the engine plays from: the session's routes into a channel. */
        juce::StringArray routesInto (const juce::String& channelId)
        {
            // One text per route, such as "hw_in_1.0 -> 0 @ -4": source id and side, destination
            // side, gain in dB. The destination id is left out of the text, so the lists of two
            // different channels can be compared directly. The order is that of the session's
            // connections, and it counts when lists are compared.
            juce::StringArray found;

            for (auto const& c : engine.getSession()->routing.connections)
                if (c.destinationType == Okari::MixerChannel && juce::String (c.destinationId) == channelId)
                    found.add (juce::String (c.sourceId) + "." + juce::String (c.sourceChannelIndex) + " -> "
                               + juce::String (c.destinationChannelIndex) + " @ " + juce::String (c.gainDb.load()));

            return found;
        }

        // An ASSERT inside a helper returns from the helper alone, so after a failure here the
        // calling test carries on with fewer channels than it asked for.
        void addMonoChannels (int count)
        {
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE (target->createMonoChannel());
        }
    };

    TEST_F (EditCommandTest, NudgeStaysWithinTheFaderAndNeverRaisesOnTheWayDown)
    {
        struct Case
        {
            float from;
            int delta;
            float to;
        };

        // Upwards, a result below -60 is lifted to -60 (-80 + 1 = -79 gives -60), while -60.5 + 1
        // = -59.5 is kept. Downwards, a step that would cross -60 stops there first (-59.5 - 1 =
        // -60.5 gives -60), but from -60 or lower it continues by whole steps, so -80 gives -81
        // and not -60. The ends hold at 10 and -100: 9.5 + 1 = 10.5 gives 10.
        const Case cases[] = { { -3.0f, 1, -2.0f }, { 9.5f, 1, 10.0f }, { 10.0f, 1, 10.0f }, { -80.0f, 1, -60.0f }, { -80.0f, -1, -81.0f }, { -100.0f, -1, -100.0f }, { -60.0f, -1, -61.0f }, { -59.5f, -1, -60.0f }, { 0.0f, -1, -1.0f }, { -60.5f, 1, -59.5f } };

        for (auto const& c : cases)
            EXPECT_FLOAT_EQ (OkariCommandTarget::nudgedGain (c.from, c.delta), c.to) << c.from << " " << c.delta;

        // Through the commands: one transaction for every selected channel.
        tree.getChannelTree (0, 0).setProperty (IDs::gainDb, -3.0, nullptr);
        tree.getChannelTree (0, 1).setProperty (IDs::gainDb, 9.5, nullptr);
        tree.getChannelTree (0, 2).setProperty (IDs::gainDb, -80.0, nullptr);
        // The gains were written with a null undo manager, so they are plain starting values and
        // leave no undo step. Channel 0 takes a full step to -2, while channel 1 is cut off at 10
        // in the same command.
        select ({ 0, 1 });
        EXPECT_TRUE (invoke (0x130B));
        EXPECT_DOUBLE_EQ ((double)channelValue (0, IDs::gainDb), -2.0);
        EXPECT_DOUBLE_EQ ((double)channelValue (1, IDs::gainDb), 10.0);
        EXPECT_EQ (undoManager.getUndoDescription(), "Nudge Gain Up");

        select ({ 2 });
        EXPECT_TRUE (invoke (0x130A));
        EXPECT_DOUBLE_EQ ((double)channelValue (2, IDs::gainDb), -81.0);
        // The nudge has to reach the engine's own channel object as well as the tree, and must do
        // so without being lifted to -60 on the way.
        EXPECT_FLOAT_EQ (engine.getSession()->mixers[0]->channels[2]->gainDb.load(), -81.0f);
        EXPECT_EQ (undoManager.getUndoDescription(), "Nudge Gain Down");
        EXPECT_TRUE (bridge->isSessionModified());
    }

    TEST_F (EditCommandTest, ValueCommandsActOnTheSelectionAsOneUndoStep)
    {
        // One channel starts muted so that the toggle is seen to flip channels individually: 0 and
        // 2 become muted, 1 becomes unmuted. A toggle that set the whole selection to one common
        // value would fail here. Channel 3 is unselected and has to stay as it was.
        tree.getChannelTree (0, 1).setProperty (IDs::mute, true, nullptr);
        select ({ 0, 1, 2 });
        EXPECT_TRUE (invoke (0x1307));
        EXPECT_TRUE ((bool)channelValue (0, IDs::mute));
        EXPECT_FALSE ((bool)channelValue (1, IDs::mute));
        EXPECT_TRUE ((bool)channelValue (2, IDs::mute));
        EXPECT_FALSE ((bool)channelValue (3, IDs::mute));

        EXPECT_TRUE (invoke (0x1101));
        EXPECT_FALSE ((bool)channelValue (0, IDs::mute));
        EXPECT_TRUE ((bool)channelValue (1, IDs::mute));
        EXPECT_FALSE ((bool)channelValue (2, IDs::mute));
        EXPECT_FALSE (engine.getSession()->mixers[0]->channels[0]->mute.load());
        // The starting mute bypassed the undo manager, so the toggle was the sole step. If it had
        // been split into one transaction per channel, there would still be something to undo
        // here.
        EXPECT_FALSE (undoManager.canUndo());

        // One value command: its number, the property it writes, the value expected on both
        // selected channels and the name of its undo step.
        struct Case
        {
            int id;
            const juce::Identifier& property;
            juce::var value;
            const char* transaction;
        };

        const Case cases[] = { { 0x130C, IDs::pan, -1.0, "Pan Hard Left" }, { 0x130E, IDs::pan, 1.0, "Pan Hard Right" }, { 0x130D, IDs::pan, 0.0, "Pan Centre" }, { 0x1308, IDs::solo, true, "Toggle Solo" }, { 0x1309, IDs::gainDb, 0.0, "Set to Unity" } };

        // Moves channel 0 away from 0 dB, so that the last case, Set to Unity, has a real change
        // to make there.
        tree.getChannelTree (0, 0).setProperty (IDs::gainDb, -20.0, nullptr);
        select ({ 0, 2 });

        // The cases run on from one another without undoing. The pan cases go left, right, then
        // centre, so each of them has to move the pan away from the value the previous one left.
        for (auto const& c : cases)
        {
            EXPECT_TRUE (invoke (c.id)) << c.transaction;
            EXPECT_EQ (undoManager.getUndoDescription(), c.transaction);
            EXPECT_EQ (channelValue (0, c.property), c.value) << c.transaction;
            EXPECT_EQ (channelValue (2, c.property), c.value) << c.transaction;
        }

        // Nothing selected: nothing done, nothing said.
        selection().clearSelection (0);
        // Taken after the selection is cleared and before the commands run. An action that one of
        // them slipped into the open transaction would raise this count.
        auto const steps = undoManager.getNumActionsInCurrentTransaction();

        // Delete, Rename and Duplicate are missing from this list on purpose: with no selection
        // they also return false, but they post a warning, which the next test checks.
        for (auto id : { 0x130C, 0x130A, 0x1309, 0x1308, 0x1307, 0x1104, 0x1105 })
            EXPECT_FALSE (invoke (id)) << std::hex << id;

        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), steps);
        EXPECT_TRUE (notifications().isEmpty());
    }

    TEST_F (EditCommandTest, DeleteGoesFromTheHighestIndexAsOneStep)
    {
        addMonoChannels (2);
        EXPECT_EQ (channelNames (0), juce::StringArray ({ "Ch 1", "Ch 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6" }));
        select ({ 1, 3, 4 });
        // The menu text carries the number of selected channels, whereas the undo description
        // below says just "Delete Channels".
        EXPECT_EQ (info (0x1306).shortName, "Delete 3 Channels");

        // Indexes 1, 3 and 4 are Ch 2, Ch 4 and Ch 5. Deleting upwards would go wrong because each
        // removal shifts the later channels down: once Ch 2 is gone, index 3 is Ch 5 and Ch 4
        // would survive. Going 4, 3, 1 leaves the lower indexes valid.
        EXPECT_TRUE (invoke (0x1306));
        EXPECT_EQ (channelNames (0), juce::StringArray ({ "Ch 1", "Ch 3", "Ch 6" }));
        EXPECT_EQ (engine.getSession()->mixers[0]->channels.size(), 3u);
        EXPECT_EQ (undoManager.getUndoDescription(), "Delete Channels");
        // The selection holds indexes, and after a delete those would point at other channels or
        // past the end, so it has to be emptied.
        EXPECT_FALSE (selection().hasSelection (0));
        EXPECT_TRUE (bridge->isSessionModified());

        EXPECT_TRUE (invoke (0x1101));
        EXPECT_EQ (channelNames (0), juce::StringArray ({ "Ch 1", "Ch 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6" }));
        EXPECT_EQ (engine.getSession()->mixers[0]->channels.size(), 6u);

        // A single channel gives the singular undo name. This delete also empties the selection
        // again, which the three refused commands below depend on.
        select ({ 0 });
        EXPECT_TRUE (invoke (0x1306));
        EXPECT_EQ (undoManager.getUndoDescription(), "Delete Channel");

        // Nothing selected: a warning for Delete, Rename and Duplicate.
        EXPECT_FALSE (invoke (0x1306));
        EXPECT_FALSE (invoke (0x1305));
        EXPECT_FALSE (invoke (0x1304));
        // Compares the full list in order, so it also proves that the successful deletes and the
        // undo above posted nothing.
        EXPECT_EQ (notifications(), juce::StringArray ({ "2 No channels selected|Click a channel strip to select it, then try Delete again.",
                                                         "2 No channels selected|Click a channel strip to select it, then try Rename again.",
                                                         "2 No channels selected|Click a channel strip to select it, then try Duplicate again." }));
    }

    // Starts from an aux channel, which is stereo in type and aux in kind, with its settings
    // changed from what it was created with. A copy built as an ordinary new channel would
    // therefore differ in several places.
    TEST_F (EditCommandTest, DuplicateKeepsTypeKindAndSettings)
    {
        ASSERT_TRUE (target->createAuxChannel());
        // The fixture starts with four channels, so the new aux sits at index 4 and its copy will
        // be appended at index 5.
        auto fx = bridge->getChannelHandle (0, 4);
        ASSERT_TRUE (fx.isAux());
        ASSERT_TRUE (fx.isStereo());
        fx.setName ("FX");
        fx.setGain (-6.0f);
        fx.setPan (0.25f);
        fx.setMute (true);
        fx.setSolo (true);
        fx.setChannelColour ("#00FF00");
        fx.setInputSourceId ("hw_in_1");

        select ({ 4 });
        EXPECT_TRUE (invoke (0x1304));
        ASSERT_EQ (tree.getNumChannels (0), 6u);

        auto copy = bridge->getChannelHandle (0, 5);
        EXPECT_EQ (copy.getName(), "FX Copy");
        EXPECT_TRUE (copy.isStereo());
        EXPECT_TRUE (copy.isAux());
        EXPECT_FLOAT_EQ (copy.getGainDb(), -6.0f);
        EXPECT_FLOAT_EQ (copy.getPan(), 0.25f);
        EXPECT_TRUE (copy.isMuted());
        EXPECT_TRUE (copy.isSoloed());
        EXPECT_EQ (copy.getChannelColour(), "#00FF00");
        EXPECT_EQ (copy.getInputSourceId(), fx.getInputSourceId());
        EXPECT_EQ (engine.getSession()->mixers[0]->channels.size(), 6u);
        EXPECT_EQ (undoManager.getUndoDescription(), "Duplicate Channel");

        // One Undo takes the whole copy back.
        EXPECT_TRUE (target->undo());
        // Back from six to five: the copy goes, while the original aux, made in an earlier step,
        // stays.
        EXPECT_EQ (tree.getNumChannels (0), 5u);
    }

    // Checks the routes the engine holds as well as the input id shown on the channel, since a
    // copy could display the right input and still receive no signal.
    TEST_F (EditCommandTest, DuplicateFeedsTheCopyFromTheSourcesInputInOneUndoStep)
    {
        auto* session = engine.getSession();
        const auto sourceId = tree.getChannelTree (0, 0)[IDs::uniqueId].toString();
        RoutingConnection route;
        route.sourceType = Okari::HardwareInput;
        route.sourceId = "hw_in_1";
        route.destinationType = Okari::MixerChannel;
        route.destinationId = sourceId.toStdString();
        // The gain of -4 dB marks this route, so a copy that recreated the route at some other
        // gain would be caught in the text comparison.
        route.gainDb.store (-4.0f);
        // A transaction of its own keeps the setup route apart from the duplication. The later
        // undo must remove the copy and leave this route in place.
        undoManager.beginNewTransaction ("Route");
        ASSERT_TRUE (dispatcher->execute (Okari::makeCreateRouteCommand (tree, *session, undoManager, route)));
        ASSERT_EQ (bridge->getChannelHandle (0, 0).getInputSourceId(), "hw_in_1");

        // Every route into the source, its gain included, feeds the copy too.
        const auto sourceRoutes = routesInto (sourceId);
        ASSERT_TRUE (sourceRoutes.contains ("hw_in_1.0 -> 0 @ -4")) << sourceRoutes.joinIntoString (", ");

        select ({ 0 });
        ASSERT_TRUE (invoke (0x1304));
        ASSERT_EQ (tree.getNumChannels (0), 5u);
        // The id is kept because it is needed after the undo: by then the channel is gone from the
        // tree, but its routes can still be searched for by id.
        const auto copyId = tree.getChannelTree (0, 4)[IDs::uniqueId].toString();
        ASSERT_NE (copyId, sourceId);
        EXPECT_EQ (bridge->getChannelHandle (0, 4).getInputSourceId(), "hw_in_1");
        EXPECT_EQ (routesInto (copyId), sourceRoutes) << routesInto (copyId).joinIntoString (", ");
        EXPECT_EQ (routesInto (sourceId), sourceRoutes); // the source keeps its own

        // One Undo takes copy and routes back together.
        EXPECT_TRUE (target->undo());
        EXPECT_EQ (tree.getNumChannels (0), 4u);
        EXPECT_TRUE (routesInto (copyId).isEmpty());
        EXPECT_EQ (routesInto (sourceId), sourceRoutes);

        // A channel fed by nothing gives a copy fed by nothing.
        auto const unfedId = tree.getChannelTree (0, 3)[IDs::uniqueId].toString();
        // The routes are collected first and deleted afterwards, because deleting them changes the
        // very list being walked.
        std::vector<RoutingConnection> feeding;

        for (auto const& c : session->routing.connections)
            if (c.destinationType == Okari::MixerChannel && juce::String (c.destinationId) == unfedId)
                feeding.push_back (c);

        undoManager.beginNewTransaction ("Clear Routing");

        for (auto const& route : feeding)
            ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::DeleteRouteCommand> (tree, *session, undoManager, route)));

        ASSERT_TRUE (routesInto (unfedId).isEmpty());
        // The earlier copy was undone, so there are four channels again and this new copy lands at
        // index 4 as before.
        select ({ 3 });
        ASSERT_TRUE (invoke (0x1304));
        EXPECT_TRUE (routesInto (tree.getChannelTree (0, 4)[IDs::uniqueId].toString()).isEmpty());
    }

    // The strip's "Duplicate Channel" and Edit > Duplicate Channel make the
    // same copy of the same channel in one undo step each: equal live
    // sessions (the copy's new id aside), equal engine routes into the copy.
    TEST_F (EditCommandTest, TheStripMenuAndTheEditMenuDuplicateAChannelAlike)
    {
        ASSERT_TRUE (target->createStereoChannel());
        ASSERT_TRUE (target->createAuxChannel());
        auto* session = engine.getSession();

        // Creates a hardware route through the dispatcher, the same way as in the test above, in
        // its own undo step. The channel is given by index and turned into its unique id here, so
        // the channel must already exist.
        auto const route = [&] (const char* from, int side, size_t channel, int intoSide, float gainDb)
        {
            RoutingConnection r;
            r.sourceType = Okari::HardwareInput;
            r.sourceId = from;
            r.sourceChannelIndex = side;
            r.destinationType = Okari::MixerChannel;
            r.destinationId = tree.getChannelTree (0, channel)[IDs::uniqueId].toString().toStdString();
            r.destinationChannelIndex = intoSide;
            r.gainDb.store (gainDb);
            undoManager.beginNewTransaction ("Route");
            ASSERT_TRUE (dispatcher->execute (Okari::makeCreateRouteCommand (tree, *session, undoManager, r)));
        };

        // The first channel fed at -4 dB besides, muted and coloured; the new
        // stereo one fed on both sides, panned and soloed; channel 3 fed by
        // nothing; the aux.
        route ("hw_in_1", 0, 0, 0, -4.0f);
        auto first = bridge->getChannelHandle (0, 0);
        first.setGain (-7.5f);
        first.setMute (true);
        first.setChannelColour ("#FF8800");
        route ("hw_in_2", 0, 4, 0, 0.0f);
        route ("hw_in_3", 0, 4, 1, -2.0f);
        auto stereo = bridge->getChannelHandle (0, 4);
        stereo.setPan (-0.5f);
        stereo.setSolo (true);
        auto fx = bridge->getChannelHandle (0, 5);
        fx.setGain (-3.0f);
        fx.setChannelColour ("#00FF00");
        std::vector<RoutingConnection> feedingThree;

        for (auto const& r : session->routing.connections)
            if (juce::String (r.destinationId) == tree.getChannelTree (0, 3)[IDs::uniqueId].toString())
                feedingThree.push_back (r);

        undoManager.beginNewTransaction ("Unroute");

        for (auto const& r : feedingThree)
            ASSERT_TRUE (dispatcher->execute (std::make_unique<Okari::DeleteRouteCommand> (tree, *session, undoManager, r)));

        // The live session with the copy's id named alike; send ids are made
        // anew for every new send, whoever makes it.
        auto const liveSession = [&]
        {
            auto copy = tree.root.createCopy();
            // A std::function rather than a plain lambda, because it has to call itself for the
            // children. The node is passed by value, but a ValueTree is a handle to shared data,
            // so the removal takes effect in the copied tree.
            std::function<void (juce::ValueTree)> dropSendIds = [&] (juce::ValueTree node)
            {
                node.removeProperty (IDs::sendId, nullptr);

                for (auto child : node)
                    dropSendIds (child);
            };
            dropSendIds (copy);
            return copy.toXmlString();
        };

        // What one way of duplicating produced, recorded before its undo so that it can be
        // compared with the other way afterwards.
        struct Result
        {
            juce::String liveSession;
            juce::StringArray copyRoutes;
            juce::String undoName;
        };

        // Runs one way of duplicating, records the outcome and undoes it. The undo is what makes
        // the comparison fair: the second way starts from the same session as the first, and the
        // exact text check against the earlier snapshot proves it.
        auto const duplicateBy = [&] (const std::function<void (size_t)>& road, size_t channel)
        {
            auto const before = tree.root.toXmlString();
            auto const count = tree.getNumChannels (0);
            road (channel);
            Result result;
            EXPECT_EQ (tree.getNumChannels (0), count + 1);
            // The copy is appended, so the count taken beforehand is its index: with six channels,
            // 0 to 5, the copy is channel 6.
            auto const copyId = tree.getChannelTree (0, count)[IDs::uniqueId].toString();
            // Each copy gets a fresh id, so it is replaced throughout the text by a fixed word.
            // References to the id from other parts of the session are covered by the same
            // replacement.
            result.liveSession = liveSession().replace (copyId, "copy");
            result.copyRoutes = routesInto (copyId);
            // Fed as the source is.
            EXPECT_EQ (result.copyRoutes, routesInto (tree.getChannelTree (0, channel)[IDs::uniqueId].toString()))
                << result.copyRoutes.joinIntoString (", ");
            // Has to be read before the undo, which moves the duplication off the top of the undo
            // history.
            result.undoName = undoManager.getUndoDescription();

            // One undo step takes the whole copy back.
            EXPECT_TRUE (target->undo());
            EXPECT_EQ (tree.root.toXmlString(), before);
            EXPECT_TRUE (routesInto (copyId).isEmpty());
            return result;
        };

        auto const editMenu = [&] (size_t channel)
        {
            select ({ channel });
            EXPECT_TRUE (invoke (0x1304));
        };

        // Calls the menu's result handler directly with the duplicate item, so the test covers
        // what the menu does without showing one on screen.
        auto const stripMenu = [&] (size_t channel)
        {
            select ({ channel }); // a right-click selects the strip alone
            ChannelStripMenu menu (*bridge, nullptr, 0, channel, ChannelStripMenu::readContents (*bridge, 0, channel, {}));
            menu.handleMenuResult (ChannelStripMenu::duplicateItem);
        };

        const struct
        {
            const char* what;
            size_t channel;
            bool fed;
        } cases[] = {
            { "fed at -4 dB besides, muted and coloured", 0, true },
            { "stereo, fed on both sides, panned and soloed", 4, true },
            { "fed by nothing", 3, false },
            { "aux", 5, false },
        };

        // The trace text names the failing case, which matters because the checks inside
        // duplicateBy are shared by all cases and both ways.
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto const byEdit = duplicateBy (editMenu, c.channel);
            auto const byStrip = duplicateBy (stripMenu, c.channel);
            EXPECT_EQ (byStrip.liveSession, byEdit.liveSession);
            EXPECT_EQ (byStrip.copyRoutes, byEdit.copyRoutes) << byStrip.copyRoutes.joinIntoString (", ");
            // Guards against both ways agreeing on a wrong answer, such as neither of them copying
            // any routes.
            EXPECT_EQ (byEdit.copyRoutes.isEmpty(), ! c.fed);
            EXPECT_EQ (byEdit.undoName, "Duplicate Channel");
            EXPECT_EQ (byStrip.undoName, "Duplicate Channel");
        }
    }

    // Two numbering rules meet here. Aux channels count the aux channels alone, giving Aux 1 and
    // Aux 2. The others take their place among all channels: three regular and one aux make the
    // next one Ch 5, and after Aux 2 there are six, so the stereo one is Stereo 7.
    TEST_F (EditCommandTest, NewChannelsAndMixersAreNamedByCount)
    {
        select ({ 3 });
        ASSERT_TRUE (invoke (0x1306)); // three regular channels left
        EXPECT_TRUE (invoke (0x1303));
        EXPECT_EQ (undoManager.getUndoDescription(), "Create Aux Channel");
        EXPECT_TRUE (invoke (0x1301));
        EXPECT_EQ (undoManager.getUndoDescription(), "Create Channel");
        EXPECT_TRUE (invoke (0x1303));
        EXPECT_TRUE (invoke (0x1302));
        EXPECT_EQ (channelNames (0), juce::StringArray ({ "Ch 1", "Ch 2", "Ch 3", "Aux 1", "Ch 5", "Aux 2", "Stereo 7" }));
        EXPECT_EQ (tree.getChannelTree (0, 6).getProperty (IDs::channelType).toString(), "stereo");
        EXPECT_EQ (tree.getChannelTree (0, 6).getProperty (IDs::channelKind).toString(), "regular");
        EXPECT_EQ (engine.getSession()->mixers[0]->channels.size(), 7u);

        EXPECT_TRUE (invoke (0x1201));
        EXPECT_TRUE (invoke (0x1201));
        EXPECT_EQ (tree.getMixerTree (2).getProperty (IDs::name).toString(), "Mix 3");
        // A newly created mixer becomes the active one, so after two creations the active index is
        // the last, 2.
        EXPECT_EQ (bridge->getActiveMixerIndex(), 2u);
        EXPECT_EQ (undoManager.getUndoDescription(), "Create Mixer");
    }

    TEST_F (EditCommandTest, MixerCommandsKeepTheActiveMixerInRange)
    {
        EXPECT_FALSE (invoke (0x1202));
        EXPECT_EQ (notifications(), juce::StringArray ("2 Cannot delete mixer|At least one mixer must remain in the session."));
        EXPECT_EQ (tree.getNumMixers(), 1u);

        // The select commands run upwards from 0x1211 for index 0, so 0x1212 asks for index 1
        // while index 0 is the sole mixer. Further down, 0x1214 asks for index 3 of three mixers
        // and is refused in the same way.
        EXPECT_FALSE (invoke (0x1212)); // Select Mixer 2 of 1
        ASSERT_TRUE (target->createMixer());
        ASSERT_TRUE (target->createMixer());
        EXPECT_FALSE (invoke (0x1214));
        EXPECT_TRUE (invoke (0x1211));
        EXPECT_EQ (bridge->getActiveMixerIndex(), 0u);
        EXPECT_TRUE (invoke (0x1213));
        EXPECT_EQ (bridge->getActiveMixerIndex(), 2u);

        EXPECT_TRUE (invoke (0x1202));
        EXPECT_EQ (tree.getNumMixers(), 2u);
        EXPECT_EQ (engine.getSession()->mixers.size(), 2u);
        // The deleted mixer was the active one and the last, at index 2. With two left, the active
        // index has to drop to 1, or it would point past the end.
        EXPECT_EQ (bridge->getActiveMixerIndex(), 1u);
        EXPECT_EQ (undoManager.getUndoDescription(), "Delete Mixer");

        EXPECT_TRUE (invoke (0x1211));
        EXPECT_TRUE (invoke (0x1203));
        EXPECT_EQ (tree.getNumMixers(), 3u);
        // Duplicating from mixer 0 moves the active index to 2, which the rename checks below rely
        // on.
        EXPECT_EQ (bridge->getActiveMixerIndex(), 2u);
        EXPECT_EQ (undoManager.getUndoDescription(), "Duplicate Mixer");

        // The value 99 matches no mixer here, so the check fails if the callback never runs.
        size_t renamedMixer = 99;
        bridge->onRenameMixerRequested = [&] (size_t mixer)
        { renamedMixer = mixer; };
        EXPECT_TRUE (invoke (0x1204));
        EXPECT_EQ (renamedMixer, 2u);

        std::pair<size_t, size_t> renamedChannel{ 99, 99 };
        bridge->onRenameChannelRequested = [&] (size_t mixer, size_t channel)
        { renamedChannel = { mixer, channel }; };
        // Rename handles one channel even when two are selected. The one reported is 1, although 3
        // was added to the selection first.
        select ({ 3, 1 });
        EXPECT_TRUE (invoke (0x1305));
        EXPECT_EQ (renamedChannel, (std::pair<size_t, size_t> (2, 1)));
    }

    // Copied channels pair with the selected ones in order: first to first, second to second.
    // Surplus on either side is left out, and the copied list does not start again from its
    // beginning.
    TEST_F (EditCommandTest, PasteMatchesCopiedChannelsByPosition)
    {
        addMonoChannels (4);

        // Gives the sources distinct values so that a mix-up shows: gains of -1, -2 and -3 dB,
        // pans of 0.1, 0.2 and 0.3, and a mute on source 1 alone.
        for (size_t c = 0; c < 3; ++c)
        {
            auto source = bridge->getChannelHandle (0, c);
            source.setName ("Source " + juce::String ((int)c));
            source.setGain (-1.0f - (float)c);
            source.setPan (0.1f * (float)(c + 1));
            source.setMute (c == 1);
            source.setChannelColour ("#00000" + juce::String ((int)c));
        }

        select ({ 0, 1, 2 });
        EXPECT_TRUE (invoke (0x1104));
        ASSERT_EQ (target->clipboard.size(), 3u);

        // Three copied, two selected: channels 3 and 4 take sources 0 and 1, and source 2 goes
        // unused. Channel 4 therefore ends at -2 dB and muted.
        select ({ 3, 4 });
        EXPECT_TRUE (invoke (0x1105));
        EXPECT_EQ (undoManager.getUndoDescription(), "Paste Channel Settings");
        EXPECT_EQ (channelNames (0), juce::StringArray ({ "Source 0", "Source 1", "Source 2", "Source 0", "Source 1", "Ch 6", "Ch 7", "Ch 8" }));
        EXPECT_DOUBLE_EQ ((double)channelValue (4, IDs::gainDb), -2.0);
        EXPECT_TRUE ((bool)channelValue (4, IDs::mute));
        EXPECT_EQ (channelValue (4, IDs::channelColour).toString(), "#000001");

        EXPECT_TRUE (target->undo());
        EXPECT_EQ (channelNames (0)[3], "Ch 4");

        // Three copied, five selected: channels 3 to 5 are filled, and 6 and 7 keep their names
        // and their gain of 0 dB.
        select ({ 3, 4, 5, 6, 7 });
        EXPECT_TRUE (invoke (0x1105));
        EXPECT_EQ (channelNames (0), juce::StringArray ({ "Source 0", "Source 1", "Source 2", "Source 0", "Source 1", "Source 2", "Ch 7", "Ch 8" }));
        EXPECT_DOUBLE_EQ ((double)channelValue (5, IDs::gainDb), -3.0);
        // Needs a tolerance because the pan was computed as a float, and 0.1f * 3 widened to
        // double is not exactly 0.3.
        EXPECT_NEAR ((double)channelValue (5, IDs::pan), 0.3, 1.0e-6);
        EXPECT_DOUBLE_EQ ((double)channelValue (6, IDs::gainDb), 0.0);

        // The clipboard outlives the session.
        target->closeToNewSession();
        EXPECT_EQ (target->clipboard.size(), 3u);

        // A copy with nothing selected leaves the clipboard as it was.
        selection().clearSelection (bridge->getActiveMixerIndex());
        EXPECT_FALSE (target->copyChannelSettings());
        ASSERT_EQ (target->clipboard.size(), 3u);
        EXPECT_EQ (target->clipboard[2].name, "Source 2");
    }

    TEST_F (EditCommandTest, UndoAndRedoRebuildAndReportTheirStatus)
    {
        // Counts the command list notices, through which menus and buttons learn that the state of
        // Undo and Redo may have changed.
        struct Listener : juce::ApplicationCommandManagerListener
        {
            void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override {}
            void applicationCommandListChanged() override { ++changes; }
            int changes = 0;
        } listener;

        commandManager.addListener (&listener);
        int structureRefreshes = 0;
        bridge->onSessionStructureChanged = [&]
        { ++structureRefreshes; };

        EXPECT_FALSE (target->undo());
        EXPECT_FALSE (target->redo());
        EXPECT_TRUE (target->createMixer());
        // Creating the mixer may itself refresh the structure, so the baseline is taken after it
        // and the undo has to add to it.
        auto const refreshesBefore = structureRefreshes;
        // The command manager delivers its list changes through the message loop. Pumping first
        // lets notices from the setup arrive before the counter is reset, so what is counted later
        // comes from the undo and redo.
        pumpMessages (20);
        listener.changes = 0;

        EXPECT_TRUE (target->undo());
        EXPECT_EQ (engine.getSession()->mixers.size(), 1u);
        EXPECT_GT (structureRefreshes, refreshesBefore);
        EXPECT_TRUE (target->redo());
        EXPECT_EQ (engine.getSession()->mixers.size(), 2u);
        // Waits instead of checking at once, since the notice arrives asynchronously and the
        // counter may still be zero right after redo returns.
        ASSERT_TRUE (pumpUntil ([&]
                                { return listener.changes > 0; }));
        commandManager.removeListener (&listener);
    }
} // namespace

namespace
{
    using namespace OkariTest;

    using OneRebuildTest = TargetFixture;

    // The dispatcher rebuilds the engine after a structural command; the
    // command target adds no second rebuild of its own.
    TEST_F (OneRebuildTest, EachStructuralCommandOfTheTargetRebuildsTheEngineOnce)
    {
        // The generation number moves on when the runtime state is rebuilt, which lets the test
        // count rebuilds without hooking into the engine.
        auto generation = [this]
        { return engine.getRuntimeStateManager().getGeneration(); };

        // Measures how far a single rebuild moves the generation instead of assuming 1. The
        // assertion that it is above zero matters: with zero, commands that rebuilt nothing would
        // pass below.
        auto const before = generation();
        engine.updateRuntimeState();
        auto const oneRebuild = generation() - before;
        ASSERT_GT (oneRebuild, 0u);

        struct Case
        {
            const char* name;
            std::function<bool()> run;
        };

        auto& selection = bridge->getSelectionManager();
        auto channels = [this]
        { return tree.getNumChannels (bridge->getActiveMixerIndex()); };
        // The cases share one session and their order counts. Deleting a mixer is refused when
        // just one is left, so it comes after the cases that create and duplicate one.
        const Case cases[] = {
            { "delete one channel", [&]
              {
                  auto const count = channels();
                  // Direct calls on the target still act on the selection, so channel 0 has to be
                  // selected before the delete.
                  selection.clearSelection (bridge->getActiveMixerIndex());
                  selection.addToSelection (bridge->getActiveMixerIndex(), 0, false);
                  return target->deleteSelectedChannels() && channels() == count - 1;
              } },
            { "create mono channel", [&]
              { return target->createMonoChannel(); } },
            { "create mixer", [&]
              { return target->createMixer(); } },
            { "duplicate mixer", [&]
              { return target->duplicateMixer(); } },
            { "delete mixer", [&]
              { return target->deleteMixer(); } },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Read anew for each case, so that rebuilds from earlier cases are not counted. A
            // command that rebuilt twice would advance the number by twice oneRebuild and fail the
            // equality.
            auto const start = generation();
            ASSERT_TRUE (c.run());
            EXPECT_EQ (generation() - start, oneRebuild);
        }
    }
} // namespace
