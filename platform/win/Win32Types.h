#pragma once

// Windows: the fixed-width types come from the system headers.

#include "platform/win/WindowsApi.h"
