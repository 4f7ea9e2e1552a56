/*
 * Keeps one process-wide list of owner and handler pairs, filled by addHandler and emptied by
 * removeHandler, and calls the handlers in order of installation when the message thread reports
 * an instance about to be destroyed.
 */
#include "plugins/PluginInstanceNotice.h"

#include "logging/AsyncLogger.h"

std::vector<std::pair<const void*, PluginInstanceNotice::Handler>>& PluginInstanceNotice::handlers()
{
    static std::vector<std::pair<const void*, Handler>> installed;
    return installed;
}

void PluginInstanceNotice::addHandler (const void* owner, Handler handler)
{
    // Removing first keeps at most one handler per owner; a replaced handler moves to the end of
    // the calling order.
    removeHandler (owner);
    handlers().emplace_back (owner, std::move (handler));
}

void PluginInstanceNotice::removeHandler (const void* owner)
{
    auto& all = handlers();

    for (auto it = all.begin(); it != all.end();)
        it = it->first == owner ? all.erase (it) : it + 1;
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

    // A copy: a handler may add or remove handlers while it runs.
    const auto current = handlers();

    for (const auto& [owner, handler] : current)
        if (handler)
            handler (instance);
}
