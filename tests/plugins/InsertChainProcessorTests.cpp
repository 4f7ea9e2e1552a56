#include "plugins/InsertChainProcessor.h"

#include "model/InsertChain.h"
#include "model/PluginSlot.h"
#include "support/LogCapture.h"
#include "support/RealtimeGuard.h"
#include "support/TestEnvironment.h"
#include "tests/plugins/FakePlugin.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
    using OkariTest::FakePlugin;
    using OkariTest::FakePluginCounters;
    using OkariTest::fill;

    std::shared_ptr<Okari::PluginSlot> makeSlot (const std::string& id, const juce::PluginDescription& d = {})
    {
        return std::make_shared<Okari::PluginSlot> (id, d, 0);
    }

    std::shared_ptr<Okari::InsertChain> makeChain (std::vector<std::shared_ptr<Okari::PluginSlot>> slots)
    {
        auto chain = std::make_shared<Okari::InsertChain> ("ch_test_pre", Okari::InsertChain::PreFader);

        for (auto& slot : slots)
            chain->addSlot (slot);

        return chain;
    }

    /** Runs one block of a constant signal; returns the first sample of each channel. */
    std::vector<float> runBlock (InsertChainProcessor& processor, int channels = 2, int samples = 256, float value = 1.0f)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        juce::MidiBuffer midi;
        fill (buffer, value);
        processor.process (buffer, midi);

        std::vector<float> firsts;

        for (int ch = 0; ch < channels; ++ch)
            firsts.push_back (buffer.getSample (ch, 0));

        return firsts;
    }

    juce::PluginDescription gainDescription()
    {
        static const auto d = OkariTest::describePlugin (OkariTest::gainPluginBundle());
        return d;
    }

    /** The gain plug-in's saved state for a given gain. */
    juce::MemoryBlock gainState (float gain)
    {
        juce::String error;
        auto instance = OkariTest::readyPluginManager().createPluginInstance (gainDescription(), 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        instance->getParameters()[0]->setValueNotifyingHost (gain);
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }

    struct ProcessorTest : public ::testing::Test
    {
        void SetUp() override
        {
            OkariTest::readyPluginManager();
            ASSERT_EQ (gainDescription().name, "Okari Test Gain");
        }

        void TearDown() override
        {
            owner.reset();
            EXPECT_EQ (FakePluginCounters::alive.load(), 0);
        }

        std::unique_ptr<InsertChainProcessor> owner = std::make_unique<InsertChainProcessor>();
        InsertChainProcessor& processor = *owner;
    };

TEST_F (ProcessorTest, RealPluginFromTheChainRunsWithItsSavedState)
{
    auto slot = makeSlot ("slot_a", gainDescription());
    slot->pluginState = gainState (0.25f);
    auto chain = makeChain ({ slot });

    processor.prepare (48000.0, 256, 2);
    processor.setChain (chain);
    EXPECT_EQ (processor.getSlot (0), nullptr) << "the new list waits for the audio thread";

    EXPECT_EQ (runBlock (processor), (std::vector<float>{ 0.25f, 0.25f }));
    EXPECT_EQ (processor.getNumSlots(), 1u);

    auto* state = processor.getSlot (0);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->slotId, "slot_a");
    EXPECT_TRUE (state->prepared);
    EXPECT_EQ (state->processingChannels, 2);
    EXPECT_EQ (state->wet, 1.0f);

    // The state survives a capture into the slot record and a restore into a fresh instance.
    state->instance->getParameters()[0]->setValueNotifyingHost (0.75f);
    Okari::PluginSlot record ("slot_b", gainDescription(), 0);
    record.captureState (state->instance.get());
    juce::String error;
    auto fresh = OkariTest::readyPluginManager().createPluginInstance (gainDescription(), 48000.0, 256, error);
    ASSERT_NE (fresh, nullptr) << error;
    record.restoreState (fresh.get());
    EXPECT_FLOAT_EQ (fresh->getParameters()[0]->getValue(), 0.75f);
}

TEST_F (ProcessorTest, LatencyIsReadFromThePreparedPlugin)
{
    auto chain = makeChain ({ makeSlot ("slot_l", OkariTest::describePlugin (OkariTest::latencyPluginBundle())) });
    processor.prepare (48000.0, 256, 2);
    processor.setChain (chain);
    processor.forceApplyPendingChain();

    ASSERT_NE (processor.getSlot (0), nullptr);
    EXPECT_EQ (processor.getSlot (0)->latency, OkariTest::latencyPluginSamples);
}

