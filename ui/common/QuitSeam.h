#pragma once

namespace Okari
{
    /** The one way the program asks to end, so that tests running the
        application object record the request instead of stopping the test
        process's message loop. Message thread only. */
    class QuitSeam
    {
    public:
        virtual ~QuitSeam() = default;

        /** Asks the application to quit (juce::JUCEApplicationBase::quit). */
        static void requestQuit();

        /** Routes quit requests to replacement; nullptr goes back to JUCE.
            Returns the one installed before, for restoring it. */
        static QuitSeam* install (QuitSeam* replacement);

    protected:
        virtual void quitRequested() = 0;
    };
}
