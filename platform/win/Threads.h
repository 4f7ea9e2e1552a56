#pragma once

// Windows: threads and timing come from the system headers (timeGetTime from
// the multimedia timer API, linked through winmm).

#include "platform/win/WindowsApi.h"

#include <mmsystem.h>
