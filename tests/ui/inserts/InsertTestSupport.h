#pragma once

#include "model/InsertChain.h"
#include "model/MixerConfig.h"
#include "model/PluginSlot.h"
#include "support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace InsertTest
{
    inline std::shared_ptr<Okari::PluginSlot> makeSlot (const juce::String& pluginName, bool bypassed = false)
    {
        juce::PluginDescription description;
        description.name = pluginName;
        auto slot = std::make_shared<Okari::PluginSlot> (Okari::makeJuceUuidDigits(), description, 0);
        slot->setBypassed (bypassed);
        return slot;
    }

    /** A chain holding plug-ins of the given names (an empty name is a slot without a plug-in). */
    inline std::shared_ptr<Okari::InsertChain> makeChain (std::initializer_list<const char*> names,
                                                          Okari::InsertChain::ChainType type = Okari::InsertChain::PreFader)
    {
        auto chain = std::make_shared<Okari::InsertChain> ("chain", type);

        for (auto* name : names)
            chain->addSlot (makeSlot (name));

        return chain;
    }

    inline std::shared_ptr<Okari::MixerConfig> makeMixerWithBusChains (std::initializer_list<const char*> pre,
                                                                       std::initializer_list<const char*> post)
    {
        auto mixer = std::make_shared<Okari::MixerConfig> ("mixer", "Mixer");
        mixer->mainBusPreChain = makeChain (pre, Okari::InsertChain::PreFader);
        mixer->mainBusPostChain = makeChain (post, Okari::InsertChain::PostFader);
        return mixer;
    }

    inline const juce::ModifierKeys ctrl{ juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier };

    /** The centre of row k of a chain at the default sizes, in chain coordinates. */
    inline juce::Point<float> rowCentre (int k)
    {
        return { 30.0f, 7.0f + (float)k * 16.0f + 7.0f };
    }

    /** The largest red value in an area: for grey text, how bright its ink gets. */
    inline int brightestRed (const juce::Image& image, juce::Rectangle<int> area)
    {
        int best = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, (int)image.getPixelAt (x, y).getRed());

        return best;
    }
} // namespace InsertTest
