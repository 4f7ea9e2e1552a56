#pragma once

#if defined(_WIN32)
# include "platform/win/Module.h"
#else

// Loaded libraries: load, look up, free, the path of a module, and the entry
// point a library gets on process attach and detach.
//
// A module handle is the module's load address, as on Windows.

#include "platform/Errors.h"

using FARPROC = void (*)();

/** Loads with every symbol resolved now and kept local to the library.
    Failure gives nullptr with ERROR_MOD_NOT_FOUND. */
HMODULE LoadLibraryA (LPCSTR fileName);

/** nullptr with ERROR_PROC_NOT_FOUND when the library lacks the export. */
FARPROC GetProcAddress (HMODULE module, LPCSTR procName);

BOOL FreeLibrary (HMODULE module);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

/** Only the FROM_ADDRESS form (moduleName is an address inside the module),
    always without taking a reference. */
BOOL GetModuleHandleExA (DWORD flags, LPCSTR moduleName, HMODULE* module);

/** The full path of the module (nullptr: the program). A buffer that is too
    small gets the truncated, zero-terminated path, the result is size and the
    last error ERROR_INSUFFICIENT_BUFFER. An unknown module gives 0 with
    ERROR_MOD_NOT_FOUND. */
DWORD GetModuleFileNameA (HMODULE module, LPSTR fileName, DWORD size);

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

/** The module containing an address inside it, or nullptr. */
HMODULE moduleFromAddress (const void* address);

/** Defines the library constructor and destructor that call the given entry
    point (BOOL WINAPI fn (HINSTANCE, DWORD reason, LPVOID)) with
    DLL_PROCESS_ATTACH when the library is loaded and DLL_PROCESS_DETACH when
    it is unloaded. Use once in the library, at namespace scope. Thread attach
    and detach are never delivered. */
#define OKARI_DLL_ENTRY_POINT(entryPoint)                                              \
 __attribute__ ((constructor)) static void okariLibraryAttach()                        \
 {                                                                                     \
  entryPoint (moduleFromAddress (reinterpret_cast<const void*> (&okariLibraryAttach)), \
              DLL_PROCESS_ATTACH, nullptr);                                            \
 }                                                                                     \
 __attribute__ ((destructor)) static void okariLibraryDetach()                         \
 {                                                                                     \
  entryPoint (moduleFromAddress (reinterpret_cast<const void*> (&okariLibraryDetach)), \
              DLL_PROCESS_DETACH, nullptr);                                            \
 }
#endif
