#include <gtest/gtest.h>

// With JUCE's X11 declarations (CMakeLists.txt defines JUCE_GUI_BASICS_INCLUDE_XHEADERS
// for this file alone), for the display connection JUCE reads its events from;
// after GoogleTest, whose names Xlib's macros would replace.
#include "support/ServerInput.h"

#include <X11/extensions/XTest.h>

#include <poll.h>

namespace OkariTest
{
    namespace
    {
        ::Display* juceDisplay()
        {
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        }
    } // namespace

    struct ServerInput::Connection
    {
        ::Display* display = XOpenDisplay (nullptr);
        int pointerX = 0, pointerY = 0;

        void button (bool down) { XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime); }

        void key (KeySym symbol, bool down)
        {
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), down ? True : False, CurrentTime);
        }
    };

    ServerInput::ServerInput()
        : connection (std::make_unique<Connection>())
    {
        auto* display = connection->display;

        if (display == nullptr)
        {
            ADD_FAILURE() << "no X display for input through the server";
            return;
        }

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        EXPECT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor)) << "the X server has no XTest";

        ::Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer (display, DefaultRootWindow (display), &root, &child, &connection->pointerX, &connection->pointerY, &x, &y, &mask);
    }

    ServerInput::~ServerInput()
    {
        if (auto* display = connection->display)
        {
            // Later tests of the program would find the pointer over their windows.
            XTestFakeMotionEvent (display, -1, connection->pointerX, connection->pointerY, CurrentTime);
            XSync (display, False);
            XCloseDisplay (display);
        }
    }

    void ServerInput::click (juce::Component& component, juce::Point<int> position)
    {
        auto* display = connection->display;
        ASSERT_NE (display, nullptr);

        // The test display runs at scale 1: JUCE's screen positions are the server's.
        auto const onScreen = component.localPointToGlobal (position);
        XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
        connection->button (true);
        connection->button (false);
        XSync (display, False);
    }

    void ServerInput::keyPress (const juce::KeyPress& key)
    {
        auto* display = connection->display;
        ASSERT_NE (display, nullptr);

        auto const code = key.getKeyCode();
        ASSERT_TRUE (code > 0x20 && code < 0x7f) << "only ASCII characters";

        // Latin-1 key symbols are the characters themselves, letters in lower case.
        auto const symbol = (KeySym)juce::CharacterFunctions::toLowerCase ((juce::juce_wchar)code);
        auto const mods = key.getModifiers();

        if (mods.isCtrlDown())
            connection->key (XK_Control_L, true);
        if (mods.isShiftDown())
            connection->key (XK_Shift_L, true);

        connection->key (symbol, true);
        connection->key (symbol, false);

        if (mods.isShiftDown())
            connection->key (XK_Shift_L, false);
        if (mods.isCtrlDown())
            connection->key (XK_Control_L, false);

        XSync (display, False);
    }

    int ServerInput::readIntoXlibQueue()
    {
        auto* display = juceDisplay();

        if (display == nullptr)
            return 0;

        // The server handled the input before this request: its reply comes
        // after the events, and waiting for it reads them all.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (display, False);
        return XEventsQueued (display, QueuedAlready);
    }

    bool ServerInput::connectionIsReadable()
    {
        auto* display = juceDisplay();

        if (display == nullptr)
            return false;

        pollfd descriptor{ ConnectionNumber (display), POLLIN, 0 };
        return ::poll (&descriptor, 1, 0) > 0;
    }
} // namespace OkariTest
