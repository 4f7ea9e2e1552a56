/*
 * Sends clicks and keys through a real test window to the in-place editors of the fader, the pan
 * knob and the inline text editor, and checks what they report and in which order. A test opens an
 * editor, replaces its text, then ends the edit with Tab, Return, Escape or a click elsewhere. The
 * callbacks write short strings into a CallLog, so one comparison covers names, values and
 * sequence. Closing, Tab reports and disposal may come on a later message, so the tests wait for
 * them before going on.
 */
#include "ControlEvents.h"

#include "support/GuiTestSupport.h"
#include "support/TestWindow.h"

#include "ui/controls/Fader.h"
#include "ui/controls/FilmstripPanKnob.h"
#include "ui/controls/InlineTextEditor.h"

#include <gtest/gtest.h>

namespace ValueEditorKeyTests
{
    using namespace ControlEvents;

    const juce::KeyPress tab{ juce::KeyPress::tabKey };
    // Modifiers can only be given to a KeyPress together with a text character; the 0 says that
    // the key carries none.
    const juce::KeyPress shiftTab{ juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };
    const juce::KeyPress returnKey{ juce::KeyPress::returnKey };

    // Needs an open editor, since getCurrentTextEditor() returns null otherwise. The whole text is
    // replaced and no change message is sent, so nothing is reported before the key or click that
    // ends the edit.
    void typeText (juce::Label& label, const juce::String& text)
    {
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
    }

