#include "commands/SessionSyncManager.h"

#include "engine/AudioEngine.h"
#include "logging/ConsoleLogger.h"

namespace Okari
{
    SessionSyncManager::SessionSyncManager (SessionTree* tree, SessionConfig* engineSession, AudioEngine* audioEngine)
        : sessionTree (tree)
        , session (engineSession)
        , engine (audioEngine)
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

        if (engine != nullptr)
            engine->updateRuntimeState();

        ConsoleLogger::getInstance().log (Info, "SessionSyncManager: Structural sync completed, generation=" + std::to_string (syncGeneration));
    }
} // namespace Okari