TEST_F (ProcessorTest, BypassFadesByTwoPercentPerBlockAndSkipsTheFullyBypassedPlugin)
{
    auto slot = makeSlot ("slot_a", gainDescription()); // gain 0.5
    auto chain = makeChain ({ slot });
    processor.prepare (48000.0, 64, 2);
    processor.setChain (chain);
    EXPECT_FLOAT_EQ (runBlock (processor, 2, 64)[0], 0.5f);

    slot->setBypassed (true);
    processor.setChain (chain); // same object and slot count: no rebuild
    auto* state = processor.getSlot (0);

    // Wet share 0.98 after one block: 0.02 dry + 0.98 of the plug-in's 0.5.
    EXPECT_NEAR (runBlock (processor, 2, 64)[0], 0.02f + 0.98f * 0.5f, 1.0e-6f);
    EXPECT_EQ (processor.getSlot (0), state);
    EXPECT_FALSE (state->loan.borrowIfPassedBy()) << "the fading plug-in was lent";

    int blocks = 1;
    float previous = state->wet;

    while (state->wet > 0.0f && blocks < 1000)
    {
        runBlock (processor, 2, 64);
        ++blocks;

        if (state->wet > 0.0f)
        {
            EXPECT_NEAR (state->wet, previous * 0.98f, 1.0e-6f);
        }

        previous = state->wet;
    }

    EXPECT_EQ (blocks, 456);
    EXPECT_EQ (state->target, 0.0f);
    EXPECT_EQ (runBlock (processor, 2, 64)[0], 1.0f) << "fully bypassed: untouched";

    // Lent to the message thread for a capture, the plug-in is passed by and
    // its fade waits, bypass off or not; it fades in once it is back.
    ASSERT_TRUE (state->loan.borrowIfPassedBy());
    slot->setBypassed (false);
    EXPECT_EQ (runBlock (processor, 2, 64)[0], 1.0f);
    EXPECT_EQ (state->wet, 0.0f);
    state->loan.giveBack (PluginLoan::passedBy);
    EXPECT_NEAR (runBlock (processor, 2, 64)[0], 0.98f + 0.02f * 0.5f, 1.0e-6f);
    blocks = 1;

    while (state->wet < 1.0f && blocks < 1000)
    {
        runBlock (processor, 2, 64);
        ++blocks;
    }

    EXPECT_EQ (blocks, 456);
    EXPECT_FLOAT_EQ (runBlock (processor, 2, 64)[0], 0.5f);
}

TEST_F (ProcessorTest, FullyBypassedSlotsAndBypassedChainsDoNotRunThePlugin)
{
    auto chain = makeChain ({ makeSlot ("slot_a") });
    auto plugin = std::make_unique<FakePlugin>();
    auto* fake = plugin.get();
    processor.prepare (48000.0, 64, 2);
    processor.addSlotWithInstance (chain, std::move (plugin));

    runBlock (processor, 2, 64);
    EXPECT_EQ (fake->processCalls.load(), 1);

    chain->setBypassed (true);
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 1.0f, 1.0f }));
    EXPECT_EQ (fake->processCalls.load(), 1);
    chain->setBypassed (false);

    chain->slots[0]->setBypassed (true);

    for (int i = 0; i < 500; ++i)
        runBlock (processor, 2, 64);

    const int callsWhileFading = fake->processCalls.load();
    // It runs through the 455 blocks that still hold some of its signal; the
    // 456th snaps to dry and skips it.
    EXPECT_EQ (callsWhileFading, 1 + 455);
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 1.0f, 1.0f }));
    EXPECT_EQ (fake->processCalls.load(), callsWhileFading);
}

TEST_F (ProcessorTest, UnpreparedProcessorAndOversizedBlocksLeaveTheBufferUntouched)
{
    auto chain = makeChain ({ makeSlot ("slot_a") });
    processor.addSlotWithInstance (chain, std::make_unique<FakePlugin>());
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 1.0f, 1.0f }));

    processor.prepare (48000.0, 64, 2);
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 0.5f, 0.5f }));

    // A block larger than prepared, also in mid-fade: nothing is written past
    // the slot's buffers and the block passes through.
    chain->slots[0]->setBypassed (true);
    EXPECT_EQ (runBlock (processor, 2, 65), (std::vector<float>{ 1.0f, 1.0f }));
    EXPECT_EQ (runBlock (processor, 2, 4096), (std::vector<float>{ 1.0f, 1.0f }));
    EXPECT_NEAR (runBlock (processor, 2, 64)[0], 0.02f + 0.98f * 0.5f, 1.0e-6f);
}

TEST_F (ProcessorTest, RebuildKeepsRunningPluginsBySlotIdAndCreatesNewOnes)
{
    auto a = makeSlot ("slot_a", gainDescription());
    processor.prepare (48000.0, 64, 2);
    processor.setChain (makeChain ({ a }));
    processor.forceApplyPendingChain();

    auto* first = processor.getSlot (0);
    ASSERT_NE (first, nullptr);
    auto* instanceA = first->instance.get();
    instanceA->getParameters()[0]->setValueNotifyingHost (0.8f); // live value, not in the record
    a->setBypassed (true);
    runBlock (processor, 2, 64);
    const float wetA = first->wet;
    ASSERT_LT (wetA, 1.0f);

    auto b = makeSlot ("slot_b", gainDescription());
    b->pluginState = gainState (0.25f);
    processor.setChain (makeChain ({ b, a }));
    processor.forceApplyPendingChain();

    ASSERT_EQ (processor.getNumSlots(), 2u);
    auto* keptA = processor.getSlot (1);
    ASSERT_NE (keptA, nullptr);
    EXPECT_EQ (keptA->instance.get(), instanceA);
    EXPECT_EQ (keptA->wet, wetA);
    EXPECT_TRUE (keptA->prepared);
    EXPECT_NE (processor.getSlot (0)->instance, nullptr);

    a->setBypassed (false);
    keptA->wet = 1.0f;
    // b at 0.25, then a at its live 0.8.
    EXPECT_NEAR (runBlock (processor, 2, 64)[0], 0.25f * 0.8f, 1.0e-6f);
}

