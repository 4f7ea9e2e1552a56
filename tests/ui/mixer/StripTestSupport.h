#pragma once

#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"
#include "tests/ui/mixer/MixerTestSupport.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MainBusStrip.h"
#include "ui/mixer/SharedScrollManager.h"

#include <memory>
#include <vector>

namespace MixerTest
{
    inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    /** Mixer 0 "Main": Vox (mono, 0), Keys (stereo, 1), Verb (aux, 2); mixer 1
        "Monitor": Click (0). Strips are made on demand and deleted before the
        console's objects. */
    struct StripFixture : MixerFixture
    {
        void SetUp() override { start(); }

        void TearDown() override
        {
            // A right-click opens the strip's menu; none may outlive its test.
            OkariTest::pumpUntil ([]
                                  { return ! juce::PopupMenu::dismissAllActiveMenus(); });
            strips.clear();
            buses.clear();
        }

        ChannelStrip& strip (size_t channel, size_t mixer = 0)
        {
            strips.push_back (std::make_unique<ChannelStrip> (engine, *bridge, (int)mixer,
                                                              channel, &scrollManager));
            return *strips.back();
        }

        MainBusStrip& bus (size_t mixer = 0)
        {
            buses.push_back (
                std::make_unique<MainBusStrip> (engine, *bridge, (int)mixer));
            return *buses.back();
        }

        juce::ValueTree channelNode (size_t channel, size_t mixer = 0) const
        {
            return tree.getChannelTree (mixer, channel);
        }

        Okari::SelectionManager& selection() { return bridge->getSelectionManager(); }

        /** A point of the strip itself (the gap under the name), not of a child. */
        static juce::Point<float> stripSpot() { return { 26.0f, 29.0f }; }

        SharedScrollManager scrollManager;
        std::vector<std::unique_ptr<ChannelStrip>> strips;
        std::vector<std::unique_ptr<MainBusStrip>> buses;
    };
} // namespace MixerTest
