#include "RoutingTestSupport.h"

#include "ui/mixer/LayoutConstants.h"

using namespace RoutingTest;

// JUCE installs its tolerant X error handler only inside an application; a
// bare test process would otherwise exit on the first harmless BadAtom that
// a window without a window manager causes.
extern "C"
{
    using XErrorHandlerFunction = int (*) (void*, void*);
    XErrorHandlerFunction XSetErrorHandler (XErrorHandlerFunction);
}

namespace
{
    int ignoreXError (void*, void*)
    {
        return 0;
    }

    /** The view in a real window, with the pointer driven through the
        window's peer as the system would drive it. */
    struct WindowFixture : RoutingFixture
    {
        void SetUp() override
        {
            XSetErrorHandler (ignoreXError);
            auto initial = makeSession (2, 2);
            initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("a1", "One", false) }));
            start (initial);
            makeView (400, 300);
            view->addToDesktop (0);
            view->setVisible (true);
            peer = view->getPeer();
            ASSERT_NE (peer, nullptr);
        }

        void TearDown() override
        {
            if (view != nullptr)
                view->removeFromDesktop();
        }

        void send (juce::Point<float> position, juce::ModifierKeys mods)
        {
            time += 50;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        }

        /** Press and release of a button at the position, the release
            possibly elsewhere. */
        void click (juce::Point<float> down, juce::Point<float> up, juce::ModifierKeys button)
        {
            send (down, {});
            send (down, button);
            send (up, button);
            send (up, {});
        }

        juce::Point<float> centreOf (const juce::String& sourceKey, const juce::String& destinationKey)
        {
            auto* cell = cellOf (sourceKey, destinationKey);
            EXPECT_NE (cell, nullptr);
            return cell != nullptr ? view->getLocalPoint (cell, cell->getLocalBounds().getCentre()).toFloat() : juce::Point<float>();
        }

        juce::ComponentPeer* peer = nullptr;
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
} // namespace

TEST_F (WindowFixture, EveryClickRebuildsAwayTheCellItWasOn)
{
    auto const position = centreOf ("hw_in_0|0", "hw_out_1|0");
    auto const before = treeRoutes();

    for (int i = 1; i <= 1000; ++i)
    {
        click (position, position, left);
        ASSERT_TRUE (drainMessages());

        auto* cell = cellOf ("hw_in_0|0", "hw_out_1|0");
        ASSERT_NE (cell, nullptr);
        ASSERT_EQ (cell->state, i % 2 == 1 ? RoutingCellState::Connected : RoutingCellState::Available) << "click " << i;
        ASSERT_EQ (treeRoutes().size(), before.size() + (i % 2 == 1 ? 1u : 0u)) << "click " << i;
    }

    EXPECT_EQ (treeRoutes(), before);
}

TEST_F (WindowFixture, OnlyTheLeftButtonsReleaseClicksWhereverThePointerEnds)
{
    auto const position = centreOf ("hw_in_1|0", "hw_out_0|0");
    auto const before = treeRoutes();

    click (position, position, right);
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (treeRoutes(), before);

    // Pressed on the cell, released far outside it: still a click on it.
    click (position, position + juce::Point<float> (150.0f, 100.0f), left);
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (treeRoutes().size(), before.size() + 1);
    EXPECT_EQ (treeRoutes().back(), "hw_in_1.0 -> hw_out_0.0");

    // The pointer over a cell lights its row and column.
    auto const hoverAt = centreOf ("hw_in_1|0", "a1|0");
    send (hoverAt, {});
    EXPECT_EQ (view->getRowHeaders().highlightedIndex, rowOf ("hw_in_1|0"));
    EXPECT_EQ (view->getColumnHeaders().highlightedIndex, columnOf ("a1|0"));
    send ({ 2.0f, 2.0f }, {});
    EXPECT_EQ (view->getRowHeaders().highlightedIndex, -1);
}

TEST_F (WindowFixture, ClickingTheToggleFiltersTheMatrix)
{
    auto* hardware = view->getFilterButtons()[1];
    auto const position = view->getLocalPoint (hardware, hardware->getLocalBounds().getCentre()).toFloat();
    click (position, position, left);

    EXPECT_FALSE (hardware->getToggleState());
    EXPECT_EQ (rowOf ("hw_in_0|0"), -1);
    EXPECT_EQ (columnOf ("hw_out_0|0"), -1);

    click (position, position, left);
    EXPECT_NE (rowOf ("hw_in_0|0"), -1);
}
