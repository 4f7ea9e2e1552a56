/*
 * Builds the main component without a window and checks its geometry, stacking order, starting
 * visibility and the colour of the sidebar edge. The fixture creates the component after the base
 * set-up and drops it before the base teardown, so each test starts from a fresh one. The menu bar
 * and the status bar take the top and the bottom, and the sidebar, the edge and the views share
 * the band between them. Bounds are read from the children right after construction or a resize
 * and compared with literal rectangles.
 */
#include "app/window/WindowFixture.h"

namespace MainComponentLayoutTests
{
    using namespace OkariTest;

    /** The main component on its own, out of any window. */
    class MainComponentLayoutTest : public TargetFixture
    {
    protected:
        void SetUp() override
        {
            // The base set-up comes first, because the next line dereferences bridge.
            TargetFixture::SetUp();
            component = std::make_unique<MainComponent> (engine, *bridge, commandManager);
        }

        void TearDown() override
        {
            // Destroyed ahead of the base teardown, since the component was constructed on the
            // fixture's engine, bridge and command manager.
            component.reset();
            TargetFixture::TearDown();
        }

        std::unique_ptr<MainComponent> component;
    };

    using Rect = juce::Rectangle<int>;

    TEST_F (MainComponentLayoutTest, LaysOutEveryPartAt1200By800)
    {
        auto& c = *component;
        // The rows below hold for this size alone, so another size stops the test here instead of
        // causing a run of misleading failures.
        ASSERT_EQ (c.getBounds(), Rect (0, 0, 1200, 800)); // its own size at construction

        struct Row
        {
            const char* part;
            juce::Component* child;
            Rect expected;
        };

        // The band between the bars starts at 22 and is 800 - 22 - 24 = 754 high. The views start
        // at 200 + 4 = 204 and get the remaining 1200 - 204 = 996 pixels. All four views have the
        // same rectangle, while the toasts and the overlay span the band at full width, sidebar
        // included.
        Row const rows[] = {
            { "menu bar", &c.getMenuBar(), { 0, 0, 1200, 22 } },
            { "status bar", &c.getStatusBar(), { 0, 776, 1200, 24 } },
            { "sidebar", &c.getMixerListPanel(), { 0, 22, 200, 754 } },
            { "edge", &c.getSidebarResizer(), { 200, 22, 4, 754 } },
            { "mixer view", &c.getMixerView(), { 204, 22, 996, 754 } },
            { "routing matrix", &c.getRoutingMatrix(), { 204, 22, 996, 754 } },
            { "hardware panel", &c.getHardwarePanel(), { 204, 22, 996, 754 } },
            { "DAW channel panel", &c.getDawChannelPanel(), { 204, 22, 996, 754 } },
            { "toasts", &c.getToastLayer(), { 0, 22, 1200, 754 } },
            { "overlay", &c.getOverlay(), { 0, 22, 1200, 754 } },
        };

        for (auto const& row : rows)
            EXPECT_EQ (row.child->getBounds(), row.expected) << row.part;

        EXPECT_EQ (c.getMenuBar().getMenuBarComponent().getBounds(), Rect (0, 0, 1200, 22));
        EXPECT_EQ (c.getMixerListPanel().getName(), "Mixer List");
        EXPECT_EQ (c.getMixerView().getName(), "Mixer View");
    }

    TEST_F (MainComponentLayoutTest, StacksTheChildrenBottomToTopWithTheEdgeOnTop)
    {
        auto& c = *component;
        // JUCE lists children back to front, so the last entry is painted on top and is offered
        // the mouse first. The overlay and the toasts both cover the edge's rectangle, so the edge
        // must come after them to stay within reach.
        std::vector<juce::Component*> const expected{ &c.getMenuBar(), &c.getStatusBar(), &c.getMixerListPanel(),
                                                      &c.getMixerView(), &c.getRoutingMatrix(), &c.getHardwarePanel(), &c.getDawChannelPanel(),
                                                      &c.getOverlay(), &c.getToastLayer(), &c.getSidebarResizer() };
        std::vector<juce::Component*> actual;

        for (auto* child : c.getChildren())
            actual.push_back (child);

        EXPECT_EQ (actual, expected);

        // Only the mixer view of the four starts shown; the toasts let clicks through.
        EXPECT_TRUE (c.getMixerView().isVisible());
        EXPECT_FALSE (c.getRoutingMatrix().isVisible());
        EXPECT_FALSE (c.getHardwarePanel().isVisible());
        EXPECT_FALSE (c.getDawChannelPanel().isVisible());
        EXPECT_EQ (c.getCurrentView(), 0);

        // The start values are the reverse of the expected ones, so a call that wrote nothing
        // would fail both checks.
        bool clicksSelf = true, clicksChildren = false;
        c.getToastLayer().getInterceptsMouseClicks (clicksSelf, clicksChildren);
        EXPECT_FALSE (clicksSelf);
        EXPECT_TRUE (clicksChildren);
    }

