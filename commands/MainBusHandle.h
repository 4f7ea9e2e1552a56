/*
 * Declares the main-bus handle, which pairs a node reference for reading with a mixer index for
 * commands.
 */
#pragma once

#include "commands/ModelHandle.h"

namespace Okari
{
    /** One mixer's main bus as the views see it; edits are commands. */
    class MainBusHandle : public ModelHandle
    {
    public:
        MainBusHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                       juce::UndoManager* manager, size_t mixer, std::function<void()> onPlainWrite = {});

        bool isValid() const;
        // Tests only that the node exists, as the constructor does before binding the cached
        // value; the setters use the stricter isValid, which also checks the node's type.
        float getGainDb() const { return mainBusTree.isValid() ? mainBusGainDb.get() : 0.0f; }
        bool isMuted() const { return mainBusTree.isValid() && mainBusMute.get(); }

        void setGain (float newGainDb);
        void setMute (bool shouldMute);
        bool toggleMute();

    private:
        size_t mixerIndex;
        juce::ValueTree mainBusTree;
        juce::CachedValue<float> mainBusGainDb;
        juce::CachedValue<bool> mainBusMute;
    };
} // namespace Okari
