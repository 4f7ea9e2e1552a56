#pragma once

// Mapping and releasing the shared-memory block through the platform's
// named file mappings; used by the console's IPC manager and by the driver.

#include "ipc/IPCSharedMemory.h"
#include "platform/SharedMemory.h"

namespace IPCBlockMapping
{
    /** The console's creation: paging-file backed, read-write, the whole
        size, under the block's name. When the name exists already, the last
        error reads ERROR_ALREADY_EXISTS. */
    inline HANDLE createMapping()
    {
        return CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD> (IPCLayout::totalSize), IPCLayout::mappingName);
    }

    /** A driver's opening of the block that exists, or nullptr. */
    inline HANDLE openMapping()
    {
        return OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, IPCLayout::mappingName);
    }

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
} // namespace IPCBlockMapping
