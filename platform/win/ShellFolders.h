#pragma once

// Windows: SHGetSpecialFolderPathA comes from the system headers (shell32);
// the project's own helper is declared here.

#include "platform/win/WindowsApi.h"

#include <shlobj.h>

#include <string>

enum class SpecialFolder
{
    userApplicationData,
    userLocalApplicationData, // per machine, not roaming: logs and caches
    userDocuments
};

/** The folder's path (UTF-8) without a trailing separator; empty when the
    system has none. Application data is the roaming folder, the same one
    JUCE's userApplicationDataDirectory gives. */
std::string getSpecialFolderPath (SpecialFolder folder);
