#pragma once

// Windows: file mappings come from the system headers.

#include "platform/win/WindowsApi.h"
