#pragma once

#if defined(_WIN32)
# include "platform/win/SharedMemory.h"
#else

// Named shared memory with the calls and the lifetime of Win32 file mappings
// backed by the paging file.
//
// A name lives exactly while some process holds it (a mapping handle or a
// view) and vanishes when the last holder closes it or dies. Each holder keeps
// a shared lock on a companion lock object; whoever creates, opens or closes
// first checks under a guard lock whether any other holder is left, and
// removes a name nobody holds (a dead holder's lock is released by the
// kernel).
//
// Blocks are created with mode 0600, so only the creating user reaches them,
// as with the logon-session namespace on Windows. The POSIX name is
// "/" + prefix + name; the prefix comes from the environment variable
// OKARI_SHM_PREFIX when set (tests set it so they never share a block), else
// "okari_<uid>_".

#include "platform/Errors.h"
#include "platform/Handles.h"

#include <string>

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

/** Only the paging-file case: file must be INVALID_HANDLE_VALUE and name must
    be given (otherwise nullptr, ERROR_INVALID_PARAMETER). The size must not be
    0. When the name already exists, returns a handle to the existing block
    (whatever its size) and sets ERROR_ALREADY_EXISTS; a new block is
    zero-filled and the last error is ERROR_SUCCESS. */
HANDLE CreateFileMappingA (HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                           DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);

/** Opens an existing block; an absent name gives nullptr with
    ERROR_FILE_NOT_FOUND, another user's block ERROR_ACCESS_DENIED. */
HANDLE OpenFileMappingA (DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

/** Maps bytesToMap bytes (0 = the whole block) from the given offset, which
    must be a multiple of the page size. A view that would reach past the end
    of the block is refused with ERROR_ACCESS_DENIED instead of being mapped:
    touching memory past the end would kill the process. A view keeps the
    block alive after its handle is closed, as on Windows. */
LPVOID MapViewOfFile (HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow, SIZE_T bytesToMap);

BOOL UnmapViewOfFile (LPCVOID baseAddress);

/** The POSIX shared-memory name a Win32 mapping name stands for. */
std::string sharedMemoryObjectName (const std::string& name);
#endif
