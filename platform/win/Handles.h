#pragma once

// Windows: CloseHandle comes from the system headers.

#include "platform/win/WindowsApi.h"
