/*
 * Measures a session tree before objects are built from it, and refuses it at the first limit
 * exceeded. Channels and the sends they imply are counted mixer by mixer, with one running total
 * of sends for the whole tree; then a walk over all nodes checks the plug-in states.
 * SessionManager applies the same test when loading and before saving, so a change of limits
 * affects both.
 */
#include "persistence/SessionFileLimits.h"

#include "model/PluginSlot.h"
#include "model/SessionIdentifiers.h"

#include <unordered_set>
#include <vector>

namespace Okari::SessionFileLimits
{
    namespace
    {
        bool refuse (const juce::String& reason)
        {
            juce::Logger::writeToLog ("ERROR: " + reason);
            return false;
        }

        // Counts what the reader will make of one mixer: channels with an id
        // it has not met in the mixer yet, split into regular and aux.
        bool mixerWithinLimits (const juce::ValueTree& mixer, std::size_t& sends)
        {
            auto const channels = mixer.getChildWithName (IDs::Channels);
            std::unordered_set<juce::String> ids;
            std::size_t nodes = 0;
            std::size_t regular = 0;
            std::size_t aux = 0;

            for (auto const& channel : channels)
            {
                if (! channel.hasType (IDs::Channel))
                    continue;

                // Counted before the duplicate check, so repeated ids use up the limit too: 1024
                // channel nodes pass, the next is refused.
                if (++nodes > maxChannelsPerMixer)
                    return refuse ("Mixer holds more than " + juce::String (maxChannelsPerMixer) + " channels");

                auto const id = channel.getProperty (IDs::id).toString();

                if (! ids.insert (id).second)
                    continue;

                (channel.getProperty (IDs::channelKind).toString() == "Aux" ? aux : regular) += 1;
            }

            // Each regular channel gets a send to each aux: 512 of each make 262144, exactly the
            // limit, and one more send from another mixer is refused.
            sends += regular * aux;

            if (sends > maxSendsPerSession)
                return refuse ("Session would hold more than " + juce::String (maxSendsPerSession) + " aux sends");

            return true;
        }

        bool statesWithinLimits (const juce::ValueTree& root)
        {
            // A list of pending nodes replaces recursion, so deep nesting cannot exhaust the call
            // stack.
            std::vector<juce::ValueTree> pending{ root };

            while (! pending.empty())
            {
                auto const node = pending.back();
                pending.pop_back();

                // A slot without a plug-in name is passed over, whatever state text it carries.
                if (node.hasType (IDs::PluginSlot) && node.getProperty (IDs::pluginName).toString().isNotEmpty())
                {
                    auto const state = node.getProperty (IDs::pluginState).toString();

                    if (state.isNotEmpty() && ! PluginSlot::isStoredStateText (state))
                        return refuse ("Plug-in state of slot '" + node.getProperty (IDs::slotId).toString()
                                       + "' is malformed or larger than " + juce::String (PluginSlot::maxStoredStateBytes) + " bytes");
                }

                for (auto const& child : node)
                    pending.push_back (child);
            }

            return true;
        }
    } // namespace

    bool isWithinLimits (const juce::ValueTree& root)
    {
        std::size_t sends = 0;

        for (auto const& mixer : root.getChildWithName (IDs::Mixers))
            if (mixer.hasType (IDs::Mixer) && ! mixerWithinLimits (mixer, sends))
                return false;

        return statesWithinLimits (root);
    }
} // namespace Okari::SessionFileLimits