TEST_F (ProcessorTest, RebuildLoadsOnlyPluginsOnTheKnownList)
{
    // The gain plug-in's own file, but not as the scan described it.
    auto foreign = gainDescription();
    foreign.uniqueId ^= 0x5a5a;
    auto slot = makeSlot ("slot_a", foreign);
    slot->pluginState = gainState (0.25f);

    processor.prepare (48000.0, 64, 2);
    processor.setChain (makeChain ({ slot, makeSlot ("slot_b", gainDescription()) }));
    processor.forceApplyPendingChain();

    ASSERT_EQ (processor.getNumSlots(), 2u);
    EXPECT_EQ (processor.getSlot (0)->instance, nullptr);
    EXPECT_NE (processor.getSlot (1)->instance, nullptr);
    EXPECT_EQ (slot->pluginState, gainState (0.25f));
}

TEST_F (ProcessorTest, SecondRebuildBeforeTheAudioThreadKeepsTheRunningPlugin)
{
    auto a = makeSlot ("slot_a", gainDescription());
    processor.prepare (48000.0, 64, 2);
    processor.setChain (makeChain ({ a }));
    processor.forceApplyPendingChain();
    auto* const running = processor.getSlot (0);
    running->instance->getParameters()[0]->setValueNotifyingHost (0.8f);

    // Each pending list shares a's state with the list in use, which keeps
    // it: the second one finds it there too, live value and all.
    processor.setChain (makeChain ({ a, makeSlot ("slot_b") }));
    EXPECT_EQ (processor.getSlot (0), running) << "the list in use is left as it was";
    processor.setChain (makeChain ({ a, makeSlot ("slot_c") }));
    EXPECT_FLOAT_EQ (runBlock (processor, 2, 64)[0], 0.8f);
    EXPECT_EQ (processor.getSlot (0), running);
}

// A plug-in brought up into an empty slot of the chain in use comes in a new
// list, published in one step: the other slots' states carry on as they are,
// the block that takes the list in neither allocates nor locks, and a
// bypassed slot's plug-in starts silent.
TEST_F (ProcessorTest, BringingUpAnEmptySlotPublishesAListBesideTheOneInUse)
{
    auto a = makeSlot ("slot_a"), b = makeSlot ("slot_b"), c = makeSlot ("slot_c");
    auto chain = makeChain ({ a, b, c });
    processor.prepare (48000.0, 64, 2);
    processor.setChain (chain);
    processor.forceApplyPendingChain();
    c->setBypassed (true);

    ASSERT_TRUE (processor.bringUpSlot (0, std::make_unique<FakePlugin> (0.5f)));
    auto* const first = processor.getSlot (0);
    auto* const emptyB = processor.getSlot (1);
    ASSERT_NE (first, nullptr);

    auto plugin = std::make_unique<FakePlugin> (0.5f);
    auto* const fake = plugin.get();
    ASSERT_TRUE (processor.bringUpSlot (1, std::move (plugin)));
    EXPECT_EQ (processor.getSlot (0), first) << "carried on";
    ASSERT_NE (processor.getSlot (1), emptyB);
    EXPECT_EQ (processor.getSlot (1)->instance.get(), fake);
    EXPECT_EQ (processor.getSlot (1)->slotId, "slot_b");
    EXPECT_TRUE (processor.getSlot (1)->prepared);
    ASSERT_TRUE (processor.bringUpSlot (2, std::make_unique<FakePlugin> (0.5f)));
    EXPECT_EQ (processor.getSlot (2)->wet, 0.0f) << "bypassed: no fade in";

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    fill (buffer, 1.0f);
    {
        OkariTest::RealtimeGuard guard;
        processor.process (buffer, midi);
        const auto counts = guard.counts();
        EXPECT_EQ (counts, (OkariTest::RealtimeGuard::Counts{ 0, 0, 0 }));
    }
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    EXPECT_EQ (fake->processCalls.load(), 1);

    // Nothing to bring up: a slot that runs one, a slot that is not there, no instance.
    EXPECT_FALSE (processor.bringUpSlot (1, std::make_unique<FakePlugin>()));
    EXPECT_FALSE (processor.bringUpSlot (3, std::make_unique<FakePlugin>()));
    auto d = makeSlot ("slot_d");
    chain->addSlot (d);
    EXPECT_FALSE (processor.bringUpSlot (3, std::make_unique<FakePlugin>())) << "the chain in use has three slots";
    EXPECT_FALSE (processor.bringUpSlot (0, nullptr));
    EXPECT_EQ (processor.getSlot (1)->instance.get(), fake);
}

