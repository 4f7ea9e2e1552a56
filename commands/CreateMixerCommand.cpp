/*
 * Appends a mixer node holding a main bus to the session root and removes it again on undo. The
 * node is assembled before it is attached, so listeners meet a mixer that already has its bus. Its
 * index is noted for undo, which expects the same mixer there.
 */
#include "commands/CreateMixerCommand.h"

#include "model/SessionIdentifiers.h"
#include "model/UniqueId.h"

namespace Okari
{
    CreateMixerCommand::CreateMixerCommand (SessionTree& tree, SessionConfig& engineSession, juce::UndoManager& manager, const juce::String& name)
        : UICommand (tree, engineSession, manager)
        , mixerName (name)
    {
    }

    bool CreateMixerCommand::perform()
    {
        auto& root = sessionTree.root;

        if (! root.isValid())
            return false;

        // Routes leaving a main bus carry the mixer's id as their source, so a redone mixer needs
        // the same id to match them.
        if (mixerId.isEmpty())
            mixerId = "mx_" + juce::String (generateUniqueId());

        juce::ValueTree mixer (IDs::Mixer);
        mixer.setProperty (IDs::uniqueId, mixerId, nullptr);
        mixer.setProperty (IDs::name, mixerName, nullptr);

        juce::ValueTree mainBus (IDs::MainBus);
        mainBus.setProperty (IDs::mainBusGainDb, 0.0, nullptr);
        mainBus.setProperty (IDs::mainBusMute, false, nullptr);
        mixer.appendChild (mainBus, nullptr);

        // Taken before the append: with two mixers present the new one gets index 2.
        createdIndex = static_cast<int> (sessionTree.getNumMixers());
        root.appendChild (mixer, nullptr);
        return true;
    }

    bool CreateMixerCommand::undo()
    {
        auto& root = sessionTree.root;

        if (! root.isValid() || createdIndex < 0)
            return false;

        auto mixer = sessionTree.getMixerTree (static_cast<size_t> (createdIndex));

        if (! mixer.isValid())
            return false;

        root.removeChild (mixer, nullptr);
        return true;
    }
} // namespace Okari
