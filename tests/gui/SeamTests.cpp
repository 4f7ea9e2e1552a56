/*
 * Drives the message box, file chooser and browser seams the way a caller would, with a scripted
 * double standing in for the real window. The double has to exist before the seam is called: it
 * takes the request at once and keeps a record of it. Answers from boxes and choosers travel as
 * later messages, so a test must pump the message loop before it reads a result, while the browser
 * seam returns its outcome directly. The last two tests cover calls with no double in place and
 * one double nested in another.
 */
#include "support/GuiTestSupport.h"
#include "support/RecordingBrowser.h"
#include "support/ScriptedFileChooser.h"
#include "support/ScriptedMessageBoxes.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

namespace
{
    // The button order decides the numbers the tests expect: Save gives 1, Don't Save 2 and Cancel
    // 0. The title, the message and the buttons are compared word for word further down, so a
    // change here has to be made there too.
    juce::MessageBoxOptions saveChangesBox()
    {
        return juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::QuestionIcon)
            .withTitle ("Save Changes?")
            .withMessage ("The session has unsaved changes.")
            .withButton ("Save")
            .withButton ("Don't Save")
            .withButton ("Cancel");
    }
}

TEST (MessageBoxSeam, ScriptedAnswerReachesTheCallerOnALaterMessage)
{
    OkariTest::ScriptedMessageBoxes boxes;
    // Queued before any box exists; the next box shown takes it.
    boxes.answerNextWith (2);

    // Empty means that the callback has not run, which a plain int could not tell from Cancel's 0.
    std::optional<int> result;
    Okari::MessageBoxSeam::show (saveChangesBox(), [&result] (int r) { result = r; });

    EXPECT_FALSE (result.has_value()) << "answered inside show, unlike a real box";
    // Fatal on failure, because the next line dereferences the optional.
    ASSERT_TRUE (OkariTest::pumpUntil ([&result] { return result.has_value(); }));
    EXPECT_EQ (*result, 2);

    ASSERT_EQ (boxes.shown.size(), 1u);
    auto& box = boxes.shown[0];
    EXPECT_EQ (box.title, "Save Changes?");
    EXPECT_EQ (box.message, "The session has unsaved changes.");
    EXPECT_EQ (box.buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (box.associatedComponent, nullptr);
    EXPECT_EQ (boxes.numberUnanswered(), 0);
}

TEST (MessageBoxSeam, BoxWaitsUntilTheTestAnswersIt)
{
    OkariTest::ScriptedMessageBoxes boxes;
    std::vector<int> results;

    Okari::MessageBoxSeam::show (saveChangesBox(), [&results] (int r) { results.push_back (r); });
    // Adding 10 tells the two callbacks apart: both boxes are answered with 0, so the results must
    // read 0 and then 10.
    Okari::MessageBoxSeam::show (juce::MessageBoxOptions().withTitle ("Failed").withButton ("OK"),
                                 [&results] (int r) { results.push_back (10 + r); });

    // Gives a premature answer the chance to arrive; without pumping, the results would be empty
    // whatever the double did.
    OkariTest::pumpMessages (20);
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (boxes.numberUnanswered(), 2);

    boxes.answer (0); // the oldest first
    boxes.answer (0);
    ASSERT_TRUE (OkariTest::pumpUntil ([&results] { return results.size() == 2; }));
    EXPECT_EQ (results, (std::vector<int> { 0, 10 }));
}

// Buttons count from 1 and the last one is 0: three buttons give 1, 2, 0, two give 1, 0, and a
// single OK gives 0. A caller that takes 0 for a refusal would therefore misread a box with one
// button.
TEST (MessageBoxSeam, ButtonsAreNumberedAsJuceNumbersThem)
{
    struct Case
    {
        juce::MessageBoxOptions options;
        juce::String button;
        int expected;
    };

    auto okCancel = juce::MessageBoxOptions().withTitle ("DAW Active").withButton ("Quit Anyway").withButton ("Cancel");
    auto single = juce::MessageBoxOptions().withTitle ("Error").withButton ("OK");

    for (auto& c : { Case { saveChangesBox(), "Save", 1 }, Case { saveChangesBox(), "Don't Save", 2 }, Case { saveChangesBox(), "Cancel", 0 },
                     Case { okCancel, "Quit Anyway", 1 }, Case { okCancel, "Cancel", 0 }, Case { single, "OK", 0 } })
    {
        // A fresh double for each case, so the only box waiting is the one just shown.
        OkariTest::ScriptedMessageBoxes boxes;
        std::optional<int> result;
        Okari::MessageBoxSeam::show (c.options, [&result] (int r) { result = r; });
        boxes.answerWithButton (c.button);

        ASSERT_TRUE (OkariTest::pumpUntil ([&result] { return result.has_value(); })) << c.button;
        EXPECT_EQ (*result, c.expected) << c.button;
    }
}

TEST (MessageBoxSeam, AnswerTravelsEvenWhenTheDoubleIsGone)
{
    // Declared outside the inner block because the callback writes to it after that block has
    // ended.
    std::optional<int> result;
    {
        OkariTest::ScriptedMessageBoxes boxes;
        // The answer is queued and the box shown inside the block, but no message is pumped until
        // the double is destroyed, so delivery cannot depend on it.
        boxes.answerNextWith (1);
        Okari::MessageBoxSeam::show (saveChangesBox(), [&result] (int r) { result = r; });
    }

    ASSERT_TRUE (OkariTest::pumpUntil ([&result] { return result.has_value(); }));
    EXPECT_EQ (*result, 1);
}

TEST (MessageBoxSeam, AnsweringWithNoBoxOrAMissingButtonFailsTheTest)
{
    OkariTest::ScriptedMessageBoxes boxes;
    // The macro passes only if the statement raises exactly one non-fatal failure whose text
    // contains the given words; that failure is then not counted against this test.
    EXPECT_NONFATAL_FAILURE (boxes.answer (1), "no message box is waiting");

    // A box has to be waiting here, or the next call would fail for want of a box and not for the
    // button's name.
    Okari::MessageBoxSeam::show (saveChangesBox(), nullptr);
    EXPECT_NONFATAL_FAILURE (boxes.answerWithButton ("Maybe"), "has no button \"Maybe\"");
}

TEST (FileChooserSeam, RequestIsRecordedAndTheChosenFilesArriveLater)
{
    OkariTest::ScriptedFileChooser chooser;

    Okari::FileChooserSeam::Request request;
    request.title = "Open Session";
    request.initialFileOrFolder = juce::File ("/tmp/sessions");
    request.patterns = "*.okr";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // An optional around the array keeps "not answered yet" apart from an empty array, which is
    // how a cancelled chooser answers.
    std::optional<juce::Array<juce::File>> chosen;
    Okari::FileChooserSeam::launch (request, [&chosen] (const juce::Array<juce::File>& files) { chosen = files; });

    ASSERT_EQ (chooser.launched.size(), 1u);
    auto& asked = chooser.launched[0].request;
    EXPECT_EQ (asked.title, "Open Session");
    EXPECT_EQ (asked.initialFileOrFolder, juce::File ("/tmp/sessions"));
    EXPECT_EQ (asked.patterns, "*.okr");
    EXPECT_EQ (asked.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ (chooser.numberOpen(), 1);

    chooser.choose ({ juce::File ("/tmp/sessions/a.okr") });
    // Choosing does not run the callback itself; it comes with a later message.
    EXPECT_FALSE (chosen.has_value());
    ASSERT_TRUE (OkariTest::pumpUntil ([&chosen] { return chosen.has_value(); }));
    ASSERT_EQ (chosen->size(), 1);
    EXPECT_EQ ((*chosen)[0], juce::File ("/tmp/sessions/a.okr"));
}

TEST (FileChooserSeam, CancelledOrScriptedChoosers)
{
    OkariTest::ScriptedFileChooser chooser;
    // The two scripted answers go to the first two launches in order: one file, then none. The
    // third launch finds no script left and stays open until it is cancelled below.
    chooser.chooseNext ({ juce::File ("/tmp/x.okr-prf") });
    chooser.chooseNext ({});

    std::vector<juce::Array<juce::File>> answers;
    auto record = [&answers] (const juce::Array<juce::File>& files) { answers.push_back (files); };
    Okari::FileChooserSeam::launch ({ "Load Preset", {}, "*.okr-prf", 0 }, record);
    Okari::FileChooserSeam::launch ({ "Load Preset", {}, "*.okr-prf", 0 }, record);
    Okari::FileChooserSeam::launch ({ "Save Preset", {}, "*.okr-prf", 0 }, record);
    chooser.cancel();

    ASSERT_TRUE (OkariTest::pumpUntil ([&answers] { return answers.size() == 3; }));
    EXPECT_EQ (answers[0].size(), 1);
    EXPECT_TRUE (answers[1].isEmpty());
    EXPECT_TRUE (answers[2].isEmpty());
    EXPECT_EQ (chooser.numberOpen(), 0);
}

TEST (BrowserSeam, AddressIsRecordedAndTheOutcomeReported)
{
    OkariTest::RecordingBrowser browser;

    EXPECT_TRUE (Okari::BrowserSeam::open (juce::URL ("https://example.org/okari/docs/")));
    // Sets what the seam returns from here on; the refused address is still recorded, hence two
    // entries below.
    browser.opens = false;
    EXPECT_FALSE (Okari::BrowserSeam::open (juce::URL ("https://example.org/download")));

    ASSERT_EQ (browser.opened.size(), 2u);
    EXPECT_EQ (browser.opened[0].toString (true), "https://example.org/okari/docs/");
    EXPECT_EQ (browser.opened[1].toString (true), "https://example.org/download");
}

TEST (Seams, WithoutADoubleNothingRealOpensAndTheTestFails)
{
    // Each failure must name what was asked for, by title or address, so that a test lacking a
    // double shows which request escaped.
    EXPECT_NONFATAL_FAILURE (Okari::MessageBoxSeam::show (saveChangesBox(), nullptr), "Save Changes?");
    EXPECT_NONFATAL_FAILURE (Okari::FileChooserSeam::launch ({ "Open Session", {}, "*.okr", 0 }, nullptr), "Open Session");
    EXPECT_NONFATAL_FAILURE (Okari::BrowserSeam::open (juce::URL ("https://example.org/")), "example.org");
    // A box or chooser drawn by JUCE itself would be a component on the desktop.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}

TEST (Seams, DoublesNestAndRestoreWhatWasThereBefore)
{
    OkariTest::ScriptedMessageBoxes outer;
    {
        OkariTest::ScriptedMessageBoxes inner;
        Okari::MessageBoxSeam::show (saveChangesBox(), nullptr);
        EXPECT_EQ (inner.shown.size(), 1u);
    }
    Okari::MessageBoxSeam::show (saveChangesBox(), nullptr);
    // One and not two: the box shown while the inner double lived went to that double alone.
    EXPECT_EQ (outer.shown.size(), 1u);
}
