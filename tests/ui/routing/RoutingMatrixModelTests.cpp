/*
 * Checks how the routing view turns a session into rows and columns and how it judges a source and
 * destination pair. A test fills an initial session with mixers and routes, calls start, makes a
 * view, and then compares buildSources, buildDestinations, the filters and computeCellState with
 * expected values. Later edits go through the value tree, which must exist by then, so start comes
 * first. Endpoints are found and compared by key, the id and the channel side joined as in
 * "hw_in_0|0", because both sides of a stereo endpoint share one id.
 */
#include "RoutingTestSupport.h"

#include "commands/DeleteMixerCommand.h"

namespace RoutingMatrixModelTests
{
    using namespace RoutingTest;

    // Keeps the original order, so the tests can check the order of rows and columns within a
    // kind.
    std::vector<RoutingEndpoint> ofKind (const std::vector<RoutingEndpoint>& endpoints, int kind)
    {
        std::vector<RoutingEndpoint> result;

        for (const auto& endpoint : endpoints)
            if (endpoint.kind == kind)
                result.push_back (endpoint);

        return result;
    }

    std::vector<std::string> labelsOf (const std::vector<RoutingEndpoint>& endpoints)
    {
        std::vector<std::string> result;

        for (const auto& endpoint : endpoints)
            result.push_back (endpoint.label.toStdString());

        return result;
    }

    // Keys include the side, so comparing them also catches a left and right swap that the id
    // alone would hide.
    std::vector<std::string> keysOf (const std::vector<RoutingEndpoint>& endpoints)
    {
        std::vector<std::string> result;

        for (const auto& endpoint : endpoints)
            result.push_back (endpoint.getKey().toStdString());

        return result;
    }

    // Returns a copy, which keeps the name and group it had when the list was built. A test that
    // renames a mixer has to look the endpoint up again.
    RoutingEndpoint endpointOf (const std::vector<RoutingEndpoint>& endpoints, const juce::String& key)
    {
        auto const index = indexOfKey (endpoints, key);

        if (index >= 0)
            return endpoints[(size_t)index];

        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded and the test goes on with a default endpoint, so further failures may follow
        // from this one.
        ADD_FAILURE() << "no endpoint " << key;
        return {};
    }

    struct HardwareNode
    {
        // Written as the node's index property, which is what ties it to an input; its position
        // among the children is independent of it.
        int index;
        juce::String name; // empty: the node has no "name"
        // ARGB as hex digits, such as "ff00ff00". It is written to the node even when the name is
        // left out.
        juce::String colour;
    };

    // One scenario for the two hardware inputs. labels and colours hold one entry for each input,
    // in row order, and a colour of 0 means that none is expected.
    struct HardwareCase
    {
        const char* description;
        std::vector<std::string> engineNames;
        std::vector<HardwareNode> nodes;
        std::vector<std::string> labels;
        std::vector<std::uint32_t> colours;
    };

    // GoogleTest finds this overload through the parameter's namespace and prints the description
    // in place of the raw bytes of the struct.
    void PrintTo (const HardwareCase& c, std::ostream* out)
    {
        *out << c.description;
    }

    // Joins the session fixture with the parameter interface, so each case starts from a fresh
    // session.
    struct HardwareRows : RoutingFixture, ::testing::WithParamInterface<HardwareCase>
    {
    };

