/*
 * Runs the plug-in scan end to end, mostly with a fake scanner program that behaves differently
 * for different file names, and checks the callbacks, the log, the plug-in list and the cache
 * file. A typical test puts files into a temporary folder, starts a scan, and runs the message
 * loop until the completion has arrived; only then are the recorded results final. The fixture
 * points the application data folder at a temporary one before its manager is constructed, so no
 * test touches the user's own cache. Log lines are compared word for word, so rewording a message
 * in the manager breaks tests here.
 */
#include "plugins/PluginManager.h"

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "tests/plugins/TestPlugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
    // A limit no scanner that ends reaches even on a loaded machine, and a
    // short one for scanners that never end; no test depends on how long a
    // scanner that does end takes.
    constexpr int patientLimitMs = 300000;
    constexpr int hangLimitMs = 2000;

    // Holds what the callbacks of one scan delivered. A test that starts a second scan needs a
    // second record, or the two completions could not be told apart.
    struct ScanRecord
    {
        std::vector<float> progress;
        std::vector<juce::String> statuses;
        // Counted rather than flagged, so that a completion delivered twice fails the test.
        int completions = 0;
        bool completed = false;
        // -1 tells a completion that never came from one that reported zero plug-ins.
        int count = -1;
    };

    // The order of the members matters: they are constructed from top to bottom and destroyed in
    // reverse. The folder, the environment variable and the log capture must therefore stand above
    // the manager, so that they are in place for its whole life.
    struct ScanFixture : public ::testing::Test
    {
        OkariTest::TempFolder appData;
        OkariTest::ScopedEnvironment xdg{ "XDG_CONFIG_HOME", appData.get().c_str() };
        OkariTest::TempFolder plugins;
        OkariTest::LogCapture log;
        PluginManager manager;
        ScanRecord record;

        // A manager that has not been initialised is in state 0 and refuses to scan. Tests that
        // need the real scanner or another limit call setScannerForTesting again before they scan,
        // which replaces the choice made here.
        void SetUp() override
        {
            manager.initialize();
            manager.setScannerForTesting (juce::File (OKARI_FAKE_SCANNER), patientLimitMs);
        }

        juce::File pluginFolder() const { return juce::File (plugins.get().string()); }
        juce::File cacheFile() const { return juce::File (appData.get().string()).getChildFile ("Okari/PluginList.xml"); }

        // A failing ASSERT_TRUE leaves only this function. The calling test is marked as failed
        // but carries on, so its later checks may fail as a consequence.
        void addFiles (std::initializer_list<juce::String> names)
        {
            for (auto const& name : names)
                ASSERT_TRUE (pluginFolder().getChildFile (name).replaceWithText ("not really a plug-in"));
        }

        // Starts the scan without waiting for its end. The callbacks reach the record through the
        // fixture's pointer, so a test has to call waitForCompletion() before it returns.
        void scan (const juce::StringArray& folders)
        {
            manager.scanForPluginsAsync (
                folders,
                [this] (float p)
                { record.progress.push_back (p); },
                [this] (bool completed, int count)
                { ++record.completions, record.completed = completed, record.count = count; },
                [this] (const juce::String& s)
                { record.statuses.push_back (s); });
        }

        /** Runs the message loop until the completion arrived (a limit only against a hang). */
        bool waitForCompletion() { return runMessagesUntil ([this] { return record.completions > 0; }) && record.completions == 1; }

        /** Runs the message loop until the condition holds; false only when
            it never does. */
        template <typename Condition>
        static bool runMessagesUntil (Condition condition)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)patientLimitMs;

            // The condition is tested before anything is dispatched, so one that already holds
            // returns true without running the loop. It is also tested before the clock, so a
            // condition met in the last slice still counts.
            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                // Short slices keep the condition checked about every 10 ms while messages, and
                // with them callbacks, are delivered.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }

            return true;
        }

        std::vector<std::string> linesStartingWith (const std::string& prefix) const
        {
            std::vector<std::string> result;

            // With position 0, rfind can match only at the very start of the line, which makes
            // this a plain test for the prefix that does not search the rest.
            for (auto const& line : log.messages())
                if (line.rfind (prefix, 0) == 0)
                    result.push_back (line);

            return result;
        }

        /** The seconds of each time-out line for that file. The poll may come
            late on a busy machine, so the whole seconds can exceed the limit. */
        std::vector<int> timeOutSeconds (const std::string& file) const
        {
            const std::string prefix = "[WARNING] Plugin scanner timed out after ", suffix = "s for: " + file;
            std::vector<int> result;

            // The size test demands at least one character between prefix and suffix and keeps the
            // subtraction from wrapping below zero. The substring runs to the end of the line, but
            // stoi stops at the first character that is no digit: "2s for: hang.vst3" gives 2.
            for (auto const& line : linesStartingWith (prefix))
                if (line.size() > prefix.size() + suffix.size() && line.compare (line.size() - suffix.size(), suffix.size(), suffix) == 0)
                    result.push_back (std::stoi (line.substr (prefix.size())));

            return result;
        }

        // Sorted with regard to case, because scanners run side by side and the order in which
        // they finish must not decide whether a comparison holds.
        juce::StringArray knownNames()
        {
            juce::StringArray names;

            for (auto const& d : manager.getKnownPluginList().getTypes())
                names.add (d.name);

            names.sort (false);
            return names;
        }
    };

    using PluginScan = ScanFixture;