TEST_F (ProcessorTest, ChannelAdaptation)
{
    const auto mono = OkariTest::describePlugin (OkariTest::monoPluginBundle());

    struct Case
    {
        const char* what;
        juce::PluginDescription plugin;
        int preparedChannels, bufferChannels, processingChannels, adapterChannels;
        std::vector<float> expected;
    };

    for (auto const& c : { Case{ "stereo plug-in, mono strip", gainDescription(), 1, 1, 2, 2, { 0.5f } },
                           Case{ "stereo plug-in, strip of 2 given 1 channel", gainDescription(), 2, 1, 2, 0, { 1.0f } },
                           Case{ "mono plug-in, strip of 1 given 2 channels", mono, 1, 2, 1, 0, { 0.5f, 1.0f } },
                           Case{ "mono plug-in, stereo strip", mono, 2, 2, 1, 0, { 0.5f, 1.0f } } })
    {
        SCOPED_TRACE (c.what);
        InsertChainProcessor p;
        p.prepare (48000.0, 64, c.preparedChannels);
        p.setChain (makeChain ({ makeSlot ("slot_x", c.plugin) }));
        p.forceApplyPendingChain();

        auto* state = p.getSlot (0);
        ASSERT_NE (state, nullptr);
        ASSERT_NE (state->instance, nullptr);
        EXPECT_EQ (state->processingChannels, c.processingChannels);
        EXPECT_EQ (state->adapterBuffer.getNumChannels(), c.adapterChannels);
        EXPECT_EQ (runBlock (p, c.bufferChannels, 64), c.expected);
    }
}

// A strip made narrower while blocks run keeps its processor. Holding no
// plug-in, the processor takes the new count without being prepared again,
// and a plug-in added afterwards gets the adapter it needs on the narrower
// strip; holding one, in the list in use or in one still waiting for a
// block, it refuses and keeps its count.
TEST_F (ProcessorTest, TakesANarrowerChannelCountInPlaceOnlyWhileItHoldsNoPlugIn)
{
    struct Case
    {
        const char* what;
        bool runningPlugIn, waitingPlugIn, adopted;
    };

    for (auto const& c : { Case{ "empty chain", false, false, true }, Case{ "plug-in in use", true, false, false },
                           Case{ "plug-in waiting for a block", false, true, false } })
    {
        SCOPED_TRACE (c.what);
        InsertChainProcessor p;
        p.prepare (48000.0, 64, 2);
        auto chain = makeChain (c.runningPlugIn ? std::vector{ makeSlot ("slot_x", gainDescription()) }
                                                : std::vector<std::shared_ptr<Okari::PluginSlot>>{});
        p.setChain (chain);
        p.forceApplyPendingChain();

        if (c.waitingPlugIn)
            p.setChain (makeChain ({ makeSlot ("slot_y", gainDescription()) }));

        EXPECT_EQ (p.adoptChannelCountWhileEmpty (1), c.adopted);
        EXPECT_EQ (p.getNumChannels(), c.adopted ? 1 : 2);

        if (! c.adopted)
            continue;

        juce::String error;
        ASSERT_NE (addPluginToInsertChain (chain, &p, gainDescription(), 48000.0, 64, &error), nullptr) << error;
        EXPECT_EQ (p.getSlot (0)->adapterBuffer.getNumChannels(), 2);
        EXPECT_EQ (runBlock (p, 1, 64), std::vector<float>{ 0.5f });
    }
}

TEST_F (ProcessorTest, AMonoPlugInOnAStereoStripLeavesTheRightChannelAsItCame)
{
    constexpr int block = 64;
    const auto mono = OkariTest::describePlugin (OkariTest::monoPluginBundle());

    // The real mono plug-in refuses the stereo layout; a plug-in that was
    // never asked runs on its one channel all the same.
    struct Case
    {
        const char* what;
        bool viaAddPlugin;
        float leftGain;
    };

    for (auto const& c : { Case{ "mono plug-in added to a stereo chain, refusing stereo", true, OkariTest::monoPluginGain },
                           Case{ "one-channel plug-in handed to the processor", false, 0.25f } })
    {
        SCOPED_TRACE (c.what);
        InsertChainProcessor p;
        p.prepare (48000.0, block, 2);
        auto chain = makeChain ({});
        p.setChain (chain);
        p.forceApplyPendingChain();

        if (c.viaAddPlugin)
        {
            juce::String error;
            ASSERT_NE (addPluginToInsertChain (chain, &p, mono, 48000.0, block, &error), nullptr) << error;
        }
        else
        {
            chain->addSlot (makeSlot ("slot_one"));
            p.addSlotWithInstance (chain, std::make_unique<FakePlugin> (0.25f, 1));
        }

        ASSERT_EQ (p.getNumSlots(), 1u);
        EXPECT_EQ (p.getSlot (0)->processingChannels, 1);

        // Full wet, then a bypass fade part of the way and back.
        juce::AudioBuffer<float> buffer (2, block), input (2, block);
        juce::MidiBuffer midi;
        auto slot = chain->getSlot (0);

        for (int b = 0; b < 40; ++b)
        {
            if (b == 10 || b == 25)
                slot->setBypassed (b == 10);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    input.setSample (ch, i, std::sin (0.013f * (float)(b * block + i) * (float)(ch + 1)) * 0.7f + 0.1f / (float)(i + 3));

            buffer.makeCopyOf (input);
            p.process (buffer, midi);

            ASSERT_EQ (std::memcmp (buffer.getReadPointer (1), input.getReadPointer (1), sizeof (float) * block), 0) << "block " << b;

            if (b < 10)
            {
                ASSERT_FLOAT_EQ (buffer.getSample (0, 5), input.getSample (0, 5) * c.leftGain) << "block " << b;
            }
        }
    }
}

