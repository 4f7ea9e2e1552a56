#include "app/lifecycle/LifecycleFixture.h"
#include "app/lifecycle/LineOrder.h"

#include "app/Okari_ConsoleApplication.h"
#include "app/ProfileScenarioRunner.h"
#include "ui/common/LayoutConstants.h"
#include "ui/mixer/MixerView.h"
#include "e2e/EndToEndFixture.h"

#include <cstring>
#include <unistd.h>

namespace ProgramTests
{
    using namespace OkariTest;

    const std::vector<std::string> scenarioList = {
        "Available profiling scenarios:",
        "  --profile-scenario=deadlock-repro    Add plugin, duplicate mixer (deadlock test)",
        "  --profile-scenario=create-mixer      Create 5 mixers",
        "  --profile-scenario=delete-mixer      Create 3 mixers, delete them",
        "  --profile-scenario=duplicate-mixer   Create mixer, duplicate 5 times",
        "  --profile-scenario=undo-redo         Create/delete with undo/redo cycles",
        "  --profile-scenario=stress-test       Rapid mixed operations",
        "  --profile-scenario=list              Show this list",
    };

    std::vector<std::string> splitLines (const juce::String& text)
    {
        std::vector<std::string> lines;

        for (auto const& line : juce::StringArray::fromLines (text))
            lines.push_back (line.toStdString());

        while (! lines.empty() && lines.back().empty())
            lines.pop_back();

        return lines;
    }

    TEST (ProfileScenarioOption, NameIsTheWordAfterTheOption)
    {
        struct Case
        {
            const char* commandLine;
            bool present;
            const char* name;
        };

        for (auto const& c : { Case { "", false, "" }, Case { "--other", false, "" },
                               Case { "--profile-scenario=create-mixer", true, "create-mixer" },
                               Case { "--profile-scenario=create-mixer --verbose", true, "create-mixer" },
                               Case { "-x --profile-scenario=list", true, "list" },
                               Case { "--profile-scenario=", true, "" },
                               Case { "--profile-scenario= list", true, "" },
                               Case { "--profile-scenario=Create-Mixer", true, "Create-Mixer" },
                               Case { "--profile-scenario=a --profile-scenario=b", true, "a" } })
        {
            EXPECT_EQ (hasProfileScenarioOption (c.commandLine), c.present) << c.commandLine;
            EXPECT_EQ (getProfileScenarioName (c.commandLine), juce::String (c.name)) << c.commandLine;
        }
    }

    /** The real program, started as a child process in the fixture's folders
        (it inherits the environment and the working folder). */
    class Program : public LifecycleFixture
    {
    protected:
        struct Result
        {
            bool finished = false;
            int exitCode = -1;
            std::vector<std::string> output;
        };

        static Result run (const juce::StringArray& arguments, int timeoutMs = 120000)
        {
            juce::StringArray command { OKARI_CONSOLE_PROGRAM };
            command.addArray (arguments);
            juce::ChildProcess process;
            Result result;

            if (! process.start (command, juce::ChildProcess::wantStdOut))
                return result;

            auto const output = process.readAllProcessOutput();
            result.finished = process.waitForProcessToFinish (timeoutMs);

            if (! result.finished)
                process.kill();

            result.exitCode = (int)process.getExitCode();
            result.output = splitLines (output);
            return result;
        }

        /** Lines of the program's log without time stamps. */
        std::vector<std::string> programLog() const
        {
            std::vector<std::string> lines;

            for (auto const& line : readLines (folder / "Okari_Console_Log.txt"))
                lines.push_back (line.size() >= 26 ? line.substr (26) : line);

            return lines;
        }

        size_t count (const std::string& line) const
        {
            auto const lines = programLog();
            return (size_t)std::count (lines.begin(), lines.end(), line);
        }
    };

    TEST_F (Program, StartsUpAndShutsDownInOrderWithAFreshHome)
    {
        auto const result = run ({ "--profile-scenario=list" });
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);

