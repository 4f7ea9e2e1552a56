#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

class AudioEngine;
class SessionTree;

namespace Okari
{
    class CommandDispatcher;
    class UIBridge;
}

/** True when the command line contains "--profile-scenario=" anywhere. */
bool hasProfileScenarioOption (const juce::String& commandLine);

/** The text after the first "--profile-scenario=" up to the next space,
    trimmed; empty without the option. */
juce::String getProfileScenarioName (const juce::String& commandLine);

/**
    The built-in diagnostic scenarios: each drives the real edit road
    (commands through the dispatcher, undo and redo, runtime rebuilds, a
    plug-in insert) while the message loop keeps running, checks the mixer
    counts, reports every step to the log and to standard output, and then
    asks the application to quit. Message thread only; keeps its pointers
    without owning them.
*/
class ProfileScenarioRunner
{
public:
    ProfileScenarioRunner (AudioEngine* engine, SessionTree* sessionTree, Okari::CommandDispatcher* dispatcher,
                           Okari::UIBridge* uiBridge, juce::UndoManager* undoManager);

    /** Runs the named scenario ("list" prints the list), calls onComplete
        when set, then asks the running application to quit. */
    void run (const juce::String& name, std::function<void()> onComplete);

    /** Where printed lines go: standard output, flushed line by line, unless
        a test puts something else here. */
    std::function<void (const std::string& line)> print;

    void printScenarioList();

private:
    void printStep (const juce::String& text);
    void verifyState (const juce::String& label);
    bool waitForAudioDevice();
    void waitForDeviceOrWarn (const char* warning);
    void pumpMessages (int milliseconds);
    int mixerCount();
    bool executeCreateMixer (const juce::String& name);
    bool executeDeleteMixer (size_t index);
    bool executeDuplicateMixer (int index);

    /** Announces the scenario and waits for the device; false, with the
        error logged, when there is no session (or, if needsMixer, no mixer). */
    bool startScenario (const juce::String& title, bool needsMixer);
    void createMixers (int count, const juce::String& namePrefix);
    void stepThroughHistory (int count, bool redo);
    void verifyMixerCount (int count, int expected, const juce::String& verified, const juce::String& expectedWhat);

    void runCreateMixer();
    void runDeleteMixer();
    void runDuplicateMixer();
    void runUndoRedo();
    void runStressTest();
    void runDeadlockRepro();

    /** The plug-in "deadlock-repro" inserts: the first known VST3, else the
        test plug-in in "VST3" beside the program's folder. */
    bool findTestPlugin (juce::PluginDescription& description);

    AudioEngine* engine;
    SessionTree* sessionTree;
    Okari::CommandDispatcher* dispatcher;
    Okari::UIBridge* uiBridge;
    juce::UndoManager* undoManager;

    JUCE_DECLARE_NON_COPYABLE (ProfileScenarioRunner)
};
