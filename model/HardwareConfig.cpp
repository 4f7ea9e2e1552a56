/*
 * Keeps the names and colours of hardware channels in lists that run parallel to the channel
 * counts. configure sets the counts, sizes the lists and writes default names. The public getters
 * and setters only pick a list and its count, then leave the bounds handling to getEntry and
 * setEntry. Indexes are zero-based, while the numbers in default names start at 1.
 */
#include "model/HardwareConfig.h"

#include <algorithm>

namespace Okari
{
    namespace
    {
        // A negative count becomes 0, because a direct cast to size_t would ask for an enormous
        // list.
        size_t countToSize (std::int32_t count)
        {
            return count > 0 ? static_cast<size_t> (count) : 0;
        }

        bool isInRange (int index, std::int32_t count)
        {
            return index >= 0 && index < count;
        }

        // An index out of range gives empty text, the same answer as a channel whose name is
        // empty.
        std::string getEntry (const std::vector<std::string>& list, int index, std::int32_t count)
        {
            // The count and the list can disagree in a layout filled by hand
            // or from a file, so the list bounds are checked as well.
            if (! isInRange (index, count) || static_cast<size_t> (index) >= list.size())
                return {};

            return list[static_cast<size_t> (index)];
        }

        bool setEntry (std::vector<std::string>& list, int index, std::int32_t count, const std::string& value)
        {
            if (! isInRange (index, count))
                return false;

            // Brings a list that is too short up to the count. With 2 entries, a count of 8 and
            // index 5, the list grows to 8 and the entries around the new value stay empty. It is
            // never shortened here.
            if (list.size() < countToSize (count))
                list.resize (countToSize (count));

            list[static_cast<size_t> (index)] = value;
            return true;
        }
    } // namespace

    void HardwareConfig::configure (const std::string& newDeviceName, std::int32_t newSampleRate, std::int32_t newBufferSize,
                                    std::int32_t inputs, std::int32_t outputs)
    {
        deviceName = newDeviceName;
        sampleRate = newSampleRate;
        bufferSize = newBufferSize;
        numInputChannels = inputs;
        numOutputChannels = outputs;

        // These resizes can shorten the lists, which fillDefaultNames does not do. Colours at
        // surviving indexes are kept, whereas names are all rewritten: going from 8 inputs to 4
        // keeps the first four colours.
        inputChannelNames.resize (countToSize (inputs));
        inputChannelColours.resize (countToSize (inputs));
        outputChannelNames.resize (countToSize (outputs));
        outputChannelColours.resize (countToSize (outputs));

        fillDefaultNames();
    }

    void HardwareConfig::fillDefaultNames()
    {
        // The loops below index up to the counts, so the lists must reach them first. Taking the
        // maximum leaves names beyond the count untouched.
        inputChannelNames.resize (std::max (inputChannelNames.size(), countToSize (numInputChannels)));
        outputChannelNames.resize (std::max (outputChannelNames.size(), countToSize (numOutputChannels)));

        for (size_t i = 0; i < countToSize (numInputChannels); ++i)
            inputChannelNames[i] = "Input " + std::to_string (i + 1);

        for (size_t j = 0; j < countToSize (numOutputChannels); ++j)
            outputChannelNames[j] = "Output " + std::to_string (j + 1);
    }

    std::string HardwareConfig::getInputChannelName (int index) const
    {
        return getEntry (inputChannelNames, index, numInputChannels);
    }

    std::string HardwareConfig::getOutputChannelName (int index) const
    {
        return getEntry (outputChannelNames, index, numOutputChannels);
    }

    bool HardwareConfig::setInputChannelName (int index, const std::string& name)
    {
        return setEntry (inputChannelNames, index, numInputChannels, name);
    }

    bool HardwareConfig::setOutputChannelName (int index, const std::string& name)
    {
        return setEntry (outputChannelNames, index, numOutputChannels, name);
    }

    bool HardwareConfig::setInputChannelColour (int index, const std::string& colour)
    {
        return setEntry (inputChannelColours, index, numInputChannels, colour);
    }

    bool HardwareConfig::setOutputChannelColour (int index, const std::string& colour)
    {
        return setEntry (outputChannelColours, index, numOutputChannels, colour);
    }
} // namespace Okari
