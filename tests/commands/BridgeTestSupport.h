#pragma once

#include "commands/CommandDispatcher.h"
#include "commands/CommandHooks.h"
#include "commands/SessionSyncManager.h"
#include "commands/UIBridge.h"
#include "engine/AudioEngine.h"
#include "model/DefaultSession.h"
#include "model/SessionIdentifiers.h"
#include "plugins/TestPlugins.h"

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

    inline std::unique_ptr<juce::AudioPluginInstance> makeGainInstance()
    {
        juce::String error;
        return OkariTest::readyPluginManager().createPluginInstance (gainPlugin(), 48000.0, 256, error);
    }

    /** The console's objects as the shell wires them, with a real audio
        engine (no device open) and the process's plug-in manager knowing the
        test plug-ins. */
    struct BridgeFixture : ::testing::Test
    {
        explicit BridgeFixture (const Okari::SessionConfig& initial = Okari::createDefaultSession())
        {
            OkariTest::readyPluginManager();
            EXPECT_TRUE (engine.initialize (initial));
            session = engine.getSession();
            tree.buildTreeFromSession (*session);
            dispatcher = std::make_unique<Okari::CommandDispatcher> (&tree, session, &undoManager);
            syncManager = std::make_unique<Okari::SessionSyncManager> (&tree, session, &engine);
            bridge = std::make_unique<Okari::UIBridge> (engine, nullptr, &tree, dispatcher.get(), nullptr, &undoManager);

            Okari::BridgeHookTargets targets;
            targets.markSessionModified = [this]
            { bridge->markSessionModified(); };
            targets.captureAllPluginStates = [this]
            { bridge->captureAllPluginStates(); };
            targets.recreateSessionPlugins = [this]
            { bridge->recreateSessionPlugins(); };
            targets.onSessionStructureChanged = [this]
            {
                if (bridge->onSessionStructureChanged)
                    bridge->onSessionStructureChanged();
            };
            targets.onEngineEvent = [this]
            { ++engineRebuilds; };
            Okari::installApplicationHooks (*dispatcher, syncManager.get(), &engine, targets);
        }

        ~BridgeFixture() override
        {
            bridge.reset();
            dispatcher.reset();
            syncManager.reset();
            engine.shutdown();
        }

        template <typename Command, typename... Args>
        bool run (const juce::String& transaction, Args&&... args)
        {
            undoManager.beginNewTransaction (transaction);
            return dispatcher->execute (std::make_unique<Command> (tree, *session, undoManager, std::forward<Args> (args)...));
        }

        SlotState* channelSlot (size_t mixer, size_t channel, size_t position, bool pre = true)
        {
            auto* processor = pre ? engine.getChannelPreFaderChain (mixer, channel) : engine.getChannelPostFaderChain (mixer, channel);
            return processor != nullptr ? processor->getSlot (position) : nullptr;
        }

        juce::AudioPluginInstance* channelInstance (size_t mixer, size_t channel, size_t position, bool pre = true)
        {
            auto* state = channelSlot (mixer, channel, position, pre);
            return state != nullptr ? state->instance.get() : nullptr;
        }

        juce::AudioPluginInstance* busInstance (size_t mixer, size_t position)
        {
            auto* processor = engine.getMainBusPreChain (mixer);
            auto* state = processor != nullptr ? processor->getSlot (position) : nullptr;
            return state != nullptr ? state->instance.get() : nullptr;
        }

        juce::UndoManager undoManager{ 30000, 30 };
        AudioEngine engine;
        Okari::SessionConfig* session = nullptr;
        SessionTree tree{ &undoManager };
        int engineRebuilds = 0;
        std::unique_ptr<Okari::SessionSyncManager> syncManager;
        std::unique_ptr<Okari::CommandDispatcher> dispatcher;
        std::unique_ptr<Okari::UIBridge> bridge;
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
            OkariTest::fill (buffer, 1.0f);
            processor.process (buffer, midi);
            last = buffer.getSample (0, blockSize - 1);
        }

        return last;
    }
} // namespace BridgeTestSupport
