#include "platform/Handles.h"

#include "platform/Errors.h"

#include <mutex>
#include <unordered_set>

namespace
{
    // Handles are the objects' addresses; the table tells live handles from
    // closed or foreign ones.
    std::mutex& tableLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::unordered_set<KernelObject*>& liveObjects()
    {
        static std::unordered_set<KernelObject*> objects;
        return objects;
    }
} // namespace

HANDLE KernelObject::publish (KernelObject* object)
{
    std::lock_guard<std::mutex> lock (tableLock());
    liveObjects().insert (object);
    return object;
}

KernelObject* KernelObject::lookup (HANDLE handle)
{
    auto* object = static_cast<KernelObject*> (handle);
    std::lock_guard<std::mutex> lock (tableLock());
    return liveObjects().count (object) != 0 ? object : nullptr;
}

BOOL CloseHandle (HANDLE handle)
{
    auto* object = static_cast<KernelObject*> (handle);

    {
        std::lock_guard<std::mutex> lock (tableLock());

        if (liveObjects().erase (object) == 0)
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }

    delete object;
    return TRUE;
}
