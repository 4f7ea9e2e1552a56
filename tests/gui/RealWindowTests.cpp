/*
 * Drives real JUCE windows with simulated mouse and keyboard input and checks what the components
 * inside receive. Each test puts a content component into a TestWindow, sends input through it,
 * then reads what the components recorded or now show. The cases cover click positions and counts,
 * keyboard focus, tab order and drag and drop. The last one compares pixels of a window grab and a
 * screen grab with the painted colours.
 */
#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

namespace
{
    // Records the input it gets so that tests can compare it afterwards. Each mouse press adds one
    // element to both downs and clickCounts, which therefore stay the same length, while
    // lastWasRight holds only the latest press.
    struct Pad : juce::Component
    {
        juce::Colour colour { 0xff4488cc };
        std::vector<juce::Point<float>> downs;
        std::vector<int> clickCounts;
        std::vector<juce::KeyPress> keys;
        int doubleClicks = 0;
        bool lastWasRight = false;

        // Without this a click would not give the pad the focus, and key presses would not reach
        // it.
        Pad() { setWantsKeyboardFocus (true); }

        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        void mouseDown (const juce::MouseEvent& e) override
        {
            downs.push_back (e.position);
            clickCounts.push_back (e.getNumberOfClicks());
            lastWasRight = e.mods.isPopupMenu();
        }
        void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.push_back (key);
            // Returning true marks the key as used, so JUCE doesn't offer it to parent components.
            return true;
        }
    };

    // Two pads side by side in a 300x120 content component.
    struct Board : juce::Component
    {
        Pad left, right;

        Board()
        {
            right.colour = juce::Colour (0xffcc8844);
            addAndMakeVisible (left);
            addAndMakeVisible (right);
            // Comes last because the size change calls resized(), which places the two pads.
            setSize (300, 120);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff303030)); }
        void resized() override
        {
            left.setBounds (20, 20, 100, 80);
            right.setBounds (180, 20, 100, 80);
        }
    };
}

TEST (RealWindow, ClickThroughThePeerReachesTheComponentAtItsLocalPosition)
{
    Board board;
    // Declared after the board, so the window is destroyed first and never outlives its content.
    OkariTest::TestWindow window (board);

    window.click (board.right, { 30.0f, 40.0f });

    EXPECT_TRUE (board.left.downs.empty());
    ASSERT_EQ (board.right.downs.size(), 1u);
    EXPECT_EQ (board.right.downs[0], juce::Point<float> (30.0f, 40.0f));

    // The same point given in the board's coordinates hits the same spot.
    window.click (board, { 210.0f, 60.0f });
    // The right pad starts at (180, 20), so board point (210, 60) becomes (210 - 180, 60 - 20) =
    // (30, 40) in the pad.
    ASSERT_EQ (board.right.downs.size(), 2u);
    EXPECT_EQ (board.right.downs[1], juce::Point<float> (30.0f, 40.0f));
}

