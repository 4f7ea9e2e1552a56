/*
 * Puts the mixer list and the mixer view side by side at a fixed size, renders them into one image
 * and checks single pixels and strip positions in it. The test builds a session of three coloured
 * mixers, starts the engine and bridge on it, adds two aux channels by command and only then
 * creates the page. Meter values are written straight into the engine's records and pulled into
 * the strips before the picture is taken. Pixel probes work in page coordinates, so positions
 * inside nested components are converted first.
 */
#include "tests/ui/mixer/MixerTabTestSupport.h"
#include "ui/mixer/MixerListPanel.h"
#include "ui/mixer/MixerView.h"

namespace MixerPageSnapshotTests
{
    using namespace MixerTest;
    using OkariTest::pixelIs;

    /** The mixing page as the main component lays it out: the mixer list on
        the left, the mixer view beside it. */
    struct MixerPage : juce::Component
    {
        MixerPage (AudioEngine& engine, Okari::UIBridge& bridge)
            : list (bridge)
            , view (engine, bridge)
        {
            addAndMakeVisible (list);
            addAndMakeVisible (view);
        }

        void resized() override
        {
            list.setBounds (0, 0, sidebarWidth, getHeight());
            view.setBounds (sidebarWidth, 0, getWidth() - sidebarWidth, getHeight());
        }

        static constexpr int sidebarWidth = 200;
        MixerListPanel list;
        MixerView view;
    };

    struct MixerPageFixture : TabFixture
    {
        // The page holds references to the engine and bridge that the base fixture provides, so it
        // goes first. Pumping afterwards lets messages still queued at that point run while the
        // rest of the fixture is alive.
        ~MixerPageFixture() override
        {
            page.reset();
            OkariTest::pumpMessages (10);
        }

        std::unique_ptr<MixerPage> page;
    };

    TEST_F (MixerPageFixture, ListOfThreeColouredMixersBesideATabWithTwoAuxStrips)
    {
        auto initial = makeSession();
        initial.mixers.clear();
        initial.mixers.push_back (makeMixer ("mixFOH", "FOH", { makeChannel ("cKick", "Kick", false), makeChannel ("cSnare", "Snare", false), makeChannel ("cKeys", "Keys", true), makeChannel ("cVox", "Lead Vox", false) }));
        initial.mixers.push_back (makeMixer ("mixMon", "Monitors", { makeChannel ("cClick", "Click", false) }));
        initial.mixers.push_back (makeMixer ("mixRec", "Recording", { makeChannel ("cAmb", "Ambience", true) }));
        initial.mixers[0]->mixerColour = "ff2e8b57";
        initial.mixers[1]->mixerColour = "ffdaa520";
        initial.mixers[2]->mixerColour = "ff8a2be2";
        start (initial);
        ASSERT_TRUE (addChannel ("Reverb", true));
        ASSERT_TRUE (addChannel ("Delay", true));

        // The page is made after both aux commands, so its strips come from the finished channel
        // list: four regular and two aux.
        page = std::make_unique<MixerPage> (engine, *bridge);
        page->setSize (1000, 720);
        page->list.setSelectedIndex (0);
        ASSERT_EQ (page->view.getSelectedTab(), 0u);

        auto* tab = page->view.getSelectedTabContent();
        ASSERT_NE (tab, nullptr);
        ASSERT_EQ (tab->getChannelStrips().size(), 4u);
        ASSERT_EQ (tab->getAuxStrips().size(), 2u);

        // Levels as the audio thread would leave them, so the meters show something.
        float level = -30.0f;

        // Channels 0 to 3 are the regular ones and 4 and 5 the auxes. The level climbs 5 dB per
        // channel, from -30 to -5, so the last one gets peak -5, hold -2 and RMS -11.
        for (size_t c = 0; c < 6; ++c, level += 5.0f)
            for (auto* record : { engine.getChannelOutputMeterLeft (0, c), engine.getChannelOutputMeterRight (0, c) })
                if (record != nullptr)
                {
                    record->peakDb.store (level);
                    record->holdDb.store (level + 3.0f);
                    record->rmsDb.store (level - 6.0f);
                }

        // The strips are told to read the stored records by hand, so the snapshot does not depend
        // on a timer having run.
        for (auto* list : { &tab->getChannelStrips(), &tab->getAuxStrips() })
            for (auto& strip : *list)
                strip->meter.updateLevels();

        tab->getChannelStrips()[3]->muteSoloButtons.setSoloed (true);
        bridge->getSelectionManager().selectOnly (0, 1, false);

        auto image = OkariTest::snapshot (*page);
        OkariTest::saveSnapshot (image, "mixer-page");

        // The list's colour bars, the band over the view in the first mixer's colour.
        auto const listOrigin = page->getLocalPoint (&page->list.getMixerList(), juce::Point<int>());
        // The three probes lie 24 px apart, one per mixer in session order, and 1 px in from the
        // list's left edge.
        EXPECT_TRUE (pixelIs (image, listOrigin.x + 1, listOrigin.y + 12, 0xff2e8b57));
        EXPECT_TRUE (pixelIs (image, listOrigin.x + 1, listOrigin.y + 36, 0xffdaa520));
        EXPECT_TRUE (pixelIs (image, listOrigin.x + 1, listOrigin.y + 60, 0xff8a2be2));
        EXPECT_TRUE (pixelIs (image, MixerPage::sidebarWidth + 400, 1, 0xff2e8b57));

        // The bar between the areas, and the aux strips against the bus strip.
        auto const bar = tab->getResizerBar().getBounds() + tab->getPosition() + page->view.getPosition();
        // The bar's bounds are relative to the tab. Adding the tab's position in the view and the
        // view's position in the page gives the image position.
        EXPECT_TRUE (pixelIs (image, bar.getX() + 1, bar.getY() + 40, 0xff404040));
        // ...up to the 2-px separator, one spacing left of the bus strip.
        EXPECT_EQ (tab->getAuxViewport().getRight(), tab->getMainBusStrip()->getX() - 1 - MixerTabContent::separatorWidth);
    }
} // namespace MixerPageSnapshotTests
