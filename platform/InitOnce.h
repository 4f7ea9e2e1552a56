#pragma once

#if defined(_WIN32)
# include "platform/win/InitOnce.h"
#else

// One-time initialisation with the Win32 semantics: the callback runs once; if
// it reports failure, the next caller runs it again.

#include "platform/Win32Types.h"

#include <atomic>
#include <mutex>

struct INIT_ONCE
{
    std::atomic<int> done;
    std::mutex mutex;
    void* context;
};
using PINIT_ONCE = INIT_ONCE*;

#define INIT_ONCE_STATIC_INIT \
 {                            \
 }

using PINIT_ONCE_FN = BOOL (*) (PINIT_ONCE initOnce, PVOID parameter, PVOID* context);

/** Runs callback (initOnce, parameter, &context) the first time, and blocks
    concurrent callers until it has returned. Returns the callback's result
    (TRUE once it has succeeded); the context it stored is handed back. */
BOOL InitOnceExecuteOnce (PINIT_ONCE initOnce, PINIT_ONCE_FN callback, PVOID parameter, LPVOID* context);
#endif
