#include "commands/AutoSaveSource.h"

#include "commands/UIBridge.h"

namespace Okari
{
    AutoSaveManager::Source makeAutoSaveSource (UIBridge& bridge)
    {
        AutoSaveManager::Source source;
        source.getSession = [&bridge]
        { return bridge.getSession(); };
        // The recovery file holds what a save at the same moment would store.
        source.bringUpToDate = [&bridge] (SessionConfig&)
        { bridge.prepareSessionForSave(); };
        return source;
    }
} // namespace Okari
