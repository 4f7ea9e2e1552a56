#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class RuntimeStateManager;

/**
    Tells whether a plug-in instance still runs in one of the mixers' insert
    chains, so that the editor windows of removed plug-ins can be closed.
    Message thread only.
*/
class PluginInstanceTracker
{
public:
    PluginInstanceTracker() = default;
    ~PluginInstanceTracker();

    bool initialize (RuntimeStateManager* runtimeStateManager);
    void shutdown();

    bool isPluginInstanceActive (const juce::AudioPluginInstance* instance) const;

private:
    RuntimeStateManager* runtimeStateManager = nullptr;
    bool initialized = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginInstanceTracker)
};
