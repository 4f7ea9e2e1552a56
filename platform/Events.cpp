#include "platform/Events.h"

#include "platform/Errors.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
    class Event final : public KernelObject
    {
    public:
        Event (bool manual, bool initiallySet)
            : manualReset (manual)
            , signalled (initiallySet)
        {
        }

        void set()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                signalled = true;
            }

            if (manualReset)
                condition.notify_all();
            else
                condition.notify_one();
        }

        void reset()
        {
            std::lock_guard<std::mutex> lock (mutex);
            signalled = false;
        }

        bool wait (DWORD milliseconds)
        {
            std::unique_lock<std::mutex> lock (mutex);
            auto const isSet = [this]
            { return signalled; };

            if (milliseconds == INFINITE)
                condition.wait (lock, isSet);
            else if (! condition.wait_for (lock, std::chrono::milliseconds (milliseconds), isSet))
                return false;

            if (! manualReset)
                signalled = false;

            return true;
        }

    private:
        bool const manualReset;
        bool signalled;
        std::mutex mutex;
        std::condition_variable condition;
    };
} // namespace

HANDLE CreateEventA (LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name != nullptr)
    {
        SetLastError (ERROR_NOT_SUPPORTED);
        return nullptr;
    }

    SetLastError (ERROR_SUCCESS);
    return KernelObject::publish (new Event (manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent (HANDLE handle)
{
    auto const event = KernelObject::lookupAs<Event> (handle);

    if (event == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    event->set();
    return TRUE;
}

BOOL ResetEvent (HANDLE handle)
{
    auto const event = KernelObject::lookupAs<Event> (handle);

    if (event == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    event->reset();
    return TRUE;
}

DWORD WaitForSingleObject (HANDLE handle, DWORD milliseconds)
{
    auto const event = KernelObject::lookupAs<Event> (handle);

    if (event == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }

    return event->wait (milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
