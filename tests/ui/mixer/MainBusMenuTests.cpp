#include "tests/ui/mixer/StripTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using BusMenu = MixerTest::StripFixture;
} // namespace

TEST_F (BusMenu, ItemsAndPasteNeedsACopy)
{
    for (bool copied : { false, true })
    {
        const auto menu = OkariTest::walkMenu (MainBusStrip::buildBusMenu (copied));
        ASSERT_EQ (menu.size(), 6u);
        const std::pair<int, const char*> items[] = { { 1, "Rename Bus..." }, { 0, "" }, { 3, "Copy Bus Settings" }, { 4, "Paste Bus Settings" }, { 0, "" }, { 2, "Reset to Default" } };

        for (size_t i = 0; i < menu.size(); ++i)
        {
            EXPECT_EQ (menu[i].isSeparator, items[i].first == 0);
            if (items[i].first != 0)
            {
                EXPECT_EQ (menu[i].itemID, items[i].first);
                EXPECT_EQ (menu[i].text, items[i].second);
            }
        }

        EXPECT_EQ (menu[3].isEnabled, copied);
    }
}

TEST_F (BusMenu, PasteOnAnotherMixerAndResetAreOneStepEach)
{
    auto& main = bus (0);
    auto& monitor = bus (1);
    EXPECT_FALSE (bridge->hasBusClipboard());

    undoManager.beginNewTransaction ("Set");
    main.busHandle->setGain (-7.5f);
    main.busHandle->setMute (true);
    main.handleBusMenuResult (MainBusStrip::copyBusItem);
    EXPECT_TRUE (bridge->hasBusClipboard());

    const int before = undoSteps();
    monitor.handleBusMenuResult (MainBusStrip::pasteBusItem);
    EXPECT_FLOAT_EQ (monitor.busHandle->getGainDb(), -7.5f);
    EXPECT_TRUE (monitor.busHandle->isMuted());
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (undoManager.getUndoDescription(), "Paste Mix Bus Settings");

    main.handleBusMenuResult (MainBusStrip::resetBusItem);
    EXPECT_FLOAT_EQ (main.busHandle->getGainDb(), 0.0f);
    EXPECT_FALSE (main.busHandle->isMuted());
    EXPECT_EQ (undoSteps(), before + 2);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_FLOAT_EQ (main.busHandle->getGainDb(), -7.5f);
    EXPECT_TRUE (main.busHandle->isMuted());
}

TEST_F (BusMenu, ARightClickOnTheSplitBarOpensNoMenu)
{
    auto& main = bus (0);
    main.setSize (90, 600);
    const auto bar = main.getSplitBarBounds();
    ASSERT_FALSE (bar.isEmpty());

    OkariTest::rightClick (main, bar.getCentre().toFloat());
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    OkariTest::rightClick (main, { 5.0f, (float)main.getHeight() - 20.0f });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}
