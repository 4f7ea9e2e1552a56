#pragma once

// Windows: error codes and GetLastError come from the system headers.

#include "platform/win/WindowsApi.h"
