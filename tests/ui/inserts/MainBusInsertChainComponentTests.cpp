/*
 * Drives the main bus insert section, a pre-fader chain above a post-fader one, with simulated
 * mouse gestures and compares its layout and forwarded callbacks with fixed values. The numbers
 * follow one geometry: a chain has a 7 pixel header and 16 pixels per row, with one extra row for
 * adding, so n plug-ins take 7 + 16 * (n + 1). The section adds 4 pixels at the top and bottom and
 * 8 between the chains. Tests wrap a mixer in a logging holder and lay the component out again
 * when its preferred height has changed.
 */
#include "InsertTestSupport.h"

#include "ui/inserts/MainBusInsertChainComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MainBusInsertChainComponentTests
{
    using namespace InsertTest;

    /** A main bus insert section with every forwarded callback logged as text. */
    struct LoggedBus
    {
        // The component is built from the member because m has already been moved from. The
        // callbacks capture this, so the object must stay where it was constructed.
        explicit LoggedBus (std::shared_ptr<Okari::MixerConfig> m)
            : mixer (std::move (m))
            , component (mixer)
        {
            component.onAddPrePlugin = [this]
            { log.push_back ("add pre"); };
            component.onAddPostPlugin = [this]
            { log.push_back ("add post"); };
            component.onSlotClicked = [this] (bool isPre, int i)
            { log.push_back ("click " + side (isPre) + " " + std::to_string (i)); };
            component.onSlotMenu = [this] (bool isPre, int i, const juce::MouseEvent&)
            { log.push_back ("menu " + side (isPre) + " " + std::to_string (i)); };
            // The flag is the state after the toggle: bypassing an active slot logs "on".
            component.onSlotBypassChanged = [this] (bool isPre, int i, bool b)
            { log.push_back ("slot bypass " + side (isPre) + " " + std::to_string (i) + " " + (b ? "on" : "off")); };
            component.onChainBypassChanged = [this] (bool isPre, bool b)
            { log.push_back ("chain bypass " + side (isPre) + " " + (b ? "on" : "off")); };
            component.onSlotMoved = [this] (bool isPre, int from, int to)
            { log.push_back ("move " + side (isPre) + " " + std::to_string (from) + " " + std::to_string (to)); };
            layOut();
        }

        // Width 52 leaves 44 for a chain between the 4 pixel edges. The height is read once, so
        // call this again after setMinHeights or refresh before checking positions.
        void layOut()
        {
            component.setSize (52, component.getPreferredHeight());
        }

        static std::string side (bool isPre) { return isPre ? "pre" : "post"; }

        // Must stay ahead of component: members are initialised in declaration order and component
        // is constructed from this one.
        std::shared_ptr<Okari::MixerConfig> mixer;
        MainBusInsertChainComponent component;
        std::vector<std::string> log;
    };

    // Shifts a point from a chain's own coordinates into its parent's, where the gestures are
    // sent. With the post chain at (4, 35), the header point (20, 3) becomes (24, 38).
    juce::Point<float> inChain (InsertChainComponent& chain, juce::Point<float> p)
    {
        return p + chain.getPosition().toFloat();
    }

    TEST (MainBusInserts, PreferredHeightsAndPlaces)
    {
        LoggedBus bus (makeMixerWithBusChains ({}, {}));
        ASSERT_NE (bus.component.getPreChain(), nullptr);
        ASSERT_NE (bus.component.getPostChain(), nullptr);

        // Two chains without plug-ins show just their add row, 7 + 16 = 23 each, so 4 + 23 + 8 +
        // 23 + 4 = 62.
        EXPECT_EQ (bus.component.getPreferredHeight(), 62);
        EXPECT_EQ (bus.component.getPreChain()->getBounds(), juce::Rectangle<int> (4, 4, 44, 23));
        EXPECT_EQ (bus.component.getPostChain()->getBounds(), juce::Rectangle<int> (4, 35, 44, 23));

        bus.component.setMinHeights (100, 0);
        // The pre side now reserves 100 instead of 23, while a minimum of 0 leaves the post side
        // at 23: 4 + 100 + 8 + 23 + 4 = 139.
        EXPECT_EQ (bus.component.getPreferredHeight(), 139);
        bus.layOut();
        EXPECT_EQ (bus.component.getPreChain()->getBounds(), juce::Rectangle<int> (4, 4, 44, 23)) << "a chain keeps its own height";
        EXPECT_EQ (bus.component.getPostChain()->getY(), 112);

        bus.component.setMinHeights (-5, -5);
        EXPECT_EQ (bus.component.getPreferredHeight(), 62) << "negative minima count as 0";

        // Too short for the reserved space: the gap shrinks first.
        bus.component.setMinHeights (100, 0);
        // The 139 wanted is cut to 110. The reserved 100 stays whole and the gap drops from 8 to
        // 2, putting the post chain at 106.
        bus.component.setSize (52, 110);
        EXPECT_EQ (bus.component.getPostChain()->getY(), 4 + 100 + 2);
    }

    TEST (MainBusInserts, ChainsThatAreMissing)
    {
        auto onlyPost = makeMixerWithBusChains ({}, { "Limiter" });
        onlyPost->mainBusPreChain.reset();
        auto onlyPre = makeMixerWithBusChains ({ "EQ" }, {});
        onlyPre->mainBusPostChain.reset();
        auto neither = std::make_shared<Okari::MixerConfig> ("m", "M");
        neither->mainBusPreChain.reset();
        neither->mainBusPostChain.reset();

        LoggedBus post (onlyPost);
        LoggedBus pre (onlyPre);
        LoggedBus none (neither);
        LoggedBus noMixer (nullptr);

        EXPECT_EQ (post.component.getPreChain(), nullptr);
        // One plug-in gives 7 + 2 * 16 = 39. With a single chain the gap disappears too, leaving
        // just the two 4 pixel edges.
        EXPECT_EQ (post.component.getPreferredHeight(), 8 + 39);
        EXPECT_EQ (post.component.getPostChain()->getY(), 4);
        EXPECT_EQ (pre.component.getPreferredHeight(), 39 + 8);
        EXPECT_EQ (none.component.getPreferredHeight(), 8);
        EXPECT_EQ (noMixer.component.getPreferredHeight(), 8);
        EXPECT_EQ (noMixer.component.getNumChildComponents(), 0);
    }

    TEST (MainBusInserts, ForwardsEveryCallbackWithItsSide)
    {
        LoggedBus bus (makeMixerWithBusChains ({ "EQ", "Comp", "Gate" }, { "Limiter", "Meter" }));
        auto& pre = *bus.component.getPreChain();
        auto& post = *bus.component.getPostChain();

        // Three pre plug-ins make that chain 71 high, so the post chain starts at 4 + 71 + 8 = 83
        // and this header click lands at y 86.
        OkariTest::click (bus.component, inChain (post, { 20.0f, 3.0f }));
        EXPECT_TRUE (bus.mixer->mainBusPostChain->isBypassed());
        OkariTest::click (bus.component, inChain (pre, rowCentre (2)), ctrl);
        // Ends 6 pixels below the centre of row 1, still inside that row, and must log one move
        // without a click.
        OkariTest::drag (bus.component, inChain (post, rowCentre (0)), inChain (post, rowCentre (1).translated (0.0f, 6.0f)));
        OkariTest::click (bus.component, inChain (pre, rowCentre (1)));
        OkariTest::rightClick (bus.component, inChain (post, rowCentre (1)));
        // Row 3 follows the three plug-ins in rows 0 to 2, so it is the add row; likewise row 2 of
        // the post chain below.
        OkariTest::click (bus.component, inChain (pre, rowCentre (3)));
        OkariTest::click (bus.component, inChain (post, rowCentre (2)));

        EXPECT_EQ (bus.log, (std::vector<std::string>{ "chain bypass post on", "slot bypass pre 2 on", "move post 0 1",
                                                       "click pre 1", "menu post 1", "add pre", "add post" }));
    }

    TEST (MainBusInserts, NewMixerRecordsAreShownAfterRefresh)
    {
        LoggedBus bus (makeMixerWithBusChains ({}, {}));
        auto replacement = makeMixerWithBusChains ({ "EQ", "Comp" }, { "Limiter" });

        bus.component.setMixer (replacement);
        // The single row is the add row of the old, empty chain.
        EXPECT_EQ (bus.component.getPreChain()->getNumRows(), 1) << "nothing is refreshed before refresh";

        bus.component.refresh();
        EXPECT_EQ (bus.component.getPreChain()->getNumRows(), 3);
        EXPECT_EQ (bus.component.getPostChain()->getNumRows(), 2);
        // Two plug-ins take 55 and one takes 39; the first 8 is the gap, the last the two edges.
        EXPECT_EQ (bus.component.getPreferredHeight(), 55 + 8 + 39 + 8);

        // The old chains are no longer reachable from the view.
        bus.mixer.reset();
        // The component still has its old height of 62 and now needs 110.
        bus.layOut();
        OkariTest::click (bus.component, inChain (*bus.component.getPreChain(), { 20.0f, 3.0f }));
        EXPECT_TRUE (replacement->mainBusPreChain->isBypassed());
    }
} // namespace MainBusInsertChainComponentTests
