#include "commands/AutoSaveSource.h"

#include "commands/UIBridge.h"
#include "model/SessionTree.h"

namespace Okari
{
    AutoSaveManager::Source makeAutoSaveSource (UIBridge& bridge)
    {
        AutoSaveManager::Source source;
        source.getSession = [&bridge]
        { return bridge.getSession(); };
        source.bringUpToDate = [&bridge] (SessionConfig& session)
        {
            bridge.captureAllPluginStates();

            if (auto* tree = bridge.getSessionTree())
                tree->rebuildSessionFromTree (session);
        };
        return source;
    }
} // namespace Okari