    TEST_P (HardwareRows, LabelsComeFromNodesThenEngineNamesThenFallback)
    {
        auto const& c = GetParam();
        start (makeSession (2, 0));

        auto hardware = tree.getHardwareTree();
        ASSERT_TRUE (hardware.isValid());

        // Walks backwards because removing a child shifts the ones after it. With no children the
        // index starts at -1 and the loop is skipped.
        for (int i = hardware.getNumChildren(); --i >= 0;)
            if (hardware.getChild (i).hasType (IDs::HardwareInput))
                hardware.removeChild (i, nullptr);

        for (const auto& node : c.nodes)
        {
            juce::ValueTree child (IDs::HardwareInput);
            child.setProperty (IDs::index, node.index, nullptr);

            // An empty name leaves the property absent instead of storing an empty text, so the
            // case covers a node without a name.
            if (node.name.isNotEmpty())
                child.setProperty (IDs::name, node.name, nullptr);

            child.setProperty (IDs::hwChannelColour, node.colour, nullptr);
            hardware.appendChild (child, nullptr);
        }

        // The engine's names are set last, so no sync from the tree overwrites them.
        session->hwConfig.inputChannelNames = c.engineNames;

        auto& view = makeView();
        auto const rows = ofKind (view.buildSources(), RoutingEndpointKind::HardwareIn);

        EXPECT_EQ (labelsOf (rows), c.labels);
        // Guards the loop below, which reads c.colours at the same index as the row.
        ASSERT_EQ (rows.size(), 2u);
        EXPECT_EQ (keysOf (rows), (std::vector<std::string>{ "hw_in_0|0", "hw_in_1|0" }));

        for (size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ (rows[i].colour, c.colours[i]) << "row " << i;
            EXPECT_EQ (rows[i].index, (int)i);
            EXPECT_TRUE (rows[i].group.isEmpty());
        }
    }

    // A label comes from the matching node's name, else from the engine's name, else from "HW In"
    // and the index plus 1. In the fourth case the node for index 0 has no name, so row 0 shows
    // the engine's "Mic" but takes the node's colour 0xFF112233, while row 1 has neither and
    // becomes "HW In 2". The colour is thus looked up independently of the name.
    INSTANTIATE_TEST_SUITE_P (
        Cases, HardwareRows,
        ::testing::Values (
            HardwareCase{ "no names, no nodes", { "", "" }, {}, { "HW In 1", "HW In 2" }, { 0, 0 } },
            HardwareCase{ "engine names", { "Mic", "Guitar" }, {}, { "Mic", "Guitar" }, { 0, 0 } },
            HardwareCase{ "node with index 1 wins, second node of that index ignored",
                          { "", "" },
                          { { 1, "Vocal", "ff00ff00" }, { 1, "Other", "ffff0000" } },
                          { "HW In 1", "Vocal" },
                          { 0, 0xFF00FF00u } },
            HardwareCase{ "node without a name keeps the fallback but gives its colour",
                          { "Mic", "" },
                          { { 0, "", "ff112233" } },
                          { "Mic", "HW In 2" },
                          { 0xFF112233u, 0 } },
            HardwareCase{ "node index out of range changes nothing", { "", "" }, { { 5, "Far", "ff00ff00" } }, { "HW In 1", "HW In 2" }, { 0, 0 } }));

    // One mixer with a mono channel still gives a left and a right row, so the bus does not depend
    // on how many sides its channels have.
    TEST_F (RoutingFixture, MixerBusGivesTwoRowsWithTheMixersIdAndName)
    {
        auto initial = makeSession (0, 0);
        initial.mixers.push_back (makeMixer ("mx_main", "Main", { makeChannel ("c1", "One", false) }));
        start (initial);

        auto& view = makeView();
        auto const buses = ofKind (view.buildSources(), RoutingEndpointKind::MixerBus);

        ASSERT_EQ (buses.size(), 2u);
        EXPECT_EQ (labelsOf (buses), (std::vector<std::string>{ "Main Bus L", "Main Bus R" }));

        for (int side = 0; side < 2; ++side)
        {
            EXPECT_EQ (buses[(size_t)side].id, "mx_main");
            EXPECT_EQ (buses[(size_t)side].mixerId, "mx_main");
            EXPECT_EQ (buses[(size_t)side].group, "Main");
            // Id, group and index are the same in both rows; the channel is what tells left from
            // right and makes the keys differ.
            EXPECT_EQ (buses[(size_t)side].channel, side);
            EXPECT_EQ (buses[(size_t)side].index, 0);
        }
    }