    TEST (ValueEditorKeys, DoubleClickOpensTheGainEditorWithEverythingSelected)
    {
        Fader fader;
        fader.setValueDb (-6.0f);
        OkariTest::TestWindow window (fader);

        window.click (fader.valueLabel, { 20.0f, 9.0f });
        EXPECT_FALSE (fader.valueLabel.isBeingEdited()) << "a single click does not edit";

        window.doubleClick (fader.valueLabel, { 20.0f, 9.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return fader.valueLabel.isBeingEdited(); }));
        auto* editor = fader.valueLabel.getCurrentTextEditor();
        EXPECT_EQ (editor->getText(), "-6.0");
        // "-6.0" has four characters, so the range from 0 to 4 is the whole text and the first key
        // typed would replace it.
        EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, 4));
    }

    TEST (ValueEditorKeys, TabCommitsClosesThenMovesOn)
    {
        Fader fader;
        CallLog log;
        fader.onDragStart = log.logs ("start");
        // The 1 is the number of decimals in the log: typing "-12" is logged as "value -12.0".
        fader.onValueChange = log.logsValue ("value", 1);
        fader.onDragEnd = log.logs ("end");
        fader.onTab = log.logs ("tab");
        fader.onShiftTab = log.logs ("shift tab");
        OkariTest::TestWindow window (fader);

        fader.valueLabel.showEditor();
        typeText (fader.valueLabel, "-12");
        // The key must be consumed and the editor closed before keyPress() returns. The move to
        // another control comes after that, so the callback finds no editor still open.
        EXPECT_TRUE (window.keyPress (shiftTab));
        EXPECT_FALSE (fader.valueLabel.isBeingEdited());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! log.calls.empty() && log.calls.back() == "shift tab"; }));
        // onDragEnd is logged as well, so the exact list also says that a typed value reports a
        // start and a value but no end.
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "start", "value -12.0", "shift tab" }));

        // Unchanged text: nothing to commit, still moves on.
        log.clear();
        fader.valueLabel.showEditor();
        EXPECT_TRUE (window.keyPress (tab));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! log.calls.empty(); }));
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "tab" }));
        EXPECT_EQ (fader.valueLabel.getText(), "-12.0");
    }

    TEST (ValueEditorKeys, ReturnCommitsAndEscapeDiscards)
    {
        FilmstripPanKnob knob;
        knob.setSize (52, 61);
        CallLog log;
        knob.onDragStart = log.logs ("start");
        knob.onPanChange = log.logsValue ("pan", 2);
        OkariTest::TestWindow window (knob);

        window.doubleClick (knob, { 26.0f, 20.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return knob.valueLabel.isBeingEdited(); }));
        log.clear(); // each press of the double-click was a gesture of its own
        // A lower-case side letter is accepted: "r40" becomes the pan value 0.40, and the label
        // then shows it in its own form as "R40".
        typeText (knob.valueLabel, "r40");
        window.keyPress (returnKey);
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! knob.valueLabel.isBeingEdited(); }));
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "start", "pan 0.40" }));
        EXPECT_EQ (knob.valueLabel.getText(), "R40");

        log.clear();
        knob.valueLabel.showEditor();
        typeText (knob.valueLabel, "L90");
        window.keyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! knob.valueLabel.isBeingEdited(); }));
        // Extra messages are run so that a commit arriving late, after the editor has closed,
        // would still land in the log.
        OkariTest::pumpMessages (20);
        EXPECT_TRUE (log.calls.empty());
        EXPECT_EQ (knob.valueLabel.getText(), "R40");
    }

    TEST (ValueEditorKeys, TabThatReopensTheSameEditorAHundredTimes)
    {
        // The owner's Tab moves to "the next strip", which here is the same control.
        for (int controlKind = 0; controlKind < 2; ++controlKind)
        {
            Fader fader;
            FilmstripPanKnob knob;
            knob.setSize (52, 61);
            // The casts give both branches of the conditional the same type. Both controls are
            // created in each pass, but only the chosen one is put into the window.
            juce::Component& control = controlKind == 0 ? (juce::Component&)fader : (juce::Component&)knob;
            juce::Label& label = controlKind == 0 ? fader.valueLabel : knob.valueLabel;

            int tabs = 0, values = 0;
            // One handler serves both controls. It reopens the label from inside the Tab report,
            // which works only if the old editor has gone by then: showEditor() does nothing while
            // an editor is open, and the check at the top of the loop would fail.
            fader.onTab = knob.onTab = [&]
            { ++tabs; label.showEditor(); };
            fader.onValueChange = knob.onPanChange = [&] (float)
            { ++values; };

            OkariTest::TestWindow window (control);
            label.showEditor();

            for (int i = 0; i < 100; ++i)
            {
                ASSERT_TRUE (label.isBeingEdited()) << i;
                // Runs from -1 to -50 and then again from -1, so each text differs from the one
                // before. That matters for the count of 100, since unchanged text commits nothing.
                typeText (label, juce::String (-(i % 50) - 1));
                ASSERT_TRUE (window.keyPress (tab)) << i;
                ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                                   { return tabs == i + 1; }))
                    << i;
            }

            EXPECT_EQ (values, 100);
            EXPECT_TRUE (label.isBeingEdited());
            // The last Tab has left an editor open. The true discards its text, so closing it
            // commits no further value.
            label.hideEditor (true);
        }
    }

    TEST (ValueEditorKeys, InlineEditorTabReachesItsListenerThroughTheWindow)
    {
        juce::Component holder;
        holder.setSize (200, 40);
        auto editor = std::make_unique<Okari::InlineTextEditor> ("Mixer 1");
        editor->setBounds (10, 8, 150, 24);
        holder.addAndMakeVisible (*editor);
        // The commit callback gives the unique_ptr away, so after that the test can follow the
        // editor only through this pointer.
        juce::Component::SafePointer<Okari::InlineTextEditor> watch (editor.get());

        CallLog log;
        logOutcomes (*editor, log);
        // Set after logOutcomes(), so this is the commit handler that stays. It disposes of the
        // editor from inside the editor's own callback, as an owner would that removes it on
        // commit.
        editor->onCommit = [&] (const juce::String& text)
        {
            log.add ("commit " + text.toStdString());
            Okari::InlineTextEditor::dispose (std::move (editor));
        };

        OkariTest::TestWindow window (holder);
        // The window delivers keys to the focused component, so the test must wait for the focus
        // before it presses Tab.
        editor->editor.grabKeyboardFocus();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return watch->editor.hasKeyboardFocus (false); }));
        editor->editor.setText ("  Drums ", false);

        EXPECT_TRUE (window.keyPress (shiftTab));
        // The spaces around "  Drums " are trimmed before the commit. The Tab report still follows
        // the commit, although the owner has given the editor up in between, so the editor must
        // live until both reports are out.
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "commit Drums", "tab back" }));
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return watch == nullptr; }));
        OkariTest::pumpMessages (20);
        EXPECT_EQ (log.calls.size(), 2u) << "the focus loss of the disposal reports nothing";
    }

    TEST (ValueEditorKeys, InlineEditorCommitsWhenTheUserClicksElsewhere)
    {
        juce::Component holder, elsewhere;
        holder.setSize (200, 80);
        elsewhere.setBounds (0, 40, 200, 40);
        // A plain component does not take the keyboard focus. This one has to, so that a click on
        // it takes the focus from the text editor.
        elsewhere.setWantsKeyboardFocus (true);
        holder.addAndMakeVisible (elsewhere);
        auto editor = std::make_unique<Okari::InlineTextEditor> ("Bus");
        editor->setBounds (10, 8, 150, 24);
        holder.addAndMakeVisible (*editor);
        juce::Component::SafePointer<Okari::InlineTextEditor> watch (editor.get());

        CallLog log;
        editor->onCommit = [&] (const juce::String& text)
        {
            log.add ("commit " + text.toStdString());
            Okari::InlineTextEditor::dispose (std::move (editor));
        };
        // Logged so that the exact comparison at the end also rules out a cancel beside the
        // commit.
        editor->onCancel = log.logs ("cancel");

        OkariTest::TestWindow window (holder);
        editor->editor.grabKeyboardFocus();
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return watch->editor.hasKeyboardFocus (false); }));
        editor->editor.setText ("Bus 2", false);

        window.click (elsewhere, { 50.0f, 20.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return watch == nullptr; }));
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "commit Bus 2" }));
    }

    TEST (ValueEditorKeys, ClickingElsewhereCommitsTheGainEditor)
    {
        juce::Component holder, elsewhere;
        holder.setSize (120, 200);
        elsewhere.setBounds (60, 0, 60, 200);
        // Unlike the target in the inline editor's test, this component is not told to want the
        // keyboard focus; the click alone has to end the edit.
        holder.addAndMakeVisible (elsewhere);
        Fader fader;
        fader.setBounds (0, 0, 40, 200);
        holder.addAndMakeVisible (fader);

        CallLog log;
        fader.onDragStart = log.logs ("start");
        fader.onValueChange = log.logsValue ("value", 1);
        OkariTest::TestWindow window (holder);

        fader.valueLabel.showEditor();
        // The unit is allowed in typed text: "-9 dB" is read as -9.0, and the label shows the
        // number without it.
        typeText (fader.valueLabel, "-9 dB");
        window.click (elsewhere, { 30.0f, 100.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return ! fader.valueLabel.isBeingEdited(); }));
        EXPECT_EQ (log.calls, (std::vector<std::string>{ "start", "value -9.0" }));
        EXPECT_EQ (fader.valueLabel.getText(), "-9.0");
    }
} // namespace ValueEditorKeyTests
