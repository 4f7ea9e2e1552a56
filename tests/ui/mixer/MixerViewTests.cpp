#include "commands/CreateMixerCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "tests/ui/mixer/MixerTabTestSupport.h"
#include "ui/mixer/MixerView.h"

namespace MixerViewTests
{
    using namespace MixerTest;
    using OkariTest::pixelIs;

    juce::Colour background()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    /** Three mixers: "One" (A, B, then the aux "Verb" made by a command so the
        regular channels send to it), "Two" (C, then the aux "Delay") and
        "Three" (D); the view over them, 1200 x 700. */
    struct MixerViewFixture : TabFixture
    {
        void SetUp() override
        {
            auto session = makeSession();
            session.mixers.clear();
            session.mixers.push_back (makeMixer ("mix1", "One", { makeChannel ("cA", "A", false), makeChannel ("cB", "B", true) }));
            session.mixers.push_back (makeMixer ("mix2", "Two", { makeChannel ("cC", "C", false) }));
            session.mixers.push_back (makeMixer ("mix3", "Three", { makeChannel ("cD", "D", false) }));
            start (session);
            ASSERT_TRUE (addChannel ("Verb", true, 0));
            ASSERT_TRUE (addChannel ("Delay", true, 1));
            undoManager.clearUndoHistory();
            bridge->clearSessionModified();
        }

        ~MixerViewFixture() override
        {
            viewWindow.reset();
            view.reset();
            OkariTest::pumpMessages (10);
        }

        MixerView& makeView (bool inWindow = false)
        {
            view = std::make_unique<MixerView> (engine, *bridge);
            view->setSize (1200, 700);

            if (inWindow)
                viewWindow = std::make_unique<OkariTest::TestWindow> (*view);

            return *view;
        }

        bool isShown (size_t tabIndex) const
        {
            auto* t = view->getTab (tabIndex);
            return t != nullptr && t->getParentComponent() == view.get() && t->isVisible();
        }

        int shownTabs() const
        {
            int n = 0;

            for (size_t i = 0; i < view->getNumTabs(); ++i)
                n += isShown (i) ? 1 : 0;

            return n;
        }

        bool createMixer (const juce::String& name)
        {
            undoManager.beginNewTransaction ("Create Mixer");
            return dispatcher->execute (std::make_unique<Okari::CreateMixerCommand> (tree, *session, undoManager, name));
        }

        bool deleteMixer (size_t index)
        {
            undoManager.beginNewTransaction ("Delete Mixer");
            return dispatcher->execute (std::make_unique<Okari::DeleteMixerCommand> (tree, *session, undoManager, index));
        }

        /** The names shown on the send knobs of a tab's regular strips. */
        juce::StringArray sendNames (size_t tabIndex) const
        {
            juce::StringArray result;

            for (auto& strip : view->getTab (tabIndex)->getChannelStrips())
                if (strip->scrollSection != nullptr && strip->scrollSection->getAuxSendsPanel() != nullptr)
                    for (auto& knob : strip->scrollSection->getAuxSendsPanel()->getKnobs())
                        result.add (knob.knob->getAuxName());

            return result;
        }

        std::unique_ptr<MixerView> view;
        std::unique_ptr<OkariTest::TestWindow> viewWindow;
    };

    //==============================================================================
    TEST_F (MixerViewFixture, OneTabPerMixerAndOnlyTheActiveOneIsShownUnderTheBand)
    {
        bridge->setActiveMixerIndex (1);
        auto& v = makeView();

        EXPECT_EQ (v.getName(), "Mixer View");
        ASSERT_EQ (v.getNumTabs(), 3u);
        EXPECT_EQ (v.getSelectedTab(), 1u);
        EXPECT_EQ (shownTabs(), 1);
        EXPECT_TRUE (isShown (1));
        EXPECT_EQ (v.getTab (1)->getBounds(), juce::Rectangle<int> (0, 3, 1200, 697));
        EXPECT_EQ (v.getTab (1)->getChannelStrips().size(), 1u);
        EXPECT_EQ (v.getTab (1)->getAuxStrips().size(), 1u);

        // The tree's active mixer switches at once, before any message runs.
        tree.root.setProperty (IDs::activeMixerIndex, 2, nullptr);
        EXPECT_EQ (v.getSelectedTab(), 2u);
        EXPECT_TRUE (isShown (2));
        EXPECT_EQ (shownTabs(), 1);
        EXPECT_EQ (v.getTab (2)->getBounds(), juce::Rectangle<int> (0, 3, 1200, 697));

        // Indices that name no mixer are ignored.
        for (int bad : { 3, 40, -1 })
        {
            tree.root.setProperty (IDs::activeMixerIndex, bad, nullptr);
            EXPECT_EQ (v.getSelectedTab(), 2u) << bad;
            EXPECT_TRUE (isShown (2)) << bad;
        }

        // Switching keeps the tabs: no rebuild on selection.
        auto* first = v.getTab (0);
        v.setSelectedTab (0);
        EXPECT_EQ (v.getTab (0), first);
        EXPECT_TRUE (isShown (0));
    }

