/*
 * Checks the rule that builds a sequential channel name, and the dialog that collects its prefix,
 * start number, pad width and separator. The naming function is called directly; layout and typing
 * are checked on a bare dialog, while confirming and cancelling go through launch and a real
 * window. A launched window goes away on a later message turn, so those tests hold it by a
 * SafePointer and pump messages until the pointer reads null before they judge what the callback
 * recorded.
 */
#include "support/GuiTestSupport.h"
#include "ui/mixer/RenumberChannelsDialog.h"

#include <gtest/gtest.h>

namespace RenumberChannelsDialogTests
{
    // One run of the rename callback, copied by value so it can be read after the dialog has gone.
    // The numbers default to -1, which a digits-only field cannot produce.
    struct Call
    {
        juce::String prefix;
        int start = -1;
        int pad = -1;
        juce::String separator;
    };

    TEST (RenumberedName, FollowsTheNamingRule)
    {
        struct Case
        {
            const char* prefix;
            int number, width;
            const char* separator;
            const char* expected;
        };

        // The width counts digits alone, not the sign: -7 at width 3 becomes "-" plus "007", four
        // characters. The last row needs care in the formatter because the magnitude 2147483648 is
        // one more than an int can hold, so negating the int would overflow.
        const Case cases[] = {
            { "Ch", 1, 0, " ", "Ch 1" },
            { "Ch", 1, 3, " ", "Ch 001" },
            { "", 1, 3, " ", "001" },   // no prefix: no separator either
            { "", 123, 2, "-", "123" }, // narrower than the digits: unpadded
            { "", -7, 3, " ", "-007" }, // sign in front of the padded digits
            { "Vox", 12, 1, "_", "Vox_12" },
            { " Ch ", 2, 0, "", " Ch 2" }, // texts used as typed
            { "", 0, 0, " ", "0" },
            { "", 5, 50, " ", "0000000005" }, // the width is kept to ten digits
            { "", 5, -3, " ", "5" },
            { "", std::numeric_limits<int>::min(), 0, " ", "-2147483648" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (Okari::formatRenumberedName (c.prefix, c.number, c.width, c.separator), juce::String (c.expected))
                << "'" << c.prefix << "' " << c.number << " width " << c.width;
    }

    TEST (RenumberDialog, LayoutAndInitialTexts)
    {
        Okari::RenumberChannelsDialog dialog (4, {});
        EXPECT_EQ (dialog.getWidth(), 300);
        EXPECT_EQ (dialog.getHeight(), 210);
        EXPECT_EQ (dialog.titleLabel.getText(), "Rename 4 channel(s) sequentially.");
        EXPECT_EQ (dialog.titleLabel.getBounds(), juce::Rectangle<int> (12, 12, 276, 22));

        // Rows are 26 px high with 6 px between them, hence steps of 32. Across, 12 + 120 + 6 puts
        // the editors at 138, and 138 + 150 ends at 288, leaving the same 12 px margin on the
        // right.
        const int rowY[] = { 44, 76, 108, 140 };
        juce::Label* labels[] = { &dialog.prefixLabel, &dialog.startLabel, &dialog.padLabel, &dialog.separatorLabel };
        juce::TextEditor* editors[] = { &dialog.prefixEditor, &dialog.startEditor, &dialog.padEditor, &dialog.separatorEditor };
        const char* labelTexts[] = { "Prefix:", "Start number:", "Zero-pad width:", "Separator:" };
        const char* initial[] = { "Ch", "1", "0", " " };

        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (labelTexts[i]);
            EXPECT_EQ (labels[i]->getBounds(), juce::Rectangle<int> (12, rowY[i], 120, 26));
            EXPECT_EQ (editors[i]->getBounds(), juce::Rectangle<int> (138, rowY[i], 150, 26));
            EXPECT_EQ (labels[i]->getText(), labelTexts[i]);
            EXPECT_EQ (labels[i]->getJustificationType(), juce::Justification (juce::Justification::centredRight));
            EXPECT_EQ (editors[i]->getText(), initial[i]);
        }

        // Cancel ends at 193 + 95 = 288, flush with the editors; Renumber ends at 185, 8 px before
        // it. Both end at y 198, 12 px above the bottom.
        EXPECT_EQ (dialog.renumberButton.getBounds(), juce::Rectangle<int> (90, 172, 95, 26));
        EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (193, 172, 95, 26));
        EXPECT_EQ (dialog.renumberButton.getButtonText(), "Renumber");
        EXPECT_EQ (dialog.cancelButton.getButtonText(), "Cancel");
    }