TEST_F (PluginScan, RealScannerPutsEveryTestPluginIntoTheListAndTheCache)
{
    manager.setScannerForTesting (juce::File (OKARI_PLUGIN_SCANNER), patientLimitMs);
    // Climbs four levels from the gain bundle to a folder that contains all three test bundles. If
    // the build puts the bundles elsewhere, this climb has to change with it.
    const auto fixtures = OkariTest::gainPluginBundle().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();

    scan ({ fixtures.getFullPathName() });
    ASSERT_TRUE (waitForCompletion());

    EXPECT_TRUE (record.completed);
    EXPECT_EQ (record.count, 3);
    EXPECT_EQ (knownNames(), (juce::StringArray{ "Okari Test Gain", "Okari Test Latency", "Okari Test Mono" }));
    // The states seen in these tests are 0 for a manager not initialised or shut down, 1 for ready
    // and 2 for a scan in progress.
    EXPECT_EQ (manager.getState(), 1);

    // The cache is read into a fresh list, so the count proves what is in the file and not what
    // the manager holds in memory.
    juce::KnownPluginList cached;
    auto xml = juce::parseXML (cacheFile());
    ASSERT_NE (xml, nullptr);
    cached.recreateFromXml (*xml);
    EXPECT_EQ (cached.getNumTypes(), 3);

    EXPECT_TRUE (log.contains ("[INFO]    Using plugin scanner: " + juce::String (OKARI_PLUGIN_SCANNER).toStdString()));
    EXPECT_TRUE (log.contains ("[INFO]    Found 3 plugin files to scan"));
    EXPECT_TRUE (log.contains ("[INFO]    Found 1 plugin(s) in: OkariTestGain.vst3"));
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager scan completed: 3 total plugins (3 new)"));
    EXPECT_EQ (record.statuses.back(), "");
    EXPECT_FLOAT_EQ (record.progress.back(), 1.0f);
}

