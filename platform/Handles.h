#pragma once

// Kernel-object handles. Every object a stand-in hands out as a HANDLE (file
// mappings, events) derives from KernelObject and is closed with CloseHandle.

#include "platform/Win32Types.h"

class KernelObject
{
public:
    virtual ~KernelObject() = default;

    /** Registers the object and returns its handle; the handle table owns it
        from then on. */
    static HANDLE publish (KernelObject* object);

    /** The live object behind a handle, or nullptr for a closed or foreign
        handle. The caller must not race a CloseHandle of the same handle,
        which Windows also leaves undefined. */
    static KernelObject* lookup (HANDLE handle);

    template <typename ObjectType>
    static ObjectType* lookupAs (HANDLE handle)
    {
        return dynamic_cast<ObjectType*> (lookup (handle));
    }
};

/** Closes a handle from any stand-in; an unknown handle gives FALSE with
    ERROR_INVALID_HANDLE. */
BOOL CloseHandle (HANDLE handle);
