#include "app/window/WindowFixture.h"

#include "support/TestWindow.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MixerTabContent.h"

#include <algorithm>
#include <iterator>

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

        struct Shown
        {
            const char* what;
            juce::Point<int> at;
            juce::uint32 argb;
        };

        auto const background = juce::Colour (0xff323232);
        auto const dim = juce::Colour (0xb8000000);
        auto const statusBar = main().getStatusBar().getBounds();
        auto const edge = main().getSidebarResizer().getBounds();
        auto const viewImage = view().createComponentSnapshot (view().getLocalBounds());
        auto const list = main().getMixerListPanel().getBounds();
        auto const listImage = main().getMixerListPanel().createComponentSnapshot (main().getMixerListPanel().getLocalBounds());
        auto const throughTheDim = [&] (juce::Point<int> at)
        { return viewImage.getPixelAt (at.x - view().getX(), at.y - view().getY()).overlaidWith (dim).getARGB(); };
        auto const topRight = juce::Point<int> (view().getRight() - 20, view().getY() + 40);
        auto const bottomLeft = juce::Point<int> (view().getX() + 30, view().getBottom() - 30);

        const Shown expected[] = {
            { "the status bar", { statusBar.getX() + 2, statusBar.getCentreY() }, background.darker (0.15f).getARGB() },
            // The sidebar edge lies above the overlay: never dimmed.
            { "the sidebar edge", edge.getCentre(), background.brighter (0.1f).getARGB() },
            // Elsewhere the content shows through the overlay's dimming.
            { "the mixer view, top right", topRight, throughTheDim (topRight) },
            { "the mixer view, bottom left", bottomLeft, throughTheDim (bottomLeft) },
            { "the mixer list", { list.getX() + 10, list.getY() + 5 }, listImage.getPixelAt (10, 5).overlaidWith (dim).getARGB() },
        };

        // The display server shows the frame when it comes to it, later on a
        // loaded machine: the wait is for the whole frame on the screen (a
        // frame that never comes fails the checks after the time-out).
        auto const area = main().getScreenBounds();
        juce::Image shot;
        auto const shows = [&] (const Shown& s)
        { return static_cast<bool> (pixelIs (shot, s.at.x, s.at.y, s.argb, 2)); };
        pumpUntil ([&]
                   {
                       auto const screen = grabScreen();
                       shot = screen.isValid() ? screen.getClippedImage (area).createCopy() : juce::Image();
                       return shot.isValid() && std::all_of (std::begin (expected), std::end (expected), shows);
                   },
                   60000);
        ASSERT_TRUE (shot.isValid());
        saveSnapshot (shot, snapshotName());

        for (auto const& s : expected)
            EXPECT_TRUE (pixelIs (shot, s.at.x, s.at.y, s.argb, 2)) << s.what << " at " << s.at.toString();
    }
} // namespace BridgeCallbackTests
