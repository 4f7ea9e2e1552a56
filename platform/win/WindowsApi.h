#pragma once

// The one place the Windows build includes the system's own headers. Every
// stand-in header maps onto these on Windows, so the code above platform/
// sees the real Win32 and COM declarations.

#ifndef _WIN32_WINNT
# define _WIN32_WINNT 0x0601 // Windows 7: one-time initialisation, RegDeleteTreeA
#endif
#ifndef NOMINMAX
# define NOMINMAX // std::min and std::max stay usable
#endif
#ifndef WIN32_LEAN_AND_MEAN
# define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
