/*
 * Checks the pan knob's text, snapping, frame choice, layout and mouse handling through a real
 * FilmstripPanKnob and a log of its callbacks. Pan runs from -1 (left) to 1 (right), and values
 * close to the centre become exactly 0 whether they are set, typed, dragged or wheeled. Gestures
 * begin in the 45-pixel knob square; the area below it belongs to the value label. The parent
 * component and the repaint counter show what the knob passes on and when it redraws.
 */
#include "ControlEvents.h"

#include "ui/controls/FilmstripPanKnob.h"

#include <gtest/gtest.h>

namespace FilmstripPanKnobTests
{
    using namespace ControlEvents;

    // The 3 must agree with the one given to logsValue in LoggedKnob, because the entries are
    // compared as strings.
    std::string panEntry (float v)
    {
        return CallLog::entry ("pan", v, 3);
    }

    /** A 45-wide knob (the knob square) with a 16-pixel label below, callbacks logged. */
    struct LoggedKnob
    {
        FilmstripPanKnob knob;
        CallLog log;
        std::vector<float>& pans = log.values;

        LoggedKnob()
        {
            // At exactly 45 wide the square has no side margin, so every x inside the component is
            // also inside the square.
            knob.setSize (45, 61);
            knob.onDragStart = log.logs ("start");
            knob.onDragEnd = log.logs ("end");
            knob.onPanChange = log.logsValue ("pan", 3);
        }
    };

    TEST (PanKnobText, LetterAndRoundedPercent)
    {
        const struct
        {
            // Percentages round halves away from zero: 0.125 is 12.5 and shows R13, and -0.995
            // shows L100 before the pan reaches the end.
            float pan;
            const char* text;
        } cases[] = { { 0.0f, "C" }, { 0.004f, "C" }, { 0.05f, "R5" }, { -0.995f, "L100" }, { 0.125f, "R13" }, { -0.25f, "L25" }, { 1.0f, "R100" }, { -1.0f, "L100" } };

        FilmstripPanKnob knob;

        for (const auto& c : cases)
        {
            // The 0.004 case snaps to 0, so it starts from 0.5; otherwise the label would already
            // read "C" and prove nothing.
            knob.setPan (c.pan == 0.004f ? 0.5f : 0.0f); // make the next call a change
            knob.setPan (c.pan);
            EXPECT_EQ (knob.getValueText(), c.text) << c.pan;
            EXPECT_EQ (knob.valueLabel.getText(), c.text) << c.pan;
        }
    }

    TEST (PanKnobValue, SetterClampsSnapsAndSkipsUnchangedValues)
    {
        FilmstripPanKnob knob;
        auto& repaints = countRepaints (knob);

        // 0.04 snaps to the 0 already held, so there is no change and no repaint.
        knob.setPan (0.04f);
        EXPECT_EQ (knob.getPan(), 0.0f);
        EXPECT_EQ (repaints.count, 0);

        knob.setPan (1.7f);
        EXPECT_EQ (knob.getPan(), 1.0f);
        const auto afterChange = repaints.count;
        // The exact number of repaints is left open; what counts is that a change causes some and
        // a repeat adds none.
        EXPECT_GT (afterChange, 0);

        knob.setPan (1.0f);
        // Clamping comes before the comparison, so 1.3 counts as the 1.0 already held.
        knob.setPan (1.3f);
        EXPECT_EQ (repaints.count, afterChange);

        knob.setPan (-0.3f);
        // NaN is ignored and the previous pan stays.
        knob.setPan (std::nanf (""));
        EXPECT_FLOAT_EQ (knob.getPan(), -0.3f);
    }

    TEST (PanKnobValue, FramesRoundHalfToEven)
    {
        const struct
        {
            // The frame is (pan + 1) / 2 x 199, rounded: -0.5 gives 49.75 and frame 50, 0.5 gives
            // 149.25 and frame 149.
            float pan;
            int frame;
        } cases[] = { { -1.0f, 0 }, { 0.0f, 100 } /* 99.5, half to even */, { 1.0f, 199 }, { -0.5f, 50 }, { 0.5f, 149 } };

        for (const auto& c : cases)
            EXPECT_EQ (FilmstripPanKnob::frameIndexForPan (c.pan), c.frame) << c.pan;
        // Out-of-range pans are held to the first and last of the 200 frames, so the index stays
        // within the strip.
        EXPECT_EQ (FilmstripPanKnob::frameIndexForPan (-3.0f), 0);
        EXPECT_EQ (FilmstripPanKnob::frameIndexForPan (3.0f), 199);

        FilmstripPanKnob knob;
        EXPECT_EQ (knob.getFrameIndex(), 100);
    }

