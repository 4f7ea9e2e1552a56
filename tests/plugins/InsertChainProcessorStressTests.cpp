#include "plugins/InsertChainProcessor.h"

#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "tests/plugins/FakePlugin.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
    using OkariTest::FakePlugin;
    using OkariTest::FakePluginCounters;

    std::shared_ptr<Okari::InsertChain> chainOf (std::vector<std::shared_ptr<Okari::PluginSlot>> slots)
    {
        auto chain = std::make_shared<Okari::InsertChain> ("ch_stress_pre", Okari::InsertChain::PreFader);

        for (auto& slot : slots)
            chain->addSlot (slot);

        return chain;
    }
} // namespace

// The audio thread processes 100,000 blocks while the message thread keeps
// replacing the slot list under it: directly (a plug-in added), through a
// published chain (a structural rebuild, adopted by the audio thread on its
// next block) and by bringing a plug-in up into an empty slot, all while
// blocks run. Bypass flags flip meanwhile. Run under ThreadSanitizer too.
TEST (InsertChainProcessorStress, ReplacingTheChainWhileTheAudioThreadProcesses)
{
    constexpr int totalBlocks = 100000;
    constexpr int blockSize = 32;
    // The audio thread runs at most this many blocks per replacement, so the
    // two threads stay interleaved however the machine schedules them.
    constexpr int blocksPerOperation = 8;

    std::atomic<int> blocksDone{ 0 }, operationsDone{ 0 };
    std::atomic<bool> badOutput{ false };

    {
        InsertChainProcessor processor;
        processor.prepare (48000.0, blockSize, 2);

        int nextId = 0;
        auto newSlot = [&nextId]
        { return std::make_shared<Okari::PluginSlot> ("slot_" + std::to_string (nextId++), 0); };
        auto previous = newSlot();
        processor.addSlotWithInstance (chainOf ({ previous }), std::make_unique<FakePlugin> (0.5f));

        std::thread audio ([&]
                           {
            FakePluginCounters::forbiddenThread.store (std::this_thread::get_id());
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int i = 0; i < totalBlocks; ++i)
            {
                while (i >= (operationsDone.load() + 1) * blocksPerOperation)
                    std::this_thread::yield();

                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);

                processor.process (buffer, midi);

                // Every slot either passes, halves or mixes: never outside (0, 1].
                const float sample = buffer.getSample (1, blockSize - 1);

                if (! (sample > 0.0f && sample <= 1.0f))
                    badOutput.store (true);

                blocksDone.store (i + 1);
            } });

        std::mt19937 random (7);
        int operations = 0;

        while (blocksDone.load() < totalBlocks)
        {
            const int seen = blocksDone.load();

            if (++operations % 8 == 0)
            {
                auto added = newSlot();
                processor.setChain (chainOf ({ previous, added }));

                if (operations % 16 == 0 && processor.bringUpSlot (1, std::make_unique<FakePlugin> (0.5f)))
                    previous = added;
            }
            else
            {
                auto added = newSlot();
                processor.addSlotWithInstance (chainOf ({ previous, added }), std::make_unique<FakePlugin> (0.5f));
                previous = added;
            }

            previous->setBypassed (random() % 4 == 0);
            operationsDone.store (operations);

            // Let the audio thread run a few blocks between replacements.
            while (blocksDone.load() < std::min (seen + 4, totalBlocks))
                std::this_thread::yield();
        }

        audio.join();
        FakePluginCounters::forbiddenThread.store ({});
        EXPECT_GE (operations, totalBlocks / blocksPerOperation - 1);
    }

    EXPECT_FALSE (badOutput.load());
    EXPECT_EQ (FakePluginCounters::alive.load(), 0);
    EXPECT_EQ (FakePluginCounters::destroyedOnForbiddenThread.load(), 0);
    EXPECT_EQ (FakePluginCounters::usedAfterDestruction.load(), 0);
}

// Adding real plug-ins to the chain the audio thread is processing, and
// removing slots from it, never touches what the audio thread reads: it walks
// the slot records of the list it was handed, not the chain's own vector.
TEST (InsertChainProcessorStress, AddingPluginsToTheChainInUseWhileAudioRuns)
{
    const auto gain = OkariTest::describePlugin (OkariTest::gainPluginBundle());
    ASSERT_EQ (gain.name, "Okari Test Gain");
    OkariTest::readyPluginManager();

    InsertChainProcessor processor;
    processor.prepare (48000.0, 64, 2);
    auto chain = chainOf ({});
    processor.setChain (chain);
    processor.forceApplyPendingChain();

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);

            processor.process (buffer, midi);
            blocks.fetch_add (1);
        } });

    for (int i = 0; i < 8; ++i)
    {
        juce::String error;
        auto slot = addPluginToInsertChain (chain, &processor, gain, 48000.0, 64, &error);
        ASSERT_NE (slot, nullptr) << error.toStdString();

        if (i % 2 == 1)
        {
            EXPECT_TRUE (chain->removeSlot (chain->slots.front()->slotId));
        }

        const int seen = blocks.load();

        while (blocks.load() < seen + 10)
            std::this_thread::yield();
    }

    stop.store (true);
    audio.join();
    EXPECT_EQ (chain->getNumSlots(), 4u);
}