    TEST (RenumberDialog, NumberFieldsTakeOnlyDigits)
    {
        Okari::RenumberChannelsDialog dialog (2, {});

        for (auto* editor : { &dialog.startEditor, &dialog.padEditor })
        {
            // The field is emptied first because its initial text would otherwise stay in the
            // result and use up part of the length limit. The typing goes through
            // insertTextAtCaret since that applies the editor's input filter, which setText
            // bypasses.
            editor->setText ({}, false);
            editor->insertTextAtCaret ("-1 a2.3");
            EXPECT_EQ (editor->getText(), "123");
            editor->setText ({}, false);
            editor->insertTextAtCaret ("12345678901234567890");
            EXPECT_EQ (editor->getText(), "123456"); // never an int overflow
        }

        // The prefix is free text: the minus, the letters and the spaces at both ends must
        // survive.
        dialog.prefixEditor.setText ({}, false);
        dialog.prefixEditor.insertTextAtCaret (" -Ch 1 ");
        EXPECT_EQ (dialog.prefixEditor.getText(), " -Ch 1 ");
    }

    TEST (RenumberDialog, RenumberCallsOnceWithTheFieldsAndCloses)
    {
        struct Case
        {
            const char* start;
            const char* pad;
            int wantStart, wantPad;
        };

        // Leading zeros are plain decimal, so "007" arrives as 7; padding comes from the width
        // field alone.
        const Case cases[] = {
            { "1", "0", 1, 0 },
            { "", "", 0, 0 }, // empty fields read as 0
            { "007", "3", 7, 3 },
            { "999999", "99", 999999, 10 }, // the pad width is kept to what the rule applies
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.start) + " / " + c.pad);
            std::vector<Call> calls;
            // The window is deleted while the test still refers to it, so a raw pointer would
            // dangle and could not show that it closed.
            juce::Component::SafePointer<juce::DialogWindow> window (Okari::RenumberChannelsDialog::launch (3, [&] (const juce::String& prefix, int start, int pad, const juce::String& separator)
                                                                                                            { calls.push_back ({ prefix, start, pad, separator }); }));
            ASSERT_NE (window, nullptr);
            auto* dialog = dynamic_cast<Okari::RenumberChannelsDialog*> (window->getContentComponent());
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (window->getName(), "Renumber Channels");

            // The texts are set without change notifications, so the values handed to the callback
            // have to come from what the fields hold when the button is pressed.
            dialog->prefixEditor.setText ("Vox", false);
            dialog->separatorEditor.setText ("-", false);
            dialog->startEditor.setText (c.start, false);
            dialog->padEditor.setText (c.pad, false);
            OkariTest::click (dialog->renumberButton, { 10.0f, 10.0f });

            // After this wait the dialog pointer may dangle; from here on just the recorded calls
            // are read.
            ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                               { return window == nullptr; }));
            // An assertion rather than an expectation, because calls[0] below must not be read
            // from an empty vector.
            ASSERT_EQ (calls.size(), 1u);
            EXPECT_EQ (calls[0].prefix, "Vox");
            EXPECT_EQ (calls[0].start, c.wantStart);
            EXPECT_EQ (calls[0].pad, c.wantPad);
            EXPECT_EQ (calls[0].separator, "-");
        }
    }

    TEST (RenumberDialog, CancelAndEscapeNeverCallBack)
    {
        // One counter serves both launches, so a single check at the end covers Cancel and Escape.
        int calls = 0;
        auto callback = [&] (const juce::String&, int, int, const juce::String&)
        { ++calls; };

        juce::Component::SafePointer<juce::DialogWindow> cancelled (Okari::RenumberChannelsDialog::launch (3, callback));
        ASSERT_NE (cancelled, nullptr);
        auto* dialog = dynamic_cast<Okari::RenumberChannelsDialog*> (cancelled->getContentComponent());
        ASSERT_NE (dialog, nullptr);

        // The picture before closing: the window's background shows through the dialog.
        auto image = OkariTest::snapshot (*cancelled);
        OkariTest::saveSnapshot (image, "renumber-dialog");
        const auto background = cancelled->getBackgroundColour().getARGB();
        EXPECT_EQ (cancelled->getBackgroundColour(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        // The points avoid the controls: (4, 4) lies in the 12 px margin, and (295, 205) lies
        // right of and below the Cancel button, which ends at (288, 198).
        EXPECT_TRUE (OkariTest::pixelIs (image, 4, 4, background));
        EXPECT_TRUE (OkariTest::pixelIs (image, 20, 190, background)); // left of the buttons
        EXPECT_TRUE (OkariTest::pixelIs (image, 295, 205, background));

        OkariTest::click (dialog->cancelButton, { 10.0f, 10.0f });
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return cancelled == nullptr; }));

        juce::Component::SafePointer<juce::DialogWindow> escaped (Okari::RenumberChannelsDialog::launch (3, callback));
        ASSERT_NE (escaped, nullptr);
        // The handler is called directly, so the test does not depend on the window having
        // keyboard focus.
        EXPECT_TRUE (escaped->escapeKeyPressed());
        ASSERT_TRUE (OkariTest::pumpUntil ([&]
                                           { return escaped == nullptr; }));
        // Checked once both windows are gone, so a callback made during closing would have been
        // counted too.
        EXPECT_EQ (calls, 0);
    }
} // namespace RenumberChannelsDialogTests
