// The library's entry point and its four COM exports.

#include "driver/DriverModule.h"
#include "driver/OkariAsioDriver.h"
#include "driver/OkariDriverLogger.h"
#include "platform/ComClassFactory.h"
#include "platform/Module.h"
#include "platform/Registry.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    constexpr const char* registeredName = "Okari Console";
    constexpr const char* clsidRoot = "CLSID";
    constexpr const char* asioRoot = "SOFTWARE\\ASIO";

    // Only keeps the module handle, which DllRegisterServer needs later to find the library's own
    // path. The loader holds its lock during this call, so no thread may be started or joined
    // here.
    BOOL WINAPI driverEntryPoint (HINSTANCE module, DWORD reason, LPVOID)
    {
        if (reason == DLL_PROCESS_ATTACH)
            DriverModule::moduleHandle = module;

        return TRUE;
    }

    // One failed step with its system error. A null step together with ERROR_SUCCESS means that
    // nothing failed.
    struct Failure
    {
        LONG code = ERROR_SUCCESS;
        const char* step = nullptr;
    };

    /** Creates or opens the key, sets its one string value, closes it. */
    LONG writeStringValue (HKEY root, const std::string& keyPath, const char* valueName, const std::string& data)
    {
        HKEY key = nullptr;
        auto result = RegCreateKeyExA (root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);

        if (result != ERROR_SUCCESS)
            return result;

        // A null valueName sets the key's default value. The size of a REG_SZ value includes the
        // terminating zero: "Apartment" has 9 characters and is written as 10 bytes.
        result = RegSetValueExA (key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*> (data.c_str()), static_cast<DWORD> (data.size() + 1));
        RegCloseKey (key);
        return result;
    }

    // Writes the entries in order and stops at the first that fails, returning its error and step
    // name for the log. Entries written before it stay, and a later run sets them again.
    Failure registerEntries (const std::string& libraryPath)
    {
        char clsidText[64];

        // The text takes 38 characters with its braces, 39 bytes with the terminating zero, so it
        // fits the 64.
        if (! DriverModule::formatClsidString (DriverModule::classId, clsidText, sizeof (clsidText)))
            return { static_cast<LONG> (ERROR_INVALID_DATA), "formatClsidString" };

        char classKey[512];
        char serverKey[512];
        char asioKey[512];
        std::snprintf (classKey, sizeof (classKey), "%s\\%s", clsidRoot, clsidText);
        std::snprintf (serverKey, sizeof (serverKey), "%s\\%s\\InprocServer32", clsidRoot, clsidText);
        std::snprintf (asioKey, sizeof (asioKey), "%s\\%s", asioRoot, registeredName);

        struct Entry
        {
            HKEY root;
            const char* key;
            const char* valueName;
            std::string data;
            const char* step;
        };

        // COM finds the library through the two CLSID keys, and ASIO hosts list drivers from the
        // key under SOFTWARE\ASIO, whose CLSID value leads back to the first. Both roots are
        // machine-wide, so writing normally needs elevated rights.
        Entry const entries[] = {
            { HKEY_CLASSES_ROOT, classKey, nullptr, registeredName, "CLSID" },
            { HKEY_CLASSES_ROOT, serverKey, nullptr, libraryPath, "InprocServer32" },
            { HKEY_CLASSES_ROOT, serverKey, "ThreadingModel", "Apartment", "ThreadingModel" },
            { HKEY_LOCAL_MACHINE, asioKey, "CLSID", clsidText, "ASIO\\CLSID" },
            { HKEY_LOCAL_MACHINE, asioKey, "Description", registeredName, "ASIO\\Description" },
        };

        for (auto const& entry : entries)
            if (auto const result = writeStringValue (entry.root, entry.key, entry.valueName, entry.data); result != ERROR_SUCCESS)
                return { result, entry.step };

        return {};
    }
} // namespace

OKARI_DLL_ENTRY_POINT (driverEntryPoint)

