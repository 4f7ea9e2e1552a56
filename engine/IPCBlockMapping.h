#pragma once

// Mapping and releasing the shared-memory block through the platform's
// named file mappings; used by the console's IPC manager and by the driver.

#include "engine/IPCSharedMemory.h"
#include "platform/SharedMemory.h"

namespace IPCBlockMapping
{
    /** Maps the whole block of an open mapping handle, or nullptr. */
    inline IPCSharedMemory* mapWholeBlock (HANDLE mapping)
    {
        return static_cast<IPCSharedMemory*> (MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 0, IPCLayout::totalSize));
    }

    /** Unmaps a view that is held and closes a handle that is held, setting
        both to null. */
    template <typename View>
    void release (View*& view, HANDLE& mapping)
    {
        if (view != nullptr)
        {
            UnmapViewOfFile (view);
            view = nullptr;
        }

        if (mapping != nullptr)
        {
            CloseHandle (mapping);
            mapping = nullptr;
        }
    }
}
