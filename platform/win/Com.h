#pragma once

// Windows: GUIDs, HRESULTs, IUnknown, IClassFactory and object creation come
// from the system headers (ole32, uuid); the project's own helpers are
// declared here.
//
// A library's exports are named in its module-definition file, so STDAPI is
// the system's own.

#include "platform/win/WindowsApi.h"

#include <objbase.h>

#include <cstdint>
#include <string>

/** The braced upper-case form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". */
std::string guidToString (REFGUID guid);

/** Parses the braced form (either case); false for anything else. */
bool guidFromString (const std::string& text, GUID& result);

/** An HRESULT from its 32 bits as written in hexadecimal. */
constexpr HRESULT hresultFromBits (std::uint32_t bits)
{
    return static_cast<HRESULT> (bits);
}

// DllGetClassObject and DllCanUnloadNow are declared by <objbase.h>.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

using DllGetClassObjectFunction = HRESULT (STDAPICALLTYPE*) (REFCLSID, REFIID, LPVOID*);
using DllCanUnloadNowFunction = HRESULT (STDAPICALLTYPE*)();
using DllRegisterServerFunction = HRESULT (STDAPICALLTYPE*)();