    TEST_F (MixerViewFixture, ATabIsMadeOnceWhenFirstShownFromTheSessionAsItIsThen)
    {
        auto& v = makeView (true);
        ASSERT_EQ (v.getNumTabs(), 3u);
        auto const made = v.getNumTabsBuilt();
        EXPECT_EQ (made, 1); // the shown one

        // An edit in a mixer whose tab was never made costs that tab nothing...
        tree.getChannelTree (1, 0).setProperty (IDs::name, "Renamed", nullptr);
        OkariTest::pumpMessages (20);
        EXPECT_EQ (v.getNumTabsBuilt(), made);

        // ...and the tab shows it when it is made.
        tree.root.setProperty (IDs::activeMixerIndex, 1, nullptr);
        EXPECT_EQ (v.getNumTabsBuilt(), made + 1);
        ASSERT_TRUE (isShown (1));
        EXPECT_EQ (v.getTab (1)->getChannelStrips()[0]->getStripName(), "Renamed");

        // Switching back and forth keeps the tabs made.
        tree.root.setProperty (IDs::activeMixerIndex, 0, nullptr);
        tree.root.setProperty (IDs::activeMixerIndex, 1, nullptr);
        EXPECT_EQ (v.getNumTabsBuilt(), made + 1);

        // A structural change remakes only the shown tab.
        auto const rebuilds = v.getNumFullRebuilds();
        auto const before = v.getNumTabsBuilt();
        ASSERT_TRUE (createMixer ("Four"));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getNumFullRebuilds() == rebuilds + 1; }));
        EXPECT_EQ (v.getNumTabs(), 4u);
        EXPECT_EQ (v.getNumTabsBuilt(), before + 1);
        EXPECT_EQ (shownTabs(), 1);
    }

    TEST_F (MixerViewFixture, BandIsThreePixelsInTheMixersColourAndAbsentWithoutOne)
    {
        auto& v = makeView();
        tree.getMixerTree (0).setProperty (IDs::mixerColour, "ff20b040", nullptr);
        tree.getMixerTree (1).setProperty (IDs::mixerColour, "", nullptr);

        auto coloured = OkariTest::snapshot (v, "coloured");

        for (int y : { 0, 1, 2 })
            for (int x : { 0, 600, 1199 })
                EXPECT_TRUE (pixelIs (coloured, x, y, 0xff20b040)) << x << ", " << y;

        EXPECT_FALSE (pixelIs (coloured, 600, 3, 0xff20b040));

        // A colour change repaints; a mixer without a colour shows no band.
        struct Case
        {
            size_t tab;
            const char* colour;
            juce::uint32 band;
        };

        for (auto c : { Case{ 0, "ff8000ff", 0xff8000ff }, Case{ 1, "", background().getARGB() },
                        Case{ 0, "", background().getARGB() }, Case{ 0, "8000ff", background().getARGB() } })
        {
            v.setSelectedTab (c.tab);
            tree.getMixerTree (c.tab).setProperty (IDs::mixerColour, c.colour, nullptr);
            auto image = OkariTest::snapshot (v, juce::String ("tab") + juce::String ((int)c.tab) + "-" + c.colour);
            EXPECT_TRUE (pixelIs (image, 10, 1, c.band)) << c.tab << " " << c.colour;
        }
    }

    TEST_F (MixerViewFixture, NoMixersOrNoEngineSessionGiveAnEmptyPage)
    {
        AudioEngine idle; // never initialised: no session
        MixerView empty (idle, *bridge);
        empty.setSize (300, 200);
        EXPECT_EQ (empty.getNumTabs(), 0u);
        empty.setSelectedTab (0);
        EXPECT_EQ (empty.getNumChildComponents(), 0);

        auto image = OkariTest::snapshot (empty);
        EXPECT_TRUE (pixelIs (image, 150, 1, background().getARGB())); // mixer 0 of the tree has no colour
        EXPECT_TRUE (pixelIs (image, 150, 100, background().getARGB()));
    }

    //==============================================================================
    TEST_F (MixerViewFixture, StructuralChangesRebuildOnALaterTurnAndAHiddenViewWaits)
    {
        auto& v = makeView (true);

        // A new mixer: nothing happens inside the tree callback.
        ASSERT_TRUE (createMixer ("Four"));
        EXPECT_EQ (v.getNumTabs(), 3u);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getNumTabs() == 4u; }));
        EXPECT_EQ (shownTabs(), 1);

        // Changes arriving together (as on a session load) are followed by one rebuild.
        auto const rebuilds = v.getNumFullRebuilds();
        ASSERT_TRUE (createMixer ("Six"));
        ASSERT_TRUE (createMixer ("Seven"));
        ASSERT_TRUE (deleteMixer (4));
        OkariTest::pumpMessages (50);
        EXPECT_EQ (v.getNumTabs(), 5u);
        EXPECT_EQ (v.getNumFullRebuilds(), rebuilds + 1);
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getNumTabs() == 4u; }));

        // A channel added to mixer 1 remakes that tab's strips, not the tab.
        auto* two = v.getTab (1);
        ASSERT_TRUE (addChannel ("E", false, 1));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return two->getChannelStrips().size() == 2u; }));
        EXPECT_EQ (v.getTab (1), two);

        // Hidden (another page is shown): no rebuild work until it is shown again.
        v.setVisible (false);
        ASSERT_TRUE (createMixer ("Five"));
        ASSERT_TRUE (addChannel ("F", false, 0));
        OkariTest::pumpMessages (50);
        EXPECT_EQ (v.getNumTabs(), 4u);
        EXPECT_EQ (v.getTab (0)->getChannelStrips().size(), 2u);
        EXPECT_TRUE (v.isRebuildPending());

        v.setVisible (true);
        EXPECT_FALSE (v.isRebuildPending());
        EXPECT_EQ (v.getNumTabs(), 5u);
        EXPECT_EQ (v.getTab (0)->getChannelStrips().size(), 3u);
        EXPECT_EQ (shownTabs(), 1);
        EXPECT_TRUE (isShown (v.getSelectedTab()));
    }

    TEST_F (MixerViewFixture, DeletingTheLastSelectedMixerLeavesTheNewLastTabShown)
    {
        bridge->setActiveMixerIndex (2);
        auto& v = makeView (true);
        ASSERT_TRUE (isShown (2));

        // The active index still names the deleted mixer: the view clamps to the new last tab.
        ASSERT_TRUE (deleteMixer (2));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getNumTabs() == 2u; }));
        EXPECT_EQ (v.getSelectedTab(), 1u);
        EXPECT_TRUE (isShown (1));
        EXPECT_EQ (shownTabs(), 1);

        // Once the active index is made valid, it wins.
        bridge->setActiveMixerIndex (0);
        EXPECT_TRUE (isShown (0));

        // Undo brings the mixer and its tab back.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getNumTabs() == 3u; }));
        EXPECT_TRUE (isShown (0));
    }

    TEST_F (MixerViewFixture, ReordersRebuildTheMovedMixersStripsAndTheTabsInTreeOrder)
    {
        auto& v = makeView (true);

        // Channels of mixer 0 reordered: strips follow, looked up when the message runs.
        undoManager.beginNewTransaction();
        ASSERT_TRUE (tree.moveChannel (0, 1, 0));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getTab (0)->getChannelStrips()[0]->getStripName() == "B"; }));
        EXPECT_EQ (v.getTab (0)->getChannelStrips()[1]->getStripName(), "A");

        // The mixer moved before the posted rebuild ran: the right tab is rebuilt.
        undoManager.beginNewTransaction();
        ASSERT_TRUE (tree.moveChannel (0, 1, 0));
        undoManager.beginNewTransaction();
        ASSERT_TRUE (tree.moveMixer (0, 2));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return v.getTab (2) != nullptr && v.getTab (2)->getMainBusStrip()->getStripName() == "One"; }));
        OkariTest::pumpMessages (20);
        EXPECT_EQ (v.getTab (2)->getChannelStrips()[0]->getStripName(), "A");
        EXPECT_EQ (v.getTab (0)->getMainBusStrip()->getStripName(), "Two");
        EXPECT_EQ (shownTabs(), 1);
    }

    //==============================================================================
    TEST_F (MixerViewFixture, RenamingAnAuxRenamesTheSendKnobsOfItsMixerOnly)
    {
        auto& v = makeView();
        ASSERT_EQ (sendNames (0), juce::StringArray ({ "Verb", "Verb" }));
        ASSERT_EQ (sendNames (1), juce::StringArray ({ "Delay" }));

        undoManager.beginNewTransaction();
        bridge->createChannelHandle (0, 2)->setName ("Hall");
        EXPECT_EQ (sendNames (0), juce::StringArray ({ "Hall", "Hall" }));
        EXPECT_EQ (sendNames (1), juce::StringArray ({ "Delay" }));

        // A regular channel's new name is no send's.
        undoManager.beginNewTransaction();
        bridge->createChannelHandle (1, 0)->setName ("Verb");
        EXPECT_EQ (sendNames (1), juce::StringArray ({ "Delay" }));
        EXPECT_EQ (sendNames (0), juce::StringArray ({ "Hall", "Hall" }));

        // The name comes back with undo.
        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (sendNames (0), juce::StringArray ({ "Verb", "Verb" }));
        EXPECT_EQ (v.getNumTabs(), 3u);
    }

    TEST_F (MixerViewFixture, ChannelRenameSwitchesTabsAndOpensTheStripsNameEditor)
    {
        auto& v = makeView (true);

        // Regular and aux strips both open; an unknown channel only switches tabs.
        struct Case
        {
            size_t mixer;
            size_t channel;
            bool opens;
        };

        for (auto c : { Case{ 1, 0, true }, Case{ 0, 2, true }, Case{ 2, 9, false }, Case{ 7, 0, false } })
        {
            v.startChannelRename (c.mixer, c.channel);
            auto const expectedTab = c.mixer < 3 ? c.mixer : v.getSelectedTab();
            EXPECT_EQ (v.getSelectedTab(), expectedTab) << c.mixer << " " << c.channel;
            EXPECT_TRUE (isShown (expectedTab));

            auto* strip = v.getTab (expectedTab)->findStripForChannel (c.channel);
            EXPECT_EQ (strip != nullptr && strip->nameLabel.isBeingEdited(), c.opens) << c.mixer << " " << c.channel;

            if (strip != nullptr)
                strip->nameLabel.hideEditor (true);
        }
    }

    TEST_F (MixerViewFixture, RebindPointsEveryMeterAtTheCurrentRecords)
    {
        auto& v = makeView();

        // The runtime state is rebuilt: the records the strips held are gone.
        engine.updateRuntimeState();
        v.rebindMeters();

        auto* record = engine.getChannelOutputMeterLeft (1, 0);
        auto* bus = engine.getMainBusMeterLeft (2);
        ASSERT_NE (record, nullptr);
        ASSERT_NE (bus, nullptr);
        record->peakDb.store (-12.0f);
        bus->peakDb.store (-3.0f);

        auto& strip = *v.getTab (1)->getChannelStrips()[0];
        strip.meter.updateLevels();
        EXPECT_FLOAT_EQ (strip.meter.getLeftLevels().peakDb, -12.0f);

        auto& busStrip = *v.getTab (2)->getMainBusStrip();
        busStrip.meter.updateLevels();
        EXPECT_FLOAT_EQ (busStrip.meter.getLeftLevels().peakDb, -3.0f);
    }
} // namespace MixerViewTests
