#include "app/window/WindowFixture.h"

#include "support/TestWindow.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MixerTabContent.h"

namespace BridgeCallbackTests
{
    using namespace OkariTest;

    class BridgeCallbackTest : public WindowFixture
    {
    protected:
        void SetUp() override
        {
            WindowFixture::SetUp();

            if (! HasFatalFailure())
                startDevice(); // a running engine has level records to bind to
        }

        MixerView& view() { return main().getMixerView(); }

        ChannelStrip* firstStrip (size_t mixer)
        {
            auto* tab = view().getTab (mixer);
            return tab != nullptr && ! tab->getChannelStrips().empty() ? tab->getChannelStrips()[0].get() : nullptr;
        }

        /** Whether the strip shows what the engine's current record of its channel holds. */
        bool meterFollowsEngine (ChannelStrip& strip, size_t mixer, float level)
        {
            auto* record = engine.getChannelOutputMeterLeft (mixer, strip.getChannelIndex());

            if (record == nullptr)
                return false;

            record->peakDb.store (level);
            strip.meter.updateLevels();
            return strip.meter.getLeftLevels().peakDb == level;
        }

        size_t knobsOf (ChannelStrip& strip)
        {
            auto* panel = strip.getAuxSendsPanel();
            return panel != nullptr ? panel->getKnobs().size() : 0;
        }
    };

    TEST_F (BridgeCallbackTest, StructuralEditRefreshesTheStripsAndRebindsTheMeters)
    {
        // One aux already, so the strip has its send panel.
        bridge->setActiveMixerIndex (0);
        ASSERT_TRUE (invoke (0x1303));
        ASSERT_TRUE (pumpUntil ([this]
                                { return firstStrip (0) != nullptr && knobsOf (*firstStrip (0)) == 1; }));
        auto* const strip = firstStrip (0);
        auto const knobs = knobsOf (*strip);
        ASSERT_TRUE (meterFollowsEngine (*strip, 0, -20.0f));

        // A new aux channel rebuilds the engine's runtime state. Before the
        // view's own (posted) rebuild runs, the same strip already has the
        // new send knob and reads the new level records.
        ASSERT_TRUE (invoke (0x1303));
        ASSERT_EQ (firstStrip (0), strip);
        EXPECT_EQ (knobsOf (*strip), knobs + 1);
        EXPECT_TRUE (meterFollowsEngine (*strip, 0, -12.0f));
    }

    TEST_F (BridgeCallbackTest, EveryRuntimeChangeBindsTheMetersAgain)
    {
        auto* const strip = firstStrip (0);
        ASSERT_NE (strip, nullptr);

        struct Case
        {
            const char* name;
            std::function<void()> call;
        };

        auto& b = *bridge;
        Case const cases[] = {
            { "preferences applied", [&]
              { b.onPreferencesApplied(); } },
            { "device switched", [&]
              { b.syncHardwareConfigFromDevice(); } },
            { "channel names changed", [&]
              { b.onChannelNamesChanged(); } },
            { "engine event", [&]
              { b.onEngineEvent(); } },
            { "plug-in windows cleaned", [&]
              { b.onPluginWindowsCleaned(); } },
            { "structure changed", [&]
              { b.onSessionStructureChanged(); } },
        };

        float level = -30.0f;

        for (auto const& k : cases)
        {
            SCOPED_TRACE (k.name);
            strip->meter.reset(); // unbound: shows silence whatever the engine holds
            ASSERT_FALSE (meterFollowsEngine (*strip, 0, level));

            k.call();
            EXPECT_TRUE (meterFollowsEngine (*strip, 0, level += 2.0f));
        }
    }

    TEST_F (BridgeCallbackTest, ChannelRenameRequestShowsThatMixersTabAndOpensTheNameEditor)
    {
        ASSERT_TRUE (commands().createMixer());
        bridge->setActiveMixerIndex (1);
        ASSERT_TRUE (invoke (0x1301)); // a channel for the new mixer
        bridge->setActiveMixerIndex (0);
        ASSERT_TRUE (pumpUntil ([this]
                                { return view().getNumTabs() == 2 && view().getSelectedTab() == 0 && firstStrip (1) != nullptr; }));

        auto* const strip = firstStrip (1);
        ASSERT_NE (strip, nullptr);

        bridge->onRenameChannelRequested (1, strip->getChannelIndex());
        EXPECT_EQ (view().getSelectedTab(), 1u);
        EXPECT_TRUE (strip->nameLabel.isBeingEdited());
        strip->nameLabel.hideEditor (true);

        // No strip for the channel: the tab switches, nothing opens. No such mixer: ignored.
        bridge->onRenameChannelRequested (0, 40);
        EXPECT_EQ (view().getSelectedTab(), 0u);
        bridge->onRenameChannelRequested (9, 0);
        EXPECT_EQ (view().getSelectedTab(), 0u);
        EXPECT_FALSE (strip->nameLabel.isBeingEdited());
    }

    class WindowScreenshotTest : public WindowFixture
    {
    protected:
        MixerView& view() { return main().getMixerView(); }
    };

    TEST_F (WindowScreenshotTest, WholeWindowWithThreeMixersWhileNoDeviceRuns)
    {
        Okari_ConsoleApplication::applyTheme (true);
        ASSERT_TRUE (commands().createMixer());
        ASSERT_TRUE (commands().createMixer());
        bridge->setActiveMixerIndex (0); // the mixer with a channel strip
        ASSERT_TRUE (pumpUntil ([this]
                                { return view().getNumTabs() == 3 && view().getSelectedTab() == 0; }));

        // No device runs: the overlay dims the content.
        main().getOverlay().updateVisibility();
        ASSERT_TRUE (main().getOverlay().isVisible());

        window().repaint();
        peer().performAnyPendingRepaintsNow();
        pumpMessages (50);
        auto const screen = grabScreen();
        ASSERT_TRUE (screen.isValid());
        auto const area = main().getScreenBounds();
        auto const shot = screen.getClippedImage (area).createCopy();
        saveSnapshot (shot, snapshotName());

        auto const background = juce::Colour (0xff323232);
        auto const statusBar = main().getStatusBar().getBounds();
        EXPECT_TRUE (pixelIs (shot, statusBar.getX() + 2, statusBar.getCentreY(), background.darker (0.15f).getARGB(), 2));

        // The sidebar edge lies above the overlay: never dimmed.
        auto const edge = main().getSidebarResizer().getBounds();
        EXPECT_TRUE (pixelIs (shot, edge.getCentreX(), edge.getCentreY(), background.brighter (0.1f).getARGB(), 2));

        // Elsewhere the content shows through the overlay's dimming.
        auto const viewImage = view().createComponentSnapshot (view().getLocalBounds());
        auto const dim = juce::Colour (0xb8000000);

        for (auto const at : { juce::Point<int> (view().getRight() - 20, view().getY() + 40),
                               juce::Point<int> (view().getX() + 30, view().getBottom() - 30) })
        {
            auto const under = viewImage.getPixelAt (at.x - view().getX(), at.y - view().getY());
            EXPECT_TRUE (pixelIs (shot, at.x, at.y, under.overlaidWith (dim).getARGB(), 2)) << at.toString();
        }

        auto const list = main().getMixerListPanel().getBounds();
        auto const listImage = main().getMixerListPanel().createComponentSnapshot (main().getMixerListPanel().getLocalBounds());
        auto const listUnder = listImage.getPixelAt (10, 5);
        EXPECT_TRUE (pixelIs (shot, list.getX() + 10, list.getY() + 5, listUnder.overlaidWith (dim).getARGB(), 2));
    }
} // namespace BridgeCallbackTests