    TEST (PanKnobText, TypedPanTable)
    {
        const struct
        {
            // A letter without a usable number means centre, and "L-20" does not flip to the
            // right. "L3" is 0.03 and snaps, a bare sign picks the side, and the long digit string
            // must clamp to full left instead of overflowing.
            const char* typed;
            float pan;
            const char* shown;
        } cases[] = { { "l40", -0.4f, "L40" }, { "R", 0.0f, "C" }, { "-75", -0.75f, "L75" }, { "250", 1.0f, "R100" }, { "L-20", 0.0f, "C" }, { "center", 0.0f, "C" }, { "L3", 0.0f, "C" }, { "c", 0.0f, "C" }, { "r 30", 0.3f, "R30" }, { "0", 0.0f, "C" }, { "L99999999999999", -1.0f, "L100" } };

        for (const auto& c : cases)
        {
            LoggedKnob k;
            // No row expects 0.5, so each entry has to change the pan to pass.
            k.knob.setPan (0.5f);
            typeInto (k.knob.valueLabel, c.typed);

            EXPECT_EQ (k.log.calls, (std::vector<std::string>{ "start", panEntry (c.pan) })) << c.typed;
            EXPECT_FLOAT_EQ (k.knob.getPan(), c.pan) << c.typed;
            EXPECT_EQ (k.knob.valueLabel.getText(), c.shown) << c.typed;
        }

        // Typing the value already shown still reports it, and the label shows the
        // value rather than the typed text.
        LoggedKnob k;
        // The knob starts at centre, so this entry changes nothing yet is still reported, unlike a
        // drag or wheel step that ends on the same value.
        typeInto (k.knob.valueLabel, "centre");
        EXPECT_EQ (k.log.calls, (std::vector<std::string>{ "start", panEntry (0.0f) }));
        EXPECT_EQ (k.knob.valueLabel.getText(), "C");
    }

    TEST (PanKnobMouse, OnlyPressesInsideTheKnobSquareStartAGesture)
    {
        LoggedKnob k;
        k.knob.setSize (60, 61); // square from x 7 to 51

        // None of these three presses opens a gesture, so the drag after them has nothing to act
        // on.
        press (k.knob, 30.0f, 50.0f); // on the label
        press (k.knob, 6.0f, 20.0f);  // left of the square
        press (k.knob, 52.0f, 20.0f); // right of it
        drag (k.knob, 30.0f, 0.0f);
        EXPECT_TRUE (k.log.calls.empty());

        // The right button works here, unlike on the fader, and the press logs a start without a
        // value.
        press (k.knob, 30.0f, 20.0f, right);
        EXPECT_EQ (k.log.calls, (std::vector<std::string>{ "start" }));
        // A pixel is worth 0.01, so 10 pixels up give 0.1.
        drag (k.knob, 30.0f, 10.0f, right);
        release (k.knob, 30.0f, 10.0f);
        EXPECT_EQ (k.log.calls, (std::vector<std::string>{ "start", panEntry (0.1f), "end" }));
    }

    TEST (PanKnobMouse, DragUpPansRightAndShiftIsFine)
    {
        {
            LoggedKnob k;
            press (k.knob, 22.0f, 30.0f);
            drag (k.knob, 22.0f, 20.0f);
            EXPECT_EQ (k.knob.getValueText(), "R10");
            // Measured from the press at y 30, this is 10 pixels down, so the pan is -0.1 and not
            // the 20-pixel step from the last event.
            drag (k.knob, 22.0f, 40.0f);
            EXPECT_EQ (k.knob.getValueText(), "L10");
        }
        {
            LoggedKnob k;
            press (k.knob, 22.0f, 30.0f);
            // Shift scales the movement by 0.3: 10 x 0.01 x 0.3 = 0.03, which snaps to the pan
            // already held and is not reported.
            drag (k.knob, 22.0f, 20.0f, shiftLeft);
            EXPECT_EQ (k.knob.getValueText(), "C"); // 0.03 snaps to centre
            EXPECT_EQ (k.log.calls, (std::vector<std::string>{ "start" }));
        }
        {
            // Shift pressed mid-drag applies to the whole distance at once.
            LoggedKnob k;
            press (k.knob, 22.0f, 30.0f);
            drag (k.knob, 22.0f, 0.0f);
            EXPECT_FLOAT_EQ (k.knob.getPan(), 0.3f);
            // 40 pixels from the press x 0.01 x 0.3 = 0.12, so the pan drops from 0.3 although the
            // pointer moved further up.
            drag (k.knob, 22.0f, -10.0f, shiftLeft);
            EXPECT_FLOAT_EQ (k.knob.getPan(), 0.12f);
            drag (k.knob, 22.0f, -300.0f);
            EXPECT_FLOAT_EQ (k.knob.getPan(), 1.0f);
            release (k.knob, 22.0f, -300.0f);
            EXPECT_EQ (k.log.calls.back(), "end");
            // One report for each drag and none from the press, which would have made it four.
            EXPECT_EQ (k.pans.size(), 3u);
        }
    }

