/*
 * Covers the rules that decide which connections are allowed and the graph search that finds
 * feedback loops. The rule tests feed tables of type numbers, ids and mixer names to free
 * functions and compare the exact error text. The graph tests add nodes and edges, then ask for
 * duplicates or cycles. Registering nodes matters, because the cycle search starts from them and
 * not from the edges.
 */
#include "model/RoutingGraph.h"
#include "model/RoutingRules.h"

#include <gtest/gtest.h>

#include <pthread.h>

using namespace Okari;

// Where a row breaks two rules, the order of the checks shows. Two empty ids report the source, a
// 1 to 1 pair without a source id reports the id, and a 1 to 1 pair with both ids gets its own
// message although the type table refuses it as well.
TEST (RoutingRules, ValidateConnectionGivesTheFirstFailingCheck)
{
    struct Case
    {
        std::int32_t sourceType;
        std::string sourceId;
        std::int32_t destinationType;
        std::string destinationId;
        std::string sourceMixer;
        std::string destinationMixer;
        std::string expectedError; // empty: valid
    };

    // From source type 2 into type 0 the mixer names decide. "Main" with "Main" is refused, "Main"
    // with "main" passes because the comparison is exact, and an empty name on either side passes
    // too. Equal names do not matter for destination types 1 and 2.
    std::vector<Case> const cases{
        { 0, "", 0, "", "", "", "Source ID cannot be empty" },
        { 1, "", 1, "ipc_in_0", "", "", "Source ID cannot be empty" },
        { 0, "hw_in_0", 0, "", "", "", "Destination ID cannot be empty" },
        { 1, "ipc_out_0", 1, "ipc_in_0", "", "", "Cannot route a DAW return directly to a DAW send (inter-DAW routing is not supported)" },
        { 1, "ipc_out_0", 7, "x", "", "", "Cannot route from DAW Return to Unknown (incompatible types)" },
        { 5, "x", 0, "ch_1", "", "", "Cannot route from Unknown to Mixer Channel (incompatible types)" },
        { 2, "mx_a", 0, "ch_1", "Main", "Main", "Cannot route mixer bus to a channel in the same mixer (would create feedback loop)" },
        { 2, "mx_a", 0, "ch_1", "Main", "", "" },
        { 2, "mx_a", 0, "ch_1", "", "", "" },
        { 2, "mx_a", 0, "ch_1", "Main", "main", "" },
        { 2, "mx_a", 1, "ipc_in_0", "Main", "Main", "" },
        { 2, "mx_a", 2, "hw_out_0", "Main", "Main", "" },
        { 0, "hw_in_0", 1, "ipc_in_0", "", "", "" },
        { 1, "ipc_out_0", 2, "hw_out_0", "", "", "" },
    };

    for (auto const& c : cases)
    {
        auto const check = validateConnection (c.sourceType, c.sourceId, c.destinationType, c.destinationId,
                                               c.sourceMixer, c.destinationMixer);
        EXPECT_EQ (check.valid, c.expectedError.empty()) << c.sourceType << " " << c.destinationType;
        EXPECT_EQ (check.error, c.expectedError) << c.sourceType << " " << c.destinationType;
    }
}

