#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

/**
    The notice given on the message thread right before a hosted plug-in
    instance is destroyed, whichever path destroys it (a reclaimed slot list,
    a released chain, a destroyed processor, engine shutdown), so that
    whatever shows the instance (its editor window) goes first.
*/
class PluginInstanceNotice
{
public:
    using Handler = std::function<void (juce::AudioPluginInstance&)>;

    /** Message thread: installs the handler of an owner (the editor-window
        list), replacing that owner's previous one. */
    static void addHandler (const void* owner, Handler handler);
    static void removeHandler (const void* owner);

    /** Called by the owner of an instance right before it deletes it. On a
        thread other than the message thread nothing is called (windows can
        only be closed there; the chains are released on the message thread
        before any other thread could destroy an instance). */
    static void aboutToDestroy (juce::AudioPluginInstance& instance);

private:
    static std::vector<std::pair<const void*, Handler>>& handlers();
};
