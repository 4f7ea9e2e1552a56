/*
 * Maintains the two lists of DAW channels, with ids and default names derived from the position in
 * the list. setChannelCounts rebuilds both from nothing, while the setNum methods go through
 * resizeList, which touches only the end of one list. Ids count from 0 and names from 1, so
 * "ipc_in_0" is "DAW Send 1".
 */
#include "model/IPCConfig.h"

#include "model/IpcChannelIds.h"

namespace Okari
{
    namespace
    {
        std::string makeIpcInId (int index)
        {
            return "ipc_in_" + std::to_string (index);
        }

        const std::string inputNamePrefix = "DAW Send ";
        const std::string outputNamePrefix = "DAW Return ";

        using IdMaker = std::string (*) (int);

        // The name stays empty here; callers fill it in afterwards.
        IPCChannelConfig makeEntry (IdMaker makeId, int index)
        {
            IPCChannelConfig entry;
            entry.id = makeId (index);
            entry.channelIndex = index;
            return entry;
        }

        void resizeList (std::vector<IPCChannelConfig>& list, int count,
                         IdMaker makeId, const std::string& namePrefix)
        {
            // Must come before the cast below, which would turn a negative count into a huge size.
            if (! IPCConfig::isValidIpcChannelCount (count))
                return;

            auto const wanted = static_cast<size_t> (count);

            if (wanted < list.size())
            {
                list.resize (wanted);
                return;
            }

            // Only missing entries are made, so changed names and colours survive. Growing from 8
            // to 10 adds indexes 8 and 9, named with 9 and 10; an equal count adds nothing.
            for (auto k = static_cast<int> (list.size()); k < count; ++k)
            {
                auto entry = makeEntry (makeId, k);
                entry.name = namePrefix + std::to_string (k + 1);
                list.push_back (std::move (entry));
            }
        }

        std::string getName (const std::vector<IPCChannelConfig>& list, int index)
        {
            if (index < 0 || static_cast<size_t> (index) >= list.size())
                return {};

            return list[static_cast<size_t> (index)].name;
        }
    } // namespace

    void IPCConfig::setChannelCounts (int numInputs, int numOutputs)
    {
        inputs.clear();
        outputs.clear();

        // A negative count runs no pass and leaves the list empty.
        for (int i = 0; i < numInputs; ++i)
            inputs.push_back (makeEntry (makeIpcInId, i));

        for (int j = 0; j < numOutputs; ++j)
            outputs.push_back (makeEntry (makeIpcOutId, j));

        fillDefaultNames();
    }

    void IPCConfig::fillDefaultNames()
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            inputs[i].name = inputNamePrefix + std::to_string (i + 1);

        for (size_t j = 0; j < outputs.size(); ++j)
            outputs[j].name = outputNamePrefix + std::to_string (j + 1);
    }

    void IPCConfig::setNumInputChannels (int count)
    {
        resizeList (inputs, count, makeIpcInId, inputNamePrefix);
    }

    void IPCConfig::setNumOutputChannels (int count)
    {
        resizeList (outputs, count, makeIpcOutId, outputNamePrefix);
    }

    std::string IPCConfig::getInputChannelName (int index) const
    {
        return getName (inputs, index);
    }

    std::string IPCConfig::getOutputChannelName (int index) const
    {
        return getName (outputs, index);
    }

    bool IPCConfig::isValidIpcChannelCount (int count)
    {
        // One comparison covers both ends: as unsigned, -1 becomes 4294967295 and fails the test
        // against 256.
        return static_cast<unsigned int> (count) <= static_cast<unsigned int> (maxChannelsPerList);
    }
} // namespace Okari
