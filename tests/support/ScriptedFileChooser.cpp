/*
 * Takes the place of the file chooser while it lives and answers requests from a test. Each launch
 * adds one entry to launched and one to callbacks, so an index means the same request in both.
 * Answers come from the scripted queue at launch or from a later call to choose.
 */
#include "support/ScriptedFileChooser.h"

#include <gtest/gtest.h>

namespace OkariTest
{
    ScriptedFileChooser::ScriptedFileChooser()
        : previous (install (this))
    {
    }

    ScriptedFileChooser::~ScriptedFileChooser()
    {
        install (previous);
    }

    void ScriptedFileChooser::chooseNext (const juce::Array<juce::File>& files)
    {
        scripted.push_back (files);
    }

    void ScriptedFileChooser::launchChooser (const Request& request, std::function<void (const juce::Array<juce::File>&)> onDone)
    {
        launched.push_back ({ request, false });
        callbacks.push_back (std::move (onDone));

        if (! scripted.empty())
        {
            auto files = scripted.front();
            scripted.pop_front();
            choose (files);
        }
    }

    void ScriptedFileChooser::choose (const juce::Array<juce::File>& files)
    {
        for (size_t i = 0; i < launched.size(); ++i)
        {
            if (launched[i].answered)
                continue;

            launched[i].answered = true;
            // Posted rather than called, so the callback never runs inside launchChooser and needs
            // the message loop to turn. The callback is moved out, which is fine because answered
            // keeps this entry from being picked again.
            juce::MessageManager::callAsync ([callback = std::move (callbacks[i]), files]
                                             {
                                                 if (callback)
                                                     callback (files);
                                             });
            return;
        }

        ADD_FAILURE() << "no file chooser is open";
    }

    void ScriptedFileChooser::cancel()
    {
        choose ({});
    }

    int ScriptedFileChooser::numberOpen() const
    {
        return (int) std::count_if (launched.begin(), launched.end(), [] (auto& l) { return ! l.answered; });
    }
}
