#pragma once

#include "ui/common/FileChooserSeam.h"

#include <deque>
#include <vector>

namespace OkariTest
{
    /** Stands in for every file chooser while it lives: records each request
        and hands back the files a test chooses, on a later message. */
    class ScriptedFileChooser : public Okari::FileChooserSeam
    {
    public:
        struct Launched
        {
            Request request;
            bool answered = false;
        };

        ScriptedFileChooser();
        ~ScriptedFileChooser() override;

        /** Every chooser launched so far, oldest first. */
        std::vector<Launched> launched;

        /** Choosers launched from now on get these files (empty: cancelled), in order. */
        void chooseNext (const juce::Array<juce::File>& files);

        /** The oldest open chooser returns these files; cancel() returns none. */
        void choose (const juce::Array<juce::File>& files);
        void cancel();

        int numberOpen() const;

    protected:
        void launchChooser (const Request& request, std::function<void (const juce::Array<juce::File>&)> onDone) override;

    private:
        Okari::FileChooserSeam* previous;
        std::vector<std::function<void (const juce::Array<juce::File>&)>> callbacks;
        std::deque<juce::Array<juce::File>> scripted;
    };
}