TEST_F (PluginScan, AtMostTwentyScannersRunAtOnce)
{
    // Five files more than the limit of twenty, so that the limit is reached and some files have
    // to wait.
    for (int i = 0; i < 25; ++i)
        addFiles ({ "slow_" + juce::String (i) + ".vst3" });

    OkariTest::TempFolder runsFolder;
    const auto runs = runsFolder / "runs.txt";
    // The scanner processes inherit this variable, so it has to stay set until the scan has
    // completed.
    OkariTest::ScopedEnvironment recordRuns ("OKARI_FAKE_SCANNER_RUNS", runs.c_str());

    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());
    EXPECT_EQ (record.count, 25);

    // Seen from the scanners themselves: the most runs that overlapped.
    std::vector<std::pair<long long, int>> edges;

    // Each run becomes two edges, +1 at its start and -1 at its end. Walking the sorted edges and
    // adding them up gives the number of runs alive at each moment.
    for (auto const& line : OkariTest::readLines (runs))
    {
        long long start = 0, end = 0;
        ASSERT_EQ (std::sscanf (line.c_str(), "%lld %lld", &start, &end), 2) << line;
        edges.emplace_back (start, +1);
        edges.emplace_back (end, -1);
    }

    // 25 runs with two edges each; any other number means that a scanner did not record its run or
    // ran twice.
    ASSERT_EQ (edges.size(), 50u);
    std::sort (edges.begin(), edges.end()); // an end sorts before a start at the same time
    int overlapping = 0, mostOverlapping = 0;

    // The sum is updated inside the call, so each edge is counted before the comparison. Two runs
    // from 0 to 300 and one from 300 to 600 give 1, 2, 1, 0, 1, 0, hence a maximum of 2; with the
    // start sorted first at 300 it would wrongly be 3.
    for (auto const& edge : edges)
        mostOverlapping = std::max (mostOverlapping, overlapping += edge.second);

    // Only bounds are checked here, because on a loaded machine the processes may get going so
    // unevenly that fewer than twenty really overlap. The exact number is checked below from the
    // manager's log.
    EXPECT_LE (mostOverlapping, 20);
    EXPECT_GT (mostOverlapping, 1);

    // Every scanner takes 300 ms: twenty start together, each of the other
    // five only after one has been harvested.
    int running = 0, most = 0, started = 0;

    for (auto const& line : log.messages())
    {
        // In the log a scanner counts as running from its "Scanning" line until its result is
        // reported, which may be later than the end of its process.
        if (line.rfind ("[INFO]    Scanning: ", 0) == 0)
            ++started, most = std::max (most, ++running);
        else if (line.rfind ("[INFO]    Found 1 plugin(s) in: ", 0) == 0)
            --running;
    }

    EXPECT_EQ (started, 25);
    EXPECT_EQ (most, 20);
    EXPECT_EQ (record.statuses.back(), "");
    // Searched for in the whole list, since another status follows it.
    EXPECT_NE (std::find (record.statuses.begin(), record.statuses.end(), "Scanning plugins: 25/25"), record.statuses.end());
    // Progress must not step back, whichever scanner finishes first.
    EXPECT_TRUE (std::is_sorted (record.progress.begin(), record.progress.end()));
    EXPECT_FLOAT_EQ (record.progress.back(), 1.0f);
}

TEST_F (PluginScan, AHangingScannerIsKilledAtItsLimitAndTheScanGoesOn)
{
    manager.setScannerForTesting (juce::File (OKARI_FAKE_SCANNER), hangLimitMs);
    addFiles ({ "hang.vst3" });

    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());

    // The flag says that the scan ran to its end, not that it found something: it is true here
    // although the only file failed, and false for scans that were refused, cancelled or could not
    // start.
    EXPECT_TRUE (record.completed);
    EXPECT_EQ (record.count, 0);
    EXPECT_EQ (linesStartingWith ("[WARNING] Plugin scanner timed out after ").size(), 1u);
    const auto seconds = timeOutSeconds ("hang.vst3");
    ASSERT_EQ (seconds.size(), 1u);
    // 2000 ms gives 2 whole seconds. There is no upper bound, because a late poll may report more.
    EXPECT_GE (seconds[0], hangLimitMs / 1000);
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager scan completed: 0 total plugins (0 new)"));
}

TEST_F (PluginScan, MisbehavingScannersCostOnlyTheirOwnFile)
{
    addFiles ({ "crash.vst3", "exit3.vst3", "garbage.vst3", "three.vst3", "plain.vst3" });

    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());

    EXPECT_TRUE (record.completed);
    // A bad exit code does not discard the output: crash, exit3 and plain bring one plug-in each
    // and three brings two, which makes five. Nothing is listed for garbage.
    EXPECT_EQ (knownNames(), (juce::StringArray{ "crash.vst3", "exit3.vst3", "plain.vst3", "three.vst3 1", "three.vst3 2" }));
    EXPECT_TRUE (linesStartingWith ("[WARNING] Plugin scanner timed out").empty());
    EXPECT_TRUE (log.contains ("[WARNING] Plugin scanner exited with code 134 for: crash.vst3 (may still have valid output)"));
    EXPECT_TRUE (log.contains ("[WARNING] Plugin scanner exited with code 3 for: exit3.vst3 (may still have valid output)"));
    EXPECT_TRUE (log.contains ("[INFO]    Found 2 plugin(s) in: three.vst3"));
    // A file without a usable result gets no "Found" line at all, so code that pairs "Scanning"
    // with "Found" lines must not expect one for each file.
    EXPECT_TRUE (linesStartingWith ("[INFO]    Found 0 plugin(s)").empty());
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager scan completed: 5 total plugins (5 new)"));
}

