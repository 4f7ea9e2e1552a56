/*
 * Checks the fader's text, value mapping, layout and mouse handling by driving a real Fader with
 * simulated events and comparing the callbacks it makes. LoggedFader turns those callbacks into an
 * ordered list, so a test can check the order of a gesture as well as its values. Values run from
 * -60 to +10 dB. Setter calls stay silent and keep their exact value within that range, while
 * pointer and wheel changes snap to 0 dB when they land close to it. Most expected numbers follow
 * from the default 40 x 200 size, whose thumb travel is 134 pixels.
 */
#include "ControlEvents.h"

#include "ui/controls/Fader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FaderTests
{
    using namespace ControlEvents;

    // Builds the log line for a value. The 3 has to match the one given to logsValue in
    // LoggedFader, or equal values would compare as different strings.
    std::string valueEntry (float v)
    {
        return CallLog::entry ("value", v, 3);
    }

    /** A fader at its default 40 x 200 size whose callbacks are logged. */
    struct LoggedFader
    {
        Fader fader;
        CallLog log;
        // An alias for the log's own list of numbers, for tests that need a tolerance rather than
        // a text comparison.
        std::vector<float>& values = log.values;

        LoggedFader()
        {
            fader.onDragStart = log.logs ("start");
            fader.onDragEnd = log.logs ("end");
            fader.onValueChange = log.logsValue ("value", 3);
        }
    };

    TEST (FaderText, ShowsOneDecimalAndMinusInfAtTheBottom)
    {
        const struct
        {
            // Only the floor itself reads "-inf": -75 is clamped to -60 and shows it, while -59.96
            // is above the floor and rounds to "-60.0".
            float db;
            const char* text;
        } cases[] = { { -60.0f, "-inf" }, { -75.0f, "-inf" }, { 0.0f, "0.0" }, { 0.04f, "0.0" }, { -59.96f, "-60.0" }, { 6.0f, "6.0" }, { -6.0f, "-6.0" }, { 3.5f, "3.5" }, { 10.0f, "10.0" } };

        Fader fader;

        for (const auto& c : cases)
        {
            fader.setValueDb (c.db);
            EXPECT_EQ (fader.getValueText(), c.text) << c.db;
            EXPECT_EQ (fader.valueLabel.getText(), c.text) << c.db;
        }
    }

    TEST (FaderText, TypedGainTable)
    {
        const struct
        {
            // Typed gains clamp like model values (+20 gives 10, -90 gives -60) but do not snap:
            // 0.3 and -0.4 stay as typed, though a drag ending there would land on 0.
            const char* typed;
            float expected;
        } accepted[] = { { "-INF", -60.0f }, { "inf", -60.0f }, { "Inf dB", -60.0f }, { "-?", -60.0f }, { "-6dB", -6.0f }, { "-6 db", -6.0f }, { "-6DB", -6.0f }, { "+20", 10.0f }, { "-90", -60.0f }, { "0.3", 0.3f }, { "  -3 ", -3.0f }, { "-0.4", -0.4f } };

        for (const auto& c : accepted)
        {
            LoggedFader f;
            // No row expects -12, so an entry that was silently dropped could not pass.
            f.fader.setValueDb (-12.0f);
            typeInto (f.fader.valueLabel, c.typed);

            // A typed entry logs a start and a value but no end, unlike a mouse gesture.
            ASSERT_EQ (f.log.calls.size(), 2u) << c.typed;
            EXPECT_EQ (f.log.calls[0], "start") << c.typed;
            EXPECT_FLOAT_EQ (f.values.at (0), c.expected) << c.typed;
            EXPECT_FLOAT_EQ (f.fader.getValue(), c.expected) << c.typed;
            EXPECT_EQ (f.fader.valueLabel.getText(), f.fader.getValueText()) << c.typed;
        }
    }

    TEST (FaderText, TextWithoutANumberIsRefused)
    {
        // A lone "-" is refused although "-?" above counts as minus infinity. "1e999" is too large
        // for a floating-point number and must not come through as infinity.
        for (auto typed : { "abc", "", "dB", "-", "unity", "1e999" })
        {
            LoggedFader f;
            f.fader.setValueDb (-12.0f);
            typeInto (f.fader.valueLabel, typed);

            EXPECT_TRUE (f.log.calls.empty()) << typed;
            EXPECT_FLOAT_EQ (f.fader.getValue(), -12.0f) << typed;
            // The label returns to the current value, so refused text does not stay on screen.
            EXPECT_EQ (f.fader.valueLabel.getText(), "-12.0") << typed;
        }

        Fader direct;
        direct.setValueDb (4.0f);
        // Calls the parser without the label's editor; value and label must survive bad text on
        // this path too.
        direct.setValueFromText ("abc");
        EXPECT_FLOAT_EQ (direct.getValue(), 4.0f);
        EXPECT_EQ (direct.valueLabel.getText(), "4.0");
    }

    TEST (FaderText, TypedMinus100ShowsMinusInf)
    {
        LoggedFader f;
        // Starts from the default 0 dB. The callback gets the clamped -60, and the label shows the
        // resulting value instead of the typed text.
        typeInto (f.fader.valueLabel, "-100");
        EXPECT_EQ (f.fader.valueLabel.getText(), "-inf");
        EXPECT_EQ (f.log.calls, (std::vector<std::string>{ "start", valueEntry (-60.0f) }));
    }

    TEST (FaderValue, SetterClampsIgnoresNonFiniteAndNeverCallsBack)
    {
        LoggedFader f;
        f.fader.setValueDb (25.0f);
        EXPECT_FLOAT_EQ (f.fader.getValue(), 10.0f);
        f.fader.setValueDb (-0.3f);
        EXPECT_FLOAT_EQ (f.fader.getValue(), -0.3f); // no snap for model values
        // Non-finite values are dropped, not clamped: clamping would have turned the infinities
        // into -60 and 10.
        f.fader.setValueDb (std::nanf (""));
        f.fader.setValueDb (-INFINITY);
        f.fader.setValueDb (INFINITY);
        EXPECT_FLOAT_EQ (f.fader.getValue(), -0.3f);
        // Setting from the model must stay silent, otherwise a model update would come back as if
        // the user had made it.
        EXPECT_TRUE (f.log.calls.empty());
    }

    TEST (FaderValue, ProportionSnapsHalfADbAroundUnity)
    {
        // The range spans 70 dB, so 60 / 70 is unity. 60.49 is +0.49 dB and 59.51 is -0.49 dB,
        // both within the half dB that snaps to exactly 0.
        EXPECT_EQ (Fader::valueOfProportion (60.49f / 70.0f), 0.0f);
        EXPECT_EQ (Fader::valueOfProportion (59.51f / 70.0f), 0.0f);
        // 59.4 gives -0.6 dB, just outside the snap.
        EXPECT_NEAR (Fader::valueOfProportion (59.4f / 70.0f), -0.6f, 1e-4f);
        // Proportions outside 0 to 1 are held at the ends of the range, and the inverse does the
        // same for decibels.
        EXPECT_EQ (Fader::valueOfProportion (-1.0f), -60.0f);
        EXPECT_EQ (Fader::valueOfProportion (2.0f), 10.0f);
        EXPECT_EQ (Fader::proportionOfValue (-60.0f), 0.0f);
        EXPECT_EQ (Fader::proportionOfValue (-80.0f), 0.0f);
        EXPECT_EQ (Fader::proportionOfValue (10.0f), 1.0f);
    }

    TEST (FaderGeometry, LabelTakesTheFootUntilHidden)
    {
        Fader fader;
        fader.setSize (40, 200);

        EXPECT_EQ (fader.getFaderAreaHeight(), 180);
        // The label is 18 pixels high with a 2-pixel gap above it, which leaves 180 of the 200 for
        // the fader.
        EXPECT_EQ (fader.valueLabel.getBounds(), juce::Rectangle<int> (0, 182, 40, 18));
        EXPECT_TRUE (fader.valueLabel.isVisible());

        fader.setValueDb (0.0f);
        // 0 dB sits 6/7 of the 134-pixel travel up; the thumb overhangs 3 pixels each side.
        EXPECT_EQ (fader.getThumbBounds(), juce::Rectangle<int> (-3, 19, 46, 46));
        // The track starts half a thumb down, at 23, and its length is the area height less the
        // 46-pixel thumb: 180 - 46 = 134.
        EXPECT_EQ (fader.getTrackBounds(), juce::Rectangle<int> (19, 23, 3, 134));
        // 0 dB lies a seventh of the travel below the top: 134 / 7 is about 19.
        EXPECT_EQ (fader.getUnityLineY(), 23 + 19);

        fader.hideValueLabel();
        EXPECT_EQ (fader.getFaderAreaHeight(), 200);
        EXPECT_FALSE (fader.valueLabel.isVisible());
        // Without the label the thumb can travel 200 - 46 = 154 pixels.
        EXPECT_EQ (fader.getTrackBounds(), juce::Rectangle<int> (19, 23, 3, 154));
    }

    TEST (FaderMouse, PressOnTheThumbReportsTheUnchangedValue)
    {
        LoggedFader f;
        f.fader.setValueDb (-20.0f);
        const auto thumb = f.fader.getThumbBounds();

        // The value is reported even though it has not moved, so a listener gets the starting
        // point of the gesture along with its start.
        press (f.fader, 20.0f, (float)thumb.getCentreY());
        EXPECT_EQ (f.log.calls, (std::vector<std::string>{ "start", valueEntry (-20.0f) }));
        EXPECT_FLOAT_EQ (f.fader.getValue(), -20.0f);

        release (f.fader, 20.0f, (float)thumb.getCentreY());
        EXPECT_EQ (f.log.calls.back(), "end");
        EXPECT_EQ (f.log.calls.size(), 3u);
    }

    TEST (FaderMouse, PressOffTheThumbJumpsFirst)
    {
        LoggedFader f;
        // The fader starts at 0 dB with its thumb at y 19 to 65, so y 150 misses it and the thumb
        // jumps there, to about -56.3 dB.
        press (f.fader, 20.0f, 150.0f);

        // p = 1 - (150 - 23) / 134 of the 70-dB range above -60.
        const auto expected = (1.0f - 127.0f / 134.0f) * 70.0f - 60.0f;
        ASSERT_EQ (f.log.calls.size(), 2u);
        EXPECT_EQ (f.log.calls[0], "start");
        EXPECT_NEAR (f.values[0], expected, 1e-4f);
        EXPECT_NEAR (f.fader.getValue(), expected, 1e-4f);
        EXPECT_EQ (f.fader.valueLabel.getText(), f.fader.getValueText());
    }

    TEST (FaderMouse, CtrlPressResetsToUnityAsOneGesture)
    {
        // Starting at 0 matters too: a reset that changes nothing still reports the full start,
        // value, end.
        for (auto start : { -60.0f, -12.5f, 0.0f, 10.0f })
        {
            LoggedFader f;
            f.fader.setValueDb (start);
            press (f.fader, 20.0f, 150.0f, ctrlLeft);
            EXPECT_EQ (f.log.calls, (std::vector<std::string>{ "start", valueEntry (0.0f), "end" })) << start;
            EXPECT_EQ (f.fader.getValue(), 0.0f);

            // The reset has already sent its end, so a drag or release from the same press must
            // not reopen or close the gesture again.
            drag (f.fader, 20.0f, 10.0f, ctrlLeft);
            release (f.fader, 20.0f, 10.0f);
            EXPECT_EQ (f.log.calls.size(), 3u) << "nothing after a reset";
        }
    }

    TEST (FaderMouse, OtherButtonsAreIgnored)
    {
        LoggedFader f;
        // Unlike the pan knob, the fader takes no gesture from the right button.
        press (f.fader, 20.0f, 150.0f, right);
        drag (f.fader, 20.0f, 10.0f, right);
        release (f.fader, 20.0f, 10.0f);
        EXPECT_TRUE (f.log.calls.empty());
        EXPECT_EQ (f.fader.getValue(), 0.0f);
    }

    TEST (FaderMouse, DragFollowsThePointerAndShiftIsFine)
    {
        // -20 dB: thumb at y 57..103; 20 pixels are 20 x 70 / 134 dB.
        const auto full = 20.0f * 70.0f / 134.0f;

        {
            LoggedFader f;
            f.fader.setValueDb (-20.0f);
            press (f.fader, 20.0f, 80.0f);
            // 20 pixels up are about 10.45 dB, so the value ends near -9.55.
            drag (f.fader, 20.0f, 60.0f);
            EXPECT_NEAR (f.fader.getValue(), -20.0f + full, 1e-4f);
        }
        {
            LoggedFader f;
            f.fader.setValueDb (-20.0f);
            press (f.fader, 20.0f, 80.0f);
            // Shift scales the movement by 0.2, about 2.09 dB here.
            drag (f.fader, 20.0f, 60.0f, shiftLeft);
            EXPECT_NEAR (f.fader.getValue(), -20.0f + full * 0.2f, 1e-4f);
        }
        {
            // Shift pressed mid-drag scales the whole distance from the press at once.
            LoggedFader f;
            f.fader.setValueDb (-20.0f);
            press (f.fader, 20.0f, 80.0f);
            drag (f.fader, 20.0f, 70.0f);
            EXPECT_NEAR (f.fader.getValue(), -20.0f + full * 0.5f, 1e-4f);
            // The distance is measured from the press, not from the last event. The value
            // therefore falls back from about -14.8 to -17.9 although the pointer moved further
            // up.
            drag (f.fader, 20.0f, 60.0f, shiftLeft);
            EXPECT_NEAR (f.fader.getValue(), -20.0f + full * 0.2f, 1e-4f);
            // One report from the press and one from each of the two drags.
            EXPECT_EQ (f.values.size(), 3u);
            release (f.fader, 20.0f, 60.0f);
            EXPECT_EQ (f.log.calls.back(), "end");
        }
    }

    TEST (FaderMouse, DragReportsOnlyChangesAndSnapsToUnity)
    {
        const struct
        {
            // Around unity a pixel is about 0.52 dB. From -20, 37 pixels reach -0.67 and 40 reach
            // +0.90, both kept, while 38 (-0.15) and 39 (+0.37) snap to 0.
            int pixelsUp;
            float expected;
        } cases[] = { { 37, -20.0f + 37.0f * 70.0f / 134.0f }, { 38, 0.0f }, { 39, 0.0f }, { 40, -20.0f + 40.0f * 70.0f / 134.0f } };

        for (const auto& c : cases)
        {
            LoggedFader f;
            f.fader.setValueDb (-20.0f);
            press (f.fader, 20.0f, 80.0f);
            drag (f.fader, 20.0f, 80.0f - (float)c.pixelsUp);
            EXPECT_NEAR (f.fader.getValue(), c.expected, 1e-4f) << c.pixelsUp;
            const auto reported = f.values.size();
            // Repeats the same position, as a pointer moving sideways would.
            drag (f.fader, 20.0f, 80.0f - (float)c.pixelsUp);
            EXPECT_EQ (f.values.size(), reported) << "an unchanged value is not reported again";
        }

        LoggedFader f;
        f.fader.setValueDb (5.0f);
        press (f.fader, 20.0f, (float)f.fader.getThumbBounds().getCentreY());
        // Both ends clamp within one gesture, and running past the top does not keep the drag from
        // coming back down.
        drag (f.fader, 20.0f, -500.0f);
        EXPECT_EQ (f.fader.getValue(), 10.0f);
        drag (f.fader, 20.0f, 900.0f);
        EXPECT_EQ (f.fader.getValue(), -60.0f);
    }

    TEST (FaderMouse, WheelStepsAndSnaps)
    {
        const struct
        {
            // A unit is 2.8 dB: -3.2 goes to -0.4 and snaps to 0, -3.6 goes to -0.8 and stays, and
            // half a unit down from -20 gives -21.4. At either end the clamped value is unchanged,
            // so nothing is reported.
            float start, deltaY, expected;
            bool reported;
        } cases[] = { { -3.2f, 1.0f, 0.0f, true }, { -3.6f, 1.0f, -0.8f, true }, { 10.0f, 1.0f, 10.0f, false }, { -60.0f, -1.0f, -60.0f, false }, { -20.0f, -0.5f, -21.4f, true } };

        for (const auto& c : cases)
        {
            LoggedFader f;
            f.fader.setValueDb (c.start);
            wheel (f.fader, 20.0f, 50.0f, 0.0f, c.deltaY);
            EXPECT_NEAR (f.fader.getValue(), c.expected, 1e-4f) << c.start;
            EXPECT_EQ (f.values.size(), c.reported ? 1u : 0u) << c.start;
            // Wheel steps report bare values and open no gesture.
            EXPECT_EQ (std::find (f.log.calls.begin(), f.log.calls.end(), "start"), f.log.calls.end());
        }
    }

    // Stands in for a scrolling container and keeps the positions of the wheel events that reach
    // it, in its own coordinates.
    struct WheelRecordingParent : juce::Component
    {
        std::vector<juce::Point<int>> positions;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override
        {
            positions.push_back (e.getPosition());
        }
    };

    TEST (FaderMouse, SidewaysWheelScrollsTheParent)
    {
        WheelRecordingParent parent;
        // Declared after the parent, so the fader is destroyed first and leaves a parent that
        // still exists.
        LoggedFader f;
        parent.addAndMakeVisible (f.fader);
        f.fader.setTopLeftPosition (100, 50);

        // The horizontal part is larger, so the event belongs to the parent. It arrives in the
        // parent's coordinates: 100 + 5 and 50 + 7.
        wheel (f.fader, 5.0f, 7.0f, 0.5f, 0.2f);
        EXPECT_TRUE (f.values.empty());
        EXPECT_EQ (f.fader.getValue(), 0.0f);
        ASSERT_EQ (parent.positions.size(), 1u);
        EXPECT_EQ (parent.positions[0], juce::Point<int> (105, 57));

        // Now the vertical part is larger, so the fader uses the event and the parent sees nothing
        // new.
        wheel (f.fader, 5.0f, 7.0f, 0.2f, -0.5f);
        EXPECT_EQ (parent.positions.size(), 1u);
        EXPECT_EQ (f.values.size(), 1u);
    }

    TEST (FaderMouse, ShortFadersNeverReportANonFiniteValue)
    {
        // At these heights the 46-pixel thumb leaves zero or negative travel, with or without the
        // label, so dividing a pointer distance by the travel could give infinity or NaN.
        for (int height = 30; height <= 46; ++height)
        {
            for (bool label : { true, false })
            {
                LoggedFader f;
                f.fader.setSize (40, height);

                if (! label)
                    f.fader.hideValueLabel();

                f.fader.setValueDb (-6.0f);

                // Presses start above the fader and end below it, to cover points off the
                // component as well as on it.
                for (int y = -4; y <= height + 4; y += 2)
                {
                    f.values.clear();
                    f.log.clear();
                    press (f.fader, 20.0f, (float)y);
                    ASSERT_GE (f.log.calls.size(), 2u);
                    EXPECT_EQ (f.log.calls[0], "start");

                    for (int to = -50; to <= height + 50; to += 7)
                    {
                        drag (f.fader, 20.0f, (float)to);
                        // The fine drag follows at the same spot because Shift takes its own
                        // scaling path.
                        drag (f.fader, 20.0f, (float)to, shiftLeft);
                    }

                    release (f.fader, 20.0f, 0.0f);
                    wheel (f.fader, 20.0f, (float)y, 0.0f, 0.3f);

                    for (auto v : f.values)
                        ASSERT_TRUE (std::isfinite (v)) << "height " << height << " y " << y;

                    ASSERT_TRUE (std::isfinite (f.fader.getValue()));
                }
            }
        }
    }

    TEST (FaderMouse, ShortFaderPressKeepsTheValue)
    {
        LoggedFader f;
        // The label leaves a 20-pixel area, less than the thumb's height, so no pointer position
        // maps to a value. The press reports the current one and the drag adds nothing.
        f.fader.setSize (40, 40);
        f.fader.setValueDb (-6.0f);
        press (f.fader, 20.0f, 39.0f);
        drag (f.fader, 20.0f, 0.0f);
        EXPECT_EQ (f.log.calls, (std::vector<std::string>{ "start", valueEntry (-6.0f) }));
    }
} // namespace FaderTests
