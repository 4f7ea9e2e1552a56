/*
 * Drives a system quit request through a table of situations and checks which boxes appear, which
 * log lines are written, whether a quit is requested and whether the session file exists
 * afterwards. Each row sets the session's path, its modified flag and the DAW's activity, then
 * queues the answers the scripted boxes and chooser will give. Only then is the quit requested,
 * because the answers must be waiting when the boxes open. The test pumps the message loop until
 * the flow has settled and compares the new log lines with the row.
 */
#include "app/lifecycle/LifecycleFixture.h"

#include "commands/UIBridge.h"
#include "support/ScriptedFileChooser.h"
#include "support/ScriptedMessageBoxes.h"

#include <set>

namespace QuitTests
{
    using namespace OkariTest;

    // Filter for the log. Lines outside this set are dropped before the comparison, so a reworded
    // quit message must be changed here as well as in the table, or the test no longer sees it.
    const std::set<std::string> quitLines = {
        "[INFO]    Profile mode - skipping save confirmation",
        "[INFO]    Session has unsaved changes - prompting user",
        "[INFO]    User chose to save before quit",
        "[INFO]    User chose to quit without saving",
        "[INFO]    User cancelled quit",
        "[INFO]    No active driver detected - proceeding with quit",
        "[WARNING] Driver is active - warning user before quit",
        "[WARNING] User confirmed quit despite active driver",
        "[WARNING] Save before quit did not complete - quit cancelled",
    };

    enum class SessionFile
    {
        none,     // never saved: Save goes through Save As
        writable, // saved before, its folder can be written
        failing   // saved before, its folder has gone (a file stands in its place)
    };

    // The answer queued for Save As. With unused nothing is queued, cancelled queues an empty
    // result and chosen queues the target file.
    enum class Chooser
    {
        unused,
        cancelled,
        chosen
    };

    struct QuitCase
    {
        // Also becomes the test's name, with punctuation replaced, so it must stay unique after
        // that replacement.
        const char* name;
        const char* commandLine;
        bool modified;
        bool daw;
        SessionFile file;
        Chooser chooser;
        // Button results in the order the boxes appear. For the save box 1 is Save, 2 is Don't
        // Save and 0 is Cancel; for the DAW box 1 is Quit Anyway and 0 is Cancel.
        std::vector<int> answers;
        // The exact quit lines in order, not a subset: an extra or repeated line from the filter
        // set fails the case.
        std::vector<std::string> lines;
        bool quits;
        // Whether the target file exists at the end, which can be true even when the quit was
        // cancelled later.
        bool written;
    };

