#include "plugins/InsertChainProcessor.h"

#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "support/RealtimeGuard.h"
#include "tests/plugins/FakePlugin.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

    /** A fake plug-in that notices two threads running it: at the same time
        (counted), or one after the other with nothing ordering the two (a
        plain count, which ThreadSanitizer reports). */
    class OverlapProbe : public FakePlugin
    {
    public:
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            if (inside.fetch_add (1) != 0)
                overlaps.fetch_add (1);

            ++unorderedRuns;
            FakePlugin::processBlock (buffer, midi);
            inside.fetch_sub (1);
        }

        std::atomic<int> inside{ 0 };
        std::atomic<int> overlaps{ 0 };
        int unorderedRuns = 0;
    };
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

// Captures hand a plug-in that its bypassed slot or chain keeps from the
// blocks its editor's edits on the message thread, each with one sample of
// its own, while the audio thread runs blocks beside it: the two never run it
// at once, every block stays dry bit for bit, and bypasses switched among the
// captures fade as always, never jumping to dry for a capture. The audio
// thread allocates nothing and takes no lock. Run under ThreadSanitizer too.
TEST (InsertChainProcessorStress, ABypassedPlugInTakesItsEditsBesideTheBlocksWithoutBeingHeard)
{
    constexpr int blockSize = 32;
    constexpr int capturesPerPhase = 2000;

    InsertChainProcessor processor;
    processor.prepare (48000.0, blockSize, 2);
    auto slot = std::make_shared<Okari::PluginSlot> ("slot_probe", 0);
    auto chain = chainOf ({ slot });
    auto owned = std::make_unique<OverlapProbe>();
    auto& probe = *owned;
    processor.addSlotWithInstance (chain, std::move (owned));

    // The audio thread's findings, kept without allocating.
    std::atomic<bool> stop{ false }, expectDry{ false }, watchFades{ false };
    std::atomic<std::uint64_t> blocks{ 0 };
    std::atomic<float> lastSample{ 0.5f };
    std::atomic<int> notDry{ 0 }, jumps{ 0 };
    OkariTest::RealtimeGuard::Counts audioThread{};

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto previous = 0.5f;
        OkariTest::RealtimeGuard guard;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);

            auto const dry = expectDry.load();
            auto const fades = watchFades.load();
            processor.process (buffer, midi);

            for (int ch = 0; ch < 2 && dry; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (buffer.getSample (ch, i) != 1.0f)
                        notDry.fetch_add (1);

            // The plug-in halves: a block is 1 - wet / 2 throughout, and a
            // crossfade moves wet by 2 % of the way left at most.
            auto const sample = buffer.getSample (0, blockSize - 1);

            if (fades && std::abs (sample - previous) * 2.0f > InsertChainProcessor::crossfadeRate + 1.0e-5f)
                jumps.fetch_add (1);

            previous = sample;
            lastSample.store (sample);
            blocks.fetch_add (1);
        }

        audioThread = guard.counts(); });

    auto waitBlocks = [&] (std::uint64_t count)
    {
        for (auto const from = blocks.load(); blocks.load() < from + count;)
            std::this_thread::yield();
    };

    // The bound counts blocks, so a loaded machine only makes it slower.
    auto settlesAt = [&] (float sample)
    {
        for (auto const from = blocks.load(); lastSample.load() != sample;)
            if (blocks.load() > from + 10000)
                return false;
            else
                std::this_thread::yield();

        waitBlocks (2);
        return true;
    };

    // Captures that found the plug-in out of the blocks' reach and handed it its sample.
    auto capturesRun = [&] (const std::function<void (int)>& between)
    {
        auto handedOver = 0;

        for (int i = 0; i < capturesPerPhase; ++i)
        {
            auto const before = probe.processCalls.load();
            processor.handOverPendingEdits (0, false);
            handedOver += probe.processCalls.load() == before + 1 ? 1 : 0;
            between (i);
        }

        return handedOver;
    };

    // With the plug-in out of the blocks' reach, every capture hands it its
    // sample and every block stays dry.
    auto everyCaptureHandsOverWhileDry = [&]
    {
        expectDry = true;
        EXPECT_EQ (capturesRun ([&] (int i)
                                { waitBlocks ((std::uint64_t)(i % 3)); }),
                   capturesPerPhase);
        expectDry = false;
        waitBlocks (2);
    };

    {
        SCOPED_TRACE ("the slot bypassed");
        slot->setBypassed (true);
        ASSERT_TRUE (settlesAt (1.0f));
        everyCaptureHandsOverWhileDry();
    }

    {
        SCOPED_TRACE ("the chain bypassed, the slot playing");
        slot->setBypassed (false);
        ASSERT_TRUE (settlesAt (0.5f));
        chain->setBypassed (true);
        ASSERT_TRUE (settlesAt (1.0f));
        everyCaptureHandsOverWhileDry();
    }

    {
        SCOPED_TRACE ("the slot's bypass switched among the captures");
        chain->setBypassed (false);
        ASSERT_TRUE (settlesAt (0.5f));
        watchFades = true;
        std::mt19937 random (11);
        auto const handedOver = capturesRun ([&] (int)
                                             {
                                                 if (random() % 300 == 0)
                                                     slot->setBypassed (! slot->isBypassed());

                                                 waitBlocks (1 + random() % 3); });
        watchFades = false;

        // Some captures found the plug-in played or fading and left it to the blocks.
        EXPECT_GT (handedOver, 0);
        EXPECT_LT (handedOver, capturesPerPhase);
    }

    stop = true;
    audio.join();

    EXPECT_EQ (probe.overlaps.load(), 0);
    EXPECT_EQ (notDry.load(), 0) << "samples of blocks that were due dry";
    EXPECT_EQ (jumps.load(), 0) << "blocks whose wet share moved more than a crossfade step";
    EXPECT_EQ (audioThread, (OkariTest::RealtimeGuard::Counts{ 0, 0, 0 }));
}