    TEST_F (MainComponentLayoutTest, NarrowAndShortSizesKeepTheEdgeAndGiveTheViewsWhatIsLeft)
    {
        struct Case
        {
            int width, height;
            // One rectangle, views, serves the mixer view, the routing matrix and the DAW channel
            // panel alike.
            Rect sidebar, edge, views, menu, status;
        };

        // A height of 400 leaves a band of 400 - 22 - 24 = 354. At width 202 the edge runs on to
        // 204, past the component, while the views start at 202 with width 0 rather than a
        // negative one.
        Case const cases[] = {
            // Exactly room for the sidebar and part of the edge: the views get nothing.
            { 202, 400, { 0, 22, 200, 354 }, { 200, 22, 4, 354 }, { 202, 22, 0, 354 }, { 0, 0, 202, 22 }, { 0, 376, 202, 24 } },
            // Narrower than the sidebar: the sidebar takes all, the edge keeps 4 px.
            { 120, 400, { 0, 22, 120, 354 }, { 120, 22, 4, 354 }, { 120, 22, 0, 354 }, { 0, 0, 120, 22 }, { 0, 376, 120, 24 } },
            // Shorter than both bars: the menu bar first, then the status bar gets the rest.
            { 600, 30, { 0, 22, 200, 0 }, { 200, 22, 4, 0 }, { 204, 22, 396, 0 }, { 0, 0, 600, 22 }, { 0, 22, 600, 8 } },
            { 600, 10, { 0, 10, 200, 0 }, { 200, 10, 4, 0 }, { 204, 10, 396, 0 }, { 0, 0, 600, 10 }, { 0, 10, 600, 0 } },
        };

        for (auto const& k : cases)
        {
            SCOPED_TRACE (juce::String (k.width) + " x " + juce::String (k.height));
            // One component goes through all the cases, so the step from 120 to 600 wide also
            // shows the sidebar growing back to 200.
            component->setSize (k.width, k.height);

            EXPECT_EQ (component->getMixerListPanel().getBounds(), k.sidebar);
            EXPECT_EQ (component->getSidebarResizer().getBounds(), k.edge);
            EXPECT_EQ (component->getMixerView().getBounds(), k.views);
            EXPECT_EQ (component->getRoutingMatrix().getBounds(), k.views);
            EXPECT_EQ (component->getDawChannelPanel().getBounds(), k.views);
            EXPECT_EQ (component->getMenuBar().getBounds(), k.menu);
            EXPECT_EQ (component->getStatusBar().getBounds(), k.status);
            EXPECT_EQ (component->getOverlay().getBounds(), Rect (0, k.menu.getHeight(), k.width, k.sidebar.getHeight()));
            EXPECT_EQ (component->getSidebarWidth(), 200); // the stored width is not shrunk with the window
        }
    }

    TEST_F (MainComponentLayoutTest, PaintsTheEdgeBrighterThanTheWindowBackground)
    {
        auto& c = *component;
        auto const background = c.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        auto image = snapshot (c.getSidebarResizer());
        EXPECT_TRUE (pixelIs (image, 1, 300, background.brighter (0.1f).getARGB()));
        // Guards the pixel check above: if brightening left the colour unchanged, that check would
        // pass on plain background.
        EXPECT_NE (background.brighter (0.1f), background);
    }
} // namespace MainComponentLayoutTests
