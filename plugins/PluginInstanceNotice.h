#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/**
    The one notice given on the message thread right before a hosted plug-in
    instance is destroyed, whichever path destroys it (a reclaimed slot list,
    a released chain, a destroyed processor, engine shutdown), so that
    whatever shows the instance (its editor window) goes first.
*/
class PluginInstanceNotice
{
public:
    using Handler = std::function<void (juce::AudioPluginInstance&)>;

    /** Message thread: installs the one handler (an empty one removes it). */
    static void setHandler (Handler handler);

    /** Called by the owner of an instance right before it deletes it. On a
        thread other than the message thread nothing is called: windows can
        only be closed there, and instances never outlive their editors on
        such threads because the chains are released on the message thread
        first. */
    static void aboutToDestroy (juce::AudioPluginInstance& instance);

private:
    static Handler& handler();
};
