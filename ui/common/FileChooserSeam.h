#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Okari
{
    /** The one way views ask the user for files or folders, so that tests can
        answer instead of a user (no test may block on a real chooser).
        Message thread only. */
    class FileChooserSeam
    {
    public:
        struct Request
        {
            juce::String title;
            juce::File initialFileOrFolder;
            juce::String patterns; // e.g. "*.okr;*.xml"; empty for any file
            int flags = 0;         // juce::FileBrowserComponent::FileChooserFlags
        };

        virtual ~FileChooserSeam() = default;

        /** Opens the chooser and returns at once; onDone later gets the chosen
            files (empty when the user cancelled). */
        static void launch (const Request& request, std::function<void (const juce::Array<juce::File>&)> onDone);

        /** Routes every chooser to replacement instead of juce::FileChooser;
            nullptr goes back to the real choosers.
            Returns the one installed before, for restoring it. */
        static FileChooserSeam* install (FileChooserSeam* replacement);

    protected:
        virtual void launchChooser (const Request& request, std::function<void (const juce::Array<juce::File>&)> onDone) = 0;
    };
}
