#pragma once

// Windows: the registry calls come from the system headers (advapi32).

#include "platform/win/WindowsApi.h"
