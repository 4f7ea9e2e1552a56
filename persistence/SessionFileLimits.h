#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** What a session file may ask the loader to build. Checked on the file tree
    before anything is made from it, so no file can make a load allocate or
    work beyond these, and a file refused here is refused as unreadable. */
namespace Okari::SessionFileLimits
{
    /** Far more than any console shows in one mixer; every aux channel
        gives every regular channel a send, so sends grow with its square. */
    constexpr std::size_t maxChannelsPerMixer = 1024;

    /** Sends a whole file may make: as many as one mixer at the channel
        limit can hold. */
    constexpr std::size_t maxSendsPerSession = (maxChannelsPerMixer / 2) * (maxChannelsPerMixer / 2);

    /** True when every mixer stays within the channel limit, the sends the
        load would make stay within theirs, and every stored plug-in state
        is a well-formed state of at most the slot's size bound. Reasons for
        a refusal go to the debugger output. */
    bool isWithinLimits (const juce::ValueTree& root);
} // namespace Okari::SessionFileLimits
