#pragma once

// The fixed-width Win32 types the system is written against. Windows `long`
// is 32-bit, so every type that is 32-bit there is 32-bit here too.

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using UINT = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HANDLE = void*;

#ifndef TRUE
 #define TRUE 1
#endif
#ifndef FALSE
 #define FALSE 0
#endif

#ifndef __stdcall
 #define __stdcall
#endif
#ifndef WINAPI
 #define WINAPI
#endif
#ifndef STDMETHODCALLTYPE
 #define STDMETHODCALLTYPE
#endif

union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
