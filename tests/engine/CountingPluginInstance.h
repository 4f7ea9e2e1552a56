/*
 * Supplies a plug-in that leaves audio untouched and keeps two counts, with a helper that places
 * one in an insert chain. Destructions go to a counter owned by the caller, so a test can read it
 * after the instance is gone, while preparations are stored in the instance and can be read only
 * as long as it lives.
 */
#pragma once

#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "plugins/InsertChainProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace EngineTest
{
    /** A do-nothing plug-in instance that counts its destructions, to see
        when the engine really frees a record holding it, and its preparations. */
    class CountingPluginInstance : public juce::AudioPluginInstance
    {
    public:
        explicit CountingPluginInstance (std::atomic<int>& destructionCounter)
            : destructions (destructionCounter)
        {
        }

        ~CountingPluginInstance() override { ++destructions; }

        void fillInPluginDescription (juce::PluginDescription& description) const override { description.name = getName(); }
        const juce::String getName() const override { return "Counting"; }
        void prepareToPlay (double, int) override { ++preparations; }
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        std::atomic<int> preparations{ 0 };

    private:
        // Held by reference, so the counter must outlive the instance. Several instances may share
        // one counter, which then holds their total.
        std::atomic<int>& destructions;
    };

    /** Puts a counting instance into a processor as the only slot of chain. */
    inline CountingPluginInstance* insertCountingInstance (InsertChainProcessor& processor, const std::shared_ptr<Okari::InsertChain>& chain,
                                                           std::atomic<int>& destructions)
    {
        // Id and index both come from the size before the add: an empty chain gets slot_0 with
        // index 0.
        chain->addSlot (std::make_shared<Okari::PluginSlot> ("slot_" + std::to_string (chain->slots.size()), static_cast<std::int32_t> (chain->slots.size())));
        auto instance = std::make_unique<CountingPluginInstance> (destructions);
        // Taken before the move, which leaves instance empty. The returned pointer does not own
        // the plug-in and dangles once its new owner frees it.
        auto* raw = instance.get();
        processor.addSlotWithInstance (chain, std::move (instance));
        return raw;
    }
} // namespace EngineTest
