#pragma once

#include "persistence/AutoSaveManager.h"

namespace Okari
{
    class UIBridge;

    /** The auto-saver's view of the running session through the UI bridge:
        the engine's current session, brought up to date as a save brings it
        (UIBridge::prepareSessionForSave). The bridge must outlive the
        auto-saver. */
    AutoSaveManager::Source makeAutoSaveSource (UIBridge& bridge);
} // namespace Okari
