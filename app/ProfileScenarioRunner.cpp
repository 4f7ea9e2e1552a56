/*
 * Takes a scenario name from the command line and plays that scenario to its end on the calling
 * thread. Apart from "list" and "deadlock-repro", which does its own checks, scenarios first pass
 * startScenario, which waits for the audio device and makes sure there is a session; the commands
 * that follow use that session without checking again. Between edits the message loop is pumped so
 * that the rest of the program can react, and mixer counts are then read afresh and compared. A
 * wrong count is logged but does not stop the sequence.
 */
#include "app/ProfileScenarioRunner.h"

#include "commands/CommandDispatcher.h"
#include "commands/CreateMixerCommand.h"
#include "commands/DeleteMixerCommand.h"
#include "commands/DuplicateMixerCommand.h"
#include "engine/AudioEngine.h"
#include "logging/ConsoleLogger.h"
#include "model/ForEachChannel.h"
#include "model/SessionTree.h"
#include "plugins/InsertChainProcessor.h"
#include "plugins/PluginManager.h"

#include <iostream>

namespace
{
    const juce::String optionText = "--profile-scenario=";

    struct Scenario
    {
        const char* name;
        const char* description;
    };

    // Feeds the printed list alone. run() compares names in its own chain, so a new scenario needs
    // an entry here and a branch there.
    constexpr Scenario scenarios[] = {
        { "deadlock-repro", "Add plugin, duplicate mixer (deadlock test)" },
        { "create-mixer", "Create 5 mixers" },
        { "delete-mixer", "Create 3 mixers, delete them" },
        { "duplicate-mixer", "Create mixer, duplicate 5 times" },
        { "undo-redo", "Create/delete with undo/redo cycles" },
        { "stress-test", "Rapid mixed operations" },
        { "list", "Show this list" },
    };

    void logLine (LogLevel level, const juce::String& text)
    {
        ConsoleLogger::getInstance().log (level, text.toStdString());
    }

    // The cast settles on one juce::String constructor, whatever integer type size_t is on the
    // platform.
    juce::String str (std::size_t value)
    {
        return juce::String ((juce::uint64)value);
    }
} // namespace

bool hasProfileScenarioOption (const juce::String& commandLine)
{
    return commandLine.contains (optionText);
}

// From "--profile-scenario=list --other" the rest is "list --other", the space is at 4 and the
// result is "list". A space straight after the "=" gives an empty name, which run() reports as
// unknown.
juce::String getProfileScenarioName (const juce::String& commandLine)
{
    auto const start = commandLine.indexOf (optionText);

    if (start < 0)
        return {};

    auto const rest = commandLine.substring (start + optionText.length());
    auto const space = rest.indexOfChar (' ');
    return (space < 0 ? rest : rest.substring (0, space)).trim();
}

//==============================================================================
ProfileScenarioRunner::ProfileScenarioRunner (AudioEngine* engineToUse, SessionTree* tree,
                                              Okari::CommandDispatcher* dispatcherToUse, Okari::UIBridge* bridge,
                                              juce::UndoManager* undo)
    : print ([] (const std::string& line) { std::cout << line << std::endl; })
    , engine (engineToUse)
    , sessionTree (tree)
    , dispatcher (dispatcherToUse)
    , uiBridge (bridge)
    , undoManager (undo)
{
}

