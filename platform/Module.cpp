/*
 * Provides the Win32 module calls on top of the dynamic loader, using a module's load address as
 * its handle. Loading turns a dlopen handle into that address. Symbol lookup and freeing go the
 * other way: they ask the loader which file is mapped at the address and reopen it without loading
 * anything. The loader's own reference count does the bookkeeping, so nothing is stored here.
 */
#include "platform/Module.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace
{
    std::string programPath()
    {
        char buffer[PATH_MAX];
        // readlink writes no terminator; the string is built from the returned length instead.
        auto const length = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
        return length > 0 ? std::string (buffer, static_cast<std::size_t> (length)) : std::string();
    }

    // dlopen handles are not load addresses; the library's dynamic section
    // lies inside it and leads to its base.
    HMODULE baseOfDlHandle (void* dlHandle)
    {
        link_map* map = nullptr;
        Dl_info info{};

        if (::dlinfo (dlHandle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && ::dladdr (map->l_ld, &info) != 0)
            return info.dli_fbase;

        return nullptr;
    }
} // namespace

HMODULE moduleFromAddress (const void* address)
{
    Dl_info info{};

    if (address == nullptr || ::dladdr (address, &info) == 0)
        return nullptr;

    return info.dli_fbase;
}

HMODULE LoadLibraryA (LPCSTR fileName)
{
    void* handle = fileName != nullptr ? ::dlopen (fileName, RTLD_NOW | RTLD_LOCAL) : nullptr;

    if (handle == nullptr)
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    HMODULE const module = baseOfDlHandle (handle);

    // No base means no handle to give the caller, so the reference dlopen just took has to be
    // dropped here or it could never be released.
    if (module == nullptr)
    {
        ::dlclose (handle);
        SetLastError (ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    return module;
}

namespace
{
    // A module handle back to a dlopen handle, without taking a reference.
    void* dlHandleOfModule (HMODULE module)
    {
        Dl_info info{};

        // dladdr accepts an address anywhere inside a library; comparing the base lets only the
        // load address itself pass as a module handle.
        if (module == nullptr || ::dladdr (module, &info) == 0 || info.dli_fbase != module)
            return nullptr;

        void* handle = ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);

        if (handle != nullptr)
            ::dlclose (handle); // RTLD_NOLOAD took a reference; give it back

        // Still usable after the dlclose, because RTLD_NOLOAD succeeds only for a library that
        // other references already keep loaded.
        return handle;
    }
} // namespace

FARPROC GetProcAddress (HMODULE module, LPCSTR procName)
{
    void* handle = dlHandleOfModule (module);
    void* symbol = handle != nullptr && procName != nullptr ? ::dlsym (handle, procName) : nullptr;

    if (symbol == nullptr)
    {
        SetLastError (ERROR_PROC_NOT_FOUND);
        return nullptr;
    }

    return reinterpret_cast<FARPROC> (symbol);
}

BOOL FreeLibrary (HMODULE module)
{
    // The lookup leaves the reference count as it found it, so the dlclose below gives back one
    // reference from an earlier load.
    void* handle = dlHandleOfModule (module);

    if (handle == nullptr)
    {
        SetLastError (ERROR_INVALID_HANDLE);
        return FALSE;
    }

    ::dlclose (handle);
    return TRUE;
}

BOOL GetModuleHandleExA (DWORD flags, LPCSTR moduleName, HMODULE* module)
{
    if (module == nullptr || (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    *module = moduleFromAddress (moduleName);

    if (*module == nullptr)
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return FALSE;
    }

    return TRUE;
}

DWORD GetModuleFileNameA (HMODULE module, LPSTR fileName, DWORD size)
{
    std::string path;

    if (module == nullptr)
    {
        path = programPath();
    }
    else
    {
        Dl_info info{};
        link_map* map = nullptr;

        // Fetches the base and the link map together; the map holds the name the loader knows the
        // library by.
        if (::dladdr1 (module, &info, reinterpret_cast<void**> (&map), RTLD_DL_LINKMAP) == 0
            || info.dli_fbase != module || map == nullptr)
        {
            SetLastError (ERROR_MOD_NOT_FOUND);
            return 0;
        }

        if (map->l_name == nullptr || map->l_name[0] == '\0')
        {
            // The program itself: its link map has no name.
            path = programPath();
        }
        else
        {
            char resolved[PATH_MAX];
            // Makes a relative name absolute and resolves symbolic links; if that fails, the
            // loader's name is used as it stands.
            path = ::realpath (map->l_name, resolved) != nullptr ? resolved : map->l_name;
        }
    }

    if (path.empty())
    {
        SetLastError (ERROR_MOD_NOT_FOUND);
        return 0;
    }

    if (fileName == nullptr || size == 0)
    {
        SetLastError (ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }

    // The terminator needs room too: with size 10, a 9-character path fits, while a 10-character
    // one is cut to 9 and returns 10.
    if (path.size() >= size)
    {
        std::memcpy (fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError (ERROR_INSUFFICIENT_BUFFER);
        return size;
    }

    std::memcpy (fileName, path.c_str(), path.size() + 1);
    SetLastError (ERROR_SUCCESS);
    return static_cast<DWORD> (path.size());
}
