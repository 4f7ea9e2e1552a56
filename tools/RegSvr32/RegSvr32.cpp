// regsvr32 [/u] <library>
//
// Loads the library, calls DllRegisterServer (or DllUnregisterServer with /u)
// and prints the HRESULT in hexadecimal. Exit codes follow the Windows tool:
// 0 success, 1 bad arguments, 3 library not loaded, 4 entry point missing,
// 5 the call failed.

#include "platform/Com.h"
#include "platform/Module.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    bool isUnregisterOption (const char* argument)
    {
        return std::strcmp (argument, "/u") == 0 || std::strcmp (argument, "/U") == 0
               || std::strcmp (argument, "-u") == 0;
    }
} // namespace

int main (int argc, char** argv)
{
    bool unregister = false;
    const char* library = nullptr;
    int libraryCount = 0;

    for (int i = 1; i < argc; ++i)
    {
        if (isUnregisterOption (argv[i]))
        {
            unregister = true;
        }
        else
        {
            library = argv[i];
            ++libraryCount;
        }
    }

    if (libraryCount != 1)
    {
        std::fprintf (stderr, "Usage: regsvr32 [/u] <library>\n");
        return 1;
    }

    HMODULE const module = LoadLibraryA (library);

    if (module == nullptr)
    {
        std::fprintf (stderr, "regsvr32: could not load %s (error %u)\n", library, static_cast<unsigned> (GetLastError()));
        return 3;
    }

    const char* const entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto const entry = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (module, entryName));

    if (entry == nullptr)
    {
        std::fprintf (stderr, "regsvr32: %s has no entry point %s\n", library, entryName);
        FreeLibrary (module);
        return 4;
    }

    HRESULT const result = entry();
    std::printf ("%s in %s returned 0x%08X\n", entryName, library, static_cast<unsigned> (result));
    FreeLibrary (module);
    return FAILED (result) ? 5 : 0;
}