TEST_F (PluginScan, AMegabyteOfDescriptionsLosesNone)
{
    addFiles ({ "big.vst3" });
    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());
    // A pipe normally holds far less than a megabyte, so all 2000 arrive only if the output is
    // read while the scanner is still writing.
    EXPECT_EQ (manager.getNumKnownPlugins(), 2000);
    EXPECT_TRUE (log.contains ("[INFO]    Found 2000 plugin(s) in: big.vst3"));
}

TEST_F (PluginScan, OutputBeyondTheCapIsDroppedWithAWarningAndNeverBlocksTheScanner)
{
    // A scanner blocked on a full pipe would run into the limit.
    addFiles ({ "flood.vst3" });
    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());
    // What arrived before the cap is still used, so the one plug-in described there is kept.
    EXPECT_EQ (manager.getNumKnownPlugins(), 1);
    EXPECT_TRUE (log.contains ("[WARNING] Plugin scanner output over 16 MiB, the rest is discarded for: flood.vst3"));
    EXPECT_TRUE (linesStartingWith ("[WARNING] Plugin scanner timed out").empty());
}

TEST_F (PluginScan, APathWithSpacesAndQuotesReachesTheScannerWhole)
{
    // A command line that is split at spaces or handed to a shell would break this name or expand
    // part of it.
    const juce::String name = "my 'odd' plug in; $(x).vst3";
    addFiles ({ name });
    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());

    // Has to be an ASSERT, since the next line reads element 0.
    ASSERT_EQ (manager.getNumKnownPlugins(), 1);
    EXPECT_EQ (manager.getKnownPluginList().getTypes()[0].fileOrIdentifier, pluginFolder().getChildFile (name).getFullPathName());
}

TEST_F (PluginScan, MissingScannerReportsAndLeavesListAndCacheAlone)
{
    // Put in beforehand so that the count of 1 below shows the list was kept; with an empty list,
    // a cleared one would look the same.
    manager.getKnownPluginList().addType (OkariTest::describePlugin (OkariTest::gainPluginBundle()));
    const auto missing = pluginFolder().getChildFile ("no_scanner_here");
    manager.setScannerForTesting (missing, patientLimitMs);

    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());

    EXPECT_FALSE (record.completed);
    EXPECT_EQ (record.count, 1);
    EXPECT_TRUE (record.statuses.empty());
    EXPECT_EQ (linesStartingWith ("[ERROR]"),
               (std::vector<std::string>{ "[ERROR]   Plugin scanner executable not found! Expected at: " + missing.getFullPathName().toStdString(),
                                          "[ERROR]   Plugin scanning requires Okari_PluginScanner.exe in the application directory" }));
    // The list is not empty, so a save would have had something to write; the absent file shows
    // that none was attempted with success.
    EXPECT_FALSE (cacheFile().exists());
    EXPECT_EQ (manager.getState(), 1);
}

TEST_F (PluginScan, AScanThatFindsNothingNeverReplacesAGoodCache)
{
    ASSERT_TRUE (cacheFile().getParentDirectory().createDirectory().wasOk());
    // Written by the test so that there is a cache to lose. It is compared as text at the end, so
    // a rewrite in another format would fail as well.
    ASSERT_TRUE (cacheFile().replaceWithText ("<KNOWNPLUGINS/>"));

    // Having no folders is no error: the scan still runs to its end and reports completed with a
    // count of 0.
    scan ({});
    ASSERT_TRUE (waitForCompletion());

    EXPECT_TRUE (record.completed);
    EXPECT_EQ (record.count, 0);
    EXPECT_EQ (record.statuses, (std::vector<juce::String>{ "" }));
    EXPECT_TRUE (log.contains ("[INFO]    Found 0 plugin files to scan"));
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager: refusing to save an empty plugin list (preserving existing cache at "
                               + cacheFile().getFullPathName().toStdString() + ")"));
    EXPECT_TRUE (log.contains ("[INFO]    PluginManager scan completed: 0 total plugins (0 new)"));
    EXPECT_EQ (cacheFile().loadFileAsString(), "<KNOWNPLUGINS/>");
}

