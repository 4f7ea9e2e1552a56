#include "ui/common/QuitSeam.h"

#include <juce_events/juce_events.h>

#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Okari
{
    namespace
    {
        QuitSeam* installedQuit = nullptr;

        /** JUCE 7's Linux loop: when a message callback has run nested
            dispatch loops (the profiling scenarios, a device open waiting on
            the loop), the outer dispatch reports nothing done and the loop
            sleeps until the next event; after a quit no message can be posted
            to be that event, and the program would never end. A byte on a
            pipe of our own is one. */
        void wakeEventLoop()
        {
           #if JUCE_LINUX || JUCE_BSD
            static int pipeEnds[2] = { -1, -1 };

            if (pipeEnds[0] < 0)
            {
                if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
                    return;

                juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [] (int fd)
                                                          {
                                                              char bytes[64];

                                                              while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                              {
                                                              }
                                                          });
            }

            char const byte = 1;
            [[maybe_unused]] auto const written = ::write (pipeEnds[1], &byte, 1);
           #endif
        }
    } // namespace

    void QuitSeam::requestQuit()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (installedQuit != nullptr)
            installedQuit->quitRequested();
        else
        {
            juce::JUCEApplicationBase::quit();
            wakeEventLoop();
        }
    }

    QuitSeam* QuitSeam::install (QuitSeam* replacement)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return std::exchange (installedQuit, replacement);
    }
}
