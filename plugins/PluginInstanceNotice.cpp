#include "plugins/PluginInstanceNotice.h"

#include "logging/AsyncLogger.h"

PluginInstanceNotice::Handler& PluginInstanceNotice::handler()
{
    static Handler installed;
    return installed;
}

void PluginInstanceNotice::setHandler (Handler newHandler)
{
    handler() = std::move (newHandler);
}

void PluginInstanceNotice::aboutToDestroy (juce::AudioPluginInstance& instance)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
    {
        AsyncLogger::getInstance().log ("PluginInstanceNotice: instance destroyed off the message thread: "
                                        + instance.getName().toStdString());
        return;
    }

    // A copy: the handler may replace itself while it runs.
    if (auto current = handler())
        current (instance);
}