// A device stop releases the plug-ins and keeps them; the next start runs
// the same instances at its own rate and size, those of a list published
// before the stop and not yet taken by a block too.
TEST_F (ProcessorTest, ReleaseKeepsEveryPluginForTheNextPrepare)
{
    auto chain = makeChain ({ makeSlot ("slot_a") });
    auto plugin = std::make_unique<FakePlugin>();
    auto* kept = plugin.get();
    processor.prepare (48000.0, 64, 1);
    processor.setChain (chain);
    processor.forceApplyPendingChain();
    chain->addSlot (makeSlot ("slot_b"));
    processor.addSlotWithInstance (chain, std::move (plugin));
    EXPECT_EQ (runBlock (processor, 1, 64), (std::vector<float>{ 0.5f }));

    // A gain plug-in added while the device runs: its list, which shares the
    // fake's state, waits for a block when the device stops.
    chain->addSlot (makeSlot ("slot_c", gainDescription()));
    processor.setChain (chain);
    auto const preparesBefore = kept->prepareCalls;

    processor.releaseResources();

    EXPECT_EQ (FakePluginCounters::alive.load(), 1) << "the plug-in stays";
    EXPECT_EQ (kept->releaseCalls, 1) << "released once, though two lists hold it";
    ASSERT_NE (processor.getSlot (1), nullptr);
    EXPECT_EQ (processor.getSlot (1)->instance.get(), kept);
    EXPECT_FALSE (processor.getSlot (1)->prepared);
    EXPECT_EQ (processor.getSlot (1)->adapterBuffer.getNumChannels(), 0);

    // The device starts again at another rate and block size.
    processor.prepare (44100.0, 128, 1);
    EXPECT_EQ (kept->prepareCalls, preparesBefore + 1) << "prepared once, though two lists hold it";
    EXPECT_EQ (kept->preparedBlock, 128);

    // The first block takes the published list in: both plug-ins run.
    EXPECT_EQ (runBlock (processor, 1, 128), (std::vector<float>{ 0.5f * OkariTest::gainPluginDefaultGain }));

    auto const* state = processor.getSlot (1);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->instance.get(), kept);
    EXPECT_TRUE (state->prepared);
    EXPECT_EQ (state->adapterBuffer.getNumSamples(), 128) << "the two-channel plug-in's adapter for the new size";
    ASSERT_NE (processor.getSlot (2), nullptr);
    EXPECT_TRUE (processor.getSlot (2)->prepared);
}

TEST_F (ProcessorTest, RetiredListsAreFreedOnlyAfterTheAudioThreadPassedTheirEpoch)
{
    auto slotA = makeSlot ("slot_a");
    auto chainA = makeChain ({ slotA });
    processor.prepare (48000.0, 64, 2);
    processor.addSlotWithInstance (chainA, std::make_unique<FakePlugin>());
    runBlock (processor, 2, 64);

    // a leaves the chain: its list is retired, not freed, until the audio
    // thread has started a block with the new list.
    auto chainB = makeChain ({ makeSlot ("slot_b") });
    processor.addSlotWithInstance (chainB, std::make_unique<FakePlugin>());
    EXPECT_EQ (FakePluginCounters::alive.load(), 2);

    // A block of a bypassed chain runs no plug-in, but it has moved past
    // the lists replaced before the one it holds.
    chainB->setBypassed (true);
    runBlock (processor, 2, 64);
    chainB->addSlot (makeSlot ("slot_c"));
    processor.addSlotWithInstance (chainB, std::make_unique<FakePlugin>());
    EXPECT_EQ (FakePluginCounters::alive.load(), 2) << "a's plug-in is freed now";

    // States carried on are shared: freeing b's first list frees no plug-in.
    chainB->setBypassed (false);
    runBlock (processor, 2, 64);
    chainB->addSlot (makeSlot ("slot_d"));
    processor.addSlotWithInstance (chainB, std::make_unique<FakePlugin>());
    EXPECT_EQ (FakePluginCounters::alive.load(), 3);
    EXPECT_EQ (processor.getNumSlots(), 3u);
}

