#pragma once

#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "plugins/FakePlugin.h"
#include "plugins/InsertChainProcessor.h"

#include <memory>
#include <string>

namespace EngineTest
{
    /** Puts fake plug-ins into insert processors, each as a new last slot of
        the processor's chain, and tells how many of them were destroyed since
        the tracker was made (the engine frees runtime records, and with them
        their plug-ins, only when the audio thread cannot use them any more). */
    class FakePluginSlots
    {
    public:
        OkariTest::FakePlugin* insert (InsertChainProcessor& processor, const std::shared_ptr<Okari::InsertChain>& chain, float gain = 1.0f)
        {
            auto const index = static_cast<std::int32_t> (chain->slots.size());
            chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_" + std::to_string (index), index));
            auto plugin = std::make_unique<OkariTest::FakePlugin> (gain);
            auto* raw = plugin.get();
            processor.addSlotWithInstance (chain, std::move (plugin));
            ++inserted;
            return raw;
        }

        int destroyed() const { return aliveAtStart + inserted - OkariTest::FakePluginCounters::alive.load(); }

    private:
        int aliveAtStart = OkariTest::FakePluginCounters::alive.load();
        int inserted = 0;
    };
} // namespace EngineTest
