#pragma once

#include "platform/Com.h"

#include <atomic>

/** The reference count of a COM object. It starts at the creator's one
    reference; the object deletes itself when release returns 0. */
class ComRefCount
{
public:
    ComRefCount() = default;

    /** The count after the increment, as AddRef returns it. */
    ULONG addRef() noexcept { return count.fetch_add (1) + 1; }

    /** The count after the decrement, as Release returns it. */
    ULONG release() noexcept { return count.fetch_sub (1) - 1; }

private:
    std::atomic<ULONG> count{ 1 };

    ComRefCount (const ComRefCount&) = delete;
    ComRefCount& operator= (const ComRefCount&) = delete;
};
