#pragma once

#if defined(_WIN32)
# include "platform/win/ShellFolders.h"
#else

// The per-user special folders the system keeps its files in: application
// data is $XDG_CONFIG_HOME (else ~/.config), documents the XDG documents
// folder (XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents), the same
// folders JUCE's userApplicationDataDirectory and userDocumentsDirectory give.

#include "platform/Win32Types.h"

#include <string>

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;

enum class SpecialFolder
{
    userApplicationData,
    userLocalApplicationData, // per machine, not roaming: logs and caches
    userDocuments
};

/** The folder's path without a trailing separator; empty when no home folder
    can be found. */
std::string getSpecialFolderPath (SpecialFolder folder);

/** Writes the folder's path (at most MAX_PATH bytes with the terminating
    zero) into path; with create set, makes the folder when missing. FALSE for
    another CSIDL, no home folder or a path that does not fit. */
BOOL SHGetSpecialFolderPathA (HWND owner, LPSTR path, int csidl, BOOL create);
#endif
