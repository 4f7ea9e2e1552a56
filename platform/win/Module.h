#pragma once

// Windows: loading libraries comes from the system headers; the project's
// own helpers are declared here.

#include "platform/win/WindowsApi.h"

/** The module containing an address inside it, or nullptr. No reference is
    taken. */
HMODULE moduleFromAddress (const void* address);

/** Defines the library's DllMain, which forwards every notification to the
    given entry point (BOOL WINAPI fn (HINSTANCE, DWORD reason, LPVOID)). Use
    once in the library, at namespace scope. */
#define OKARI_DLL_ENTRY_POINT(entryPoint)                                             \
 extern "C" BOOL WINAPI DllMain (HINSTANCE module, DWORD reason, LPVOID reserved) \
 {                                                                                 \
  return entryPoint (module, reason, reserved);                                   \
 }
