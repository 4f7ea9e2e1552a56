#pragma once

#if defined(_WIN32)
# include "platform/win/Registry.h"
#else

// The registry calls the system uses, over a folder tree.
//
// The hives HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE are folders of that name
// under the registry root: the environment variable OKARI_REGISTRY_ROOT when
// set, else "$XDG_DATA_HOME/Okari/Registry" (XDG_DATA_HOME defaulting to
// "~/.local/share"). A key is a folder, a value a file holding its type and
// data; writes go to a temporary file that is renamed into place, so a reader
// never sees a torn value. Key and value names compare case-insensitively and
// keep the case they were created with, as on Windows.
//
// Results are Win32 codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, and
// ERROR_ACCESS_DENIED when the file system refuses a write (a read-only hive
// stands for a registry that needs an administrator), other failures as
// errno values.

#include "platform/Errors.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY> (static_cast<ULONG_PTR> (0x80000000u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY> (static_cast<ULONG_PTR> (0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

/** Creates the key and any missing keys on its path, or opens it when it
    exists. Asking for write access to a key the file system will not let us
    write gives ERROR_ACCESS_DENIED. */
LSTATUS RegCreateKeyExA (HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                         LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition);

LSTATUS RegOpenKeyExA (HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);

/** valueName nullptr or "" is the key's default value. The data is stored as
    given (for REG_SZ the caller includes the terminating zero). Needs
    KEY_SET_VALUE. */
LSTATUS RegSetValueExA (HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);

/** With data nullptr only the size is reported; a buffer that is too small
    gives ERROR_MORE_DATA with the needed size in *dataSize. A missing value
    gives ERROR_FILE_NOT_FOUND. Needs KEY_QUERY_VALUE. */
LSTATUS RegQueryValueExA (HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

/** The index-th subkey in case-insensitive name order; ERROR_NO_MORE_ITEMS
    past the end, ERROR_MORE_DATA when the name does not fit (*nameSize counts
    characters without the terminating zero on success). Needs
    KEY_ENUMERATE_SUB_KEYS. Class and last-write time are not kept: the class
    comes back empty and the time zero. */
LSTATUS RegEnumKeyExA (HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                       LPSTR keyClass, LPDWORD keyClassSize, PFILETIME lastWriteTime);

/** Deletes subKey with all its subkeys and values (subKey nullptr: everything
    below key, key itself stays). A missing key gives ERROR_FILE_NOT_FOUND.
    The tree is first moved aside, so readers see it whole or not at all. */
LSTATUS RegDeleteTreeA (HKEY key, LPCSTR subKey);

LSTATUS RegCloseKey (HKEY key);
#endif
