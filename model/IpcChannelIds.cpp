/*
 * Forms a channel id from the index, unchecked: 3 gives "ipc_out_3".
 */
#include "model/IpcChannelIds.h"

std::string makeIpcOutId (int index)
{
    return "ipc_out_" + std::to_string (index);
}