        auto const log = programLog();
        EXPECT_TRUE (inOrder (log, {
                                       "[INFO]    Okari Console Logger Initialized",
                                       "[INFO]    Okari Console v1 application starting up",
                                       "[INFO]    Command line: --profile-scenario=list",
                                       "[INFO]    Profile scenario requested: list",
                                       "[INFO]    Initializing PluginManager...",
                                       "[INFO]    Creating AudioEngine...",
                                       "[INFO]    Creating SessionManager...",
                                       "[INFO]    Creating command infrastructure...",
                                       "[INFO]    Creating SessionSyncManager...",
                                       "[INFO]    Creating MeterBridge...",
                                       "[INFO]    Creating UIBridge...",
                                       "[INFO]    Creating MainWindow...",
                                       "[INFO]    Starting MeterBridge at 60Hz...",
                                       "[INFO]    Creating AutoSaveManager...",
                                       "[INFO]    No saved audio device found - user must configure audio settings",
                                       "[INFO]    No cached plugins - starting out-of-process plugin scan",
                                       "[INFO]    === PROFILE SCENARIO: list ===",
                                       "[INFO]    === PROFILE SCENARIO COMPLETE ===",
                                       "[INFO]    Profile mode - skipping save confirmation",
                                       "[INFO]    Okari Console application shutting down...",
                                       "[INFO]    Auto-save stopped",
                                       "AudioEngine: Shutdown complete.",
                                       "[INFO]    PluginManager shutdown",
                                       "[INFO]    Okari Console Logger Shutting Down",
                                   }));
        ASSERT_FALSE (log.empty());
        EXPECT_EQ (log.back(), "AsyncLogger shutting down.");
        EXPECT_EQ (count ("[INFO]    Okari Console Logger Initialized"), 1u);
        EXPECT_TRUE (juce::File ((folder / "config/Okari/preferences.xml").string()).existsAsFile());
    }

    TEST_F (Program, ListPrintsTheScenariosAndUnknownNamesPrintThemToo)
    {
        struct Case
        {
            const char* name;
            bool known;
        };

        for (auto const& c : { Case { "list", true }, Case { "no-such-scenario", false }, Case { "LIST", false } })
        {
            SCOPED_TRACE (c.name);
            auto const result = run ({ juce::String ("--profile-scenario=") + c.name });
            ASSERT_TRUE (result.finished);
            EXPECT_EQ (result.exitCode, 0);
            EXPECT_EQ (result.output, scenarioList);
            EXPECT_EQ (count ("[ERROR]   Unknown profile scenario: " + std::string (c.name)), c.known ? 0u : 1u);
            EXPECT_TRUE (inOrder (programLog(), { "[INFO]    === PROFILE SCENARIO: " + std::string (c.name) + " ===",
                                                  "[INFO]    === PROFILE SCENARIO COMPLETE ===" }));
        }
    }

    struct ScenarioCase
    {
        const char* name;
        bool device;
        std::vector<std::string> log;
    };

    class Scenario : public Program, public ::testing::WithParamInterface<ScenarioCase>
    {
    protected:
        /** A start-up with no cache scans the machine's own VST3 folders, and
            whatever third-party plug-ins they hold would stand in for the
            test plug-in. A cache that knows one plug-in of another format
            stops that scan and leaves the program no VST3. */
        void cacheOneNonVst3PlugIn()
        {
            juce::PluginDescription other;
            other.name = "Not A VST3";
            other.pluginFormatName = "LADSPA";
            other.fileOrIdentifier = (folder / "missing.so").string();
            other.uniqueId = 1;
            juce::KnownPluginList list;
            list.addType (other);
            auto const cache = juce::File ((folder / "config/Okari/PluginList.xml").string());
            ASSERT_TRUE (cache.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (list.createXml()->writeTo (cache));
        }
    };

    TEST_P (Scenario, RunsOnTheRealProgramAndQuits)
    {
        auto const& c = GetParam();

        if (c.device)
            saveDevice ("Simulated Interface");

        cacheOneNonVst3PlugIn();
        auto const result = run ({ juce::String ("--profile-scenario=") + c.name });
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);

        auto wanted = c.log;
        wanted.insert (wanted.begin(), "[INFO]    === PROFILE SCENARIO: " + std::string (c.name) + " ===");
        wanted.push_back ("[INFO]    === PROFILE SCENARIO COMPLETE ===");
        wanted.push_back ("[INFO]    Okari Console application shutting down...");
        EXPECT_TRUE (inOrder (programLog(), wanted));

        for (auto const& line : programLog())
        {
            EXPECT_EQ (line.find ("VERIFICATION FAILED"), std::string::npos) << line;
        }

        // Steps are printed as well as logged.
        EXPECT_TRUE (inOrder (result.output, { "  [STEP] Waiting for audio device to be ready...", "  [VERIFY INITIAL] Mixers: 1, Channels: 4, Plugin slots: 0" }));
    }

    const ScenarioCase scenarioCases[] = {
        { "create-mixer", true,
          { "[INFO]      [STEP] Audio device is running (sample rate: 48000 Hz, block size: 512)",
            "[INFO]    [VERIFY INITIAL] Mixers: 1, Channels: 4, Plugins: 0",
            "[INFO]      [STEP] VERIFIED: Created 5 mixers (1 -> 6)" } },
        { "undo-redo", true,
          { "[INFO]      [STEP] VERIFIED: Undo restored initial count (1)", "[INFO]      [STEP] VERIFIED: Redo restored 3 mixers (4)" } },
        { "duplicate-mixer", true, { "[INFO]      [STEP] VERIFIED: Duplicated 5 times (1 -> 6)" } },
        { "delete-mixer", true,
          { "[INFO]      [STEP] Deleting mixer 3", "[INFO]      [STEP] Deleting mixer 1",
            "[INFO]      [STEP] VERIFIED: Mixer count after delete cycle: 1" } },
        { "stress-test", true, { "[INFO]      [STEP] Stress iteration 10", "[INFO]      [STEP] Stress test complete - final mixer count: 11" } },
        { "deadlock-repro", true,
          { "[WARNING] No VST3 plugins found - scanning for test plugin", "[INFO]      [STEP] Using test plugin: Okari Test Gain",
            "[INFO]      [STEP] Plugin added successfully", "[INFO]    [VERIFY AFTER PLUGIN ADD] Mixers: 1, Channels: 4, Plugins: 1",
            "[INFO]      [STEP] VERIFIED: Mixer count increased from 1 to 2",
            "[INFO]      [STEP] Deadlock scenario completed (no freeze detected)" } },
        { "create-mixer", false,
          { "[ERROR]   Timeout waiting for audio device (state: 0)", "[WARNING] Audio device not ready - continuing anyway",
            "[INFO]      [STEP] VERIFIED: Created 5 mixers (1 -> 6)" } },
    };

    INSTANTIATE_TEST_SUITE_P (Cases, Scenario, ::testing::ValuesIn (scenarioCases),
                              [] (const ::testing::TestParamInfo<ScenarioCase>& info)
                              {
                                  auto name = std::string (info.param.name) + (info.param.device ? "" : "_without_device");

                                  for (auto& ch : name)
                                      if (! std::isalnum ((unsigned char)ch))
                                          ch = '_';

                                  return name;
                              });

    /** How long a windowed program may take to show a window, take a key or end.
        Under ThreadSanitizer every pixel JUCE's software renderer blends is
        instrumented, so on a loaded machine keys and the quit wait behind paints
        of the whole window for tens of seconds. */
   #if defined(__SANITIZE_THREAD__)
    constexpr int programWaitMs = 300000;
   #else
    constexpr int programWaitMs = 60000;
   #endif

    /** Runs xdotool (installed with the test tools) and hands back its output. */
    juce::String xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return {};

        auto const output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        return output.trim();
    }

    /** Whether a process is a child of this test process. */
    bool isOwnChild (int pid)
    {
        // The parent id is the second field after the parenthesised name.
        auto const stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        auto const fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        return pid > 0 && fields.size() > 2 && fields[1].getIntValue() == (int)::getpid();
    }

    /** The first window of the program this test started whose title matches
        the pattern, once there is one. A window of another process can carry
        the same title: a dead process's windows stay on the display while a
        forked child of it still holds its display connection. */
    juce::String waitForWindow (const juce::String& titlePattern)
    {
        juce::String found;
        OkariTest::pumpUntil ([&]
                              {
                                  for (auto const& candidate : juce::StringArray::fromLines (xdotool ({ "search", "--name", titlePattern })))
                                  {
                                      if (candidate.isNotEmpty() && isOwnChild (xdotool ({ "getwindowpid", candidate }).getIntValue()))
                                      {
                                          found = candidate;
                                          return true;
                                      }
                                  }

                                  return false;
                              },
                              programWaitMs);
        return found;
    }

    /** The real program in a window of its own, driven by keys from outside. */
    class ProgramWindow : public Program
    {
    protected:
        void TearDown() override
        {
            if (process.isRunning())
                process.kill();

            Program::TearDown();
        }

        void startProgram()
        {
            ASSERT_TRUE (process.start (juce::StringArray { OKARI_CONSOLE_PROGRAM }, 0));
            window = waitForWindow ("^Okari Console - Untitled Session$");
            ASSERT_TRUE (window.isNotEmpty()) << "no main window";
        }

        /** The main window's picture, also kept in the snapshots folder. It is
            taken into the test's own folder: another run of the same test
            writes the same snapshot name at the same time. */
        juce::Image captureWindow()
        {
            auto const shot = juce::File ((folder / "capture.png").string());
            juce::ChildProcess screenshot;
            shot.deleteFile();

            if (! screenshot.start (juce::StringArray { "import", "-window", window, shot.getFullPathName() }, 0))
                return {};

            // A half-written file must not be read, nor a late writer left behind.
            if (! screenshot.waitForProcessToFinish (programWaitMs))
            {
                screenshot.kill();
                return {};
            }

            if (screenshot.getExitCode() != 0)
                return {};

            auto const image = juce::ImageFileFormat::loadFrom (shot);

            if (image.isValid())
                OkariTest::saveSnapshot (image, OkariTest::snapshotName());

            return image;
        }

        /** Whether the window's bottom row is the status bar, in the dark
            theme's window colour darkened: a blank or black frame is not. */
        static bool showsStatusBar (const juce::Image& image)
        {
            auto const window = Okari_ConsoleApplication::getDarkColourScheme().getUIColour (
                juce::LookAndFeel_V4::ColourScheme::UIColour::windowBackground);
            return static_cast<bool> (pixelIs (image, 2, image.getHeight() - 12, window.darker (0.15f).getARGB(), 2));
        }

        /** Whether the middle of the window is lighter than the empty mixer area
            above it: the overlay's panel over the dimmed view, with the status
            bar below. Without the overlay both are the same empty area. */
        static bool showsOverlay (const juce::Image& image)
        {
            return showsStatusBar (image)
                && image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getBrightness()
                       > image.getPixelAt (image.getWidth() / 2, image.getHeight() / 4).getBrightness() + 0.05f;
        }

        /** Whether the undimmed mixer page shows: the status bar, and the default
            session's four channel strips in their fill colour (the window colour
            darkened) across the gap under their name labels. The overlay's
            dimming, a blank and a black frame all fail. */
        static bool showsMixerPage (const juce::Image& image)
        {
            auto const& constants = LayoutConstants::getInstance();
            auto const window = Okari_ConsoleApplication::getDarkColourScheme().getUIColour (
                juce::LookAndFeel_V4::ColourScheme::UIColour::windowBackground);
            auto const stripFill = window.darker (0.1f);
            auto const y = constants.mainComponent.menuBarHeight + MixerView::bandHeight + constants.mixerTabContent.stripSpacing + 2
                         + constants.stripBase.nameHeight + 3;
            int filled = 0;

            for (int x = 0; x < image.getWidth(); ++x)
                if (pixelIs (image, x, y, stripFill.getARGB(), 2))
                    ++filled;

            return showsStatusBar (image) && filled >= 4 * (constants.channelStrip.stripWidth - 12);
        }

        /** Types keys into a window as the user would: real key events (with
            their modifier presses and releases) into the window under the
            pointer, which has the focus without a window manager. */
        void key (const juce::String& target, const juce::String& keys)
        {
            xdotool ({ "mousemove", "--window", target, "5", "5" });
            xdotool ({ "key", keys });
        }

        bool waitForProgramLog (const std::string& line)
        {
            return pumpUntil ([&]
                              {
                                  auto const lines = programLog();
                                  return std::find (lines.begin(), lines.end(), line) != lines.end();
                              },
                              programWaitMs);
        }

        juce::ChildProcess process;
        juce::String window;
    };

    TEST_F (ProgramWindow, OpensItsWindowAndCtrlQQuitsCleanly)
    {
        startProgram();
        // The window shows before start-up has logged its last lines, and the
        // log is written by a thread of its own: wait for the line, then read.
        ASSERT_TRUE (waitForProgramLog ("[INFO]    No saved audio device found - user must configure audio settings"));
        EXPECT_TRUE (inOrder (programLog(), { "[INFO]    Creating MainWindow...",
                                              "[INFO]    No saved audio device found - user must configure audio settings" }));

        // The window as the user first sees it, once painted: the engine-not-running
        // overlay sits in the middle of the mixer area.
        juce::Image image;
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    image = captureWindow();
                                    return image.isValid()
                                        && image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) != juce::Colours::black;
                                },
                                programWaitMs));
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_TRUE (showsOverlay (image));
        EXPECT_FALSE (showsMixerPage (image)); // dimmed under the overlay

        // The checks themselves refuse a blank frame.
        juce::Image black (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
        EXPECT_FALSE (showsOverlay (black));
        EXPECT_FALSE (showsMixerPage (black));

        key (window, "ctrl+q");
        ASSERT_TRUE (process.waitForProcessToFinish (programWaitMs));
        EXPECT_EQ (process.getExitCode(), 0u);

        auto const log = programLog();
        EXPECT_TRUE (inOrder (log, { "[INFO]    No active driver detected - proceeding with quit",
                                     "[INFO]    Okari Console application shutting down...", "[INFO]    Auto-save stopped",
                                     "AudioEngine: Shutdown complete.", "[INFO]    PluginManager shutdown",
                                     "[INFO]    Okari Console Logger Shutting Down" }));
        ASSERT_FALSE (log.empty());
        EXPECT_EQ (log.back(), "AsyncLogger shutting down.");
    }

    TEST_F (ProgramWindow, UnsavedChangesAskFirstEscapeKeepsRunningAndDontSaveQuits)
    {
        startProgram();
        key (window, "ctrl+shift+m"); // New Mixer: the session now has unsaved changes
        ASSERT_TRUE (waitForWindow ("^Okari Console - Untitled Session \\*$").isNotEmpty());

        key (window, "ctrl+q");
        auto box = waitForWindow ("^Save Changes\\?$");
        ASSERT_TRUE (box.isNotEmpty()) << juce::StringArray (xdotool ({ "search", "--name", "." })).joinIntoString (",") << "\n"
                                       << juce::File ((folder / "Okari_Console_Log.txt").string()).loadFileAsString().getLastCharacters (3000);
        key (box, "Escape");
        ASSERT_TRUE (waitForProgramLog ("[INFO]    User cancelled quit"));
        EXPECT_TRUE (process.isRunning());

        key (window, "ctrl+q");
        box = waitForWindow ("^Save Changes\\?$");
        ASSERT_TRUE (box.isNotEmpty());
        key (box, "d");
        ASSERT_TRUE (process.waitForProcessToFinish (programWaitMs));
        EXPECT_EQ (process.getExitCode(), 0u);
        EXPECT_TRUE (inOrder (programLog(), { "[INFO]    Session has unsaved changes - prompting user", "[INFO]    User cancelled quit",
                                              "[INFO]    Session has unsaved changes - prompting user",
                                              "[INFO]    User chose to quit without saving",
                                              "[INFO]    No active driver detected - proceeding with quit",
                                              "[INFO]    Okari Console application shutting down..." }));
    }

    TEST_F (ProgramWindow, WithTheSavedInterfaceADawsAudioReachesTheHardwareOutputs)
    {
       #if defined(__SANITIZE_THREAD__)
        // The instrumented renderer paints the settling meters so slowly that the quit
        // keys are read off the display connection by a paint's round trip; the event
        // loop then never wakes for them while no further input comes. The address
        // sanitizer build runs this program check.
        GTEST_SKIP() << "the quit keys can wait in the display library's queue under this build";
       #endif
        // The console's driver, as a DAW finds it, beside the simulated interface.
        ASSERT_EQ (SimulatedInterfaceFixture::callServer ("DllRegisterServer"), S_OK);
        {
            auto* driver = LoadLibraryA (OKARI_DRIVER_LIBRARY);
            ASSERT_NE (driver, nullptr);
            auto const registerServer = reinterpret_cast<DllRegisterServerFunction> (GetProcAddress (driver, "DllRegisterServer"));
            ASSERT_NE (registerServer, nullptr);
            ASSERT_EQ (registerServer(), S_OK);
            FreeLibrary (driver);
        }

        constexpr int block = 256;
        auto const capture = folder / "capture";
        std::filesystem::create_directories (capture);
        writeSettings ("clock = realtime\nsampleRate = 48000\nbufferSize = " + std::to_string (block)
                       + "\nminBufferSize = 64\nmaxBufferSize = 2048\ninputs = 8\noutputs = 8\ncapture = " + capture.string() + "\n");
        savePreferences ([] (juce::ValueTree& tree)
                         {
                             auto audio = tree.getChildWithName ("Audio");
                             audio.setProperty ("deviceName", "Simulated Interface", nullptr);
                             audio.setProperty ("bufferSizeId", 3, nullptr); // 256
                         });

        startProgram();
        ASSERT_TRUE (waitForProgramLog ("[INFO]    Audio device initialized successfully"));
        EXPECT_TRUE (inOrder (programLog(), { "[INFO]    Using saved settings - Driver: Simulated Interface, BufferSize: 256",
                                              "[INFO]    Audio device initialization started asynchronously",
                                              "[INFO]    Audio device initialized successfully" }));
        // The overlay goes once the engine runs.
        EXPECT_TRUE (pumpUntil ([&] { auto const image = captureWindow(); return image.isValid() && showsMixerPage (image); }, programWaitMs));

        // The DAW plays two ramps into DAW Returns 1 and 2.
        juce::ChildProcess host;
        ASSERT_TRUE (host.start (juce::StringArray { OKARI_TEST_HOST, "--driver", "Okari Console", "--blocks", "200", "--seconds", "30",
                                                     "--inputs", "1", "--outputs", "2", "--output", ("1=" + rampSignal (1.0)).c_str(),
                                                     "--output", ("2=" + rampSignal (0.5)).c_str() }));
        auto const report = host.readAllProcessOutput();
        ASSERT_TRUE (host.waitForProcessToFinish (60000));
        EXPECT_EQ (host.getExitCode(), 0u) << report;

        // Quitting closes the device, which completes the capture.
        key (window, "ctrl+q");
        ASSERT_TRUE (process.waitForProcessToFinish (programWaitMs));
        EXPECT_EQ (process.getExitCode(), 0u);

        for (auto const& [channel, amplitude] : { std::pair { 0, 1.0 }, std::pair { 1, 0.5 } })
        {
            SCOPED_TRACE ("hardware output " + std::to_string (channel + 1));
            std::vector<float> samples;
            ASSERT_TRUE (OutputCapture::read (capture.string(), channel, samples));
            auto const run = rampRun (rampBlocks (samples, block, amplitude));
            // Most of what the DAW played arrives, whole, in order.
            EXPECT_GE (run.indexes.size(), 100u);
            EXPECT_TRUE (isStrictlyRising (run.indexes));
        }
    }

    TEST_F (Program, AnEmptyScenarioNameTurnsProfileModeOnAndRunsNothing)
    {
        // In the test process: the program itself would wait for a quit.
        start ("--profile-scenario=");
        EXPECT_TRUE (console().isProfileMode());
        EXPECT_EQ (console().getProfileRunner(), nullptr);
        EXPECT_TRUE (hasLogLine ("[INFO]    Profile scenario requested: "));

        // Anything start-up posted has been delivered once this arrives.
        bool delivered = false;
        juce::MessageManager::callAsync ([&] { delivered = true; });
        ASSERT_TRUE (pumpUntil ([&] { return delivered; }));
        EXPECT_EQ (app->quitRequests(), 0);

        for (auto const& line : logLines())
            EXPECT_EQ (line.find ("=== PROFILE SCENARIO"), std::string::npos) << line;
    }

    TEST_F (Program, ASecondStartEndsAtOnceAndLeavesTheFirstOnesFilesAsTheyWere)
    {
        // The first console: the test process's application object.
        start();
        ASSERT_TRUE (pumpUntil ([&] { return ! logLinesTagged ("[WARNING]").empty() || hasLogLine ("[INFO]    Plugin scan completed: 0 plugins found"); }));
        ASSERT_TRUE (PreferencesManager::getInstance().save());
        ConsoleLogger::getInstance().flush();

        juce::MemoryBlock logBefore, preferencesBefore;
        ASSERT_TRUE (logFile().loadFileAsData (logBefore));
        auto const preferences = PreferencesManager::getPreferencesFile();
        ASSERT_TRUE (preferences.loadFileAsData (preferencesBefore));
        auto const settings = juce::File ((folder / "config/Okari/Okari_Console.settings").string());
        auto const settingsExisted = settings.existsAsFile();

        auto const result = run ({ "--profile-scenario=list" }, 60000);
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_TRUE (result.output.empty()) << "the second start ran a scenario";

        ConsoleLogger::getInstance().flush();
        juce::MemoryBlock logAfter, preferencesAfter;
        ASSERT_TRUE (logFile().loadFileAsData (logAfter));
        ASSERT_TRUE (preferences.loadFileAsData (preferencesAfter));
        // The first console may still be logging; what it wrote stays, and
        // nothing in the file comes from the second start.
        ASSERT_GE (logAfter.getSize(), logBefore.getSize()) << "the first console's log was cut";
        EXPECT_EQ (std::memcmp (logAfter.getData(), logBefore.getData(), logBefore.getSize()), 0) << "the first console's log was overwritten";
        EXPECT_EQ (count ("[INFO]    Okari Console v1 application starting up"), 1u);
        EXPECT_EQ (count ("[INFO]    Okari Console Logger Initialized"), 1u);
        EXPECT_TRUE (preferencesAfter == preferencesBefore) << "the first console's preferences changed";
        EXPECT_EQ (settings.existsAsFile(), settingsExisted);

        // With the first one gone, the program starts again.
        app.reset();
        auto const again = run ({ "--profile-scenario=list" }, 60000);
        ASSERT_TRUE (again.finished);
        EXPECT_EQ (again.output, scenarioList);
    }
} // namespace ProgramTests
