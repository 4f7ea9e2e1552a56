#pragma once

// Local calendar time of a moment, thread-safe on every platform (the C
// library's reentrant form differs between them).

#include <ctime>

/** Fills result with the local time of seconds; false when it cannot be
    converted. */
inline bool localTimeOf (std::time_t seconds, std::tm& result)
{
#if defined(_WIN32)
    return localtime_s (&result, &seconds) == 0;
#else
    return localtime_r (&seconds, &result) != nullptr;
#endif
}