    TEST_F (RoutingFixture, SelectedMixerGivesOneColumnPerSideAndSkipsAuxChannels)
    {
        auto initial = makeSession (0, 0);
        initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("c_other", "Other", false) }));
        // Vox is stereo and gives two columns, Verb is an aux channel and gives none, and Kick is
        // mono and gives one.
        initial.mixers.push_back (makeMixer ("mx_b", "B", { makeChannel ("c_vox", "Vox", true), makeChannel ("c_aux", "Verb", true, true), makeChannel ("c_kick", "Kick", false) }));
        start (initial);
        // Mixer 1, channel 2 is Kick. The colour is set in the tree after start and must show up
        // in the columns built later.
        tree.getChannelTree (1, 2).setProperty (IDs::channelColour, "ff336699", nullptr);

        auto& view = makeView();
        // Destinations list the channels of the selected mixer, so "Other" from the first mixer
        // must not appear.
        view.setMixerIndex (1);
        auto const columns = ofKind (view.buildDestinations(), RoutingEndpointKind::MixerChannel);

        EXPECT_EQ (labelsOf (columns), (std::vector<std::string>{ "Vox L", "Vox R", "Kick" }));
        EXPECT_EQ (keysOf (columns), (std::vector<std::string>{ "c_vox|0", "c_vox|1", "c_kick|0" }));
        ASSERT_EQ (columns.size(), 3u);
        EXPECT_EQ (columns[0].index, 0);
        EXPECT_EQ (columns[1].index, 0);
        // The index is the channel's place in its mixer with the skipped aux channel counted: Kick
        // is the third column here, but by coincidence only because Vox takes two. Both Vox
        // columns keep index 0.
        EXPECT_EQ (columns[2].index, 2);
        EXPECT_EQ (columns[2].colour, 0xFF336699u);
        EXPECT_EQ (columns[2].group, "B");
        EXPECT_EQ (columns[2].mixerId, "mx_b");

        // The DAW endpoints come from the tree with their fallbacks.
        EXPECT_EQ (labelsOf (ofKind (view.buildDestinations(), RoutingEndpointKind::DawSend)), (std::vector<std::string>{ "DAW Send 1", "DAW Send 2" }));
        EXPECT_EQ (keysOf (ofKind (view.buildSources(), RoutingEndpointKind::DawReturn)), (std::vector<std::string>{ "ipc_out_0|0", "ipc_out_1|0" }));
    }

    TEST_F (RoutingFixture, TheFirstRouteIntoADestinationDecidesItsColumn)
    {
        auto initial = makeSession (2, 2);
        initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("ch_1", "Vox", true) }));
        initial.routing.addConnection (OkariTest::makeRoute (Okari::HardwareInput, "hw_in_0", 0, Okari::MixerChannel, "ch_1", 0));
        // Two routes lead into hw_out_0, and their order is the point of the test: hw_in_1 is
        // added first and counts as the connected source.
        initial.routing.addConnection (OkariTest::makeRoute (Okari::HardwareInput, "hw_in_1", 0, Okari::HardwareOutput, "hw_out_0", 0));
        initial.routing.addConnection (OkariTest::makeRoute (Okari::HardwareInput, "hw_in_0", 0, Okari::HardwareOutput, "hw_out_0", 0));
        start (initial);

        auto& view = makeView();
        auto const sources = view.buildSources();
        auto const destinations = view.buildDestinations();

        // The reason is the source that a new route would replace, given as its id and side.
        struct Expectation
        {
            const char* source;
            const char* destination;
            RoutingCellState state;
            const char* reason;
        };

        // A pair is judged by the first route into its destination. hw_in_0 to hw_out_0 does exist
        // as a second route, yet it reads AvailableReplaces because hw_in_1 came first. ch_1 is
        // occupied on side 0 alone, so side 1 stays Available. The bus of mx_a into its own
        // channel is Incompatible with no reason, even though that channel is occupied, so
        // compatibility outranks replacement.
        for (const auto& e : { Expectation{ "hw_in_0|0", "ch_1|0", RoutingCellState::Connected, "" },
                               Expectation{ "hw_in_1|0", "ch_1|0", RoutingCellState::AvailableReplaces, "hw_in_0 L" },
                               Expectation{ "mx_a|1", "ch_1|0", RoutingCellState::Incompatible, "" },
                               Expectation{ "hw_in_1|0", "ch_1|1", RoutingCellState::Available, "" },
                               Expectation{ "hw_in_1|0", "hw_out_0|0", RoutingCellState::Connected, "" },
                               Expectation{ "hw_in_0|0", "hw_out_0|0", RoutingCellState::AvailableReplaces, "hw_in_1 L" },
                               Expectation{ "mx_a|1", "hw_out_0|0", RoutingCellState::AvailableReplaces, "hw_in_1 L" },
                               Expectation{ "hw_in_0|0", "hw_out_1|0", RoutingCellState::Available, "" } })
        {
            // A fresh string for each pair, so text from an earlier pair cannot satisfy the
            // comparison.
            juce::String reason;
            auto const state = view.computeCellState (endpointOf (sources, e.source), endpointOf (destinations, e.destination), reason);
            EXPECT_EQ (state, e.state) << e.source << " -> " << e.destination;
            EXPECT_EQ (reason, e.reason) << e.source << " -> " << e.destination;
        }

        // A source side other than left or right is named without a side.
        tree.getRoutingTree().getChild (1).setProperty (IDs::sourceChannelIndex, 2, nullptr);
        juce::String reason;
        view.computeCellState (endpointOf (sources, "hw_in_0|0"), endpointOf (destinations, "hw_out_0|0"), reason);
        EXPECT_EQ (reason, "hw_in_1");
    }

    TEST_F (RoutingFixture, DawReturnsFeedEverythingButDawSends)
    {
        auto initial = makeSession (1, 1);
        initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("c1", "One", false) }));
        start (initial);

        auto& view = makeView();
        auto const sources = view.buildSources();
        auto const destinations = view.buildDestinations();

        struct Pair
        {
            const char* source;
            const char* destination;
            RoutingCellState state;
        };

        // No routes exist here, so the answers depend on the kinds and the mixer alone. A DAW
        // return may feed an output or a channel but not a DAW send, a DAW send accepts hardware
        // inputs and buses, and a bus may not feed a channel of its own mixer.
        for (const auto& p : { Pair{ "ipc_out_0|0", "ipc_in_1|0", RoutingCellState::Incompatible },
                               Pair{ "ipc_out_0|0", "hw_out_0|0", RoutingCellState::Available },
                               Pair{ "ipc_out_0|0", "c1|0", RoutingCellState::Available },
                               Pair{ "hw_in_0|0", "ipc_in_0|0", RoutingCellState::Available },
                               Pair{ "mx_a|0", "ipc_in_0|0", RoutingCellState::Available },
                               Pair{ "mx_a|0", "c1|0", RoutingCellState::Incompatible } })
        {
            juce::String reason;
            EXPECT_EQ (view.computeCellState (endpointOf (sources, p.source), endpointOf (destinations, p.destination), reason), p.state)
                << p.source << " -> " << p.destination;
        }

        // Kinds on the wrong side are refused before any rule is asked.
        juce::String reason;
        // First a destination is passed as the source, then a source as the destination; both
        // orders must be refused.
        EXPECT_EQ (view.computeCellState (endpointOf (destinations, "hw_out_0|0"), endpointOf (destinations, "c1|0"), reason), RoutingCellState::Incompatible);
        EXPECT_EQ (view.computeCellState (endpointOf (sources, "hw_in_0|0"), endpointOf (sources, "ipc_out_0|0"), reason), RoutingCellState::Incompatible);
    }

    TEST_F (RoutingFixture, ABusFeedingBackIntoItsFeederWouldCloseACycleEvenThroughADisabledRoute)
    {
        auto initial = makeSession (0, 0);
        initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("a1", "A One", false) }));
        initial.mixers.push_back (makeMixer ("mx_b", "B", { makeChannel ("b1", "B One", false) }));
        // The bus of A feeds a channel of B. Routing the bus of B into a1 would then close the
        // loop A to B to A.
        initial.routing.addConnection (OkariTest::makeRoute (Okari::MixerMainBus, "mx_a", 0, Okari::MixerChannel, "b1", 0));
        start (initial);

        auto& view = makeView();
        auto const sources = view.buildSources();
        // Built while the first mixer is selected, which is why a1 is among the columns.
        auto const columnsOfA = view.buildDestinations();
        auto const busB = endpointOf (sources, "mx_b|0");
        auto const a1 = endpointOf (columnsOfA, "a1|0");

        juce::String reason;
        EXPECT_EQ (view.computeCellState (busB, a1, reason), RoutingCellState::WouldCreateCycle);
        // Asks the cycle check directly as well, so that it and the cell state are known to agree.
        EXPECT_TRUE (view.wouldCreateCycle (busB, a1));

        // The route command refuses the cycle whether or not the route is on.
        tree.getRoutingTree().getChild (0).setProperty (IDs::enabled, false, nullptr);
        // The disabled route still counts as a link in the loop, so the answer must not change.
        EXPECT_EQ (view.computeCellState (busB, a1, reason), RoutingCellState::WouldCreateCycle);

        // Mixers are told apart by id: B renamed to "A" is still another mixer.
        tree.getMixerTree (1).setProperty (IDs::name, "A", nullptr);
        // Confirms that the rename has reached the session before the view is asked again. Both
        // mixers are now called "A", so a comparison by name would take them for the same one.
        ASSERT_EQ (session->mixers[1]->name, "A");
        auto const renamedBusB = endpointOf (view.buildSources(), "mx_b|0");
        EXPECT_EQ (renamedBusB.group, "A");
        // With equal names the pair must still count as a cycle between two mixers, while mx_a
        // into a1 in the next check is a bus into its own mixer and Incompatible.
        EXPECT_EQ (view.computeCellState (renamedBusB, a1, reason), RoutingCellState::WouldCreateCycle);
        EXPECT_EQ (view.computeCellState (endpointOf (view.buildSources(), "mx_a|0"), a1, reason), RoutingCellState::Incompatible);

        // A bus into a mixer that does not feed it back is free.
        view.setMixerIndex (1);
        // The existing route comes from the left side of the bus and this pair asks about the
        // right, so it replaces instead of being connected. That route is still disabled at this
        // point, so a disabled route also occupies its destination.
        EXPECT_EQ (view.computeCellState (endpointOf (view.buildSources(), "mx_a|1"), endpointOf (view.buildDestinations(), "b1|0"), reason),
                   RoutingCellState::AvailableReplaces);
        // The one route runs from A to B and nothing leads from B back to A, so a second link in
        // the same direction closes no loop.
        EXPECT_FALSE (view.wouldCreateCycle (endpointOf (view.buildSources(), "mx_a|1"), endpointOf (view.buildDestinations(), "b1|0")));
    }

    TEST_F (RoutingFixture, ActiveOnlyKeepsExactlyTheRoutedEndpoints)
    {
        auto initial = makeSession (2, 2);
        initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("c1", "One", true) }));
        start (initial);

        auto& view = makeView();
        auto* activeOnly = view.getFilterButtons()[0];
        // The notification makes the view apply the filter; the grid is inspected right after
        // without a call to rebuild.
        activeOnly->setToggleState (true, juce::sendNotification);

        // Without routes no endpoint is active, so both lists and the cells must be empty.
        EXPECT_TRUE (view.getGrid().sources.empty());
        EXPECT_TRUE (view.getGrid().destinations.empty());
        EXPECT_TRUE (view.getGrid().cells.empty());

        ASSERT_TRUE (addRoute (Okari::DawReturn, "ipc_out_0", 0, Okari::HardwareOutput, "hw_out_1", 0));
        // The grid is rebuilt by hand after adding the route, before its lists are read.
        view.rebuild();

        EXPECT_EQ (keysOf (view.getGrid().sources), (std::vector<std::string>{ "ipc_out_0|0" }));
        EXPECT_EQ (keysOf (view.getGrid().destinations), (std::vector<std::string>{ "hw_out_1|0" }));

        // The kind filters still apply on top.
        view.getFilterButtons()[1]->setToggleState (false, juce::sendNotification);
        EXPECT_EQ (keysOf (view.getGrid().sources), (std::vector<std::string>{ "ipc_out_0|0" }));
        EXPECT_TRUE (view.getGrid().destinations.empty());

        // Keys compare exactly, side included.
        juce::StringArray sourcesFound, destinationsFound;
        // Collects from the routes and ignores the kind filters: hw_out_1 is found although the
        // hardware filter is still off.
        view.collectActiveConnections (sourcesFound, destinationsFound);
        EXPECT_EQ (sourcesFound, juce::StringArray ("ipc_out_0|0"));
        EXPECT_EQ (destinationsFound, juce::StringArray ("hw_out_1|0"));
    }

    TEST_F (RoutingFixture, KindFiltersDropTheirKindsAndKeepUnknownOnes)
    {
        start (makeSession (1, 1));
        auto& view = makeView();

        std::vector<RoutingEndpoint> all;

        // Kinds 0 to 5 each belong to one of the filter flags; 9 belongs to none.
        for (int kind : { 0, 1, 2, 3, 4, 5, 9 })
        {
            RoutingEndpoint endpoint;
            endpoint.kind = kind;
            endpoint.id = "e" + juce::String (kind);
            all.push_back (endpoint);
        }

        auto const kinds = [] (const std::vector<RoutingEndpoint>& endpoints)
        {
            std::vector<int> result;

            for (const auto& e : endpoints)
                result.push_back (e.kind);

            return result;
        };

        EXPECT_EQ (kinds (view.filterByKind (all, true, true, true, true)), (std::vector<int>{ 0, 1, 2, 3, 4, 5, 9 }));
        // Each of these calls turns one flag off. The first flag governs kinds 0 and 1, the second
        // 2 and 3, the third 4 and the fourth 5.
        EXPECT_EQ (kinds (view.filterByKind (all, false, true, true, true)), (std::vector<int>{ 2, 3, 4, 5, 9 }));
        EXPECT_EQ (kinds (view.filterByKind (all, true, false, true, true)), (std::vector<int>{ 0, 1, 4, 5, 9 }));
        EXPECT_EQ (kinds (view.filterByKind (all, true, true, false, true)), (std::vector<int>{ 0, 1, 2, 3, 5, 9 }));
        EXPECT_EQ (kinds (view.filterByKind (all, true, true, true, false)), (std::vector<int>{ 0, 1, 2, 3, 4, 9 }));
        // With every flag off the unknown kind remains, so filtering removes known kinds and does
        // not pick from a list of permitted ones.
        EXPECT_EQ (kinds (view.filterByKind (all, false, false, false, false)), (std::vector<int>{ 9 }));
    }

    TEST (RoutingEndpoint, KindsConvertToRouteTypesTotally)
    {
        struct Row
        {
            int kind, sourceType, destinationType;
        };

        // Each kind has a defined result in both directions, even where it cannot take that role.
        // Unknown kinds such as -1 and 17 fall back to source type 0 and destination type 2, so
        // callers need no range check of their own.
        for (const auto& r : { Row{ 0, 0, 2 }, Row{ 1, 0, 2 }, Row{ 2, 0, 1 }, Row{ 3, 1, 2 }, Row{ 4, 0, 0 }, Row{ 5, 2, 2 }, Row{ -1, 0, 2 }, Row{ 17, 0, 2 } })
        {
            EXPECT_EQ (RoutingEndpoint::toSourceType (r.kind), r.sourceType) << r.kind;
            EXPECT_EQ (RoutingEndpoint::toDestinationType (r.kind), r.destinationType) << r.kind;
        }

        EXPECT_EQ (RoutingEndpoint::makeKey ("hw_in_3", 0), "hw_in_3|0");
        EXPECT_EQ (RoutingEndpoint::parseColour (""), 0u);
        EXPECT_EQ (RoutingEndpoint::parseColour ("ff6495ed"), 0xFF6495EDu);
        // Characters that are not hex digits are skipped: without the "-" and the "x" the text
        // reads ff6495ed, the same value as above.
        EXPECT_EQ (RoutingEndpoint::parseColour ("ff-64x95ed"), 0xFF6495EDu);
    }
} // namespace RoutingMatrixModelTests