STDAPI DllGetClassObject (REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (clsid != DriverModule::classId)
        return CLASS_E_CLASSNOTAVAILABLE;

    auto* const factory = new (std::nothrow) ComClassFactory<OkariAsioDriver> (DriverModule::objectCount);

    if (factory == nullptr)
        return E_OUTOFMEMORY;

    // Release gives up the reference the factory was created with. After a successful
    // QueryInterface the caller's reference keeps it alive; after a failed one it goes here.
    auto const result = factory->QueryInterface (riid, object);
    factory->Release();
    return result;
}

STDAPI DllCanUnloadNow()
{
    // A live driver object or factory still runs code from this library, so the logger is left
    // alone and the answer is no. Otherwise the logger is stopped before the answer, while its
    // thread can still be joined.
    if (DriverModule::objectCount.load() != 0)
        return S_FALSE;

    DriverModule::stopAsyncLoggerIfIdle();
    return S_OK;
}

STDAPI DllRegisterServer()
{
    char libraryPath[260];
    auto const length = GetModuleFileNameA (DriverModule::moduleHandle, libraryPath, sizeof (libraryPath));

    // A path that filled the buffer was cut short: registering it would send
    // every host to a library that does not exist.
    if (length == 0 || length >= sizeof (libraryPath))
    {
        // GetLastError has a meaning here only when the length is 0. A cut path returns the full
        // buffer size, 260, and gets its own error code.
        auto const error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        OkariDriverLogger::getInstance().log ("DllRegisterServer: GetModuleFileName failed, err=" + std::to_string (error));
        return HRESULT_FROM_WIN32 (static_cast<std::int32_t> (error));
    }

    auto const failure = registerEntries (libraryPath);

    if (failure.code == ERROR_SUCCESS)
        return S_OK;

    auto line = "DllRegisterServer: failed at " + std::string (failure.step != nullptr ? failure.step : "?") + ", err=" + std::to_string (failure.code);

    if (failure.code == static_cast<LONG> (ERROR_ACCESS_DENIED))
        line += " (ACCESS_DENIED - run regsvr32 from an elevated / Administrator prompt)";

    OkariDriverLogger::getInstance().log (line);
    // Wraps the system error as a failed HRESULT: access denied, 5, becomes 0x80070005, which
    // regsvr32 can show.
    return HRESULT_FROM_WIN32 (failure.code);
}

STDAPI DllUnregisterServer()
{
    char clsidText[64];

    if (! DriverModule::formatClsidString (DriverModule::classId, clsidText, sizeof (clsidText)))
    {
        OkariDriverLogger::getInstance().log ("DllUnregisterServer: failed at formatClsidString, err=" + std::to_string (ERROR_INVALID_DATA));
        return HRESULT_FROM_WIN32 (static_cast<std::int32_t> (ERROR_INVALID_DATA));
    }

    char classKey[512];
    char asioKey[512];
    std::snprintf (classKey, sizeof (classKey), "%s\\%s", clsidRoot, clsidText);
    std::snprintf (asioKey, sizeof (asioKey), "%s\\%s", asioRoot, registeredName);

    // A key that is not there counts as removed, so unregistering twice, or after a partial
    // registration, succeeds.
    auto const isSuccess = [] (LONG code)
    { return code == ERROR_SUCCESS || code == static_cast<LONG> (ERROR_FILE_NOT_FOUND); };
    // Both trees are deleted before either result is looked at, so a failure on the first does not
    // leave the second in place. When both fail, only the CLSID failure is reported.
    auto const classResult = RegDeleteTreeA (HKEY_CLASSES_ROOT, classKey);
    auto const asioResult = RegDeleteTreeA (HKEY_LOCAL_MACHINE, asioKey);

    Failure failure;

    if (! isSuccess (classResult))
        failure = { classResult, "CLSID(delete)" };
    else if (! isSuccess (asioResult))
        failure = { asioResult, "ASIO(delete)" };

    if (failure.step == nullptr)
        return S_OK;

    OkariDriverLogger::getInstance().log ("DllUnregisterServer: failed at " + std::string (failure.step) + ", err=" + std::to_string (failure.code));
    return HRESULT_FROM_WIN32 (failure.code);
}
