/*
 * Runs a callback until it first succeeds, with double-checked locking: later callers see done
 * without taking the mutex.
 */
#include "platform/InitOnce.h"

BOOL InitOnceExecuteOnce (PINIT_ONCE initOnce, PINIT_ONCE_FN callback, PVOID parameter, LPVOID* context)
{
    if (initOnce->done.load (std::memory_order_acquire) == 0)
    {
        std::lock_guard<std::mutex> lock (initOnce->mutex);

        if (initOnce->done.load (std::memory_order_relaxed) == 0)
        {
            PVOID produced = nullptr;

            // A failed callback leaves the state untouched so the next caller
            // tries again.
            if (! callback (initOnce, parameter, &produced))
                return FALSE;

            initOnce->context = produced;
            // Stored after context; paired with the acquire load above, it lets callers that skip
            // the mutex read the finished context.
            initOnce->done.store (1, std::memory_order_release);
        }
    }

    if (context != nullptr)
        *context = initOnce->context;

    return TRUE;
}
