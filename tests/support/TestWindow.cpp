/*
 * Shows a component in a real desktop window and feeds mouse, wheel and key input to that window's
 * peer, so JUCE's own dispatch decides who receives it. Mouse calls turn a component position into
 * window coordinates, then pass through one function that sets the global modifiers and stamps the
 * event. All of them share the time of the last event, which keeps the stamps rising even when
 * several events fall within one millisecond. Pictures come from the screen itself, taken by an
 * external program and cropped to the content.
 */
#include "support/TestWindow.h"

#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace OkariTest
{
    namespace
    {
        // A button already in mods is kept, so a caller can press or drag with another one; the
        // left button is added only when none is given.
        juce::ModifierKeys withLeftButton (juce::ModifierKeys mods)
        {
            return mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        }
    }

    TestWindow::TestWindow (juce::Component& content, const juce::String& title)
        : documentWindow (std::make_unique<juce::DocumentWindow> (title, juce::Colours::black, 0, true))
    {
        documentWindow->setUsingNativeTitleBar (false);
        documentWindow->setTitleBarHeight (0);
        // The window takes its size from the content here, and the content stays the caller's to
        // delete.
        documentWindow->setContentNonOwned (&content, true);
        documentWindow->setTopLeftPosition (0, 0);
        documentWindow->setVisible (true);

        // The window can take focus only once the server has mapped it.
        auto ready = pumpUntil ([this]
                                {
                                    auto* p = documentWindow->getPeer();
                                    if (p == nullptr)
                                        return false;
                                    p->grabFocus();
                                    return p->isFocused();
                                },
                                10000);
        // A timeout records a failure but does not stop the test, so later calls still run against
        // the unfocused window.
        EXPECT_TRUE (ready) << "the test window never got keyboard focus; is there an X display?";
    }

    TestWindow::~TestWindow()
    {
        // The content is detached before the window is destroyed; the pump afterwards lets
        // messages left by the closing be handled.
        documentWindow->clearContentComponent();
        documentWindow.reset();
        pumpMessages (1);
    }

    juce::ComponentPeer& TestWindow::peer()
    {
        auto* p = documentWindow->getPeer();
        jassert (p != nullptr);
        return *p;
    }

    juce::Point<float> TestWindow::toPeer (juce::Component& component, juce::Point<float> position)
    {
        // The peer belongs to the document window, so that window's local coordinates serve as
        // peer coordinates.
        jassert (documentWindow->isParentOf (&component) || &component == documentWindow.get());
        return documentWindow->getLocalPoint (&component, position);
    }

    void TestWindow::send (juce::Point<float> peerPosition, juce::ModifierKeys mods)
    {
        // Event times only move forward, and two presses within the
        // double-click interval count as a double click.
        sendAt (peerPosition, mods, juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis()));
    }

    void TestWindow::sendAt (juce::Point<float> peerPosition, juce::ModifierKeys mods, juce::int64 eventTime)
    {
        // Stored for the next event to build on, so callers must pass a time later than the last
        // one. The global modifiers are set too, for code that asks for the current state instead
        // of reading the event.
        lastEventTime = eventTime;
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peerPosition, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 lastEventTime);
    }

    void TestWindow::mouseMove (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        send (toPeer (component, position), mods.withoutMouseButtons());
    }

    void TestWindow::mouseDown (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        auto at = toPeer (component, position);
        // The pointer arrives with no button down, so the second event is a plain change from up
        // to down at this spot. The button then stays down until mouseUp() or another event
        // without buttons.
        send (at, mods.withoutMouseButtons());
        send (at, withLeftButton (mods));
    }

    void TestWindow::mouseDrag (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        // Needs a mouseDown() before it: with no button held, JUCE would take this event as the
        // press.
        send (toPeer (component, position), withLeftButton (mods));
    }

    void TestWindow::mouseUp (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        send (toPeer (component, position), mods.withoutMouseButtons());
    }

    void TestWindow::click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        // Press and release a millisecond apart on the event clock: JUCE
        // takes a press held for 300 ms as a drag, however slow the machine.
        auto at = toPeer (component, position);
        // If the last event was at 5000 and the clock also reads 5000, the move gets 5001, the
        // press 5002 and the release 5003.
        auto time = juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis());
        sendAt (at, mods.withoutMouseButtons(), time);
        sendAt (at, withLeftButton (mods), ++time);
        sendAt (at, mods.withoutMouseButtons(), ++time);
    }

    void TestWindow::doubleClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        // JUCE counts clicks on the events' own times. The first press lies
        // beyond the multiple-click window of any earlier press, so a click
        // just before is not counted in, and the presses follow each other
        // by a millisecond, so a slow machine cannot turn them into two
        // single clicks or a long press.
        auto at = toPeer (component, position);
        // With a timeout of 400 and a last event at 10000, the move comes no earlier than 10801,
        // the presses at 10802 and 10804, the releases at 10803 and 10805. The stamps may run
        // ahead of the real clock; later events continue from them.
        auto time = juce::jmax (lastEventTime + 2 * juce::MouseEvent::getDoubleClickTimeout() + 1,
                                juce::Time::currentTimeMillis());
        sendAt (at, mods.withoutMouseButtons(), time);

        for (int i = 0; i < 2; ++i)
        {
            sendAt (at, withLeftButton (mods), ++time);
            sendAt (at, mods.withoutMouseButtons(), ++time);
        }
    }

    void TestWindow::rightClick (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        auto at = toPeer (component, position);
        // Stripped first, so that the right button is the only one down during the press.
        mods = mods.withoutMouseButtons();
        auto time = juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis());
        sendAt (at, mods, time);
        sendAt (at, mods.withFlags (juce::ModifierKeys::rightButtonModifier), ++time);
        sendAt (at, mods, ++time);
    }

    void TestWindow::drag (juce::Component& from, juce::Point<float> fromPosition, juce::Component& to, juce::Point<float> toPosition,
                           juce::ModifierKeys mods, int steps)
    {
        // Both ends are converted before the press, so the path stays fixed even if a component
        // moves during the drag, and the two may be different components.
        auto start = toPeer (from, fromPosition);
        auto end = toPeer (to, toPosition);
        mods = mods.withoutMouseButtons();

        send (start, mods);
        send (start, withLeftButton (mods));

        for (int i = 1; i <= steps; ++i)
        {
            // With 8 steps from x = 0 to x = 80 the pointer visits 10, 20 and so on to 80, so the
            // last step lies on the target before the release. With steps at 0 there are no moves
            // between press and release.
            send (start + (end - start) * ((float) i / (float) steps), withLeftButton (mods));
            pumpMessages (1); // drag and drop follows the pointer from its own timer and async updates
        }

        send (end, mods);
    }

    void TestWindow::mouseWheel (juce::Component& component, juce::Point<float> position, float deltaX, float deltaY)
    {
        auto at = toPeer (component, position);
        // Brings the pointer over the component first, with no buttons or modifiers held.
        send (at, {});

        juce::MouseWheelDetails wheel;
        wheel.deltaX = deltaX;
        wheel.deltaY = deltaY;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        // Wheel events bypass sendAt(), so the shared event time is advanced here.
        lastEventTime = juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis());
        peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, lastEventTime, wheel);
    }

    bool TestWindow::keyPress (const juce::KeyPress& key)
    {
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        auto used = peer().handleKeyPress (key);
        // Reset to none once the key is handled, so its modifiers do not leak into later code that
        // asks for the current ones.
        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

    juce::Image TestWindow::grab (const juce::String& suffix)
    {
        // The order matters: the whole window is marked dirty, painted at once, and messages are
        // pumped before another process reads the screen.
        documentWindow->repaint();
        peer().performAnyPendingRepaintsNow();
        pumpMessages (10);

        auto screen = grabScreen();

        // grabScreen() has already recorded the failure.
        if (! screen.isValid())
            return {};

        auto* content = documentWindow->getContentComponent();
        // Any part of the content beyond the screen's edge is cut off, so the picture can be
        // smaller than the content.
        auto area = (content != nullptr ? content->getScreenBounds() : documentWindow->getScreenBounds()).getIntersection (screen.getBounds());
        // A clipped image shares the full screen's pixels; the copy lets those go.
        auto picture = screen.getClippedImage (area).createCopy();
        saveSnapshot (picture, snapshotName (suffix));
        return picture;
    }

    juce::Image grabScreen (const juce::String& name)
    {
        auto file = juce::File::createTempFile (".png");
        juce::ChildProcess import;

        // The checks run in order and stop at the first failure: the program starts, ends within
        // 60 seconds, and reports exit code 0.
        if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() })
            || ! import.waitForProcessToFinish (60000) || import.getExitCode() != 0)
        {
            ADD_FAILURE() << "could not grab the screen with ImageMagick's import";
            file.deleteFile();
            return {};
        }

        // The pixels are decoded into memory here, so the temporary file can go right after.
        auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();

        // grab() passes no name, so only its cropped picture is saved.
        if (image.isValid() && name.isNotEmpty())
            saveSnapshot (image, name);

        return image;
    }
}
