#pragma once

#include <string>

namespace Okari
{
    /** 32 lower-case hexadecimal digits: a version-4 UUID without dashes.
        Safe from any thread. */
    std::string generateUniqueId();

    /** "ch_" followed by a new unique id (35 characters). */
    std::string generateChannelId();
}
