#include "RoutingTestSupport.h"

#include "support/ServerInput.h"
#include "support/TestWindow.h"
#include "ui/common/QueuedXEventDispatcher.h"
#include "ui/controls/MeterBridge.h"

namespace RoutingMatrixWindowTests
{
    using namespace RoutingTest;

    /** The view in a real window, the pointer driven through the window's
        peer as the system would drive it. */
    struct WindowFixture : RoutingFixture
    {
        void SetUp() override
        {
            auto initial = makeSession (2, 2);
            initial.mixers.push_back (makeMixer ("mx_a", "A", { makeChannel ("a1", "One", false) }));
            start (initial);
            makeView (400, 300);
            window = std::make_unique<OkariTest::TestWindow> (*view);
        }

        void TearDown() override { window.reset(); }

        juce::Point<float> centreOf (const juce::String& sourceKey, const juce::String& destinationKey)
        {
            auto* cell = cellOf (sourceKey, destinationKey);
            EXPECT_NE (cell, nullptr);
            return cell != nullptr ? view->getLocalPoint (cell, cell->getLocalBounds().getCentre()).toFloat() : juce::Point<float>();
        }

        std::unique_ptr<OkariTest::TestWindow> window;
    };

    /** Asks the X server where the pointer is at every meter tick: a round
        trip a tick, as a shown mixer's window question is (which the test
        display, without a window manager, answers with an error). */
    struct PointerQuestion : Okari::MeterBridge::Listener
    {
        void meterLevelsChanged() override
        {
            juce::Desktop::getMousePosition();
            ++ticks;
        }

        int ticks = 0;
    };

    TEST_F (WindowFixture, EveryClickRebuildsAwayTheCellItWasOn)
    {
        auto const position = centreOf ("hw_in_0|0", "hw_out_1|0");
        auto const before = treeRoutes();

        for (int i = 1; i <= 1000; ++i)
        {
            window->click (*view, position);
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

        window->rightClick (*view, position);
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (treeRoutes(), before);

        // Pressed on the cell, released far outside it: still a click on it.
        window->mouseDown (*view, position);
        window->mouseDrag (*view, position + juce::Point<float> (150.0f, 100.0f));
        window->mouseUp (*view, position + juce::Point<float> (150.0f, 100.0f));
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (treeRoutes().size(), before.size() + 1);
        EXPECT_EQ (treeRoutes().back(), "hw_in_1.0 -> hw_out_0.0");

        // The pointer over a cell lights its row and column.
        window->mouseMove (*view, centreOf ("hw_in_1|0", "a1|0"));
        EXPECT_EQ (view->getRowHeaders().highlightedIndex, rowOf ("hw_in_1|0"));
        EXPECT_EQ (view->getColumnHeaders().highlightedIndex, columnOf ("a1|0"));
        window->grab ("hovered");
        window->mouseMove (*view, { 2.0f, 2.0f });
        EXPECT_EQ (view->getRowHeaders().highlightedIndex, -1);
        EXPECT_EQ (view->getColumnHeaders().highlightedIndex, -1);
    }

    // A click the X server delivered while an X call of the message thread
    // waited for its reply sits in Xlib's queue, where the message loop, which
    // waits on the connection's descriptor, does not look.
    TEST_F (WindowFixture, AClickXlibReadAheadOfTheLoopIsHandledWithinTwoFramesWhileTheMetersRun)
    {
        Okari::QueuedXEventDispatcher queuedEvents (window->window()); // as the main window has one

        Okari::MeterBridge meters ([]
                                   { return Okari::MeterBridge::runningDeviceState; });
        PointerQuestion question;
        meters.addListener (&question);
        meters.start();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return question.ticks >= 3; }));

        auto const before = treeRoutes();
        auto const applied = [&]
        { return treeRoutes().size() > before.size(); };
        int framesWaited = 0; // of the window, while the click is not applied
        juce::VBlankAttachment frames (view.get(), [&]
                                       { framesWaited += applied() ? 0 : 1; });
        auto* cell = cellOf ("hw_in_0|0", "hw_out_1|0");
        ASSERT_NE (cell, nullptr);
        ASSERT_EQ (cell->state, RoutingCellState::Available);

        OkariTest::ServerInput input;
        input.click (*cell, cell->getLocalBounds().getCentre());
        ASSERT_GT (OkariTest::ServerInput::readIntoXlibQueue(), 0) << "the press and release wait in Xlib's queue";
        ASSERT_FALSE (OkariTest::ServerInput::connectionIsReadable()) << "nothing else arrived to wake the loop";

        framesWaited = 0;
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return applied() || framesWaited > 2; }));
        ASSERT_TRUE (applied()) << "not handled " << framesWaited << " frames after the read";
        EXPECT_LE (framesWaited, 2);
        EXPECT_EQ (treeRoutes().back(), "hw_in_0.0 -> hw_out_1.0");
    }

    TEST_F (WindowFixture, ClickingTheToggleFiltersTheMatrix)
    {
        auto* hardware = view->getFilterButtons()[1];
        window->click (*hardware, hardware->getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE (drainMessages());

        EXPECT_FALSE (hardware->getToggleState());
        EXPECT_EQ (rowOf ("hw_in_0|0"), -1);
        EXPECT_EQ (columnOf ("hw_out_0|0"), -1);

        window->click (*hardware, hardware->getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE (drainMessages());
        EXPECT_TRUE (hardware->getToggleState());
        EXPECT_NE (rowOf ("hw_in_0|0"), -1);
    }
} // namespace RoutingMatrixWindowTests
