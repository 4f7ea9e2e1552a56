/*
 * Gives tests a wired console with a real engine, and helpers that make the gain plug-in, set it
 * and measure its output. The fixture initializes the engine, then wires the edit road; after
 * that, run sends commands through the dispatcher and busInstance finds the plug-in a main bus
 * slot holds.
 */
#pragma once

#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "plugins/TestPlugins.h"
#include "support/EditRoad.h"

#include <gtest/gtest.h>

#include <memory>

namespace BridgeTestSupport
{
    namespace IDs = Okari::IDs;

    inline juce::PluginDescription gainPlugin()
    {
        OkariTest::readyPluginManager();
        return OkariTest::describePlugin (OkariTest::gainPluginBundle());
    }

    // The error text is dropped, so a null result is the one sign of failure. The 256 samples
    // match the default block size of processOnes.
    inline std::unique_ptr<juce::AudioPluginInstance> makeGainInstance()
    {
        juce::String error;
        return OkariTest::readyPluginManager().createPluginInstance (gainPlugin(), 48000.0, 256, error);
    }

    /** The console's objects as the shell wires them, with a real audio
        engine (no device open) and the process's plug-in manager knowing the
        test plug-ins. */
    struct BridgeFixture : ::testing::Test, OkariTest::EditRoad
    {
        explicit BridgeFixture (const Okari::SessionConfig& initial = Okari::createDefaultSession())
        {
            OkariTest::readyPluginManager();
            // A constructor cannot use the ASSERT macros, which return from the function; a
            // failure here is recorded and construction goes on.
            EXPECT_TRUE (engine.initialize (initial));
            wireRoad (OkariTest::pluginHooks, nullptr, [this] (Okari::BridgeHookTargets& targets)
                      {
                          targets.onSessionStructureChanged = [this]
                          {
                              // Looked up when the event arrives, so a test may set the bridge's
                              // callback after construction or leave it empty.
                              if (bridge->onSessionStructureChanged)
                                  bridge->onSessionStructureChanged();
                          };
                          targets.onEngineEvent = [this]
                          { ++engineRebuilds; }; });
        }

        // Each call opens its own transaction, which makes it a separate undo step.
        template <typename Command, typename... Args>
        bool run (const juce::String& transaction, Args&&... args)
        {
            undoManager.beginNewTransaction (transaction);
            return dispatcher->execute (std::make_unique<Command> (tree, *session, undoManager, std::forward<Args> (args)...));
        }

        // Null when the mixer has no chain, the slot is not there or it holds no instance; the
        // slot keeps ownership.
        juce::AudioPluginInstance* busInstance (size_t mixer, size_t position)
        {
            auto* processor = engine.getMainBusPreChain (mixer);
            auto* state = processor != nullptr ? processor->getSlot (position) : nullptr;
            return state != nullptr ? state->instance.get() : nullptr;
        }

        int engineRebuilds = 0;
    };

    /** The gain fixture's one parameter, 0 to 1. */
    inline void setGain (juce::AudioPluginInstance& instance, float gain)
    {
        auto* parameter = instance.getParameters()[0];
        parameter->setValueNotifyingHost (gain);
    }

    inline float getGain (juce::AudioPluginInstance& instance)
    {
        return instance.getParameters()[0]->getValue();
    }

    /** Runs blocks of constant 1.0 through a processor; the last block's first left sample. */
    inline float processOnes (InsertChainProcessor& processor, int blocks = 1, int blockSize = 256)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float last = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            // Refilled for each block because process writes its output into the same buffer: at
            // gain 0.5 a second block gives 0.5 again, not 0.25.
            OkariTest::fill (buffer, 1.0f);
            processor.process (buffer, midi);
            // Reads the left channel at the block's end, index 255 for the default size.
            last = buffer.getSample (0, blockSize - 1);
        }

        return last;
    }
} // namespace BridgeTestSupport
