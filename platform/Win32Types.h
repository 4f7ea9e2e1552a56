#pragma once

#if defined(_WIN32)
# include "platform/win/Win32Types.h"
#else

// The fixed-width Win32 types the system is written against. Windows `long`
// is 32-bit, so every type that is 32-bit there is 32-bit here too.

#include <cstddef>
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
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using PLONG = LONG*;

// Module handles are the module's load address, as on Windows.
using HINSTANCE = void*;
using HMODULE = HINSTANCE;
using HWND = void*;

/** Accepted for signature compatibility; the stand-ins ignore it. */
struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

constexpr DWORD MAX_PATH = 260;
constexpr DWORD INFINITE = 0xFFFFFFFF;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE> (static_cast<std::intptr_t> (-1));

#ifndef TRUE
# define TRUE 1
#endif
#ifndef FALSE
# define FALSE 0
#endif

#ifndef __stdcall
# define __stdcall
#endif
#ifndef WINAPI
# define WINAPI
#endif
#ifndef STDMETHODCALLTYPE
# define STDMETHODCALLTYPE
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
#endif
