#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Okari
{
    /** One DAW channel: a DAW Send ("ipc_in_<i>") or a DAW Return ("ipc_out_<i>"). */
    struct IPCChannelConfig
    {
        std::string id;
        std::string name;
        std::string ipcChannelColour;
        std::int32_t channelIndex = 0;
    };

    /** The DAW Send channels (the console sends, the DAWs see driver inputs)
        and the DAW Return channels (the DAWs return to the console). */
    struct IPCConfig
    {
        static constexpr int maxChannelsPerList = 256;

        /** Rebuilds both lists with default names; the counts are the
            caller's to keep within 0 to 256. */
        void setChannelCounts (int numInputs, int numOutputs);
        void fillDefaultNames();

        /** Grow or shrink one list, keeping the entries that stay; a count
            above 256 (or negative) changes nothing. */
        void setNumInputChannels (int count);
        void setNumOutputChannels (int count);

        std::string getInputChannelName (int index) const;
        std::string getOutputChannelName (int index) const;

        static bool isValidIpcChannelCount (int count);

        std::vector<IPCChannelConfig> inputs;
        std::vector<IPCChannelConfig> outputs;
    };
} // namespace Okari
