#pragma once

#include <juce_core/juce_core.h>

// Named by pointer only; the plug-in host's module stays out of this header.
namespace juce { class AudioPluginInstance; }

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
