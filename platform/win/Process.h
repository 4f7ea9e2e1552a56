#pragma once

// Windows: the process calls come from the system headers.

#include "platform/win/WindowsApi.h"
