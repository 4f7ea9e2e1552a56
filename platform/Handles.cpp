#include "platform/Handles.h"

#include "platform/Errors.h"

#include <mutex>
#include <unordered_map>

namespace
{
    // Handles are the objects' addresses; the table tells live handles from
    // closed or foreign ones. Never destroyed, so handles closed from static
    // destructors still find it.
    struct HandleTable
    {
        std::mutex lock;
        std::unordered_map<KernelObject*, std::shared_ptr<KernelObject>> objects;
    };

    HandleTable& handleTable()
    {
        static auto* table = new HandleTable();
        return *table;
    }
} // namespace

HANDLE KernelObject::publish (KernelObject* object)
{
    auto& table = handleTable();
    std::lock_guard<std::mutex> lock (table.lock);
    table.objects.emplace (object, std::shared_ptr<KernelObject> (object));
    return object;
}

std::shared_ptr<KernelObject> KernelObject::lookup (HANDLE handle)
{
    auto& table = handleTable();
    std::lock_guard<std::mutex> lock (table.lock);
    auto const it = table.objects.find (static_cast<KernelObject*> (handle));
    return it != table.objects.end() ? it->second : nullptr;
}

BOOL CloseHandle (HANDLE handle)
{
    std::shared_ptr<KernelObject> object;

    {
        auto& table = handleTable();
        std::lock_guard<std::mutex> lock (table.lock);
        auto const it = table.objects.find (static_cast<KernelObject*> (handle));

        if (it == table.objects.end())
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }

        object = std::move (it->second);
        table.objects.erase (it);
    }

    // Destroyed here unless another thread is still using it.
    object.reset();
    return TRUE;
}
