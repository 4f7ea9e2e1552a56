/*
 * Checks the helpers that send mouse and key events to components without a real pointer or
 * keyboard. A mouse helper takes a component and a position in its coordinates, finds the child
 * under that position and delivers the event in the child's own coordinates; a key goes to the
 * named component first and then up through its parents until one uses it. Components that log
 * what they receive let the tests compare the order, positions and modifiers. A press sent on its
 * own needs a matching release, since button state is shared by the whole program.
 */
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // A copy of the values a test compares, taken during the callback because the event itself
    // does not outlive it.
    struct Recorded
    {
        juce::String kind;
        juce::Point<float> position;
        // Where the press began, in the coordinates of the component that receives the event.
        juce::Point<float> downPosition;
        juce::ModifierKeys mods;
        int clicks = 0;
        bool dragged = false;
        float wheelX = 0, wheelY = 0;
        bool sourceIsMain = false;
    };

    // Records every mouse call it gets, as it got it.
    struct Recorder : juce::Component
    {
        std::vector<Recorded> events;

        void record (const juce::String& kind, const juce::MouseEvent& e)
        {
            Recorded r;
            r.kind = kind;
            r.position = e.position;
            r.downPosition = e.mouseDownPosition;
            r.mods = e.mods;
            r.clicks = e.getNumberOfClicks();
            r.dragged = e.mouseWasDraggedSinceMouseDown();
            r.sourceIsMain = e.source == juce::Desktop::getInstance().getMainMouseSource();
            // Positions are relative to the event's component, so they mean what the tests assume
            // only if that is this recorder.
            EXPECT_EQ (e.eventComponent, this);
            events.push_back (r);
        }

        // Comparing the whole list checks the order and the number of calls at once, so an extra
        // event fails too.
        juce::StringArray kinds() const
        {
            juce::StringArray k;
            for (auto& e : events)
                k.add (e.kind);
            return k;
        }

        void mouseDown (const juce::MouseEvent& e) override { record ("down", e); }
        void mouseDrag (const juce::MouseEvent& e) override { record ("drag", e); }
        void mouseUp (const juce::MouseEvent& e) override { record ("up", e); }
        void mouseDoubleClick (const juce::MouseEvent& e) override { record ("double", e); }
        void mouseMove (const juce::MouseEvent& e) override { record ("move", e); }
        void mouseEnter (const juce::MouseEvent& e) override { record ("enter", e); }
        void mouseExit (const juce::MouseEvent& e) override { record ("exit", e); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override
        {
            record ("wheel", e);
            // record has just appended this event, so back() is the wheel entry; the order of
            // these steps matters.
            events.back().wheelX = w.deltaX;
            events.back().wheelY = w.deltaY;
        }
    };

    // A parent with a child at (50, 20) sized 30x30.
    struct Nest : ::testing::Test
    {
        // The child is declared last and so destroyed first, leaving the parent while the parent
        // still exists.
        Recorder parent, child;

        void SetUp() override
        {
            // The parent is neither made visible nor put on the desktop; the tests rely on events
            // reaching it all the same.
            parent.setSize (200, 100);
            parent.addAndMakeVisible (child);
            child.setBounds (50, 20, 30, 30);
        }
    };

TEST_F (Nest, ClickReachesTheChildUnderThePositionInItsCoordinates)
{
    OkariTest::click (parent, { 60.0f, 25.0f });

    EXPECT_TRUE (parent.events.empty());
    // Fatal on a mismatch, since with no events the loop below would check nothing and pass.
    ASSERT_EQ (child.kinds(), juce::StringArray ({ "down", "up" }));
    for (auto& e : child.events)
    {
        // The child's origin (50, 20) is taken off: (60, 25) becomes (10, 5).
        EXPECT_EQ (e.position, juce::Point<float> (10.0f, 5.0f));
        // Holds for the release as well: its modifiers still name the button that was let go.
        EXPECT_TRUE (e.mods.isLeftButtonDown());
        EXPECT_FALSE (e.mods.isPopupMenu());
        EXPECT_EQ (e.clicks, 1);
        EXPECT_TRUE (e.sourceIsMain);
    }
}

TEST_F (Nest, ClickBesideTheChildReachesTheParent)
{
    OkariTest::click (parent, { 10.0f, 10.0f });

    EXPECT_TRUE (child.events.empty());
    ASSERT_EQ (parent.kinds(), juce::StringArray ({ "down", "up" }));
    EXPECT_EQ (parent.events[0].position, juce::Point<float> (10.0f, 10.0f));
}

TEST_F (Nest, ChildThatTakesNoClicksLetsThemThrough)
{
    // The first false is for the child itself, the second for any children of its own. It stays
    // visible over the position, yet the click goes to the parent behind it.
    child.setInterceptsMouseClicks (false, false);
    OkariTest::click (parent, { 60.0f, 25.0f });

    EXPECT_TRUE (child.events.empty());
    EXPECT_EQ (parent.kinds(), juce::StringArray ({ "down", "up" }));
}

TEST_F (Nest, HiddenChildIsNotHit)
{
    child.setVisible (false);
    OkariTest::click (parent, { 60.0f, 25.0f });

    EXPECT_TRUE (child.events.empty());
    EXPECT_EQ (parent.kinds(), juce::StringArray ({ "down", "up" }));
}

TEST_F (Nest, DragStaysWithThePressedComponentAndKeepsThePressPosition)
{
    // Two steps from (55, 25) to (155, 85) pass through (105, 55) and end at the target. Less the
    // child's origin (50, 20), the drags arrive at (55, 35) and (105, 65), and the release comes
    // where the last drag ended.
    OkariTest::drag (parent, { 55.0f, 25.0f }, { 155.0f, 85.0f }, juce::ModifierKeys::shiftModifier, 2);

    EXPECT_TRUE (parent.events.empty());
    ASSERT_EQ (child.kinds(), juce::StringArray ({ "down", "drag", "drag", "up" }));
    EXPECT_EQ (child.events[1].position, juce::Point<float> (55.0f, 35.0f));
    EXPECT_EQ (child.events[2].position, juce::Point<float> (105.0f, 65.0f)); // outside the child, still its event
    EXPECT_EQ (child.events[3].position, juce::Point<float> (105.0f, 65.0f));

    for (auto& e : child.events)
    {
        // The press position stays at (55, 25) less (50, 20), however far the drag has gone.
        EXPECT_EQ (e.downPosition, juce::Point<float> (5.0f, 5.0f));
        EXPECT_TRUE (e.mods.isShiftDown());
        EXPECT_TRUE (e.mods.isLeftButtonDown());
    }

    EXPECT_FALSE (child.events[0].dragged);
    EXPECT_TRUE (child.events[3].dragged);
    // These modifiers are global, so a button left down here would show up in later tests.
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}

TEST_F (Nest, DoubleClickGivesTwoPressesThenTheDoubleClick)
{
    OkariTest::doubleClick (parent, { 60.0f, 30.0f });

    // The double click follows the second release, so a component has handled two full clicks by
    // the time it hears of it.
    ASSERT_EQ (child.kinds(), juce::StringArray ({ "down", "up", "down", "up", "double" }));
    EXPECT_EQ (child.events[0].clicks, 1);
    // The count is already 2 at the second press, before the double click is sent.
    EXPECT_EQ (child.events[2].clicks, 2);
    EXPECT_EQ (child.events[4].clicks, 2);
    EXPECT_EQ (child.events[4].position, juce::Point<float> (10.0f, 10.0f));
}

TEST_F (Nest, RightClickIsAPopupMenuPressWithTheGivenModifiers)
{
    OkariTest::rightClick (parent, { 60.0f, 25.0f }, juce::ModifierKeys::ctrlModifier);

    ASSERT_EQ (child.kinds(), juce::StringArray ({ "down", "up" }));
    for (auto& e : child.events)
    {
        EXPECT_TRUE (e.mods.isRightButtonDown());
        EXPECT_FALSE (e.mods.isLeftButtonDown());
        EXPECT_TRUE (e.mods.isCtrlDown());
        EXPECT_TRUE (e.mods.isPopupMenu());
    }

    // Leaves only the lone press below for the next comparison.
    child.events.clear();
    OkariTest::rightMouseDown (parent, { 60.0f, 25.0f });
    ASSERT_EQ (child.kinds(), juce::StringArray ({ "down" }));
    EXPECT_TRUE (child.events[0].mods.isRightButtonDown());
    // Ends the press sent by hand, naming the same button, so that no button stays held after the
    // test.
    OkariTest::mouseUp (parent, { 60.0f, 25.0f }, juce::ModifierKeys::rightButtonModifier);
}

TEST_F (Nest, ModifiersAreVisibleToCodeThatAsksForTheCurrentOnes)
{
    struct Asker : juce::Component
    {
        bool sawCtrl = false;
        // Ignores the event and asks for the global state, so modifiers placed only in the event
        // would not be seen here.
        void mouseDown (const juce::MouseEvent&) override { sawCtrl = juce::ModifierKeys::getCurrentModifiers().isCtrlDown(); }
    } asker;
    asker.setSize (10, 10);

    OkariTest::click (asker, { 5.0f, 5.0f }, juce::ModifierKeys::ctrlModifier);

    EXPECT_TRUE (asker.sawCtrl);
}

TEST_F (Nest, MoveEnterExitAndWheelReachTheirComponents)
{
    OkariTest::mouseEnter (parent, { 60.0f, 25.0f });
    OkariTest::mouseMove (parent, { 61.0f, 26.0f });
    OkariTest::mouseWheel (parent, { 62.0f, 27.0f }, 0.0f, -0.25f, juce::ModifierKeys::altModifier);
    // Sent to the child directly and in its own coordinates: x = 40 is beyond its width of 30, as
    // for a pointer that has left. The three events before it are sent through the parent and find
    // the child by position.
    OkariTest::mouseExit (child, { 40.0f, 5.0f });

    ASSERT_EQ (child.kinds(), juce::StringArray ({ "enter", "move", "wheel", "exit" }));
    EXPECT_EQ (child.events[1].position, juce::Point<float> (11.0f, 6.0f));
    EXPECT_EQ (child.events[2].position, juce::Point<float> (12.0f, 7.0f));
    EXPECT_FLOAT_EQ (child.events[2].wheelY, -0.25f);
    EXPECT_FLOAT_EQ (child.events[2].wheelX, 0.0f);
    EXPECT_TRUE (child.events[2].mods.isAltDown());
    EXPECT_FALSE (child.events[1].mods.isAnyMouseButtonDown());
    EXPECT_TRUE (parent.events.empty());
}

TEST (SyntheticInput, ComponentDeletedByItsPressGetsNoRelease)
{
    struct SelfDeleting : juce::Component
    {
        std::unique_ptr<juce::Component>* owner = nullptr;
        // Destroys this object in the middle of its own callback, so nothing may touch a member
        // afterwards, and the click helper must notice that its target has gone before it sends
        // the release.
        void mouseDown (const juce::MouseEvent&) override { owner->reset(); }
        void mouseUp (const juce::MouseEvent&) override { ADD_FAILURE() << "released after deletion"; }
    };

    juce::Component parent;
    parent.setSize (50, 50);
    std::unique_ptr<juce::Component> holder = std::make_unique<SelfDeleting>();
    // The component gets the address of the pointer that owns it; the cast is needed because
    // holder knows it only as a plain component.
    static_cast<SelfDeleting*> (holder.get())->owner = &holder;
    parent.addAndMakeVisible (*holder);
    holder->setBounds (0, 0, 20, 20);

    OkariTest::click (parent, { 5.0f, 5.0f });
    OkariTest::doubleClick (parent, { 5.0f, 5.0f }); // the parent now, no stale target

    // Also proves that the press arrived; had it missed, no release would have been reported and
    // the test would have passed for nothing.
    EXPECT_EQ (holder, nullptr);
}

namespace
{
    // Logs every key offered to it but claims only the one set as used, so a test can see both who
    // was asked and who took the key.
    struct KeyTaker : juce::Component
    {
        int usedKeyCode = 0;
        std::vector<juce::KeyPress> seen;

        bool keyPressed (const juce::KeyPress& key) override
        {
            seen.push_back (key);
            return key.getKeyCode() == usedKeyCode;
        }
    };
}

TEST (SyntheticInput, KeyGoesToTheComponentThenUpItsParents)
{
    KeyTaker parent, child;
    parent.addAndMakeVisible (child);
    parent.usedKeyCode = juce::KeyPress::escapeKey;
    child.usedKeyCode = juce::KeyPress::returnKey;

    // The child uses Return, so the parent is not asked.
    EXPECT_TRUE (OkariTest::keyPress (child, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (child.seen.size(), 1u);
    EXPECT_TRUE (parent.seen.empty());

    // The child sees Escape, declines it, and the parent takes it: two keys seen by the child, one
    // by the parent.
    EXPECT_TRUE (OkariTest::keyPress (child, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (child.seen.size(), 2u);
    EXPECT_EQ (parent.seen.size(), 1u);

    auto tab = juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    // Neither uses Tab, so the result is false, though both were offered it with Shift intact.
    EXPECT_FALSE (OkariTest::keyPress (child, tab));
    EXPECT_EQ (parent.seen.back(), tab);
    EXPECT_TRUE (parent.seen.back().getModifiers().isShiftDown());
}

TEST (SyntheticInput, TypingReachesATextEditor)
{
    juce::TextEditor editor;
    editor.setSize (200, 24);

    // The third argument is the character the editor inserts; the key code alone types nothing.
    // The editor is never given focus, as each key is sent to it directly.
    for (auto c : juce::String ("Mix 2"))
        OkariTest::keyPress (editor, juce::KeyPress ((int) c, {}, c));

    EXPECT_EQ (editor.getText(), "Mix 2");
}

TEST (SyntheticInput, ButtonClickedByTheMouseFiresOnClick)
{
    juce::TextButton button ("Go");
    button.setBounds (0, 0, 60, 24);
    button.setVisible (true); // buttons ignore presses while hidden
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    // A press and release in the middle of the button must count as one click, not one for each
    // event.
    OkariTest::click (button, { 30.0f, 12.0f });
    EXPECT_EQ (clicks, 1);
}

} // namespace
