#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace OkariTest
{
    /** A real window on the (Xvfb) desktop showing a component, for what
        needs one: keyboard focus, drag and drop, anything that asks where the
        pointer really is. Input goes in through the window's peer, exactly
        as the window system delivers it, so JUCE's own dispatch runs (hit
        testing, mouse listeners, focus, double-click counting).

            MyView view;
            view.setSize (300, 200);
            OkariTest::TestWindow window (view);
            window.click (view.nameLabel, { 5, 5 });
            window.keyPress (juce::KeyPress (juce::KeyPress::returnKey));
            auto picture = window.grab();          // what the screen shows, saved to the snapshots folder

        Positions are local to the component given, which must be inside the
        window. The constructor returns once the window is on screen with
        keyboard focus.
    */
    class TestWindow
    {
    public:
        /** Shows content (not owned) at its current size at the top left of the screen. */
        explicit TestWindow (juce::Component& content, const juce::String& title = "Test");
        ~TestWindow();

        juce::DocumentWindow& window() { return *documentWindow; }
        juce::ComponentPeer& peer();

        void mouseMove (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void mouseDown (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void mouseDrag (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void mouseUp (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void doubleClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void rightClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {});
        void drag (juce::Component& from, juce::Point<float> fromPosition, juce::Component& to, juce::Point<float> toPosition,
                   juce::ModifierKeys mods = {}, int steps = 8);
        void mouseWheel (juce::Component& component, juce::Point<float> position, float deltaX, float deltaY);

        /** Delivers the key to the focused component (then its parents), as a
            key press on the window does; true when one used it. */
        bool keyPress (const juce::KeyPress& key);

        /** Paints what is pending, then grabs the content's area of the
            screen (so probes use the content's coordinates) and saves it as a
            snapshot of the running test. */
        juce::Image grab (const juce::String& suffix = {});

    private:
        juce::Point<float> toPeer (juce::Component& component, juce::Point<float> position);
        void send (juce::Point<float> peerPosition, juce::ModifierKeys mods);
        void sendAt (juce::Point<float> peerPosition, juce::ModifierKeys mods, juce::int64 eventTime);

        std::unique_ptr<juce::DocumentWindow> documentWindow;
        juce::int64 lastEventTime = 0;
    };

    /** The whole screen, through ImageMagick's import (the X server's own
        pixels, window decorations and all); saved under name when given.
        An invalid image when the grab fails. */
    juce::Image grabScreen (const juce::String& name = {});
}
