#pragma once

#if defined(_WIN32)
# include "platform/win/Handles.h"
#else

// Kernel-object handles. Every object a stand-in hands out as a HANDLE (file
// mappings, events) derives from KernelObject and is closed with CloseHandle.

#include "platform/Errors.h"

#include <memory>

class KernelObject
{
public:
    virtual ~KernelObject() = default;

    /** Registers the object and returns its handle; the handle table owns it
        from then on. Once the table is gone (static destruction) the object
        is deleted and the result is nullptr. */
    static HANDLE publish (KernelObject* object);

    /** The live object behind a handle, or nullptr for a closed or foreign
        handle. The object stays alive while the caller uses it, even if
        another thread closes the handle meanwhile. */
    static std::shared_ptr<KernelObject> lookup (HANDLE handle);

    template <typename ObjectType>
    static std::shared_ptr<ObjectType> lookupAs (HANDLE handle)
    {
        return std::dynamic_pointer_cast<ObjectType> (lookup (handle));
    }
};

/** Closes a handle from any stand-in; an unknown handle gives FALSE with
    ERROR_INVALID_HANDLE. */
BOOL CloseHandle (HANDLE handle);
#endif
