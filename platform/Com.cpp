/*
 * Creates COM objects from shared libraries named in the registry. CoCreateInstance goes through
 * CoGetClassObject, which turns the class id into a library path with serverPathOf, loads the
 * library if it is not loaded yet and calls its DllGetClassObject; the factory that comes back
 * makes the object and is then released. Loaded handles stay in one process-wide map, which
 * CoFreeUnusedLibraries walks under the same lock. CoInitialize and its companions keep no state,
 * so nothing here depends on their being called.
 */
#include "platform/Com.h"

#include "platform/Registry.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include <dlfcn.h>

const IID IID_IUnknown = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
const IID IID_IClassFactory = { 0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

HRESULT CoInitialize (LPVOID)
{
    return S_OK;
}

HRESULT CoInitializeEx (LPVOID, DWORD)
{
    return S_OK;
}

void CoUninitialize()
{
}

namespace
{
    // Libraries loaded for class objects, by path; each holds one dlopen
    // reference until its DllCanUnloadNow answers S_OK.
    struct LoadedServers
    {
        // Recursive because it is held while a server's DllGetClassObject or DllCanUnloadNow runs,
        // and that code may call back into these functions on the same thread.
        std::recursive_mutex lock;
        std::map<std::string, void*> libraries;
    };

    // Never destroyed: static destructors elsewhere may still call in.
    LoadedServers& loadedServers()
    {
        static auto* servers = new LoadedServers();
        return *servers;
    }

    HRESULT serverPathOf (REFCLSID clsid, std::string& path)
    {
        auto const keyPath = "CLSID\\" + guidToString (clsid) + "\\InprocServer32";
        HKEY key = nullptr;

        if (RegOpenKeyExA (HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return REGDB_E_CLASSNOTREG;

        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExA (key, nullptr, nullptr, &type, nullptr, &size);
        // The extra zero byte ends a value stored without its terminator, and keeps the buffer
        // non-empty when size is 0.
        std::vector<BYTE> data (size + 1, 0);

        if (status == ERROR_SUCCESS)
            status = RegQueryValueExA (key, nullptr, nullptr, &type, data.data(), &size);

        RegCloseKey (key);

        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return REGDB_E_CLASSNOTREG;

        path.assign (reinterpret_cast<const char*> (data.data()));
        return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
    }
} // namespace

HRESULT CoGetClassObject (REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;

    *object = nullptr;

    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;

    std::string path;

    if (auto const lookup = serverPathOf (clsid, path); FAILED (lookup))
        return lookup;

    auto& servers = loadedServers();
    std::lock_guard<std::recursive_mutex> lock (servers.lock);
    // A new path gets a null entry here, a known one its open handle, so two classes served by one
    // library share a single dlopen, matched by the single dlclose in CoFreeUnusedLibraries.
    void*& library = servers.libraries[path];

    if (library == nullptr)
        library = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        // A null entry must not stay, or CoFreeUnusedLibraries would hand it to dlsym. The next
        // request for this path tries the load again.
        servers.libraries.erase (path);
        return HRESULT_FROM_WIN32 (ERROR_MOD_NOT_FOUND);
    }

    auto const getClassObject = reinterpret_cast<DllGetClassObjectFunction> (::dlsym (library, "DllGetClassObject"));

    if (getClassObject == nullptr)
        return CO_E_ERRORINDLL;

    return getClassObject (clsid, riid, object);
}

HRESULT CoCreateInstance (REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;

    *object = nullptr;
    IClassFactory* factory = nullptr;
    auto result = CoGetClassObject (clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*> (&factory));

    if (FAILED (result))
        return result;

    if (factory == nullptr)
        return E_UNEXPECTED;

    result = factory->CreateInstance (outer, riid, object);
    // Gives back the reference from CoGetClassObject, whether or not CreateInstance succeeded.
    factory->Release();
    return result;
}

void CoFreeUnusedLibraries()
{
    auto& servers = loadedServers();
    std::lock_guard<std::recursive_mutex> lock (servers.lock);

    for (auto it = servers.libraries.begin(); it != servers.libraries.end();)
    {
        auto const canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction> (::dlsym (it->second, "DllCanUnloadNow"));

        if (canUnloadNow != nullptr && canUnloadNow() == S_OK)
        {
            ::dlclose (it->second);
            it = servers.libraries.erase (it);
        }
        else
        {
            ++it;
        }
    }
}