TEST_F (PluginScan, OneScanAtATime)
{
    // The scanner ends only once the test opens its gate, so the scan is
    // still running, however long the steps below take.
    OkariTest::TempFolder gateFolder;
    const auto gate = gateFolder / "open";
    // Passes the path of the gate to the scanner process. The file does not exist yet, and
    // creating it is what lets the scanner finish.
    OkariTest::ScopedEnvironment gateVariable ("OKARI_FAKE_SCANNER_GATE", gate.c_str());
    addFiles ({ "gate.vst3" });
    scan ({ pluginFolder().getFullPathName() });

    // Instances are still created while the scan runs.
    EXPECT_EQ (manager.getState(), 2);
    juce::String error;
    EXPECT_NE (manager.createPluginInstance (OkariTest::describePlugin (OkariTest::gainPluginBundle()), 48000.0, 256, error), nullptr) << error;

    ScanRecord second;
    // The progress and status callbacks are left empty, which the manager has to accept. The
    // refusal goes to this caller's own completion.
    manager.scanForPluginsAsync ({ pluginFolder().getFullPathName() }, {},
                                 [&second] (bool c, int n)
                                 { ++second.completions, second.completed = c, second.count = n; },
                                 {});
    ASSERT_TRUE (runMessagesUntil ([&second] { return second.completions > 0; }));
    // Refusing the second scan must not complete the first one, which is still held at the gate.
    EXPECT_EQ (record.completions, 0);

    // Must come before the wait, which would otherwise last until its limit.
    ASSERT_TRUE (juce::File (juce::String (gate.string())).create().wasOk());
    ASSERT_TRUE (waitForCompletion());

    EXPECT_TRUE (log.contains ("[WARNING] PluginManager::scanForPluginsAsync called but not ready (state: 2)"));
    // Checked again after the first scan has ended, so that a late second call of the refused
    // completion would be noticed.
    EXPECT_EQ (second.completions, 1);
    EXPECT_FALSE (second.completed);
    EXPECT_EQ (second.count, 0);
    EXPECT_TRUE (record.completed);
    EXPECT_EQ (record.count, 1);

    // Even a manager that was never initialised answers with one completion, so a caller waiting
    // for it is not left hanging.
    PluginManager uninitialised;
    ScanRecord refused;
    uninitialised.scanForPluginsAsync ({}, {}, [&refused] (bool c, int n)
                                       { ++refused.completions, refused.completed = c, refused.count = n; },
                                       {});
    ASSERT_TRUE (runMessagesUntil ([&refused] { return refused.completions > 0; }));
    EXPECT_EQ (refused.completions, 1);
    EXPECT_TRUE (log.contains ("[WARNING] PluginManager::scanForPluginsAsync called but not ready (state: 0)"));
}

TEST_F (PluginScan, ShutdownCancelsARunningScanAndWaitsForItsScanners)
{
    // A scanner that ends is harvested in the drain; one that never ends is
    // killed once its limit is up.
    struct Case
    {
        const char* file;
        int limitMs;
        int count;
        const char* line;
    };

    // The slow scanner gets the long limit, so that it ends by itself and its plug-in counts. The
    // hanging one gets the short limit, so that shutdown does not wait for minutes.
    for (auto const& c : { Case{ "slow.vst3", patientLimitMs, 1, "[INFO]    Found 1 plugin(s) in: slow.vst3" },
                           Case{ "hang.vst3", hangLimitMs, 0, "[WARNING] Killing hung scanner for: hang.vst3" } })
    {
        SCOPED_TRACE (c.file);
        // Fresh folders for each case keep the cache of the first from reaching the second.
        OkariTest::TempFolder folder, caseAppData;
        OkariTest::ScopedEnvironment caseXdg ("XDG_CONFIG_HOME", caseAppData.get().c_str());
        const juce::File pluginFile (juce::String ((folder.get() / c.file).string()));
        ASSERT_TRUE (pluginFile.replaceWithText ("not really a plug-in"));
        PluginManager scanning;
        scanning.initialize();
        scanning.setScannerForTesting (juce::File (OKARI_FAKE_SCANNER), c.limitMs);

        ScanRecord result;
        scanning.scanForPluginsAsync ({ pluginFile.getParentDirectory().getFullPathName() }, {},
                                      [&result] (bool completed, int count)
                                      { ++result.completions, result.completed = completed, result.count = count; },
                                      {});

        // Shutting down before a scanner has started would leave nothing to drain. The log is
        // shared by both cases, but the file names differ, so the first case cannot satisfy the
        // wait of the second.
        ASSERT_TRUE (runMessagesUntil ([&] { return log.contains ("[INFO]    Scanning: " + pluginFile.getFileName().toStdString()); }));

        scanning.shutdown();
        // The completion may still be waiting in the message queue when shutdown() returns, so the
        // loop has to run once more.
        ASSERT_TRUE (runMessagesUntil ([&result] { return result.completions > 0; }));

        EXPECT_EQ (result.completions, 1);
        EXPECT_FALSE (result.completed);
        // A cancelled scan still reports what it harvested: 1 for the slow file and 0 for the
        // hanging one.
        EXPECT_EQ (result.count, c.count);
        EXPECT_TRUE (log.contains (c.line));
        EXPECT_TRUE (log.contains ("[INFO]    PluginManager scan cancelled: " + std::to_string (c.count) + " total plugins ("
                                       + std::to_string (c.count) + " new)"));
        EXPECT_EQ (scanning.getState(), 0);
    }
}

