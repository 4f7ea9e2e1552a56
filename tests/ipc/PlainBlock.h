#pragma once

#include "ipc/IPCSharedMemory.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace OkariTest
{
    struct FreePlainBlock
    {
        void operator() (IPCSharedMemory* block) const { std::free (block); }
    };

    using PlainBlock = std::unique_ptr<IPCSharedMemory, FreePlainBlock>;

    /** A zero-filled block in ordinary memory, as a new mapping would be: for
        tests that drive both sides of the rings by hand in one thread. */
    inline PlainBlock makePlainBlock()
    {
        auto* memory = std::aligned_alloc (64, IPCLayout::totalSize);
        std::memset (memory, 0, IPCLayout::totalSize);
        return PlainBlock (static_cast<IPCSharedMemory*> (memory));
    }
} // namespace OkariTest
