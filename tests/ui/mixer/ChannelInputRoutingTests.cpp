/*
 * Checks how the input choices of a channel are built, shown and applied. The first tests pass
 * hand-made source lists straight to the offer and lookup functions; the fixture tests take the
 * list from the bridge, apply an offered entry and compare the routing tree, the session, the
 * channel's input id and the undo history. Throughout, kind 1 is a hardware input, 2 a DAW return,
 * 3 a mixer bus, and 0 stands for no input or a source of another sort. Fixture tests call start
 * before using the bridge.
 */
#include "tests/ui/mixer/MixerTestSupport.h"
#include "ui/mixer/ChannelInputRouting.h"
#include "ui/shell/NotificationManager.h"

namespace ChannelInputRoutingTests
{
    using namespace MixerTest;

    // Ids come from the position, not the name: the second name always gets "hw_in_1". Expected
    // pair ids in the tests rely on this.
    std::vector<Okari::InputSourceInfo> hardware (std::vector<juce::String> names)
    {
        std::vector<Okari::InputSourceInfo> sources;

        for (size_t i = 0; i < names.size(); ++i)
            sources.push_back ({ "hw_in_" + juce::String ((int)i), names[i], "Hardware" });

        return sources;
    }

    // Takes a by value and appends to that copy, so the shared constant lists stay unchanged.
    // Order matters, as the expected offers follow the order of the joined list.
    std::vector<Okari::InputSourceInfo> operator+ (std::vector<Okari::InputSourceInfo> a, const std::vector<Okari::InputSourceInfo>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Five entries on purpose: the odd one out, "ipc_out_4", has no partner and must be missing
    // from a stereo offer.
    const std::vector<Okari::InputSourceInfo> dawReturns{ { "ipc_out_0", "DAW Return 1", "IPC" },
                                                          { "ipc_out_1", "DAW Return 2", "IPC" },
                                                          { "ipc_out_2", "DAW Return 3", "IPC" },
                                                          { "ipc_out_3", "DAW Return 4", "IPC" },
                                                          { "ipc_out_4", "DAW Return 5", "IPC" } };

    // Covers the three outcomes for non-hardware sources: the channel's own bus, another mixer's
    // bus, and a group that is neither, which ends up with kind 0.
    const std::vector<Okari::InputSourceInfo> buses{ { "own", "Main Bus", "Mixer" },
                                                     { "other", "Monitor Bus", "Mixer" },
                                                     { "odd", "Something", "Elsewhere" } };

    /** "<kind>:<id>=<name>" for every offered entry after "No Input". */
    std::vector<std::string> describe (const std::vector<InputSource>& offered)
    {
        std::vector<std::string> result;

        // Entry 0 is skipped without being checked, so a test that cares about "No Input" has to
        // look at it separately. An empty offer gives an empty result.
        for (size_t i = 1; i < offered.size(); ++i)
            result.push_back (std::to_string (offered[i].kind) + ":" + offered[i].sourceId.toStdString() + "="
                              + offered[i].displayName.toStdString());

        return result;
    }

    using Names = std::vector<std::string>;

    TEST (ChannelInputOffer, StereoChannelsAreOfferedPairsAndEveryOtherBus)
    {
        struct Case
        {
            std::vector<Okari::InputSourceInfo> available;
            Names expected;
        };

        // A pair joins both ids with "+" and is named by the full first name, a slash and the last
        // word of the second: "Guitar" and "Bass DI" become "Guitar/DI". A third input without a
        // partner is dropped. In the last case "own" is left out as the channel's own bus, and
        // "odd" is not offered to a stereo channel at all.
        const Case cases[] = {
            { hardware ({ "Input 1", "Input 2", "Input 3" }), { "1:hw_in_0+hw_in_1=Input 1/2" } },
            { hardware ({ "Input 1", "Input 2", "Input 3", "Input 4" }),
              { "1:hw_in_0+hw_in_1=Input 1/2", "1:hw_in_2+hw_in_3=Input 3/4" } },
            { hardware ({ "Mic L", "Mic R", "Guitar", "Bass DI" }),
              { "1:hw_in_0+hw_in_1=Mic L/R", "1:hw_in_2+hw_in_3=Guitar/DI" } },
            { dawReturns,
              { "2:ipc_out_0+ipc_out_1=DAW Return 1/2", "2:ipc_out_2+ipc_out_3=DAW Return 3/4" } },
            { hardware ({ "Input 1", "Input 2" }) + dawReturns + buses,
              { "1:hw_in_0+hw_in_1=Input 1/2", "2:ipc_out_0+ipc_out_1=DAW Return 1/2", "2:ipc_out_2+ipc_out_3=DAW Return 3/4",
                "3:other=Monitor Bus" } },
        };

        for (auto& c : cases)
        {
            auto offered = ChannelInputRouting::buildOfferedSources (c.available, "own", true);
            // Guards the reads of offered[0] below; a failure here ends the whole test, not just
            // this case.
            ASSERT_FALSE (offered.empty());
            EXPECT_EQ (offered[0].kind, 0);
            EXPECT_TRUE (offered[0].sourceId.isEmpty());
            EXPECT_EQ (offered[0].displayName, "No Input");
            EXPECT_EQ (describe (offered), c.expected);
        }
    }

    TEST (ChannelInputOffer, MonoChannelsAreOfferedEverySourceButTheirOwnBus)
    {
        auto offered = ChannelInputRouting::buildOfferedSources (hardware ({ "Input 1" }) + buses, "own", false);
        // Unlike the stereo offer, this one keeps the source from the unknown group, with kind 0.
        EXPECT_EQ (describe (offered), (Names{ "1:hw_in_0=Input 1", "3:other=Monitor Bus", "0:odd=Something" }));

        // A mixer whose unique id is the own one is never offered, whatever its name.
        auto noOwn = ChannelInputRouting::buildOfferedSources (buses, "other", false);
        EXPECT_EQ (describe (noOwn), (Names{ "3:own=Main Bus", "0:odd=Something" }));
    }

    TEST (ChannelInputOffer, ShownSourceComesFromTheOfferThenTheSourcesThenTheIdItself)
    {
        const auto available = hardware ({ "Input 1", "Input 2" }) + buses;
        // Both offers come from the same sources, so a lookup that misses in one can still succeed
        // in available. The stereo offer, for example, holds the pair but not "hw_in_1" alone.
        const auto stereoOffer = ChannelInputRouting::buildOfferedSources (available, "own", true);
        const auto monoOffer = ChannelInputRouting::buildOfferedSources (available, "own", false);

        struct Case
        {
            const char* id;
            bool stereo;
            int kind;
            const char* shownId;
            const char* name;
        };

        // The lookup goes through the offer, then the plain sources, then falls back. For a stereo
        // channel "hw_in_1" misses the offer but is found as "Input 2", while "gone" is found
        // nowhere and reads "Mixed". A mono channel shows the id itself instead, which is also
        // what happens to a pair id, since no single source carries it. The returned id is the one
        // asked for in every case.
        const Case cases[] = {
            { "", true, 0, "", "No Input" },
            { "hw_in_0+hw_in_1", true, 1, "hw_in_0+hw_in_1", "Input 1/2" },
            { "hw_in_1", true, 1, "hw_in_1", "Input 2" }, // a single route made in the routing view
            { "own", true, 3, "own", "Main Bus" },        // not offered, still named
            { "other", false, 3, "other", "Monitor Bus" },
            { "hw_in_0+hw_in_1", false, 0, "hw_in_0+hw_in_1", "hw_in_0+hw_in_1" },
            { "gone", true, 0, "gone", "Mixed" },
            { "gone", false, 0, "gone", "gone" },
        };

        for (auto& c : cases)
        {
            const auto shown = ChannelInputRouting::findShownSource (c.id, c.stereo ? stereoOffer : monoOffer, available, c.stereo);
            EXPECT_EQ (shown.kind, c.kind) << c.id;
            EXPECT_EQ (shown.sourceId, juce::String (c.shownId)) << c.id;
            EXPECT_EQ (shown.displayName, juce::String (c.name)) << c.id;
        }
    }

    //==============================================================================
    // Through the bridge and the real route commands. Mixer 0 "Main": Vox (mono,
    // chV), Keys (stereo, chK), Verb (aux); mixer 1 "Monitor": Click (chC).
    struct ChannelInput : MixerFixture
    {
        // Builds the offer as the channel would see it, stereo or mono, and picks the first entry
        // with that display name. Mixer 0 and its id "mixMain" are fixed, so this suits channels
        // of the first mixer only.
        InputSource offeredEntry (size_t channel, const juce::String& name)
        {
            auto handle = bridge->getChannelHandle (0, channel);
            auto offered = ChannelInputRouting::buildOfferedSources (ChannelInputRouting::getAvailableSources (*bridge), "mixMain",
                                                                     handle.isStereo());

            for (auto& source : offered)
                if (source.displayName == name)
                    return source;

            // ASSERT macros cannot be used in a function that returns a value. The failure is
            // recorded, and the test carries on with a default entry.
            ADD_FAILURE() << "not offered: " << name;
            return {};
        }

        // Reads everything afresh from the bridge, so it reflects the state after an apply or an
        // undo. The own bus is fixed to "mixMain" here too, whatever mixer is passed.
        InputSource shown (size_t mixer, size_t channel)
        {
            auto handle = bridge->getChannelHandle (mixer, channel);
            auto available = ChannelInputRouting::getAvailableSources (*bridge);
            auto offered = ChannelInputRouting::buildOfferedSources (available, "mixMain", handle.isStereo());
            return ChannelInputRouting::findShownSource (inputSourceOf (mixer, channel), offered, available, handle.isStereo());
        }

        using Routes = std::vector<std::string>;
    };

    TEST_F (ChannelInput, TheBridgeListNamesBusesByTheMixersUniqueId)
    {
        start (makeSession (2, { "Mic L", "Mic R" }));
        const auto available = ChannelInputRouting::getAvailableSources (*bridge);

        // Hardware inputs lead the list and the two mixer buses close it, at 6 and 7.
        ASSERT_EQ (available.size(), 8u);
        EXPECT_EQ (available[0].displayName, "Mic L");
        EXPECT_EQ (available[6].id, "mixMain");
        EXPECT_EQ (available[7].id, "mixMon");
        EXPECT_EQ (available[7].displayName, "Monitor Bus");
        // Shows that names given to the hardware inputs reach the pair names: "Mic L" and "Mic R"
        // are offered to stereo Keys as one entry.
        EXPECT_EQ (offeredEntry (1, "Mic L/R").sourceId, "hw_in_0+hw_in_1");
    }

    TEST_F (ChannelInput, AnotherMixersBusFeedsTheChannelUnderItsUniqueIdInOneUndoStep)
    {
        start();
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_0", "chV"));
        // Counted after the setup route, so the later difference covers just the change under
        // test.
        const auto before = undoSteps();

        ASSERT_TRUE (ChannelInputRouting::applyInputSource (*bridge, 0, 0, offeredEntry (0, "Monitor Bus")));

        EXPECT_EQ (treeRoutes(), (Routes{ "mixMon.0 -> chV.0" }));
        // The source type is stored next to the id and has to change with it, here from a hardware
        // input to a main bus.
        EXPECT_EQ ((int)tree.getRoutingTree().getChild (0)[IDs::sourceType], (int)Okari::MixerMainBus);
        ASSERT_EQ (session->routing.connections.size(), 1u);
        EXPECT_EQ (session->routing.connections[0].sourceId, "mixMon");
        EXPECT_EQ (inputSourceOf (0, 0), "mixMon");
        EXPECT_EQ (shown (0, 0).displayName, "Monitor Bus");
        // Removing the hardware route and adding the bus route share one transaction; otherwise
        // the single undo below would restore only half of the change.
        EXPECT_EQ (undoSteps(), before + 1);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (treeRoutes(), (Routes{ "hw_in_0.0 -> chV.0" }));
        EXPECT_EQ (inputSourceOf (0, 0), "hw_in_0");
    }

    TEST_F (ChannelInput, APairReplacesBothRoutesAndTheChannelKeepsThePairsId)
    {
        start();
        // The last argument is the side of the stereo destination: 0 gives "chK.0" and 1 gives
        // "chK.1".
        ASSERT_TRUE (addRoute (Okari::DawReturn, "ipc_out_0", "chK", 0));
        ASSERT_TRUE (addRoute (Okari::DawReturn, "ipc_out_1", "chK", 1));
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_0", "chV"));
        const auto before = undoSteps();

        ASSERT_TRUE (ChannelInputRouting::applyInputSource (*bridge, 0, 1, offeredEntry (1, "Input 3/4")));

        // Each half of the pair leaves its source at 0 and enters its own side of Keys. The Vox
        // route is untouched and now comes first, as the new routes are appended.
        EXPECT_EQ (treeRoutes(), (Routes{ "hw_in_0.0 -> chV.0", "hw_in_2.0 -> chK.0", "hw_in_3.0 -> chK.1" }));
        EXPECT_EQ (inputSourceOf (0, 1), "hw_in_2+hw_in_3");
        EXPECT_EQ (shown (0, 1).displayName, "Input 3/4");
        EXPECT_EQ (undoSteps(), before + 1);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (treeRoutes(), (Routes{ "ipc_out_0.0 -> chK.0", "ipc_out_1.0 -> chK.1", "hw_in_0.0 -> chV.0" }));
        // Before the change the channel held the id of a single route, the one added second, and
        // undo returns exactly that rather than a joined pair id.
        EXPECT_EQ (inputSourceOf (0, 1), "ipc_out_1");
        EXPECT_EQ (session->routing.connections.size(), 3u);
    }

    TEST_F (ChannelInput, NoInputDeletesEveryRouteIntoTheChannelAndOneUndoBringsThemBack)
    {
        start();
        // "hw_in_0" feeds both Keys and Vox, and the Keys routes lie on either side of the Vox
        // one. Deletion must therefore go by destination and cope with indices that shift as
        // routes are removed.
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_0", "chK", 0));
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_0", "chV", 0));
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_1", "chK", 1));
        const auto before = undoSteps();

        ASSERT_TRUE (ChannelInputRouting::applyInputSource (*bridge, 0, 1, offeredEntry (1, "No Input")));

        EXPECT_EQ (treeRoutes(), (Routes{ "hw_in_0.0 -> chV.0" }));
        EXPECT_TRUE (inputSourceOf (0, 1).isEmpty());
        EXPECT_EQ (shown (0, 1).displayName, "No Input");
        EXPECT_EQ (undoSteps(), before + 1);

        ASSERT_TRUE (undoManager.undo());
        // The order is compared too: undo puts each route back at its former place, not at the
        // end.
        EXPECT_EQ (treeRoutes(), (Routes{ "hw_in_0.0 -> chK.0", "hw_in_0.0 -> chV.0", "hw_in_1.0 -> chK.1" }));

        // Clearing joins the caller's transaction and opens none of its own.
        undoManager.beginNewTransaction ("Clear Routing");
        ChannelInputRouting::clearRouting (*bridge, 0, 1);
        EXPECT_EQ (treeRoutes(), (Routes{ "hw_in_0.0 -> chV.0" }));
        EXPECT_EQ (undoManager.getUndoDescription(), "Clear Routing");
    }

    TEST_F (ChannelInput, ABusThatWouldCloseACycleKeepsTheOldRoutesLeavesNoUndoStepAndWarnsOnce)
    {
        start();
        // Main already feeds Click in the Monitor mixer. Sending the Monitor bus to Vox would
        // close the loop Vox, Main bus, Click, Monitor bus, Vox.
        ASSERT_TRUE (addRoute (Okari::MixerMainBus, "mixMain", "chC"));
        ASSERT_TRUE (addRoute (Okari::HardwareInput, "hw_in_0", "chV"));
        const auto before = undoSteps();
        const auto routesBefore = treeRoutes();
        // The notification manager is a shared instance that may hold notes from earlier tests, so
        // only the increase is checked.
        const auto notesBefore = Okari::NotificationManager::getInstance().getCount();

        EXPECT_FALSE (ChannelInputRouting::applyInputSource (*bridge, 0, 0, offeredEntry (0, "Monitor Bus")));

        EXPECT_EQ (treeRoutes(), routesBefore);
        EXPECT_EQ (session->routing.connections.size(), 2u);
        EXPECT_EQ (inputSourceOf (0, 0), "hw_in_0");
        EXPECT_EQ (undoSteps(), before);
        // An empty redo list shows that the refused attempt was not left behind as a step that
        // could be redone.
        EXPECT_FALSE (undoManager.canRedo());

        const auto history = Okari::NotificationManager::getInstance().getHistory();
        ASSERT_EQ ((int)history.size(), notesBefore + 1);
        EXPECT_EQ (history.back().level, Okari::Warning);
        EXPECT_EQ (history.back().title, "Input not changed");
        EXPECT_EQ (history.back().message, "The route from Monitor Bus could not be created.");

        // The undo history still ends with the route made before.
        ASSERT_TRUE (undoManager.undo());
        // This undo takes back the "hw_in_0" setup route, leaving the one added before it.
        EXPECT_EQ (treeRoutes(), (Routes{ "mixMain.0 -> chC.0" }));
    }
} // namespace ChannelInputRoutingTests
