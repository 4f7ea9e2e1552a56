#include "commands/SessionSyncManager.h"

#include "logging/ConsoleLogger.h"

namespace Okari
{
    SessionSyncManager::SessionSyncManager (SessionTree* tree, SessionConfig* engineSession, std::function<void()> updateRuntimeState)
        : sessionTree (tree)
        , session (engineSession)
        , updateEngineRuntimeState (std::move (updateRuntimeState))
    {
        ConsoleLogger::getInstance().log (Info, "SessionSyncManager created");
    }

    SessionSyncManager::~SessionSyncManager()
    {
        ConsoleLogger::getInstance().log (Info, "SessionSyncManager destroyed");
    }

    void SessionSyncManager::setSession (SessionConfig* newSession)
    {
        session = newSession;
    }

    void SessionSyncManager::syncNow()
    {
        if (sessionTree != nullptr && session != nullptr)
            sessionTree->syncStructure (*session, false);

        auto const syncGeneration = generation.fetch_add (1) + 1;

        if (updateEngineRuntimeState)
            updateEngineRuntimeState();

        ConsoleLogger::getInstance().log (Info, "SessionSyncManager: Structural sync completed, generation=" + std::to_string (syncGeneration));
    }
} // namespace Okari
