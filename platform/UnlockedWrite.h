#pragma once

// A stdio write without the stream's own lock, for a stream only one thread
// uses (the C libraries name it differently).

#include <cstddef>
#include <cstdio>

inline std::size_t writeUnlocked (const void* data, std::size_t size, std::size_t count, std::FILE* stream)
{
#if defined(_WIN32)
    return std::fwrite (data, size, count, stream); // msvcrt has no unlocked form
#else
    return ::fwrite_unlocked (data, size, count, stream);
#endif
}
