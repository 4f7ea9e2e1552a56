// Before the window system's macros, which clash with its names.
#include <gtest/gtest.h>

// The window system's own types, to put an event where the painting leaves it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/QueuedInputDispatcher.h"
#include "support/GuiTestSupport.h"

namespace
{
    struct KeyTarget : juce::Component
    {
        KeyTarget()
        {
            setWantsKeyboardFocus (true);
            setSize (200, 100);
            setOpaque (true);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            painted = true;
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.add (key.getTextCharacter());
            return true;
        }

        bool painted = false;
        juce::Array<juce::juce_wchar> keys;
    };

    /** A key on the connection read into the client library's queue by a
        round trip, as a paint's round trips leave it, with the socket empty. */
    int leaveKeyInTheQueue (juce::ComponentPeer& peer)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        auto& x11 = *juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;

        XEvent event {};
        auto& key = event.xkey;
        key.type = 2; // the protocol's key press; the framework undefines its name
        key.display = display;
        key.window = (::Window)peer.getNativeHandle();
        key.root = x11.xRootWindow (display, x11.xDefaultScreen (display));
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = x11.xKeysymToKeycode (display, XK_q);

        x11.xSendEvent (display, key.window, False, KeyPressMask, &event);
        x11.xSync (display, False);
        return x11.xEventsQueued (display, QueuedAlready);
    }

    TEST (QueuedInputDispatcher, AKeyLeftInTheClientQueueReachesTheWindowWithNoFurtherInput)
    {
        KeyTarget target;
        target.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        target.setVisible (true);
        QueuedInputDispatcher dispatcher (target);
        ASSERT_TRUE (OkariTest::pumpUntil ([&] { return target.painted; }));
        ASSERT_NE (target.getPeer(), nullptr);

        // The first paint is complete and what the window system sent at
        // showing is handled: nothing more comes on the connection.
        auto* windowSystem = juce::XWindowSystem::getInstance();
        auto const window = (::Window)target.getPeer()->getNativeHandle();
        ASSERT_TRUE (OkariTest::pumpUntil ([&] { return windowSystem->getNumPaintsPendingForWindow (window) == 0; }));
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
        }
        ASSERT_TRUE (OkariTest::pumpUntil ([] { return ! QueuedInputDispatcher::dispatchQueuedInput(); }));

        // The loop is never woken for it: only the display refresh hands it on.
        ASSERT_GT (leaveKeyInTheQueue (*target.getPeer()), 0);
        ASSERT_TRUE (OkariTest::pumpUntil ([&] { return target.keys.contains ('q'); }, 60000));
        EXPECT_EQ (target.keys.size(), 1);
        EXPECT_FALSE (QueuedInputDispatcher::dispatchQueuedInput());
    }
} // namespace