// Without a further publication: the engine's collection frees a replaced
// list once a block has taken its successor, also when the chain is left
// empty; with no callback at all it takes the published list in itself.
TEST_F (ProcessorTest, CollectingFreesWhatTheAudioThreadHasMovedPast)
{
    processor.prepare (48000.0, 64, 2);
    auto chain = makeChain ({ makeSlot ("slot_a"), makeSlot ("slot_b") });
    processor.setChain (chain);
    runBlock (processor, 2, 64);
    auto second = std::make_unique<FakePlugin>();
    auto* const b = second.get();
    processor.bringUpSlot (0, std::make_unique<FakePlugin>());
    processor.bringUpSlot (1, std::move (second));
    runBlock (processor, 2, 64);
    ASSERT_EQ (FakePluginCounters::alive.load(), 2);

    struct Step
    {
        const char* name;
        std::vector<std::shared_ptr<Okari::PluginSlot>> slots;
        int aliveAfter;
    };

    for (auto const& step : { Step{ "one of two removed", { chain->getSlot (1) }, 1 }, Step{ "the last one removed", {}, 0 } })
    {
        SCOPED_TRACE (step.name);
        auto const before = FakePluginCounters::alive.load();
        processor.setChain (makeChain (step.slots));
        processor.collectRetired (false);
        EXPECT_EQ (FakePluginCounters::alive.load(), before) << "no block has taken the new list";

        runBlock (processor, 2, 64);
        EXPECT_EQ (FakePluginCounters::alive.load(), before) << "the audio thread only parks the list it replaced";

        processor.collectRetired (false);
        EXPECT_EQ (FakePluginCounters::alive.load(), step.aliveAfter);

        if (step.aliveAfter == 1)
            EXPECT_EQ (processor.getSlot (0)->instance.get(), b) << "the one left runs on";
    }

    EXPECT_EQ (processor.getNumSlots(), 0u);

    // No callback: the published list is taken in and the replaced one goes.
    auto again = makeChain ({ makeSlot ("slot_c") });
    processor.setChain (again);
    processor.forceApplyPendingChain();
    processor.bringUpSlot (0, std::make_unique<FakePlugin>());
    ASSERT_EQ (FakePluginCounters::alive.load(), 1);
    processor.setChain (makeChain ({}));
    processor.collectRetired (true);
    EXPECT_EQ (FakePluginCounters::alive.load(), 0);
    EXPECT_EQ (processor.getNumSlots(), 0u);
}

TEST_F (ProcessorTest, ReplacedListsWaitInTheRingAndBeyondWithoutTheAudioThreadFreeingThem)
{
    processor.prepare (48000.0, 64, 2);
    std::vector<std::weak_ptr<Okari::InsertChain>> chains;

    // Each adoption parks the list it replaces: 63 in the ring, the rest beyond it.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 100; ++i)
    {
        auto chain = makeChain ({ makeSlot ("slot_" + std::to_string (i)) });
        chains.push_back (chain);
        processor.setChain (chain);

        OkariTest::RealtimeGuard guard;
        processor.process (buffer, midi);
        const bool clean = guard.isClean();
        EXPECT_TRUE (clean) << i;
    }

    // Every replaced list still holds its chain alive: nothing was freed.
    for (auto& weak : chains)
        EXPECT_FALSE (weak.expired());

    processor.addSlotWithInstance (nullptr, std::make_unique<FakePlugin>());
    runBlock (processor, 2, 64);
    processor.addSlotWithInstance (nullptr, std::make_unique<FakePlugin>());

    for (std::size_t i = 0; i + 1 < chains.size(); ++i)
        EXPECT_TRUE (chains[i].expired()) << i;
    EXPECT_FALSE (chains.back().expired()) << "still the chain in use";
    static_assert (InsertChainProcessor::retireRingSize == 64);
}

TEST_F (ProcessorTest, AddSlotWithInstanceKeepsTheChainsStatesAndAppendsTheNewOne)
{
    auto chain = makeChain ({ makeSlot ("slot_a") });
    processor.prepare (48000.0, 64, 2);

    {
        OkariTest::LogCapture log;
        processor.addSlotWithInstance (chain, std::make_unique<FakePlugin> (0.5f, 2, 12));
        const std::vector<std::string> expected{
            "InsertChainProcessor::addSlotWithInstance called, chain=1, instance=1, activeChainOwner was 0",
            "InsertChainProcessor: activeChainOwner updated",
            "InsertChainProcessor: state slotId set to slot_a",
            "InsertChainProcessor: state prepared at 48000.000000 Hz",
            "InsertChainProcessor: instance set, latency=12",
            "InsertChainProcessor: slotStates size now 1"
        };
        EXPECT_EQ (log.messages(), expected);
    }

    auto* first = processor.getSlot (0);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->slotId, "slot_a");
    EXPECT_EQ (first->latency, 12);
    EXPECT_TRUE (first->prepared);
    EXPECT_EQ (first->wet, 1.0f);
    EXPECT_EQ (first->target, 1.0f);

    chain->addSlot (makeSlot ("slot_b"));
    processor.addSlotWithInstance (chain, std::make_unique<FakePlugin> (0.5f));
    EXPECT_EQ (processor.getSlot (0), first);
    EXPECT_EQ (processor.getSlot (1)->slotId, "slot_b");
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 0.25f, 0.25f }));
}

