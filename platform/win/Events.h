#pragma once

// Windows: event objects come from the system headers.

#include "platform/win/WindowsApi.h"
