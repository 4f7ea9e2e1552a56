/*
 * Answers whether a plug-in instance still sits in an insert chain by passing the question on to a
 * RuntimeStateManager borrowed between initialize and shutdown. It keeps no list of instances
 * itself, so the answer is as current as the manager's records. A second initialize without a
 * shutdown between is refused and leaves the first manager in place.
 */
#include "engine/PluginInstanceTracker.h"

#include "engine/RuntimeStateManager.h"
#include "logging/AsyncLogger.h"

namespace
{
    void logTracker (const std::string& message)
    {
        AsyncLogger::getInstance().log (message);
    }
} // namespace

PluginInstanceTracker::~PluginInstanceTracker()
{
    logTracker ("PluginInstanceTracker: Destructor");

    if (initialized)
        shutdown();
}

bool PluginInstanceTracker::initialize (RuntimeStateManager* manager)
{
    logTracker ("PluginInstanceTracker: Initializing...");

    if (initialized)
    {
        logTracker ("PluginInstanceTracker: Already initialized - rejecting double init");
        return false;
    }

    runtimeStateManager = manager;
    initialized = true;
    logTracker ("PluginInstanceTracker: Initialization complete");
    return true;
}

void PluginInstanceTracker::shutdown()
{
    logTracker ("PluginInstanceTracker: Shutting down...");

    if (! initialized)
    {
        logTracker ("PluginInstanceTracker: Not initialized, nothing to shutdown");
        return;
    }

    // The manager is borrowed, so the pointer is dropped without deleting anything; from here on
    // every query answers false.
    runtimeStateManager = nullptr;
    initialized = false;
    logTracker ("PluginInstanceTracker: Shutdown complete");
}

bool PluginInstanceTracker::isPluginInstanceActive (const juce::AudioPluginInstance* instance) const
{
    if (instance == nullptr || runtimeStateManager == nullptr)
        return false;

    return runtimeStateManager->isPluginInstanceActive (instance);
}