TEST_F (ProcessorTest, ProcessingABlockAllocatesNothingAndTakesNoLock)
{
    auto bypassedSlot = makeSlot ("slot_fading");
    processor.prepare (48000.0, 64, 2);

    // In place, a view of the first channel, the adapter, and a crossfade.
    auto full = makeChain ({ makeSlot ("slot_stereo") });
    processor.addSlotWithInstance (full, std::make_unique<FakePlugin> (0.5f, 2));
    full->addSlot (makeSlot ("slot_mono"));
    processor.addSlotWithInstance (full, std::make_unique<FakePlugin> (1.0f, 1));
    full->addSlot (makeSlot ("slot_wide"));
    processor.addSlotWithInstance (full, std::make_unique<FakePlugin> (1.0f, 4));
    full->addSlot (bypassedSlot);
    processor.addSlotWithInstance (full, std::make_unique<FakePlugin> (1.0f, 2));
    bypassedSlot->setBypassed (true);
    ASSERT_EQ (processor.getSlot (2)->adapterBuffer.getNumChannels(), 4);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int block = 0; block < 10; ++block)
    {
        fill (buffer, 1.0f);
        OkariTest::RealtimeGuard guard;
        processor.process (buffer, midi);
        const auto counts = guard.counts();
        EXPECT_EQ (counts, (OkariTest::RealtimeGuard::Counts{ 0, 0, 0 })) << block;
    }

    EXPECT_GT (processor.getSlot (3)->wet, 0.0f) << "still fading";
    EXPECT_LT (processor.getSlot (3)->wet, 1.0f);

    // Adopting a published list on the audio thread, too.
    processor.setChain (makeChain ({ makeSlot ("slot_other") }));
    {
        OkariTest::RealtimeGuard guard;
        processor.process (buffer, midi);
        const auto counts = guard.counts();
        EXPECT_EQ (counts, (OkariTest::RealtimeGuard::Counts{ 0, 0, 0 }));
    }
}

TEST_F (ProcessorTest, HostingARealPluginAddsNoAllocationOrLockToThePluginsOwn)
{
    // The plug-in's own VST3 wrapper takes its callback lock and copies a
    // channel mapping per block; the processor around it must add nothing.
    auto slot = makeSlot ("slot_a", gainDescription());
    processor.prepare (48000.0, 256, 2);
    processor.setChain (makeChain ({ slot }));
    processor.forceApplyPendingChain();
    auto* plugin = processor.getSlot (0)->instance.get();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    fill (buffer, 1.0f);
    processor.process (buffer, midi); // the plug-in's first block may set itself up

    OkariTest::RealtimeGuard::Counts own;
    {
        OkariTest::RealtimeGuard guard;
        plugin->processBlock (buffer, midi);
        own = guard.counts();
    }

    for (bool bypassed : { false, true }) // in place, then the crossfade
    {
        slot->setBypassed (bypassed);
        OkariTest::RealtimeGuard guard;
        processor.process (buffer, midi);
        const auto counts = guard.counts();
        EXPECT_EQ (counts.allocations, own.allocations) << bypassed;
        EXPECT_EQ (counts.deallocations, own.deallocations) << bypassed;
        EXPECT_EQ (counts.locks, own.locks) << bypassed;
    }

    EXPECT_LT (processor.getSlot (0)->wet, 1.0f);
}

TEST (AddPluginToInsertChain, RefusesWhatItCannotAddAndLeavesTheChainAsItWas)
{
    OkariTest::readyPluginManager();
    auto chain = makeChain ({ makeSlot ("slot_a") });
    juce::String error;

    EXPECT_EQ (addPluginToInsertChain (nullptr, nullptr, gainDescription(), 48000.0, 256, &error), nullptr);
    EXPECT_EQ (error, "No insert chain specified");

    EXPECT_EQ (addPluginToInsertChain (chain, nullptr, juce::PluginDescription(), 48000.0, 256, &error), nullptr);
    EXPECT_EQ (error, "No plugin description specified");

    auto missing = gainDescription();
    missing.fileOrIdentifier = "/nonexistent/Missing.vst3";
    error = {};
    EXPECT_EQ (addPluginToInsertChain (chain, nullptr, missing, 48000.0, 256, &error), nullptr);
    EXPECT_FALSE (error.isEmpty());
    ASSERT_EQ (chain->getNumSlots(), 1u);
    EXPECT_EQ (chain->slots[0]->slotId, "slot_a");

    EXPECT_EQ (addPluginToInsertChain (chain, nullptr, missing, 48000.0, 256, nullptr), nullptr);
    EXPECT_EQ (chain->getNumSlots(), 1u);
}