    TEST (PanKnobMouse, CtrlPressCentresAsOneGesture)
    {
        // The second start value is already centred and must still produce the complete gesture.
        for (auto start : { -0.6f, 0.0f })
        {
            LoggedKnob k;
            k.knob.setPan (start);
            press (k.knob, 22.0f, 20.0f, ctrlLeft);
            EXPECT_EQ (k.log.calls, (std::vector<std::string>{ "start", panEntry (0.0f), "end" })) << start;
            drag (k.knob, 22.0f, 0.0f);
            release (k.knob, 22.0f, 0.0f);
            EXPECT_EQ (k.log.calls.size(), 3u);
        }
    }

    TEST (PanKnobMouse, WheelStepsAndSidewaysGoesToTheParent)
    {
        struct Parent : juce::Component
        {
            int wheels = 0;
            void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        } parent;

        LoggedKnob k;
        // The parent is declared before the knob, so the knob is destroyed first and detaches from
        // a live parent.
        parent.addAndMakeVisible (k.knob);

        wheel (k.knob, 22.0f, 20.0f, 0.0f, 3.0f); // a tenth per unit
        EXPECT_FLOAT_EQ (k.knob.getPan(), 0.3f);
        wheel (k.knob, 22.0f, 20.0f, 0.0f, -2.8f); // 0.02 snaps to centre
        EXPECT_EQ (k.knob.getPan(), 0.0f);
        // Steps start from the snapped pan, not from a running total: with the 0.02 left over from
        // the last step this would reach 0.06 and escape the snap.
        wheel (k.knob, 22.0f, 20.0f, 0.0f, 0.4f); // 0.04 snaps: unchanged, not reported
        EXPECT_EQ (k.pans.size(), 2u);

        // The horizontal part is larger, so the event goes up to the parent and leaves the pan
        // alone.
        wheel (k.knob, 22.0f, 20.0f, 1.0f, 0.5f);
        EXPECT_EQ (parent.wheels, 1);
        EXPECT_EQ (k.pans.size(), 2u);
        EXPECT_TRUE (std::find (k.log.calls.begin(), k.log.calls.end(), "start") == k.log.calls.end());
    }

    TEST (PanKnobMouse, DoubleClickInTheSquareOpensTheEditor)
    {
        LoggedKnob k;
        // y 50 is below the 45-pixel square, so the knob's own handler does nothing.
        k.knob.mouseDoubleClick (at (k.knob, { 22.0f, 50.0f }, left, 2));
        EXPECT_FALSE (k.knob.valueLabel.isBeingEdited());
        k.knob.mouseDoubleClick (at (k.knob, { 22.0f, 20.0f }, left, 2));
        EXPECT_TRUE (k.knob.valueLabel.isBeingEdited());
        // Closes the editor and discards its text before the knob is destroyed.
        k.knob.valueLabel.hideEditor (true);
    }

    TEST (PanKnobStyle, AuxStyleIsOneWay)
    {
        FilmstripPanKnob knob;
        auto& repaints = countRepaints (knob);
        EXPECT_EQ (knob.getStyle(), 0);
        knob.setAuxStyle();
        EXPECT_EQ (knob.getStyle(), 1);
        const auto count = repaints.count;
        // A repeat must return early, without another repaint.
        knob.setAuxStyle();
        EXPECT_EQ (repaints.count, count);
    }

    TEST (PanKnobLayout, LabelFillsBelowTheSquare)
    {
        FilmstripPanKnob knob;
        knob.setSize (52, 60);
        // The square is centred with integer division, (52 - 45) / 2 = 3, and the label takes the
        // remaining 15 pixels at full width.
        EXPECT_EQ (knob.getKnobBounds(), juce::Rectangle<int> (3, 0, 45, 45));
        EXPECT_EQ (knob.valueLabel.getBounds(), juce::Rectangle<int> (0, 45, 52, 15));
        // Shorter than the square: the label collapses to zero height at the bottom edge instead
        // of getting a negative height.
        knob.setSize (52, 30);
        EXPECT_EQ (knob.valueLabel.getBounds(), juce::Rectangle<int> (0, 30, 52, 0));
    }
} // namespace FilmstripPanKnobTests
