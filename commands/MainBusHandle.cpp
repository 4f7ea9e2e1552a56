/*
 * Gives views a mixer's main-bus gain and mute. Reads come from cached values bound to the bus
 * node when the handle is built, while edits go out as commands that are given the mixer index.
 * The two agree only while that node stays at that index.
 */
#include "commands/MainBusHandle.h"

#include "commands/SetMainBusGainCommand.h"
#include "commands/SetMainBusMuteCommand.h"
#include "model/SessionIdentifiers.h"

namespace Okari
{
    MainBusHandle::MainBusHandle (SessionTree* tree, SessionConfig* engineSession, CommandDispatcher* commandDispatcher,
                                  juce::UndoManager* manager, size_t mixer, std::function<void()> onPlainWrite)
        : ModelHandle (tree, engineSession, commandDispatcher, manager, std::move (onPlainWrite))
        , mixerIndex (mixer)
        , mainBusTree (tree != nullptr ? tree->getMainBusTree (mixer) : juce::ValueTree())
    {
        // Without a node the cached values stay unbound, and the getters fall back to 0 dB and not
        // muted.
        if (! mainBusTree.isValid())
            return;

        mainBusGainDb.referTo (mainBusTree, IDs::mainBusGainDb, undoManager, 0.0f);
        mainBusMute.referTo (mainBusTree, IDs::mainBusMute, undoManager, false);
    }

    bool MainBusHandle::isValid() const
    {
        return mainBusTree.isValid() && mainBusTree.hasType (IDs::MainBus);
    }

    void MainBusHandle::setGain (float newGainDb)
    {
        if (isValid())
            executeCommand<SetMainBusGainCommand> (mixerIndex, newGainDb);
    }

    void MainBusHandle::setMute (bool shouldMute)
    {
        if (isValid())
            executeCommand<SetMainBusMuteCommand> (mixerIndex, shouldMute);
    }

    bool MainBusHandle::toggleMute()
    {
        // Worked out before the command runs; the caller gets the value asked for, not one read
        // back.
        const bool value = ! isMuted();
        setMute (value);
        return value;
    }
} // namespace Okari