// Takes the full thirty seconds: run on its own under the label
// "plugins-slow" (tests/plugins/CMakeLists.txt), excluded with ctest -LE slow.
TEST_F (PluginScan, TheRealTimeLimitIsThirtySeconds)
{
    if (std::getenv ("OKARI_SLOW_TESTS") == nullptr)
        GTEST_SKIP() << "set OKARI_SLOW_TESTS to run";

    // Takes the manager's own constant instead of a limit from this file, so that a change to the
    // constant shows up here.
    manager.setScannerForTesting (juce::File (OKARI_FAKE_SCANNER), PluginManager::scannerTimeLimitMs);
    addFiles ({ "hang.vst3" });
    scan ({ pluginFolder().getFullPathName() });
    ASSERT_TRUE (waitForCompletion());
    const auto seconds = timeOutSeconds ("hang.vst3");
    ASSERT_EQ (seconds.size(), 1u);
    EXPECT_GE (seconds[0], 30);
    EXPECT_LT (seconds[0], 40) << "the 50 ms poll may come late on a busy machine";
}

TEST (PluginScanFiles, BundlesAndModulesNamedVst3AreListedAtEveryLevel)
{
    OkariTest::TempFolder temp;
    const juce::File root (temp.get().string());
    // A bundle is a folder, and the module inside it carries the same name. The search goes on
    // inside a matching folder, so both are listed.
    ASSERT_TRUE (root.getChildFile ("A.vst3/Contents/x86_64-linux/A.vst3").create().wasOk());
    ASSERT_TRUE (root.getChildFile ("deep/er/B.vst3").create().wasOk());
    ASSERT_TRUE (root.getChildFile ("readme.txt").create().wasOk());

    // Besides the root, the list names a plain file and a folder that does not exist; neither may
    // add an entry or stop the search.
    auto files = PluginManager::findPluginFiles ({ root.getFullPathName(), root.getChildFile ("readme.txt").getFullPathName(), "/nonexistent" });
    // The order in which a file system lists its entries is not fixed.
    files.sort (false);
    EXPECT_EQ (files, (juce::StringArray{ root.getChildFile ("A.vst3").getFullPathName(),
                                          root.getChildFile ("A.vst3/Contents/x86_64-linux/A.vst3").getFullPathName(),
                                          root.getChildFile ("deep/er/B.vst3").getFullPathName() }));
}

TEST (PluginScanFiles, TheScannerIsLookedForBesideTheProgramThenInConsoleApp)
{
    OkariTest::TempFolder temp;
    const juce::File root (temp.get().string());
    const auto bin = root.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    EXPECT_EQ (PluginManager::findScannerExecutableIn (bin), juce::File());

    // ConsoleApp lies next to the program's folder, not in it, so the search has to go up one
    // level from bin.
    ASSERT_TRUE (root.getChildFile ("ConsoleApp/Okari_PluginScanner_d").create().wasOk());
    EXPECT_EQ (PluginManager::findScannerExecutableIn (bin), root.getChildFile ("ConsoleApp/Okari_PluginScanner_d"));

    // Both places now hold a scanner, and the one beside the program has to win.
    ASSERT_TRUE (bin.getChildFile ("Okari_PluginScanner_d").create().wasOk());
    EXPECT_EQ (PluginManager::findScannerExecutableIn (bin), bin.getChildFile ("Okari_PluginScanner_d"));

    ASSERT_TRUE (bin.getChildFile ("Okari_PluginScanner").createDirectory().wasOk()); // a folder does not count
    EXPECT_EQ (PluginManager::findScannerExecutableIn (bin), bin.getChildFile ("Okari_PluginScanner_d"));
}

