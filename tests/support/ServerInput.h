#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace OkariTest
{
    /** Input that goes through the X server (its XTest extension), as a
        user's mouse and keyboard give it: JUCE reads it from its display
        connection like any other event, into whatever window the server
        delivers it to. Made and used on the message thread of a program with
        a display; the pointer goes back where it was when this goes.

            OkariTest::ServerInput input;
            input.click (cell, { 5, 5 });           // the pointer moved there, the left button pressed and released
            auto waiting = OkariTest::ServerInput::readIntoXlibQueue();

        Each call returns once the server has delivered the events, not once
        JUCE has handled them. */
    class ServerInput
    {
    public:
        ServerInput();
        ~ServerInput();

        /** Moves the pointer over a position of the component (in its own
            coordinates) on screen and clicks the left button there. */
        void click (juce::Component& component, juce::Point<int> position);

        /** Presses and releases the key of an ASCII character, with Control
            and Shift held as the key's modifiers say. */
        void keyPress (const juce::KeyPress& key);

        /** Makes JUCE's own display connection read everything the server has
            sent it, as any X call on the message thread that waits for a
            reply does (a timer's pointer query, a window question), and
            answers how many events then wait in Xlib's queue. */
        static int readIntoXlibQueue();

        /** Whether JUCE's display connection holds data not yet read: what
            wakes its message loop for X events. */
        static bool connectionIsReadable();

    private:
        struct Connection;
        std::unique_ptr<Connection> connection;

        JUCE_DECLARE_NON_COPYABLE (ServerInput)
    };
} // namespace OkariTest
