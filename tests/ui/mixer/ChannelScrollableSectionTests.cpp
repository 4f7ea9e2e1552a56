/*
 * Checks how a strip's scrollable section stacks its chains and sends, and how several sections
 * keep one scroll position through a shared manager. The manager tests use plain listeners to pin
 * down who is told and when. The section tests build real components and compare their bounds with
 * worked pixel sums. In the scrolling tests a section reports its movement to the manager, which
 * passes the position on to the others, and each section stops at its own end without changing the
 * shared value.
 */
#include "support/GuiTestSupport.h"

#include "model/InsertChain.h"
#include "model/MixerConfig.h"
#include "model/PluginSlot.h"
#include "ui/mixer/ChannelScrollableSection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ChannelScrollableSectionTests
{
    // Keeps each reported position in order, so a test can check both the values and the number of
    // calls. The first entry comes from addListener itself, which reports the current position.
    struct RecordingListener : SharedScrollManager::Listener
    {
        void scrollPositionChanged (int p) override { positions.push_back (p); }
        std::vector<int> positions;
    };

    std::shared_ptr<Okari::InsertChain> chainOf (int plugIns, Okari::InsertChain::ChainType type = Okari::InsertChain::PreFader)
    {
        auto chain = std::make_shared<Okari::InsertChain> ("c", type);

        for (int i = 0; i < plugIns; ++i)
        {
            juce::PluginDescription d;
            d.name = "Plug " + juce::String (i + 1);
            chain->addSlot (std::make_shared<Okari::PluginSlot> (Okari::makeJuceUuidDigits(), d, i));
        }

        return chain;
    }

    std::unique_ptr<InsertChainComponent> chainView (int plugIns, int kind = InsertChainComponent::preFader)
    {
        return std::make_unique<InsertChainComponent> (chainOf (plugIns), kind);
    }

    /** A section of a strip's size holding chains of the given lengths (-1: none). */
    std::unique_ptr<ChannelScrollableSection> makeSection (SharedScrollManager& manager, int pre, int post, int height = 80)
    {
        // The section has its size before the chains are put in. A count of 0 still makes a chain,
        // which shows just its add row, while -1 passes null and leaves the component out.
        auto section = std::make_unique<ChannelScrollableSection> (manager);
        section->setSize (52, height);
        section->setSections (pre >= 0 ? chainView (pre) : nullptr,
                              post >= 0 ? chainView (post, InsertChainComponent::postFader) : nullptr);
        return section;
    }

    /** A wheel turn as the viewport passes it up to the section when it does not use it itself. */
    void passedUpWheel (ChannelScrollableSection& section, float deltaY)
    {
        // The event is handed straight to the section, past the viewport. A negative deltaY moves
        // the view down and a positive one moves it up.
        juce::MouseWheelDetails wheel;
        wheel.deltaX = 0.0f;
        wheel.deltaY = deltaY;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &section, &section, now, { 10.0f, 10.0f }, now, 1, false);
        section.mouseWheelMove (e, wheel);
    }

    int viewY (ChannelScrollableSection& s)
    {
        return s.getViewport().getViewPositionY();
    }

    // Fixes the manager's contract: adding twice or adding null has no effect, a new listener
    // hears the position at once, and the listener named as the cause is left out.
    TEST (SharedScrollManager, TellsEveryoneButTheCauseAndOnlyOfChanges)
    {
        SharedScrollManager manager;
        RecordingListener a, b, c;

        manager.addListener (&a);
        manager.addListener (&a);
        manager.addListener (nullptr);
        EXPECT_EQ (manager.getNumListeners(), 1);
        EXPECT_EQ (a.positions, std::vector<int>{ 0 }) << "a new listener hears the position at once";

        manager.setPosition (120, nullptr);
        manager.addListener (&b);
        manager.addListener (&c);
        EXPECT_EQ (b.positions, std::vector<int>{ 120 });

        // Moving from 120 to 40 with b as the cause tells a and c. The second call repeats 40, so
        // nobody is told, whoever the cause is.
        manager.setPosition (40, &b);
        manager.setPosition (40, &c);
        EXPECT_EQ (a.positions, (std::vector<int>{ 0, 120, 40 }));
        EXPECT_EQ (b.positions, std::vector<int>{ 120 }) << "the cause is not called back";
        EXPECT_EQ (c.positions, (std::vector<int>{ 120, 40 })) << "a repeated position changes nothing";

        manager.removeListener (&a);
        manager.removeListener (&a);
        manager.setPosition (0, nullptr);
        EXPECT_EQ (a.positions.size(), 3u);
        EXPECT_EQ (manager.getNumListeners(), 2);
    }

    // A listener that removes itself inside its callback shortens the list while the manager walks
    // it. The listener after it must still be told, and exactly once.
    TEST (SharedScrollManager, AListenerMayLeaveWhileBeingTold)
    {
        SharedScrollManager manager;

        struct Leaver : SharedScrollManager::Listener
        {
            SharedScrollManager* manager = nullptr;
            int calls = 0;
            void scrollPositionChanged (int p) override
            {
                ++calls;

                // addListener already calls back with position 0. Without this condition the
                // listener would leave during registration, before the case under test is reached.
                if (p != 0)
                    manager->removeListener (this);
            }
        } leaver;
        leaver.manager = &manager;
        RecordingListener after;

        // The leaving listener is added first, so its removal happens before the second one's turn
        // has come.
        manager.addListener (&leaver);
        manager.addListener (&after);
        manager.setPosition (10, nullptr);
        EXPECT_EQ (after.positions, (std::vector<int>{ 0, 10 }));
        EXPECT_EQ (manager.getNumListeners(), 1);
    }

    // The sums follow from two heights: a chain with n plug-ins is 7 + (n + 1) * 16 high, and 4
    // pixels follow each chain.
    TEST (ChannelScrollableSection, ContentHeightsAndPlaces)
    {
        SharedScrollManager manager;

        auto empty = makeSection (manager, -1, -1);
        EXPECT_EQ (empty->getContentHeight(), 0);
        // The content component keeps a height of 1 although the reported content height is 0.
        EXPECT_EQ (empty->getContent().getHeight(), 1);
        EXPECT_EQ (empty->getContent().getWidth(), 52);

        auto both = makeSection (manager, 3, 0);
        // Three plug-ins and the add row give 7 + 4 * 16 = 71, and an empty chain gives 7 + 16 =
        // 23. The insets of 4 on both sides leave 52 - 8 = 44 for the width.
        EXPECT_EQ (both->getContentHeight(), 71 + 4 + 23 + 4);
        EXPECT_EQ (both->getPreInserts()->getBounds(), juce::Rectangle<int> (4, 0, 44, 71));
        EXPECT_EQ (both->getPostInserts()->getY(), 75);

        auto section = makeSection (manager, 0, 0);
        // The minimum reserves space without stretching the chain: it stays 23 high, and the next
        // one starts at 60 + 4 = 64.
        section->setMinimumSectionHeights (60, 0);
        EXPECT_EQ (section->getPreInserts()->getHeight(), 23) << "a chain is never stretched to its minimum";
        EXPECT_EQ (section->getPostInserts()->getY(), 64);
        EXPECT_EQ (section->getContentHeight(), 64 + 23 + 4);

        auto postOnly = makeSection (manager, -1, 0);
        postOnly->setMinimumSectionHeights (60, 0);
        EXPECT_EQ (postOnly->getPostInserts()->getY(), 0) << "no pre chain: its minimum is not applied";

        section->setMinimumSectionHeights (-10, -3);
        EXPECT_EQ (section->getMinPreHeight(), 0);
        EXPECT_EQ (section->getMinPostHeight(), 0);
        // With the minima clamped to 0 the chain's own height counts again: 23 + 4 = 27.
        EXPECT_EQ (section->getPostInserts()->getY(), 27);

        // Sends go below the chains, full width.
        auto channel = std::make_shared<Okari::ChannelConfig> ("ch", "Ch", 0, Okari::ChannelConfig::Regular);
        auto mixer = std::make_shared<Okari::MixerConfig> ("m", "M");
        mixer->channels = { channel, std::make_shared<Okari::ChannelConfig> ("x", "X", 0, Okari::ChannelConfig::Aux) };
        // The send points at the aux channel in the same mixer, which gives the panel one send to
        // show. It sits at 27 + 27 = 54 without side insets.
        channel->appendAuxSend ("x");
        section->setAuxSendsPanel (std::make_unique<AuxSendsPanel> (channel, mixer));
        EXPECT_EQ (section->getAuxSendsPanel()->getBounds(), juce::Rectangle<int> (0, 54, 52, 31));
        EXPECT_EQ (section->getContentHeight(), 27 + 27 + 31);
    }

    // Handing the same minima over again must not trigger a layout.
    TEST (ChannelScrollableSection, SetMinimaAgainDoesNoLayout)
    {
        SharedScrollManager manager;
        auto section = makeSection (manager, 0, 0);
        section->setMinimumSectionHeights (60, 10);

        // Moving a chain by hand shows whether a layout ran.
        section->getPostInserts()->setTopLeftPosition (4, 500);
        section->setMinimumSectionHeights (60, 10);
        EXPECT_EQ (section->getPostInserts()->getY(), 500);
        // One pixel more is a real change, so the layout runs and puts the chain back at 61 + 4 =
        // 65.
        section->setMinimumSectionHeights (61, 10);
        EXPECT_EQ (section->getPostInserts()->getY(), 65);
    }

    // The position is set before any section exists, so both must take it over when they join. The
    // shorter one can reach only 150 - 80 = 70.
    TEST (ChannelScrollableSection, ANewSectionJoinsTheSharedPosition)
    {
        SharedScrollManager manager;
        manager.setPosition (120, nullptr);

        auto tall = makeSection (manager, 12, 6);   // 7 + 13*16 = 215 and 119: content 342
        auto shorter = makeSection (manager, 6, 0); // 119 + 4 + 23 + 4 = 150, view 80: ends at 70

        EXPECT_EQ (viewY (*tall), 120);
        EXPECT_EQ (viewY (*shorter), 70) << "stops at its own end";

        // Gives delayed scroll reports time to arrive. If the clamped section reported its 70, the
        // shared position would drop from 120.
        OkariTest::pumpMessages (50);
        EXPECT_EQ (manager.getPosition(), 120) << "a section clamped at its end does not drag the others back";
        EXPECT_EQ (viewY (*tall), 120);
    }

    // Goes through the ways a view can move: a wheel turn passed to the section, the viewport's
    // own wheel handling, and the scroll bar.
    TEST (ChannelScrollableSection, ScrollingOneMovesTheOthers)
    {
        SharedScrollManager manager;
        auto a = makeSection (manager, 12, 6);
        auto b = makeSection (manager, 12, 6);
        auto c = makeSection (manager, 6, 0);

        // By the wheel: 50 px per unit, clamped.
        passedUpWheel (*a, -1.0f);
        EXPECT_EQ (viewY (*a), 50);
        EXPECT_EQ (viewY (*b), 50);
        EXPECT_EQ (viewY (*c), 50);
        EXPECT_EQ (manager.getPosition(), 50);

        passedUpWheel (*a, -1.5f);
        // 50 + 1.5 * 50 = 125. The shorter section stops at 70 while the manager and the longer
        // ones go on.
        EXPECT_EQ (viewY (*a), 125);
        EXPECT_EQ (viewY (*c), 70);
        // A far larger turn is clamped to the content's end, 342 - 80 = 262, and the manager holds
        // that value, not the unclamped one.
        passedUpWheel (*a, -100.0f);
        EXPECT_EQ (viewY (*a), 342 - 80);
        passedUpWheel (*a, 0.0f);
        EXPECT_EQ (manager.getPosition(), 342 - 80) << "a wheel event without vertical movement is ignored";

        OkariTest::pumpMessages (50);
        EXPECT_EQ (manager.getPosition(), 342 - 80);
        EXPECT_EQ (viewY (*b), 342 - 80);

        passedUpWheel (*b, 100.0f);
        EXPECT_EQ (viewY (*a), 0);
        EXPECT_EQ (viewY (*c), 0);

        // The viewport's own wheel handling moves its view; the others follow once its bar reports.
        OkariTest::mouseWheel (*c, { 10.0f, 10.0f }, 0.0f, -0.2f);
        // The distance is the viewport's own choice, so the test asks only for some movement and
        // then compares the sections with each other.
        ASSERT_GT (viewY (*c), 0);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return manager.getPosition() == viewY (*c); }));
        EXPECT_EQ (viewY (*a), viewY (*c));
        EXPECT_EQ (viewY (*b), viewY (*c));

        // By the scroll bar (or anything else that moves the view): reported once it settles.
        c->getViewport().getVerticalScrollBar().setCurrentRangeStart (30.0, juce::sendNotificationSync);
        // The synchronous notification makes the bar report within the call, so no messages need
        // to run first. The later pumping checks that nothing moves the position afterwards.
        EXPECT_EQ (manager.getPosition(), 30);
        EXPECT_EQ (viewY (*a), 30);
        EXPECT_EQ (viewY (*b), 30);
        OkariTest::pumpMessages (50);
        EXPECT_EQ (manager.getPosition(), 30);

        // A section that goes leaves the manager.
        b.reset();
        EXPECT_EQ (manager.getNumListeners(), 2);
    }
} // namespace ChannelScrollableSectionTests
