#include "engine/PluginInstanceTracker.h"

#include "engine/RuntimeStateManager.h"
#include "logging/AsyncLogger.h"

namespace
{
    void log (const std::string& message)
    {
        AsyncLogger::getInstance().log (message);
    }
} // namespace

PluginInstanceTracker::~PluginInstanceTracker()
{
    log ("PluginInstanceTracker: Destructor");

    if (initialized)
        shutdown();
}

bool PluginInstanceTracker::initialize (RuntimeStateManager* manager)
{
    log ("PluginInstanceTracker: Initializing...");

    if (initialized)
    {
        log ("PluginInstanceTracker: Already initialized - rejecting double init");
        return false;
    }

    runtimeStateManager = manager;
    initialized = true;
    log ("PluginInstanceTracker: Initialization complete");
    return true;
}

void PluginInstanceTracker::shutdown()
{
    log ("PluginInstanceTracker: Shutting down...");

    if (! initialized)
    {
        log ("PluginInstanceTracker: Not initialized, nothing to shutdown");
        return;
    }

    runtimeStateManager = nullptr;
    initialized = false;
    log ("PluginInstanceTracker: Shutdown complete");
}

bool PluginInstanceTracker::isPluginInstanceActive (const juce::AudioPluginInstance* instance) const
{
    if (instance == nullptr || runtimeStateManager == nullptr)
        return false;

    return runtimeStateManager->isPluginInstanceActive (instance);
}