TEST (RealWindow, DoubleAndRightClicksAreCountedByJuce)
{
    Board board;
    OkariTest::TestWindow window (board);

    window.doubleClick (board.left, { 10.0f, 10.0f });
    // The second press arrives with a click count of 2, and mouseDoubleClick comes in addition to
    // the two mouseDown calls.
    EXPECT_EQ (board.left.clickCounts, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (board.left.doubleClicks, 1);

    window.rightClick (board.left, { 50.0f, 10.0f });
    EXPECT_TRUE (board.left.lastWasRight);
}

TEST (RealWindow, KeyPressReachesTheFocusedComponent)
{
    Board board;
    OkariTest::TestWindow window (board);

    window.click (board.right, { 5.0f, 5.0f }); // a click gives it the focus
    EXPECT_TRUE (board.right.hasKeyboardFocus (false));
    EXPECT_TRUE (window.keyPress (juce::KeyPress ('x', {}, 'x')));
    ASSERT_EQ (board.right.keys.size(), 1u);
    EXPECT_EQ (board.right.keys[0].getTextCharacter(), 'x');
    EXPECT_TRUE (board.left.keys.empty());

    board.left.grabKeyboardFocus();
    window.keyPress (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    ASSERT_EQ (board.left.keys.size(), 1u);
    EXPECT_TRUE (board.left.keys[0].isKeyCode (juce::KeyPress::returnKey));
    EXPECT_TRUE (board.left.keys[0].getModifiers().isShiftDown());
    // Still only the 'x' from before: the return key went to the left pad alone once the focus had
    // moved.
    EXPECT_EQ (board.right.keys.size(), 1u);
}

TEST (RealWindow, TabMovesTheFocusAsJuceDoes)
{
    struct Editors : juce::Component
    {
        juce::TextEditor first, second;
        Editors()
        {
            addAndMakeVisible (first);
            addAndMakeVisible (second);
            setSize (200, 60);
            first.setBounds (0, 0, 200, 24);
            second.setBounds (0, 30, 200, 24);
        }
    } editors;
    OkariTest::TestWindow window (editors);

    window.click (editors.first, { 10.0f, 10.0f });
    // Typed one key at a time, each with its text character, because the editor inserts that
    // character and not the key code.
    for (auto c : juce::String ("Mix"))
        window.keyPress (juce::KeyPress ((int) c, {}, c));
    // A single-line TextEditor leaves tab unused by default, so JUCE moves the focus on to the
    // next component, here the editor below.
    window.keyPress (juce::KeyPress (juce::KeyPress::tabKey));
    window.keyPress (juce::KeyPress ('2', {}, '2'));

    EXPECT_EQ (editors.first.getText(), "Mix");
    EXPECT_EQ (editors.second.getText(), "2");
    EXPECT_TRUE (editors.second.hasKeyboardFocus (false));
}

TEST (RealWindow, DragAndDropBetweenComponents)
{
    struct Source : juce::Component
    {
        void mouseDrag (const juce::MouseEvent&) override
        {
            if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                if (! container->isDragAndDropActive())
                    container->startDragging ("channel 3", this);
        }
    };

    struct Target : juce::Component, juce::DragAndDropTarget
    {
        // Stays void until a drop arrives, which is how the test tells that the drag has finished.
        juce::var dropped;
        juce::Point<int> where;
        bool isInterestedInDragSource (const SourceDetails&) override { return true; }
        void itemDropped (const SourceDetails& details) override
        {
            dropped = details.description;
            where = details.localPosition;
        }
    };

    // The container has to be a parent of the source, as findParentDragContainerFor searches
    // upwards from it.
    struct Stage : juce::Component, juce::DragAndDropContainer
    {
        Source source;
        Target target;
        Stage()
        {
            addAndMakeVisible (source);
            addAndMakeVisible (target);
            setSize (300, 100);
            source.setBounds (0, 0, 100, 100);
            target.setBounds (200, 0, 100, 100);
        }
    } stage;
    OkariTest::TestWindow window (stage);

    window.drag (stage.source, { 50.0f, 50.0f }, stage.target, { 40.0f, 60.0f });

    // Keeps the message loop running in case the drop is delivered after drag() returns.
    ASSERT_TRUE (OkariTest::pumpUntil ([&stage] { return ! stage.target.dropped.isVoid(); }));
    EXPECT_EQ (stage.target.dropped.toString(), "channel 3");
    // The drop position is relative to the target, so it equals the end point given to drag().
    EXPECT_EQ (stage.target.where, juce::Point<int> (40, 60));
}

TEST (RealWindow, ScreenGrabShowsTheWindow)
{
    Board board;
    OkariTest::TestWindow window (board);

    juce::Image picture;
    // The window may not be painted at once, so it is grabbed again until the right pad's colour
    // appears at (250, 60), inside its x range of 180 to 279. The picture that passed stays in the
    // outer variable for the checks below.
    auto shown = OkariTest::pumpUntil ([&]
                                       {
                                           picture = window.grab();
                                           return picture.isValid() && OkariTest::pixelIs (picture, 250, 60, 0xffcc8844);
                                       },
                                       60000);
    ASSERT_TRUE (shown);

    EXPECT_EQ (picture.getWidth(), 300);
    EXPECT_EQ (picture.getHeight(), 120);
    // (5, 5) lies outside both pads and shows the board's background, while (70, 60) falls within
    // the left pad, which spans x 20 to 119 and y 20 to 99.
    EXPECT_TRUE (OkariTest::pixelIs (picture, 5, 5, 0xff303030));
    EXPECT_TRUE (OkariTest::pixelIs (picture, 70, 60, 0xff4488cc));
    EXPECT_TRUE (OkariTest::snapshotFolder().getChildFile (OkariTest::snapshotName() + ".png").existsAsFile());

    auto screen = OkariTest::grabScreen (OkariTest::snapshotName ("screen"));
    ASSERT_TRUE (screen.isValid());
    EXPECT_EQ (screen.getWidth(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getWidth());
    // Uses the same coordinates as in the window picture, so it relies on the content sitting at
    // the top left corner of the screen, unscaled and uncovered at that point.
    EXPECT_TRUE (OkariTest::pixelIs (screen, 250, 60, 0xffcc8844));
}
