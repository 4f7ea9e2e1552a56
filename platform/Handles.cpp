#include "platform/Handles.h"

#include "platform/Errors.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace
{
    // Handles are the objects' addresses; the table tells live handles from
    // closed or foreign ones.
    struct HandleTable
    {
        std::mutex lock;
        std::unordered_map<KernelObject*, std::shared_ptr<KernelObject>> objects;

        ~HandleTable();
    };

    // Plain data outlives the table: handles closed from static destructors
    // that run after it find no table instead of a destroyed one.
    std::atomic<bool> handleTableGone{ false };

    HandleTable::~HandleTable()
    {
        handleTableGone.store (true);
    }

    // Every library that links these stand-ins has a table of its own. It is
    // freed, with the objects still in it, when that library unloads or the
    // process ends: a table kept beyond its library's unload would be lost
    // memory. Null once it is gone.
    HandleTable* handleTable()
    {
        static HandleTable table;
        return handleTableGone.load() ? nullptr : &table;
    }
} // namespace

HANDLE KernelObject::publish (KernelObject* object)
{
    auto* table = handleTable();

    if (table == nullptr)
    {
        delete object;
        SetLastError (ERROR_INVALID_HANDLE);
        return nullptr;
    }

    std::lock_guard<std::mutex> lock (table->lock);
    table->objects.emplace (object, std::shared_ptr<KernelObject> (object));
    return object;
}

std::shared_ptr<KernelObject> KernelObject::lookup (HANDLE handle)
{
    auto* table = handleTable();

    if (table == nullptr)
        return nullptr;

    std::lock_guard<std::mutex> lock (table->lock);
    auto const it = table->objects.find (static_cast<KernelObject*> (handle));
    return it != table->objects.end() ? it->second : nullptr;
}

BOOL CloseHandle (HANDLE handle)
{
    std::shared_ptr<KernelObject> object;

    {
        auto* table = handleTable();

        if (table == nullptr)
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }

        std::lock_guard<std::mutex> lock (table->lock);
        auto const it = table->objects.find (static_cast<KernelObject*> (handle));

        if (it == table->objects.end())
        {
            SetLastError (ERROR_INVALID_HANDLE);
            return FALSE;
        }

        object = std::move (it->second);
        table->objects.erase (it);
    }

    // Destroyed here unless another thread is still using it.
    object.reset();
    return TRUE;
}