    // The save question comes before the DAW question. In the last row the answers { 1, 0 } save
    // the session and then cancel at the DAW box, so quits is false while written is true. The
    // first row has both reasons to ask, yet profile mode asks nothing.
    const QuitCase quitCases[] = {
        { "profile mode", "--profile-scenario=", true, true, SessionFile::none, Chooser::unused, {},
          { "[INFO]    Profile mode - skipping save confirmation" }, true, false },
        { "no changes, no DAW", "", false, false, SessionFile::none, Chooser::unused, {},
          { "[INFO]    No active driver detected - proceeding with quit" }, true, false },
        { "unsaved, Don't Save", "", true, false, SessionFile::writable, Chooser::unused, { 2 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User chose to quit without saving",
            "[INFO]    No active driver detected - proceeding with quit" },
          true, false },
        { "unsaved, Cancel", "", true, false, SessionFile::writable, Chooser::unused, { 0 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User cancelled quit" }, false, false },
        { "unsaved, Save with a file", "", true, false, SessionFile::writable, Chooser::unused, { 1 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User chose to save before quit",
            "[INFO]    No active driver detected - proceeding with quit" },
          true, true },
        { "unsaved, Save, write fails", "", true, false, SessionFile::failing, Chooser::unused, { 1 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User chose to save before quit",
            "[WARNING] Save before quit did not complete - quit cancelled" },
          false, false },
        { "never saved, Save, Save As cancelled", "", true, false, SessionFile::none, Chooser::cancelled, { 1 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User chose to save before quit",
            "[WARNING] Save before quit did not complete - quit cancelled" },
          false, false },
        { "never saved, Save, Save As chosen", "", true, false, SessionFile::none, Chooser::chosen, { 1 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User chose to save before quit",
            "[INFO]    No active driver detected - proceeding with quit" },
          true, true },
        { "DAW active, Cancel", "", false, true, SessionFile::none, Chooser::unused, { 0 },
          { "[WARNING] Driver is active - warning user before quit", "[INFO]    User cancelled quit" }, false, false },
        { "DAW active, Quit Anyway", "", false, true, SessionFile::none, Chooser::unused, { 1 },
          { "[WARNING] Driver is active - warning user before quit", "[WARNING] User confirmed quit despite active driver" },
          true, false },
        { "unsaved, Save, then DAW Cancel", "", true, true, SessionFile::writable, Chooser::unused, { 1, 0 },
          { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User chose to save before quit",
            "[WARNING] Driver is active - warning user before quit", "[INFO]    User cancelled quit" },
          false, true },
    };

    class QuitFlow : public LifecycleFixture, public ::testing::WithParamInterface<QuitCase>
    {
    };

    TEST_P (QuitFlow, AsksWhatItMustAndQuitsOnlyWhenConfirmed)
    {
        auto const& c = GetParam();

        // The DAW cases need a running device, so the device is saved before the application
        // exists and the DAW starts after the log reports success.
        if (c.daw)
        {
            saveDevice ("Simulated Interface");
            app = std::make_unique<ApplicationFixture>();
            // Must be set before initialise, so that start-up uses this empty result in place of a
            // real download.
            console().updateHttpGet = [] (const juce::String&) { return Okari::Updates::HttpGetResult {}; };
            app->initialise (c.commandLine);
            ASSERT_TRUE (waitForLog ("[INFO]    Audio device initialized successfully"));
            startDaw();
        }
        else
        {
            start (c.commandLine);
        }

        // This local hides the fixture's member of the same name, which is why the quit counter is
        // read through this->app below.
        auto& app = console();
        auto* session = app.getAudioEngine()->getSession();
        auto const target = juce::File ((folder / "Show.okr").string());

        if (c.file == SessionFile::writable)
            session->filePath = target.getFullPathName().toStdString();
        else if (c.file == SessionFile::failing)
        {
            // A plain file takes the name the folder would have, so nothing can be created beneath
            // it and the save has to fail.
            ASSERT_TRUE (juce::File ((folder / "gone").string()).create().wasOk());
            session->filePath = (folder / "gone" / "Show.okr").string();
        }

        auto const sessionName = session->sessionName;

        if (c.modified)
            app.getUIBridge()->markSessionModified();

        ScriptedMessageBoxes boxes;
        ScriptedFileChooser chooser;

        for (auto answer : c.answers)
            boxes.answerNextWith (answer);

        // Queued only when a row expects Save As to open.
        if (c.chooser == Chooser::cancelled)
            chooser.chooseNext ({});
        else if (c.chooser == Chooser::chosen)
            chooser.chooseNext ({ target });

        // Start-up has already logged lines and the counter may not be zero, so both are measured
        // as differences from here.
        auto const linesBefore = logLines().size();
        auto const quitsBefore = this->app->quitRequests();
        app.systemRequestedQuit();

        // With no answers this holds at once, so it cannot show that the flow has ended. The
        // posted callback below covers that case by queueing behind messages already waiting.
        ASSERT_TRUE (pumpUntil ([&] { return boxes.shown.size() == c.answers.size() && boxes.numberUnanswered() == 0; }));
        ASSERT_TRUE (pumpUntil ([&] { return chooser.numberOpen() == 0; }));
        bool settled = false;
        juce::MessageManager::callAsync ([&] { settled = true; });
        ASSERT_TRUE (pumpUntil ([&] { return settled; }));

        std::vector<std::string> lines;
        auto const all = logLines();

        for (auto i = linesBefore; i < all.size(); ++i)
            if (quitLines.count (all[i]) != 0)
                lines.push_back (all[i]);

        EXPECT_EQ (lines, c.lines);
        // The exact difference also catches a quit requested twice.
        EXPECT_EQ (this->app->quitRequests() - quitsBefore, c.quits ? 1 : 0);
        EXPECT_EQ (target.existsAsFile(), c.written);

        // A quit that did not happen leaves the console with its session.
        if (! c.quits)
        {
            EXPECT_EQ (app.getAudioEngine()->getSession(), session);
            EXPECT_EQ (session->sessionName, sessionName);
            // A cancelled save box leaves the flag set. Saving and then cancelling at the DAW box
            // leaves it clear, because the file was written.
            EXPECT_EQ (app.getUIBridge()->isSessionModified(), c.modified && ! c.written);

            if (c.daw)
            {
                EXPECT_EQ (app.getAudioEngine()->getDeviceState(), DeviceManager::running);
            }
        }

        // Profile mode is excluded because its row is marked modified although no save box belongs
        // to it.
        if (boxes.shown.size() >= 1 && c.modified && ! juce::String (c.commandLine).contains ("--profile"))
        {
            auto const& box = boxes.shown[0];
            EXPECT_EQ (box.title, "Save Changes?");
            EXPECT_EQ (box.message, "The session has unsaved changes. Do you want to save before closing?");
            EXPECT_EQ (box.buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
            EXPECT_EQ (box.icon, juce::MessageBoxIconType::QuestionIcon);
        }

        // The DAW box is the last one shown. After a save prompt it is the second, so the first
        // entry would be the wrong box.
        if (c.daw && ! boxes.shown.empty())
        {
            auto const& box = boxes.shown.back();
            EXPECT_EQ (box.title, "DAW Active");
            EXPECT_EQ (box.message, "A DAW is currently using the Okari driver. Closing the Console will cause the DAW to lose "
                                    "audio.\n\nAre you sure you want to quit?");
            EXPECT_EQ (box.buttons, juce::StringArray ({ "Quit Anyway", "Cancel" }));
            EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
        }

        stopDaw();
    }

    INSTANTIATE_TEST_SUITE_P (Cases, QuitFlow, ::testing::ValuesIn (quitCases),
                              [] (const ::testing::TestParamInfo<QuitCase>& info)
                              {
                                  // Test names may hold only letters, digits and underscores, so
                                  // "unsaved, Cancel" becomes "unsaved__Cancel".
                                  auto name = std::string (info.param.name);

                                  for (auto& ch : name)
                                      if (! std::isalnum ((unsigned char)ch))
                                          ch = '_';

                                  return name;
                              });
} // namespace QuitTests