TEST (RoutingRules, TypeNamesAndCompatibilityTable)
{
    // The same number means different things on the two sides: 2 is the main bus as a source but a
    // hardware output as a destination. Numbers outside 0 to 2 still get a name, so an error
    // message can be built for them.
    EXPECT_EQ (sourceTypeName (0), "Hardware Input");
    EXPECT_EQ (sourceTypeName (1), "DAW Return");
    EXPECT_EQ (sourceTypeName (2), "Mixer Main Bus");
    EXPECT_EQ (sourceTypeName (-1), "Unknown");
    EXPECT_EQ (destinationTypeName (0), "Mixer Channel");
    EXPECT_EQ (destinationTypeName (1), "DAW Send");
    EXPECT_EQ (destinationTypeName (2), "Hardware Output");
    EXPECT_EQ (destinationTypeName (3), "Unknown");
    EXPECT_EQ (checkTypeCompatibility (0, 9), "Cannot route from Hardware Input to Unknown (incompatible types)");

    // Rows: source type -1..3, columns: destination type -1..3.
    bool const expected[5][5] = {
        { false, false, false, false, false },
        { false, true, true, true, false },
        { false, true, false, true, false },
        { false, true, true, true, false },
        { false, false, false, false, false },
    };

    // Both loops start at -1, so the indexes are shifted by one. Source 1 to destination 1 reads
    // expected[2][2], the one refused pair among the known types.
    for (int s = -1; s <= 3; ++s)
        for (int d = -1; d <= 3; ++d)
            EXPECT_EQ (isTypeCompatible (s, d), expected[s + 1][d + 1]) << s << " -> " << d;

    // Feedback needs source type 2, destination type 0 and equal names that are not empty. Each of
    // the three lines after this one breaks a single condition.
    EXPECT_TRUE (isSameMixerFeedback (2, "A", 0, "A"));
    EXPECT_FALSE (isSameMixerFeedback (2, "", 0, ""));
    EXPECT_FALSE (isSameMixerFeedback (0, "A", 0, "A"));
    EXPECT_FALSE (isSameMixerFeedback (2, "A", 2, "A"));
}

TEST (RoutingGraph, NodesOverwriteAndEdgesAreUniquePerDirection)
{
    RoutingGraph graph;
    graph.addNode ({ "a", 5, 2, "Main" });
    graph.addNode ({ "a", 4, 1, "Other" });
    // nodes["a"] would insert a missing entry, so the size is checked before the map is read.
    ASSERT_EQ (graph.nodes.size(), 1u);
    EXPECT_EQ (graph.nodes["a"].kind, 4);
    EXPECT_EQ (graph.nodes["a"].label, "Other");

    EXPECT_TRUE (graph.addEdge ("a", "b", -3.0f));
    EXPECT_FALSE (graph.addEdge ("a", "b", 0.0f));
    EXPECT_TRUE (graph.addEdge ("b", "a", 0.0f));
    // Gain and the enabled flag play no part in what counts as a duplicate: this edge differs from
    // the stored one in both and is still refused.
    EXPECT_FALSE (graph.addEdge (RoutingEdge{ "b", "a", 1.0f, false }));
    EXPECT_TRUE (graph.addEdge (RoutingEdge{ "b", "c", 1.0f, false }));
    ASSERT_EQ (graph.edges.size(), 3u);
    // The refused second call must not update the stored edge, so the gain is still -3 and not 0.
    EXPECT_EQ (graph.edges[0].gainDb, -3.0f);
    EXPECT_TRUE (graph.edges[0].enabled);
    EXPECT_FALSE (graph.edges[2].enabled);
    EXPECT_TRUE (graph.hasEdge ("b", "c"));
    EXPECT_FALSE (graph.hasEdge ("c", "b"));
}

// The search has to tell a node on the current path from one it has finished. In the diamond, c is
// reached from both a and b without a loop, and a search that merely marked nodes as seen would
// report one.
TEST (RoutingGraph, FindsCycles)
{
    // Registers a, b and c. Other ids in the edges, such as x and y, exist as edge ends alone.
    auto makeGraph = [] (std::initializer_list<RoutingEdge> edges)
    {
        RoutingGraph graph;

        for (auto const* id : { "a", "b", "c" })
            graph.addNode ({ id, 4, 1, id });

        for (auto const& edge : edges)
            graph.addEdge (edge);

        return graph;
    };

    EXPECT_TRUE (hasRoutingCycle (makeGraph ({ { "a", "b", 0, true }, { "b", "c", 0, true }, { "c", "a", 0, true } })));
    EXPECT_FALSE (hasRoutingCycle (makeGraph ({ { "a", "b", 0, true }, { "b", "c", 0, true } })));
    // The closing edge is disabled and still counts, so a loop is reported before anyone switches
    // it on.
    EXPECT_TRUE (hasRoutingCycle (makeGraph ({ { "a", "b", 0, true }, { "b", "c", 0, true }, { "c", "a", 0, false } })));
    EXPECT_TRUE (hasRoutingCycle (makeGraph ({ { "a", "a", 0, true } })));
    // A diamond joins but does not loop.
    EXPECT_FALSE (hasRoutingCycle (makeGraph ({ { "a", "b", 0, true }, { "a", "c", 0, true }, { "b", "c", 0, true } })));
    // Ids that are only edge ends are searched through a registered node...
    EXPECT_TRUE (hasRoutingCycle (makeGraph ({ { "a", "x", 0, true }, { "x", "y", 0, true }, { "y", "x", 0, true } })));
    // ...but a loop no registered node reaches is not found.
    EXPECT_FALSE (hasRoutingCycle (makeGraph ({ { "x", "y", 0, true }, { "y", "x", 0, true } })));
    EXPECT_FALSE (hasRoutingCycle (RoutingGraph{}));
}

