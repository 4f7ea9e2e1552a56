#pragma once

#if defined(_WIN32)
# include "platform/win/Process.h"
#else

// The calling process's own settings with their Win32 calls.

# include "platform/Errors.h"

/** Writes the working directory (zero-terminated) into buffer and returns its
    length. A buffer that is too small gets nothing and the result is the
    size needed including the terminating zero; failure gives 0 with the last
    error set. */
DWORD GetCurrentDirectoryA (DWORD bufferLength, LPSTR buffer);
#endif
