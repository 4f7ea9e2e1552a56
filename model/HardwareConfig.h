/*
 * Stores a layout as two channel counts with name and colour lists indexed from zero; the
 * accessors test an index against the count, not just the list.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Okari
{
    /** The audio interface's channel layout with the user's channel names and
        colours (hexadecimal ARGB text, empty for none). */
    struct HardwareConfig
    {
        // Replaces all channel names with defaults but keeps colours at indexes that remain.
        void configure (const std::string& deviceName, std::int32_t sampleRate, std::int32_t bufferSize,
                        std::int32_t numInputChannels, std::int32_t numOutputChannels);
        void fillDefaultNames();

        std::string getInputChannelName (int index) const;
        std::string getOutputChannelName (int index) const;
        // The setters return false and change nothing when the index is outside the channel count.
        bool setInputChannelName (int index, const std::string& name);
        bool setOutputChannelName (int index, const std::string& name);
        bool setInputChannelColour (int index, const std::string& colour);
        bool setOutputChannelColour (int index, const std::string& colour);

        std::string deviceName;
        std::int32_t sampleRate = 48000;
        std::int32_t bufferSize = 512;
        std::int32_t numInputChannels = 0;
        std::int32_t numOutputChannels = 0;
        // Public, so its length can differ from the count; the accessors allow for that.
        std::vector<std::string> inputChannelNames;
        std::vector<std::string> outputChannelNames;
        std::vector<std::string> inputChannelColours;
        std::vector<std::string> outputChannelColours;
    };
} // namespace Okari