TEST (RoutingGraph, LongChainsDoNotExhaustTheStack)
{
    constexpr int length = 10000;
    RoutingGraph graph;

    for (int i = 0; i < length; ++i)
        graph.addNode ({ "n" + std::to_string (i), 4, 1, {} });

    // Edges are appended directly: addEdge's duplicate scan would make the set-up quadratic.
    for (int i = 0; i + 1 < length; ++i)
        graph.edges.push_back ({ "n" + std::to_string (i), "n" + std::to_string (i + 1), 0.0f, true });

    // Run on a thread with a small stack: a search that recursed once per
    // node would run out of it long before the end of the chain.
    struct Job
    {
        const RoutingGraph* graph;
        bool result;
    };

    auto runOnSmallStack = [] (const RoutingGraph& g)
    {
        // The thread borrows this local object. The join has to come before the return, both to
        // keep the job alive while the thread uses it and to make its result readable here.
        Job job{ &g, false };
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        // 262144 bytes over 10000 nodes is about 26 bytes each, less than one recursive call would
        // need.
        pthread_attr_setstacksize (&attributes, 256 * 1024);
        pthread_t thread;
        // A lambda without captures converts to the plain function pointer pthread_create takes,
        // so its data has to come through arg.
        auto const body = [] (void* arg) -> void*
        {
            auto* j = static_cast<Job*> (arg);
            j->result = hasRoutingCycle (*j->graph);
            return nullptr;
        };
        EXPECT_EQ (pthread_create (&thread, &attributes, body, &job), 0);
        pthread_join (thread, nullptr);
        pthread_attr_destroy (&attributes);
        return job.result;
    };

    EXPECT_FALSE (runOnSmallStack (graph));

    // The edge from n9999 back to n0 closes a ring of all 10000 nodes. Finding it takes a walk
    // along the whole chain, so a search that gave up early could not pass both checks.
    graph.edges.push_back ({ "n" + std::to_string (length - 1), "n0", 0.0f, true });
    EXPECT_TRUE (runOnSmallStack (graph));
}

// The duplicate test also knows edges a caller appended directly.
TEST (RoutingGraph, DuplicateTestSeesEveryEdgeHoweverItWasAdded)
{
    RoutingGraph graph;
    // "a" with "bc" and "ab" with "c" join to the same text, so a lookup that glued the two ids
    // together without a separator would confuse them.
    EXPECT_TRUE (graph.addEdge ("a", "bc", 0.0f));
    // This bypasses addEdge, so a lookup structure updated there alone would miss the edge.
    graph.edges.push_back ({ "x", "y", 0.0f, true });

    EXPECT_TRUE (graph.hasEdge ("a", "bc"));
    EXPECT_TRUE (graph.hasEdge ("x", "y"));
    EXPECT_FALSE (graph.hasEdge ("ab", "c"));
    EXPECT_FALSE (graph.hasEdge ("y", "x"));
    EXPECT_FALSE (graph.addEdge ("x", "y", -3.0f));
    EXPECT_TRUE (graph.addEdge ("ab", "c", 0.0f));
    EXPECT_EQ (graph.edges.size(), 3u);
}
