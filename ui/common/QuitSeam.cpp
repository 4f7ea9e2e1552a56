#include "ui/common/QuitSeam.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace Okari
{
    namespace
    {
        QuitSeam* installedQuit = nullptr;
    }

    void QuitSeam::requestQuit()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (installedQuit != nullptr)
            installedQuit->quitRequested();
        else
            juce::JUCEApplicationBase::quit();
    }

    QuitSeam* QuitSeam::install (QuitSeam* replacement)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return std::exchange (installedQuit, replacement);
    }
}
