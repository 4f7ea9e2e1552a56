#pragma once

#if defined(_WIN32)
# include "platform/win/Com.h"
#else

// COM in-process servers: GUIDs, HRESULTs, IUnknown and IClassFactory, and
// object creation by class id through the registry.
//
// CoCreateInstance reads HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32 (the
// default value is the library path), loads the library, asks its
// DllGetClassObject for an IClassFactory and creates the object. The library
// stays loaded until CoFreeUnusedLibraries finds its DllCanUnloadNow
// answering S_OK.
//
// Interfaces have no virtual destructor: an object is destroyed by its own
// Release.

#include "platform/Errors.h"

#include <string>

using HRESULT = std::int32_t;

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert (sizeof (GUID) == 16, "GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator== (const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;

    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;

    return true;
}

inline bool operator!= (const GUID& a, const GUID& b)
{
    return ! (a == b);
}
inline BOOL IsEqualGUID (REFGUID a, REFGUID b)
{
    return a == b ? TRUE : FALSE;
}

/** The braced upper-case form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". */
std::string guidToString (REFGUID guid);

/** Parses the braced form (either case); false for anything else. */
bool guidFromString (const std::string& text, GUID& result);

/** An HRESULT from its 32 bits as written in hexadecimal. */
constexpr HRESULT hresultFromBits (std::uint32_t bits)
{
    return static_cast<HRESULT> (bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hresultFromBits (0x80004001u);
constexpr HRESULT E_NOINTERFACE = hresultFromBits (0x80004002u);
constexpr HRESULT E_POINTER = hresultFromBits (0x80004003u);
constexpr HRESULT E_FAIL = hresultFromBits (0x80004005u);
constexpr HRESULT E_UNEXPECTED = hresultFromBits (0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = hresultFromBits (0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hresultFromBits (0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = hresultFromBits (0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultFromBits (0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = hresultFromBits (0x80040154u);
constexpr HRESULT CO_E_ERRORINDLL = hresultFromBits (0x800401F9u);

constexpr bool SUCCEEDED (HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED (HRESULT result)
{
    return result < 0;
}

constexpr std::uint32_t FACILITY_WIN32 = 7;

/** A positive Win32 code gets the Win32 facility and the failure bit over its
    low 16 bits; 0 and values that are already negative pass unchanged. */
constexpr HRESULT HRESULT_FROM_WIN32 (DWORD code)
{
    return static_cast<HRESULT> (code) <= 0 ? static_cast<HRESULT> (code)
                                            : hresultFromBits ((code & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

class IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

class IClassFactory : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE CreateInstance (IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer (BOOL lock) = 0;
};

/** Apartments do not exist here; these calls only succeed. */
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
HRESULT CoInitialize (LPVOID reserved);
HRESULT CoInitializeEx (LPVOID reserved, DWORD coInit);
void CoUninitialize();

/** The class factory of a registered in-process server. An unregistered class
    gives REGDB_E_CLASSNOTREG, a library that cannot be loaded
    HRESULT_FROM_WIN32 (ERROR_MOD_NOT_FOUND), one without DllGetClassObject
    CO_E_ERRORINDLL; otherwise the server's own answer (a server that does not
    know the class answers CLASS_E_CLASSNOTAVAILABLE). */
HRESULT CoGetClassObject (REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, LPVOID* object);

/** CoGetClassObject for IClassFactory, then CreateInstance, then the factory's
    Release. */
HRESULT CoCreateInstance (REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

/** Asks every library loaded by CoGetClassObject whether it can unload, and
    unloads those answering S_OK. */
void CoFreeUnusedLibraries();

// The exports of an in-process server. Declared here with default visibility
// so a library built with hidden visibility still exports them.
#define STDAPI extern "C" __attribute__ ((visibility ("default"))) HRESULT STDMETHODCALLTYPE

STDAPI DllGetClassObject (REFCLSID clsid, REFIID riid, LPVOID* object);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

using DllGetClassObjectFunction = HRESULT (*) (REFCLSID, REFIID, LPVOID*);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
#endif