TEST (AddPluginToInsertChain, AddsASlotAndHandsThePreparedPluginToTheProcessor)
{
    OkariTest::readyPluginManager();
    auto chain = makeChain ({});
    InsertChainProcessor processor;
    processor.prepare (48000.0, 256, 2);
    processor.setChain (chain);
    processor.forceApplyPendingChain();

    juce::String error;
    auto slot = addPluginToInsertChain (chain, &processor, gainDescription(), 48000.0, 256, &error);
    ASSERT_NE (slot, nullptr) << error;
    EXPECT_EQ (slot->slotId.size(), 32u);
    EXPECT_EQ (slot->slotId.find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_EQ (slot->slotIndex, 0);
    EXPECT_GT (slot->pluginState.getSize(), 0u);
    ASSERT_EQ (chain->getNumSlots(), 1u);

    ASSERT_NE (processor.getSlot (0), nullptr);
    EXPECT_EQ (processor.getSlot (0)->slotId, slot->slotId);
    EXPECT_EQ (runBlock (processor, 2, 256), (std::vector<float>{ 0.5f, 0.5f }));

    // Without a processor only the state is kept.
    auto second = addPluginToInsertChain (chain, nullptr, gainDescription(), 48000.0, 256, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->slotIndex, 1);
    EXPECT_GT (second->pluginState.getSize(), 0u);
    EXPECT_EQ (processor.getSlot (1), nullptr);
}

// The audio thread skips a processor that says it has nothing to do; it must
// say so only while no plug-in is in the list in use and no list waits.
TEST_F (ProcessorTest, NeedsProcessingOnlyWithAPluginOrAChainToTakeOver)
{
    EXPECT_FALSE (processor.needsProcessing()) << "a new processor has nothing";

    processor.prepare (48000.0, 64, 2);
    runBlock (processor, 2, 64);
    EXPECT_FALSE (processor.needsProcessing());

    auto chain = makeChain ({ makeSlot ("slot_a") });
    processor.setChain (chain);
    EXPECT_TRUE (processor.needsProcessing()) << "a chain waits to be taken over";
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 1.0f, 1.0f }));
    EXPECT_FALSE (processor.needsProcessing()) << "taken over, and empty";
    EXPECT_EQ (processor.getNumSlots(), 1u);

    // A plug-in added the way the console adds one: slot first, then instance.
    chain->addSlot (makeSlot ("slot_b"));
    processor.addSlotWithInstance (chain, std::make_unique<FakePlugin> (0.5f));
    EXPECT_TRUE (processor.needsProcessing());
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 0.5f, 0.5f }));
    EXPECT_TRUE (processor.needsProcessing()) << "a plug-in keeps it running";

    // Bypassed, the plug-in still fades and is still there.
    chain->setBypassed (true);
    runBlock (processor, 2, 64);
    EXPECT_TRUE (processor.needsProcessing());
    chain->setBypassed (false);

    processor.releaseResources();
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 1.0f, 1.0f }));
    EXPECT_FALSE (processor.needsProcessing()) << "released, nothing runs";

    processor.prepare (48000.0, 64, 2);
    EXPECT_TRUE (processor.needsProcessing());
    EXPECT_EQ (runBlock (processor, 2, 64), (std::vector<float>{ 0.5f, 0.5f })) << "prepared again, the plug-in runs";

    // A chain published while the processor is idle is taken over.
    processor.prepare (48000.0, 64, 2);
    auto next = makeChain ({ makeSlot ("slot_c") });
    processor.setChain (next);
    EXPECT_TRUE (processor.needsProcessing());
    runBlock (processor, 2, 64);
    EXPECT_EQ (processor.getNumSlots(), 1u);
}

} // namespace

namespace
{
    /** A plug-in with a thread of its own that reports a parameter until the
        plug-in goes, the last report made while the plug-in is being
        destroyed; it notes whether the watch its slot gave it was still
        alive then. */
    struct ReportsUntilItGoesPlugin : FakePlugin
    {
        ReportsUntilItGoesPlugin()
        {
            reporter = std::thread ([this]
                                    {
                                        for (int i = 0; ! stop.load(); ++i)
                                        {
                                            amount.setValueNotifyingHost ((float)(i % 10) / 10.0f);
                                            ++reports;
                                        } });
        }

        ~ReportsUntilItGoesPlugin() override
        {
            watchAliveAsItWent = ! watch.expired();
            // A whole report inside the destruction; the limit only turns a
            // hang into a failure.
            auto const going = reports.load();
            madeAReportAsItWent = OkariTest::pollUntil ([&]
                                                        { return reports.load() >= going + 2; },
                                                        30000);
            stop = true;
            reporter.join();
        }

        OkariTest::FakeParameter& amount = addFakeParameter ("amount", 0.0f);
        std::weak_ptr<PluginEditWatch> watch;
        std::atomic<bool> stop{ false };
        std::atomic<int> reports{ 0 };
        std::thread reporter;
        static inline bool watchAliveAsItWent = false;
        static inline bool madeAReportAsItWent = false;
    };
} // namespace

// A plug-in may report from a thread of its own until it is destroyed, and
// its edit watch is never taken off it: the slot state lets the plug-in go
// before the watch it reports to.
TEST (SlotStateLifetime, APlugInReportingFromItsOwnThreadAsItsSlotGoesReportsToALiveWatch)
{
    auto state = std::make_unique<SlotState>();
    auto plugin = std::make_unique<ReportsUntilItGoesPlugin>();
    auto* reporting = plugin.get();
    state->adoptInstance (std::move (plugin));
    ASSERT_NE (state->editWatch, nullptr);
    reporting->watch = state->editWatch;
    ASSERT_TRUE (OkariTest::pollUntil ([&]
                                       { return reporting->reports.load() > 0; },
                                       30000));
    ReportsUntilItGoesPlugin::watchAliveAsItWent = false;
    ReportsUntilItGoesPlugin::madeAReportAsItWent = false;

    std::weak_ptr<PluginEditWatch> watch = state->editWatch;
    state.reset(); // a report to a destroyed watch is a use after free here

    EXPECT_TRUE (ReportsUntilItGoesPlugin::madeAReportAsItWent);
    EXPECT_TRUE (ReportsUntilItGoesPlugin::watchAliveAsItWent) << "the watch went before the plug-in reporting to it";
    EXPECT_TRUE (watch.expired()) << "the slot state kept its watch alive";
}