TEST_F (PluginScan, DefaultFoldersAreTheUsersTheSystemsAndTheApplicationDataVst3Folders)
{
    // The machine-wide folders point into this test's own root, with a real
    // plug-in installed in one of them, as on a machine that has plug-ins.
    OkariTest::TempFolder home, machine;
    OkariTest::ScopedEnvironment homeVariable ("HOME", home.get().c_str());
    const juce::File userFolder (home.get().string() + "/.vst3");
    const juce::File systemFolder (machine.get().string() + "/lib/vst3");
    const juce::File missingSystemFolder (machine.get().string() + "/local/lib/vst3");
    const juce::File appDataFolder (appData.get().string() + "/VST3");
    ASSERT_TRUE (userFolder.createDirectory().wasOk());
    ASSERT_TRUE (systemFolder.createDirectory().wasOk());
    ASSERT_TRUE (appDataFolder.createDirectory().wasOk());
    // A different plug-in goes into each of two folders, so the count of 2 can be reached only if
    // both were scanned.
    ASSERT_TRUE (OkariTest::monoPluginBundle().copyDirectoryTo (userFolder.getChildFile ("OkariTestMono.vst3")));
    ASSERT_TRUE (OkariTest::gainPluginBundle().copyDirectoryTo (systemFolder.getChildFile ("OkariTestGain.vst3")));
    // One of these folders does not exist and has to be left out, which is why three of the four
    // possible folders are scanned below.
    manager.setSystemVst3FoldersForTesting ({ systemFolder, missingSystemFolder });
    manager.setScannerForTesting (juce::File (OKARI_PLUGIN_SCANNER), patientLimitMs);

    manager.scanDefaultPaths ({}, [this] (bool c, int n)
                              { ++record.completions, record.completed = c, record.count = n; },
                              {});
    ASSERT_TRUE (waitForCompletion());

    // The vectors are compared in order, so this also fixes the sequence: user, system,
    // application data. The last one is listed although it is empty.
    EXPECT_EQ (linesStartingWith ("[INFO]    Adding VST3 path: "),
               (std::vector<std::string>{ "[INFO]    Adding VST3 path: " + userFolder.getFullPathName().toStdString(),
                                          "[INFO]    Adding VST3 path: " + systemFolder.getFullPathName().toStdString(),
                                          "[INFO]    Adding VST3 path: " + appDataFolder.getFullPathName().toStdString() }));
    EXPECT_TRUE (log.contains ("[INFO]    Scanning 3 VST3 directories"));
    EXPECT_TRUE (record.completed);
    EXPECT_EQ (record.count, 2);
    EXPECT_EQ (knownNames(), (juce::StringArray{ "Okari Test Gain", "Okari Test Mono" }));
}

TEST_F (PluginScan, WithoutAnyDefaultFolderTheScanFindsNothingAndWarns)
{
    OkariTest::TempFolder home, machine;
    OkariTest::ScopedEnvironment homeVariable ("HOME", home.get().c_str());
    // Overrides the fixture's value until the end of the test with a folder that is not created,
    // so the application data offers no VST3 folder either.
    OkariTest::ScopedEnvironment noAppData ("XDG_CONFIG_HOME", (machine.get().string() + "/config").c_str());
    manager.setSystemVst3FoldersForTesting ({ juce::File (machine.get().string() + "/lib/vst3") });

    manager.scanDefaultPaths ({}, [this] (bool c, int n)
                              { ++record.completions, record.completed = c, record.count = n; },
                              {});
    ASSERT_TRUE (waitForCompletion());

    EXPECT_TRUE (linesStartingWith ("[INFO]    Adding VST3 path: ").empty());
    EXPECT_TRUE (log.contains ("[WARNING] No VST3 directories found on system!"));
    EXPECT_TRUE (log.contains ("[INFO]    Found 0 plugin files to scan"));
    // Finding no folder gives a warning, but the scan still counts as completed.
    EXPECT_TRUE (record.completed);
    EXPECT_EQ (record.count, 0);
}

} // namespace
