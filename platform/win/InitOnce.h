#pragma once

// Windows: one-time initialisation comes from the system headers.

#include "platform/win/WindowsApi.h"
