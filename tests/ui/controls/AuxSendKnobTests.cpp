/*
 * Exercises a send-level knob through its setters, synthetic mouse and keyboard input, and the
 * pixels it paints. Where callbacks matter, a LoggedKnob appends them to one CallLog, which is
 * compared with the exact sequence expected, so order, repeats and absences count as much as
 * values. Levels run from -100 dB to 10 dB, a span of 110 dB from which the drag, wheel and frame
 * figures below are worked out. Cases that need keyboard focus or screen output put the knob in a
 * TestWindow and wait with pumpUntil, because those results arrive through the message loop.
 */
#include "ControlEvents.h"

#include "support/TestWindow.h"

#include "resources/EmbeddedImages.h"
#include "ui/controls/AuxSendKnob.h"

#include <gtest/gtest.h>

namespace AuxSendKnobTests
{
    using namespace ControlEvents;

    const juce::ModifierKeys altLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier };
    const juce::ModifierKeys altShiftLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier };

    /** A knob at its strip size whose callbacks are logged in order. */
    struct LoggedKnob
    {
        // The callbacks hold a pointer to log, so knob and log live and die together in one
        // struct. A test may replace a callback afterwards, as the Tab test does with onTab; that
        // event then no longer reaches the log. Levels are logged to one decimal, so the text to
        // expect is "level -56.0", not "level -56".
        LoggedKnob()
        {
            const auto size = Okari::AuxSendKnob::getKnobSize();
            knob.setSize (size, size);
            knob.onLevelChange = log.logsValue ("level", 1);
            knob.onTapPointToggled = log.logs ("tap");
            knob.onEnabledToggled = log.logs ("enabled");
            knob.onGestureStart = log.logs ("start");
            knob.onGestureEnd = log.logs ("end");
            knob.onTab = log.logs ("tab");
            knob.onShiftTab = log.logs ("shift tab");
        }

        Okari::AuxSendKnob knob;
        CallLog log;
    };

    using Calls = std::vector<std::string>;

    TEST (AuxSendKnob, SizeFramesAndTheLevelScale)
    {
        EXPECT_EQ (Okari::AuxSendKnob::getKnobSize(), 27);

        // The frames fit the level's share of the 110 dB range times 199, rounded: -45 dB is 0.5,
        // or 99.5, giving 100, and 0 dB is 100/110, or 180.9, giving 181. A level below the range,
        // such as -120, uses frame 0.
        const struct
        {
            float db;
            int frame;
        } frames[] = { { -100.0f, 0 }, { -120.0f, 0 }, { -45.0f, 100 }, { 10.0f, 199 }, { 0.0f, 181 } };

        for (const auto& f : frames)
            EXPECT_EQ (Okari::AuxSendKnob::frameIndexForLevel (f.db), f.frame) << f.db;

        // Proportions outside 0 to 1 land exactly on an end of the range, while the inner point is
        // calculated, -100 + 0.5 * 110 = -45, and so gets a float tolerance.
        EXPECT_EQ (Okari::AuxSendKnob::levelOfProportion (-0.5f), -100.0f);
        EXPECT_EQ (Okari::AuxSendKnob::levelOfProportion (2.0f), 10.0f);
        EXPECT_FLOAT_EQ (Okari::AuxSendKnob::levelOfProportion (0.5f), -45.0f);
    }

    TEST (AuxSendKnob, SettersShowValuesWithoutCallbacks)
    {
        LoggedKnob k;
        // The counter goes in after the constructor has set the size, so the resize is not
        // counted. The helper also makes the knob visible, without which JUCE would drop the
        // repaint requests.
        auto& repaints = countRepaints (k.knob);

        k.knob.setLevelDb (15.0f);
        EXPECT_EQ (k.knob.getLevelDb(), 10.0f);
        k.knob.setLevelDb (-150.0f);
        EXPECT_EQ (k.knob.getLevelDb(), -100.0f);
        k.knob.setEnabled (false);
        k.knob.setTapPoint (1);
        // Four real changes: the level to 10, the level to -100, the switch off and the tap point
        // to 1. Clamped input counts by the value it ends up as.
        EXPECT_EQ (repaints.count, 4);

        k.knob.setLevelDb (-100.0f);
        k.knob.setEnabled (false);
        k.knob.setTapPoint (1);
        EXPECT_EQ (repaints.count, 4) << "unchanged values do not repaint";
        EXPECT_TRUE (k.log.calls.empty());
        EXPECT_TRUE (k.knob.isVisible()) << "the send switch is not the component's";
    }

    TEST (AuxSendKnob, ValueTexts)
    {
        // The text turns to "-inf" before the range ends: -99 already reads so, while -98.5 is
        // still a number. Other levels round to one decimal, 6.26 to "6.3". Only the bubble
        // carries the unit.
        const struct
        {
            float db;
            const char* label;
            const char* bubble;
        } cases[] = { { -100.0f, "-inf", "-inf dB" }, { -99.0f, "-inf", "-inf dB" }, { -98.5f, "-98.5", "-98.5 dB" }, { 0.0f, "0.0", "0.0 dB" }, { 6.26f, "6.3", "6.3 dB" } };

        Okari::AuxSendKnob knob;

        for (const auto& c : cases)
        {
            knob.setLevelDb (c.db);
            EXPECT_EQ (knob.getValueText(), c.label) << c.db;
            EXPECT_EQ (knob.getBubbleText(), c.bubble) << c.db << ": no aux name, no name line";
        }

        // The knob still holds 6.26 dB from the last row, so a row added at the end of the table
        // changes the text expected here.
        knob.setAuxName ("Reverb");
        EXPECT_EQ (knob.getBubbleText(), "Reverb\n6.3 dB");
    }

    TEST (AuxSendKnob, PressModifiers)
    {
        // Alt takes precedence over Shift: with both held, only the send switch toggles and the
        // tap point stays at 0. Ctrl+click reports its level within a gesture even though the knob
        // already stands at -100, unlike a drag, which leaves out unchanged levels.
        const struct
        {
            juce::ModifierKeys mods;
            Calls calls;
            bool enabled;
            int tapPoint;
        } cases[] = {
            { altLeft, { "enabled" }, false, 0 },
            { altShiftLeft, { "enabled" }, false, 0 },
            { shiftLeft, { "tap" }, true, 1 },
            { ctrlLeft, { "start", "level -100.0", "end" }, true, 0 },
        };

        for (const auto& c : cases)
        {
            // A press flips the knob's own switch or tap point, so each row needs a fresh knob; a
            // shared one would carry the state into the next row.
            LoggedKnob k;
            k.knob.setLevelDb (-100.0f);
            OkariTest::click (k.knob, { 10.0f, 10.0f }, c.mods);

            EXPECT_EQ (k.log.calls, c.calls);
            EXPECT_EQ (k.knob.isSendEnabled(), c.enabled);
            EXPECT_EQ (k.knob.getTapPoint(), c.tapPoint);
            EXPECT_EQ (k.knob.getLevelDb(), -100.0f);
        }

        LoggedKnob k;
        k.knob.setLevelDb (3.0f);
        OkariTest::click (k.knob, { 10.0f, 10.0f }, ctrlLeft);
        EXPECT_EQ (k.knob.getLevelDb(), -100.0f) << "Ctrl+click resets the send";
    }

    TEST (AuxSendKnob, DraggingAndTheWheel)
    {
        // The knob starts at -100 dB and y shrinks upwards. Each pixel is 0.008 of the range, so
        // 50 px up adds 0.4 * 110 = 44 dB and gives -56. The last drag, 300 px up, stays clamped
        // at 10 dB and therefore adds no third level entry.
        LoggedKnob k;
        OkariTest::mouseDown (k.knob, { 10.0f, 200.0f });
        OkariTest::mouseDrag (k.knob, { 10.0f, 150.0f });
        EXPECT_FLOAT_EQ (k.knob.getLevelDb(), -56.0f);
        OkariTest::mouseDrag (k.knob, { 10.0f, 200.0f - 125.0f });
        EXPECT_EQ (k.knob.getLevelDb(), 10.0f) << "125 px up spans the range";
        OkariTest::mouseDrag (k.knob, { 10.0f, 200.0f - 300.0f });
        OkariTest::mouseUp (k.knob, { 10.0f, 200.0f - 300.0f });
        EXPECT_EQ (k.log.calls, (Calls{ "start", "level -56.0", "level 10.0", "end" })) << "an unchanged level is not reported";

        // Shift makes the drag four times finer, over the whole distance.
        LoggedKnob fine;
        OkariTest::mouseDown (fine.knob, { 10.0f, 100.0f });
        OkariTest::mouseDrag (fine.knob, { 10.0f, 50.0f }, shiftLeft);
        // With Shift a pixel is worth 0.002 of the range instead of 0.008, so 50 px adds 11 dB and
        // gives -89. The press itself had no modifier: the drag event's own Shift decides.
        EXPECT_NEAR (fine.knob.getLevelDb(), -100.0f + 50.0f * 0.002f * 110.0f, 0.01f);
        OkariTest::mouseUp (fine.knob, { 10.0f, 50.0f });

        // The wheel: 0.05 of the range per unit, no gesture calls; a sideways wheel goes to the parent.
        LoggedKnob wheel;
        wheel.knob.setLevelDb (-45.0f);
        OkariTest::mouseWheel (wheel.knob, { 5.0f, 5.0f }, 0.0f, 1.0f);
        // One unit up adds 0.05 * 110 = 5.5 dB to -45.
        EXPECT_NEAR (wheel.knob.getLevelDb(), -39.5f, 0.01f);
        // The horizontal 2.0 outweighs the vertical 0.5, so the knob ignores the whole event. Had
        // it used the vertical part, the level would have risen by 2.75 dB and a second entry been
        // logged.
        OkariTest::mouseWheel (wheel.knob, { 5.0f, 5.0f }, 2.0f, 0.5f);
        EXPECT_NEAR (wheel.knob.getLevelDb(), -39.5f, 0.01f);
        EXPECT_EQ (wheel.log.calls, (Calls{ "level -39.5" }));
    }

    TEST (AuxSendKnob, TypedLevels)
    {
        // The unit is optional, in either case and with or without a space; "off" and "-inf" mean
        // the bottom of the range. Numbers are clamped after parsing, so 12 gives 10 and -200
        // gives -100, and an exponent is accepted. Text with anything left over, such as "5 dB x",
        // or without a digit is refused: the gesture still opens and closes, but no level is
        // reported between.
        const struct
        {
            const char* typed;
            Calls calls;
        } cases[] = {
            { "5dB", { "start", "level 5.0", "end" } },
            { "-3 db", { "start", "level -3.0", "end" } },
            { "OFF", { "start", "level -100.0", "end" } },
            { " -INF ", { "start", "level -100.0", "end" } },
            { "12", { "start", "level 10.0", "end" } },
            { "-200", { "start", "level -100.0", "end" } },
            { "1e1", { "start", "level 10.0", "end" } },
            { "abc", { "start", "end" } },
            { "5 dB x", { "start", "end" } },
            { "-", { "start", "end" } },
            { ".", { "start", "end" } },
            { "e", { "start", "end" } },
            { "db", { "start", "end" } },
        };

        for (const auto& c : cases)
        {
            LoggedKnob k;
            k.knob.setLevelDb (-20.0f);
            OkariTest::TestWindow window (k.knob); // the editor takes the keyboard focus
            k.knob.showTextEntry();
            auto* label = k.knob.getValueLabel();
            ASSERT_NE (label, nullptr);
            ASSERT_NE (label->getCurrentTextEditor(), nullptr) << c.typed;
            // The 37 x 16 label is centred on the 27 px knob and reaches 5 px beyond each side:
            // (27 - 37) / 2 = -5 across, and (27 - 16) / 2 = 5.5, cut to 5, down.
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (-5, 5, 37, 16));

            // In both calls false is the important part: setText sends no change message, and
            // hideEditor keeps the typed text instead of discarding it, which makes the label
            // commit it.
            label->getCurrentTextEditor()->setText (c.typed, false);
            label->hideEditor (false);

            EXPECT_EQ (k.log.calls, c.calls) << c.typed;

            // A two-entry log marks a refused text. The level must then really be the old one, not
            // merely go unreported.
            if (c.calls.size() == 2)
            {
                EXPECT_EQ (k.knob.getLevelDb(), -20.0f) << c.typed;
            }

            // The label's removal is looked for only after the queued messages have run, so the
            // check does not depend on it happening inside hideEditor.
            flushMessages();
            EXPECT_EQ (k.knob.getValueLabel(), nullptr) << "the label goes after its edit";
        }
    }

    TEST (AuxSendKnob, TabInTheEditorCommitsThenMovesOn)
    {
        LoggedKnob k;
        k.knob.setLevelDb (-20.0f);
        OkariTest::TestWindow window (k.knob);

        // The Tab callback opens the same knob's entry again, as a one-strip tab does.
        int reopened = 0;
        // This replaces the logging callback, so no "tab" entry appears and the first commit
        // leaves exactly three entries in the log.
        k.knob.onTab = [&]
        {
            ++reopened;
            k.knob.showTextEntry();
        };

        k.knob.showTextEntry();
        k.knob.getValueLabel()->getCurrentTextEditor()->setText ("-6", false);
        // The key is sent to the window, not to the editor, so the editor must hold the keyboard
        // focus first.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return k.knob.getValueLabel()->getCurrentTextEditor()->hasKeyboardFocus (true); }));
        EXPECT_TRUE (window.keyPress (juce::KeyPress (juce::KeyPress::tabKey)));
        // The commit is expected as soon as keyPress returns, before any message is pumped; the
        // reopening is waited for separately.
        EXPECT_EQ (k.log.calls, (Calls{ "start", "level -6.0", "end" }));

        // Passes 1 to 49 each wait for that reopening and press Tab again, which with the first
        // press makes 50. Repeating it would expose the clearing away of an old label also taking
        // the new one, since the knob must again have a label in editing. The new entry shows
        // "-6.0", formatted from the level, not the "-6" that was typed.
        for (int i = 1; i < 50; ++i)
        {
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return reopened == i && k.knob.getValueLabel() != nullptr && k.knob.getValueLabel()->isBeingEdited(); }));
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return k.knob.getValueLabel()->getCurrentTextEditor()->hasKeyboardFocus (true); }));
            EXPECT_EQ (k.knob.getValueLabel()->getCurrentTextEditor()->getText(), "-6.0");
            EXPECT_TRUE (window.keyPress (juce::KeyPress (juce::KeyPress::tabKey)));
        }

        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return reopened == 50; }));
        // The 50th callback has already opened another editor, because it counts and reopens in
        // one go, so the text can be set at once. Shift+Tab uses onShiftTab, which still logs;
        // once its entry is last, the 2 must have been committed.
        k.knob.onTab = nullptr;
        k.knob.getValueLabel()->getCurrentTextEditor()->setText ("2", false);
        EXPECT_TRUE (window.keyPress (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return k.log.calls.back() == "shift tab"; }));
        EXPECT_EQ (k.knob.getLevelDb(), 2.0f);
    }

    TEST (AuxSendKnob, BubbleShowsNameAndLevelWhileHovered)
    {
        // The knob in a panel of a window, as in a strip.
        struct Panel : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2b5b3b)); }
        } panel;
        panel.setSize (300, 200);
        LoggedKnob k;
        k.knob.setAuxName ("Delay");
        k.knob.setLevelDb (-12.0f);
        k.knob.setTopLeftPosition (130, 120);
        panel.addAndMakeVisible (k.knob);
        OkariTest::TestWindow window (panel);

        window.mouseMove (k.knob, { 10.0f, 10.0f });
        // The bubble is not expected straight after the move, so the message loop runs until it
        // exists.
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return k.knob.getValueBubble() != nullptr; }));
        auto* bubble = k.knob.getValueBubble();
        // Shown inside the window, not as a window of its own, whose transparent
        // corners come out black on a display without a compositor.
        EXPECT_FALSE (bubble->isOnDesktop());
        EXPECT_EQ (bubble->getParentComponent(), &panel);
        EXPECT_TRUE (bubble->isAlwaysOnTop());
        EXPECT_TRUE (bubble->isVisible());
        EXPECT_EQ (k.knob.getBubbleText(), "Delay\n-12.0 dB");

        // On screen (once the window is up): the bubble's corner shows the panel
        // through, its middle the bubble. A loaded server may show the panel a
        // while before the bubble over it, so the wait is for both.
        auto const area = bubble->getBounds();
        // These bounds are relative to the panel, the bubble's parent. The panel is also the
        // window's content, so the same coordinates serve for probing the grabbed picture.
        ASSERT_FALSE (area.isEmpty());
        juce::Image shown;
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           {
                                               shown = window.grab ("screen");
                                               return shown.isValid() && OkariTest::pixelIs (shown, 1, 1, 0xff2b5b3b)
                                                      && ! OkariTest::pixelIs (shown, area.getCentreX(), area.getCentreY(), 0xff2b5b3b);
                                           },
                                           60000));
        EXPECT_TRUE (OkariTest::pixelIs (shown, area.getX(), area.getY(), 0xff2b5b3b)) << area.toString();
        EXPECT_TRUE (OkariTest::pixelIs (shown, area.getRight() - 1, area.getY(), 0xff2b5b3b)) << area.toString();
        auto const middle = shown.getPixelAt (area.getCentreX(), area.getCentreY());
        EXPECT_NE (middle.getARGB(), 0xff2b5b3bu);
        EXPECT_NE (middle.getARGB(), 0xff000000u);

        // A drag keeps the bubble and updates it, even when it leaves the knob.
        window.mouseDown (k.knob, { 10.0f, 10.0f });
        // At 0.88 dB per pixel, 20 px up takes -12 to 5.6 dB. The next drag is 25 px above the
        // press, which adds 22 dB in total and just reaches 10.0; its 50 px sideways add nothing.
        window.mouseDrag (k.knob, { 10.0f, 10.0f - 20.0f });
        window.mouseDrag (k.knob, { 60.0f, 10.0f - 25.0f });
        EXPECT_EQ (k.knob.getValueBubble(), bubble);
        EXPECT_TRUE (bubble->isVisible());
        EXPECT_EQ (k.knob.getBubbleText(), "Delay\n10.0 dB");
        auto picture = bubble->createComponentSnapshot (bubble->getLocalBounds());
        OkariTest::saveSnapshot (picture, OkariTest::snapshotName ("bubble"));

        window.mouseUp (k.knob, { 60.0f, 10.0f - 25.0f });
        OkariTest::mouseExit (k.knob, { 60.0f, -15.0f });
        EXPECT_EQ (k.knob.getValueBubble(), nullptr) << "the bubble goes with the mouse";
    }

    TEST (AuxSendKnob, FilmstripByStateAndTheFallback)
    {
        // Disabled wins over the tap point: both tap points share the grey strip, and the colour
        // tells them apart only while the send is on.
        const struct
        {
            bool enabled;
            int tapPoint;
            const char* name;
        } states[] = { { true, 0, "blue" }, { true, 1, "yellow" }, { false, 0, "grey" }, { false, 1, "grey" } };

        for (const auto& s : states)
        {
            Okari::AuxSendKnob knob;
            knob.setEnabled (s.enabled);
            knob.setTapPoint (s.tapPoint);
            const auto& strip = knob.getFilmstrip();
            ASSERT_TRUE (strip.isValid()) << s.name;
            EXPECT_EQ (strip.getWidth(), 201 * 256) << s.name;
            // Comparing juce::Image objects compares the shared pixel data they refer to, not the
            // pixels. This passes only if the knob and EmbeddedImages::get hand out the same
            // image; an identical copy would fail.
            EXPECT_TRUE (strip == Okari::EmbeddedImages::get (juce::String ("knob_6x12_") + s.name + "_128_2x.png")) << s.name;
        }
    }

    TEST (AuxSendKnob, PaintsTheFrameOfItsLevelOrAGreyOutline)
    {
        Okari::AuxSendKnob knob;
        knob.setSize (27, 27);
        knob.setLevelDb (10.0f);

        juce::Image fallback (juce::Image::ARGB, 27, 27, true);
        {
            // The Graphics has its own scope so that drawing has ended before the pixels are read.
            juce::Graphics g (fallback);
            knob.paintWithImage (g, juce::Image());
        }
        OkariTest::saveSnapshot (fallback, OkariTest::snapshotName ("fallback"));
        // The outline is probed at the left and right edges halfway down, and the centre must stay
        // fully transparent: a missing image gives a frame, not a filled square.
        EXPECT_TRUE (pixelIs (fallback, 0, 13, 0xff808080));
        EXPECT_TRUE (pixelIs (fallback, 26, 13, 0xff808080));
        EXPECT_TRUE (pixelIs (fallback, 13, 13, 0x00000000));

        // The drawn frame is the last one: the same pixels as that frame scaled alone.
        const auto shown = snapshot (knob);
        juce::Image expected (juce::Image::ARGB, 27, 27, true);
        {
            juce::Graphics g (expected);
            // At 10 dB the frame is 199, so the source square starts at x = 199 * 256. The strip
            // is 201 frames wide, so its final frame lies beyond the one shown at full level.
            g.drawImage (knob.getFilmstrip(), 0, 0, 27, 27, 199 * 256, 0, 256, 256);
        }

        for (const auto& p : { juce::Point<int> (13, 13), juce::Point<int> (5, 20), juce::Point<int> (20, 5), juce::Point<int> (13, 3) })
            EXPECT_TRUE (pixelIs (shown, p.x, p.y, expected.getPixelAt (p.x, p.y).getARGB())) << p.toString();
    }
} // namespace AuxSendKnobTests
