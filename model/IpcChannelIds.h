#pragma once

#include <string>

/** Id of the DAW Return channel at a zero-based index: "ipc_out_<index>". */
std::string makeIpcOutId (int index);
