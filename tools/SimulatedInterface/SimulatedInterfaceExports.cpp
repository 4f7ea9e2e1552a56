// The four exports of the simulated interface's COM server.

#include "platform/ComClassFactory.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "tools/SimulatedInterface/SimulatedAsioDriver.h"

#include <cstring>
#include <new>
#include <string>

namespace
{
    std::string classKeyPath()
    {
        return std::string ("CLSID\\") + guidToString (SimulatedAsioDriver::classId);
    }

    std::string asioKeyPath()
    {
        return std::string ("SOFTWARE\\ASIO\\") + SimulatedAsioDriver::driverName;
    }

    // Creates the key when it is missing, opens it otherwise, and writes one string value. A null
    // valueName sets the key's default value. Returns the first registry error, or ERROR_SUCCESS.
    LSTATUS setStringValue (HKEY root, const std::string& keyPath, const char* valueName, const std::string& data)
    {
        HKEY key = nullptr;
        auto result = RegCreateKeyExA (root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);

        if (result != ERROR_SUCCESS)
            return result;

        // The size passed for REG_SZ counts the terminating zero, hence one more than the string's
        // length.
        result = RegSetValueExA (key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*> (data.c_str()), (DWORD)data.size() + 1);
        RegCloseKey (key);
        return result;
    }
} // namespace

STDAPI DllGetClassObject (REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;

    *object = nullptr;

    if (clsid != SimulatedAsioDriver::classId)
        return CLASS_E_CLASSNOTAVAILABLE;

    auto* factory = new (std::nothrow) ComClassFactory<SimulatedAsioDriver> (SimulatedAsioDriver::objectCount);

    if (factory == nullptr)
        return E_OUTOFMEMORY;

    // QueryInterface takes a reference for the caller, then Release gives up the creating one, so
    // on success only the caller's reference remains.
    const auto result = factory->QueryInterface (riid, object);
    factory->Release();
    return result;
}

// Driver objects and factories share one count; COM may unload the library only while it is zero.
STDAPI DllCanUnloadNow()
{
    return SimulatedAsioDriver::objectCount.load() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    char path[4096]{};
    const auto length = GetModuleFileNameA (moduleFromAddress (reinterpret_cast<const void*> (&DllRegisterServer)), path, sizeof (path));

    // A length of 0 means failure, and a length equal to the buffer size means the path was cut
    // off; a truncated path must not be registered.
    if (length == 0 || length >= sizeof (path))
        return HRESULT_FROM_WIN32 ((std::int32_t)GetLastError());

    const auto classKey = classKeyPath();
    const auto serverKey = classKey + "\\InprocServer32";
    const std::string name = SimulatedAsioDriver::driverName;

    struct Entry
    {
        HKEY root;
        std::string key;
        const char* value;
        std::string data;
    };

    const Entry entries[] = {
        { HKEY_CLASSES_ROOT, classKey, nullptr, name },
        { HKEY_CLASSES_ROOT, serverKey, nullptr, path },
        { HKEY_CLASSES_ROOT, serverKey, "ThreadingModel", "Apartment" },
        { HKEY_LOCAL_MACHINE, asioKeyPath(), "CLSID", guidToString (SimulatedAsioDriver::classId) },
        { HKEY_LOCAL_MACHINE, asioKeyPath(), "Description", name },
    };

    // Stops at the first entry that cannot be written. Earlier entries stay in place, and
    // registering again overwrites them.
    for (const auto& entry : entries)
        if (const auto result = setStringValue (entry.root, entry.key, entry.value, entry.data); result != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32 (result);

    return S_OK;
}

STDAPI DllUnregisterServer()
{
    // Both trees are deleted before either result is looked at, so a failure on one does not keep
    // the other registered.
    const auto classResult = RegDeleteTreeA (HKEY_CLASSES_ROOT, classKeyPath().c_str());
    const auto asioResult = RegDeleteTreeA (HKEY_LOCAL_MACHINE, asioKeyPath().c_str());

    // Keys that are already gone count as removed.
    for (auto result : { classResult, asioResult })
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32 (result);

    return S_OK;
}