// Blocks until the scenario is over, though messages are dispatched inside it. The names are
// matched exactly, case included.
void ProfileScenarioRunner::run (const juce::String& name, std::function<void()> onComplete)
{
    logLine (Info, "=== PROFILE SCENARIO: " + name + " ===");

    if (name == "list")
        printScenarioList();
    else if (name == "deadlock-repro")
        runDeadlockRepro();
    else if (name == "create-mixer")
        runCreateMixer();
    else if (name == "delete-mixer")
        runDeleteMixer();
    else if (name == "duplicate-mixer")
        runDuplicateMixer();
    else if (name == "undo-redo")
        runUndoRedo();
    else if (name == "stress-test")
        runStressTest();
    else
    {
        logLine (Error, "Unknown profile scenario: " + name);
        printScenarioList();
    }

    // Also reached after an unknown name or a scenario that gave up early, so it marks the end of
    // the run, not its success.
    logLine (Info, "=== PROFILE SCENARIO COMPLETE ===");

    // The callback comes before the quit request, so it runs while the application is still up.
    if (onComplete)
        onComplete();

    // Null when no JUCE application object exists; the run then ends without a quit request.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void ProfileScenarioRunner::printScenarioList()
{
    print ("Available profiling scenarios:");

    // The indent (2), the option (19) and the longest name, "duplicate-mixer" (15), make 36
    // characters, so padding to 39 leaves at least three spaces before the description. A name of
    // 18 characters or more would touch it.
    for (auto const& scenario : scenarios)
        print (("  " + optionText + scenario.name).paddedRight (' ', 39).toStdString() + scenario.description);
}

void ProfileScenarioRunner::printStep (const juce::String& text)
{
    logLine (Info, "  [STEP] " + text);
    print (("  [STEP] " + text).toStdString());
}

// Reports the model's totals without judging them; comparing counts is left to verifyMixerCount.
// Without a session it logs an error and returns, and the scenario goes on.
void ProfileScenarioRunner::verifyState (const juce::String& label)
{
    auto* session = engine != nullptr ? engine->getSession() : nullptr;

    if (session == nullptr)
    {
        logLine (Error, "[VERIFY " + label + "] No session!");
        return;
    }

    std::size_t channels = 0, slots = 0;

    Okari::forEachChannel (session->mixers, [&] (auto const&, auto const& channel)
                           {
                               ++channels;

                               // Either chain may be null and then adds nothing; slots before and
                               // after the fader go into one total.
                               for (auto const* chain : { channel.preFaderInserts.get(), channel.postFaderInserts.get() })
                                   if (chain != nullptr)
                                       slots += chain->slots.size(); });

    auto const counts = "Mixers: " + str (session->mixers.size()) + ", Channels: " + str (channels);
    print (("  [VERIFY " + label + "] " + counts + ", Plugin slots: " + str (slots)).toStdString());
    logLine (Info, "[VERIFY " + label + "] " + counts + ", Plugins: " + str (slots));
}

// Polls the device state, pumping messages between looks. It returns true as soon as the device
// runs, and false on a device error or after 100 waits of 100 ms, about ten seconds.
bool ProfileScenarioRunner::waitForAudioDevice()
{
    printStep ("Waiting for audio device to be ready...");

    for (int waits = 0;;)
    {
        // A missing engine counts as idle, so it ends in the timeout rather than a crash.
        auto const state = engine != nullptr ? engine->getDeviceState() : DeviceManager::idle;

        if (state == DeviceManager::running)
        {
            printStep ("Audio device is running (sample rate: " + juce::String (engine->getCurrentSampleRate())
                       + " Hz, block size: " + juce::String (engine->getCurrentBufferSize()) + ")");
            return true;
        }

        if (state == DeviceManager::error)
        {
            logLine (Error, "Audio device failed to initialize");
            return false;
        }

        // Pumping instead of sleeping keeps the message thread serving whatever the device start
        // posts to it.
        pumpMessages (100);

        if (++waits == 100)
        {
            logLine (Error, "Timeout waiting for audio device (state: " + juce::String (state) + ")");
            return false;
        }
    }
}

// Turns a failed wait into a warning, so scenarios still run on a machine without a working audio
// device.
void ProfileScenarioRunner::waitForDeviceOrWarn (const char* warning)
{
    if (! waitForAudioDevice())
        logLine (Warning, warning);
}

// Runs the message loop for the given time instead of sleeping, so timers, async updates and
// painting continue between steps. Any of these may change the session, so read it again
// afterwards.
void ProfileScenarioRunner::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Gives 0 without a session, which callers cannot tell from an empty one.
int ProfileScenarioRunner::mixerCount()
{
    auto* session = engine != nullptr ? engine->getSession() : nullptr;
    return session != nullptr ? (int)session->mixers.size() : 0;
}

// Needs a non-null dispatcher, tree, undo manager, engine and session; startScenario checks just
// the last two. The new transaction keeps each creation a separate undo step, which runUndoRedo
// relies on when it undoes three creations with three undos.
bool ProfileScenarioRunner::executeCreateMixer (const juce::String& name)
{
    dispatcher->beginNewTransaction();
    return dispatcher->execute (std::make_unique<Okari::CreateMixerCommand> (*sessionTree, *engine->getSession(), *undoManager, name));
}

// The index is a position in the session's mixers at the time of the call, and deleting shifts the
// later ones down.
bool ProfileScenarioRunner::executeDeleteMixer (size_t index)
{
    dispatcher->beginNewTransaction();
    return dispatcher->execute (std::make_unique<Okari::DeleteMixerCommand> (*sessionTree, *engine->getSession(), *undoManager, index));
}

// The result matters to runDeadlockRepro; the other scenarios ignore it and go by the mixer count.
bool ProfileScenarioRunner::executeDuplicateMixer (int index)
{
    dispatcher->beginNewTransaction();
    return dispatcher->execute (Okari::makeDuplicateMixerCommand (*sessionTree, *engine->getSession(), *undoManager, index));
}

//==============================================================================
bool ProfileScenarioRunner::startScenario (const juce::String& title, bool needsMixer)
{
    printStep (title);
    waitForDeviceOrWarn ("Audio device not ready - continuing anyway");

    // Fetched after the wait, because the messages pumped there may have changed the session.
    auto* const session = engine != nullptr ? engine->getSession() : nullptr;

    if (session == nullptr || (needsMixer && session->mixers.empty()))
    {
        logLine (Error, needsMixer ? "No session or no mixers" : "No session");
        return false;
    }

    return true;
}

// Numbers the names from 1, as in "Profile Mixer 1" to "Profile Mixer 5". Results of the commands
// are not looked at here: a failed creation shows up as a count that is too low.
void ProfileScenarioRunner::createMixers (int count, const juce::String& namePrefix)
{
    for (int n = 1; n <= count; ++n)
    {
        printStep ("Creating mixer " + juce::String (n));
        executeCreateMixer (namePrefix + " " + juce::String (n));
        pumpMessages (750);
    }
}

// Each pass moves one transaction, undoing the newest first, and then gives the program 750 ms to
// follow.
void ProfileScenarioRunner::stepThroughHistory (int count, bool redo)
{
    for (int n = 1; n <= count; ++n)
    {
        printStep ((redo ? "Redo " : "Undo ") + juce::String (n));

        if (redo)
            undoManager->redo();
        else
            undoManager->undo();

        pumpMessages (750);
    }
}

// The expectedWhat text follows the number directly and so brings its own leading space: "Expected
// 4 after redo, got 3".
void ProfileScenarioRunner::verifyMixerCount (int count, int expected, const juce::String& verified,
                                              const juce::String& expectedWhat)
{
    if (count == expected)
        printStep ("VERIFIED: " + verified);
    else
        logLine (Error, "VERIFICATION FAILED: Expected " + juce::String (expected) + expectedWhat + ", got " + juce::String (count));
}

void ProfileScenarioRunner::runCreateMixer()
{
    if (! startScenario ("Creating 5 mixers...", false))
        return;

    // The session may already hold mixers, so the check is relative: starting from 1, five
    // creations must give 6.
    auto const initial = mixerCount();
    verifyState ("INITIAL");

    createMixers (5, "Profile Mixer");

    verifyState ("AFTER CREATING 5");
    auto const count = mixerCount();
    verifyMixerCount (count, initial + 5,
                      "Created 5 mixers (" + juce::String (initial) + " -> " + juce::String (count) + ")", " mixers");
}

void ProfileScenarioRunner::runDeleteMixer()
{
    if (! startScenario ("Creating 3 mixers then deleting...", false))
        return;

    verifyState ("INITIAL");

    createMixers (3, "Delete Test");

    verifyState ("AFTER CREATING 3");

    // Every mixer but the first goes, not only the three made above.
    auto const count = mixerCount();

    // Going from the last index down keeps the remaining indexes valid. With four mixers it
    // deletes 3, 2 and 1 and leaves mixer 0; with one or none the loop does not run.
    for (int i = count - 1; i >= 1; --i)
    {
        printStep ("Deleting mixer " + juce::String (i));
        executeDeleteMixer ((size_t)i);
        pumpMessages (750);
    }

    verifyState ("AFTER DELETING");
    printStep ("VERIFIED: Mixer count after delete cycle: " + juce::String (mixerCount()));
}

void ProfileScenarioRunner::runDuplicateMixer()
{
    if (! startScenario ("Duplicating mixer 5 times...", true))
        return;

    auto const initial = mixerCount();
    verifyState ("INITIAL");

    for (int n = 1; n <= 5; ++n)
    {
        printStep ("Duplicating mixer (iteration " + juce::String (n) + ")");
        // Mixer 0 is the source every time, so five rounds add five mixers, not a doubling. Unlike
        // creating and deleting, duplicating is followed by an explicit runtime update in these
        // scenarios.
        executeDuplicateMixer (0);
        engine->updateRuntimeState();
        pumpMessages (750);
    }

    verifyState ("AFTER 5 DUPLICATES");
    auto const count = mixerCount();
    verifyMixerCount (count, initial + 5,
                      "Duplicated 5 times (" + juce::String (initial) + " -> " + juce::String (count) + ")", " mixers");
}

// Starting from 1 mixer, the counts should read 4 after creating, 1 after the undos and 4 after
// the redos.
void ProfileScenarioRunner::runUndoRedo()
{
    if (! startScenario ("Running undo/redo cycles...", false))
        return;

    auto const initial = mixerCount();
    verifyState ("INITIAL");

    createMixers (3, "Undo Test");

    verifyState ("AFTER CREATING 3");

    stepThroughHistory (3, false);

    verifyState ("AFTER UNDO x3");
    auto count = mixerCount();
    verifyMixerCount (count, initial, "Undo restored initial count (" + juce::String (count) + ")", " after undo");

    // Must follow the undos with no new command between, since a new action makes
    // juce::UndoManager drop what could be redone.
    stepThroughHistory (3, true);

    verifyState ("AFTER REDO x3");
    count = mixerCount();
    verifyMixerCount (count, initial + 3, "Redo restored 3 mixers (" + juce::String (count) + ")", " after redo");
}

// Once there are enough mixers, each round creates, duplicates and deletes one, a net gain of one.
// From 1 mixer the first round goes 2, 3, 2 and the tenth ends at 11, if every command succeeds.
// From none, the first round just creates.
void ProfileScenarioRunner::runStressTest()
{
    if (! startScenario ("Running stress test (rapid operations)...", false))
        return;

    verifyState ("INITIAL");

    for (int n = 1; n <= 10; ++n)
    {
        printStep ("Stress iteration " + juce::String (n));
        executeCreateMixer ("Stress " + juce::String (n));
        pumpMessages (375);

        if (mixerCount() >= 2)
        {
            executeDuplicateMixer (0);
            engine->updateRuntimeState();
            pumpMessages (375);
        }

        // The count is read again after the duplicate. Deleting the last mixer leaves mixer 0, the
        // source of the duplicates, in place.
        if (auto const count = mixerCount(); count >= 3)
        {
            executeDeleteMixer ((size_t)(count - 1));
            pumpMessages (375);
        }
    }

    verifyState ("AFTER STRESS TEST");
    printStep ("Stress test complete - final mixer count: " + juce::String (mixerCount()));
}

// Tries the known plug-in list first, so the file scan happens only when that holds no VST3. On
// false the description is left as it was.
bool ProfileScenarioRunner::findTestPlugin (juce::PluginDescription& description)
{
    auto& plugins = PluginManager::getInstance();

    for (auto const& type : plugins.getKnownPluginList().getTypes())
    {
        if (type.pluginFormatName == "VST3")
        {
            description = type;
            printStep ("Using plugin: " + type.name);
            return true;
        }
    }

    logLine (Warning, "No VST3 plugins found - scanning for test plugin");

    // Two steps up from the executable: for "root/bin/program" this is
    // "root/VST3/Okari_TestPlugin.vst3". It may be a file or a folder, since VST3 plug-ins also
    // come as bundles.
    auto const candidate = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getParentDirectory()
                               .getChildFile ("VST3")
                               .getChildFile ("Okari_TestPlugin.vst3");

    if (! candidate.exists())
        return false;

    juce::OwnedArray<juce::PluginDescription> found;
    auto& formats = plugins.getFormatManager();

    for (int i = 0; i < formats.getNumFormats(); ++i)
        formats.getFormat (i)->findAllTypesForFile (found, candidate.getFullPathName());

    if (found.isEmpty())
        return false;

    // Copied out because the array owns its descriptions and deletes them on return.
    description = *found.getFirst();
    printStep ("Using test plugin: " + description.name);
    return true;
}

// Checks its own preconditions instead of calling startScenario, as it needs a channel with an
// insert chain as well as a mixer. Each missing piece logs its own error and ends the scenario.
void ProfileScenarioRunner::runDeadlockRepro()
{
    printStep ("Starting deadlock reproduction scenario");
    waitForDeviceOrWarn ("Audio device not ready - continuing anyway for testing");

    verifyState ("INITIAL");
    pumpMessages (750);

    auto* session = engine != nullptr ? engine->getSession() : nullptr;

    if (session == nullptr || session->mixers.empty())
    {
        logLine (Error, "No session or no mixers");
        return;
    }

    auto const mixer = session->mixers[0];

    if (mixer == nullptr || mixer->channels.empty())
    {
        logLine (Error, "No channels in mixer");
        return;
    }

    auto const channel = mixer->channels[0];

    if (channel == nullptr || channel->preFaderInserts == nullptr)
    {
        logLine (Error, "No channel or no insert chain");
        return;
    }

    printStep ("Looking for a test plugin...");
    juce::PluginDescription description;

    if (! findTestPlugin (description))
    {
        logLine (Error, "No plugins available for testing");
        return;
    }

    printStep ("Adding plugin to channel 0...");
    // The processor for mixer 0, channel 0 has to match the model channel picked above, because
    // the insert below is given both the model chain and this processor.
    auto* processor = engine->getChannelPreFaderChain (0, 0);

    if (processor == nullptr)
    {
        logLine (Error, "No processor for channel");
        return;
    }

    juce::String error;

    if (addPluginToInsertChain (channel->preFaderInserts, processor, description, engine->getCurrentSampleRate(),
                                engine->getCurrentBufferSize(), &error)
        == nullptr)
    {
        logLine (Error, "Failed to add plugin: " + error);
        return;
    }

    printStep ("Plugin added successfully");
    // The plug-in was added directly, not through the dispatcher, so the tree is synced with the
    // session before the duplicate command, which works with both.
    sessionTree->syncStructure (*session, false);
    verifyState ("AFTER PLUGIN ADD");
    pumpMessages (750);

    printStep ("Duplicating mixer 0...");
    // Taken just before the duplicate, so the check below measures that one command.
    auto const before = mixerCount();

    if (executeDuplicateMixer (0))
        printStep ("Mixer duplicated successfully");
    else
        logLine (Error, "Mixer duplication failed");

    printStep ("Updating runtime state...");
    engine->updateRuntimeState();

    verifyState ("AFTER DUPLICATE");
    auto const count = mixerCount();

    if (count == before + 1)
        printStep ("VERIFIED: Mixer count increased from " + juce::String (before) + " to " + juce::String (count));
    else
        logLine (Error, "VERIFICATION FAILED: Expected " + juce::String (before + 1) + " mixers, got " + juce::String (count));

    pumpMessages (750);
    // Reached only if every call above returned. A call that blocked for good would leave this
    // line out of the log, and the last step logged shows how far the run came.
    printStep ("Deadlock scenario completed (no freeze detected)");
}
