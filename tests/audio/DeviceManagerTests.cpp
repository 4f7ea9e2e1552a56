/*
 * Checks how a DeviceManager opens, switches, refuses, pauses and shuts down a simulated ASIO
 * interface. A request returns at once, a worker does the opening, and the completion arrives
 * later as a message, so a test has to pump messages until its DeviceAnswer is done. Three records
 * are then compared: the answer with the state its completion saw, the ordered status reports, and
 * the starts, stops and blocks counted by the audio callback. Apart from the tests of pausing,
 * waiting and driver listing, a test calls initialize before it expects an open to succeed.
 */
#include "DeviceAnswer.h"
#include "support/RunningDeviceFixture.h"

#include "engine/AudioDeviceTypes.h"
#include "engine/DeviceManager.h"
#include "support/AsyncLogCapture.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace OkariTest;

namespace
{
    /** Counts blocks; stands in for the engine as the registered callback. */
    struct CountingCallback : juce::AudioIODeviceCallback
    {
        // Fills the outputs with silence because JUCE leaves their initial contents undefined: a
        // callback that returned without writing could play whatever the buffers held. A channel
        // pointer may be null, so each is checked first.
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int i = 0; i < numOutputs; ++i)
                if (outputs[i] != nullptr)
                    std::fill (outputs[i], outputs[i] + numSamples, 0.0f);

            // Counted after the buffers are filled, on the audio thread, while the tests read the
            // value from their own thread; hence the atomics.
            blocks.fetch_add (1);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override { starts.fetch_add (1); }
        void audioDeviceStopped() override { stops.fetch_add (1); }

        std::atomic<int> blocks{ 0 }, starts{ 0 }, stops{ 0 };
    };

    // Owns the JUCE device manager, the DeviceManager under test and what they call back into.
    // Members are destroyed in reverse order, so devices goes before juce but after callback and
    // statuses, which it may still refer to; TearDown therefore shuts it down explicitly.
    class DeviceManagerTest : public RunningDeviceFixture
    {
    protected:
        void SetUp() override
        {
            RunningDeviceFixture::SetUp();
            juce.addAudioDeviceType (createAsioDeviceType());
            // Set before any open, so that the reports are recorded from the first one on.
            devices.statusCallback = [this] (const juce::String& s, const juce::String& m)
            { statuses.add (s, m); };
        }

        void TearDown() override
        {
            devices.shutdown();
            RunningDeviceFixture::TearDown();
        }

        // Makes a completion that stores its arguments together with the state at that very
        // moment. The answer is held by reference, so it must outlive the request; a test that
        // returned before the completion ran would leave it writing to a dead local.
        DeviceManager::Completion answerInto (DeviceAnswer& answer)
        {
            return [this, &answer] (bool success, const juce::String& message)
            {
                answer = { true, success, message, devices.getState() };
            };
        }

        // Returns whether an answer came in time, not whether the device opened: a refused or
        // failed open also gives true, and the caller must look at answer.success.
        bool open (const juce::String& name, DeviceAnswer& answer, int bufferSize = 256)
        {
            devices.openDeviceAsync (name, bufferSize, answerInto (answer), &callback);
            return pumpUntil ([&]
                              { return answer.done; });
        }

        /** Runs action on the message thread once the worker of the next
            open has finished and before its answer runs: a message that the
            worker's last status report posts, which waits for the worker. */
        void inTheAnswerGap (std::function<void()> action)
        {
            // The flag is shared because std::function copies its target and an atomic can't be
            // copied; all copies of the callback then see the same flag.
            devices.statusCallback = [this, action, posted = std::make_shared<std::atomic<bool>> (false)] (const juce::String& status,
                                                                                                       const juce::String& message)
            {
                statuses.add (status, message);

                // The exchange lets the action run for one open only. Without it, the reopening at
                // the end of the shutdown test would send the same report and be shut down as
                // well.
                if (message == "Device manager initialized successfully" && ! posted->exchange (true))
                    juce::MessageManager::callAsync ([this, action]
                                                     {
                        // Posted before the worker has finished, this message can run while the
                        // worker is still ending. Waiting here keeps the message thread busy, so
                        // the answer can't run before the action.
                        devices.waitUntilNoWorkerRuns();
                        action(); });
            };
        }

        juce::AudioDeviceManager juce;
        DeviceManager devices;
        CountingCallback callback;
        StatusRecorder statuses;
        // Stays at -1 until a "Switching..." report arrives, so a missing report can't pass for a
        // real state.
        std::atomic<int> stateWhenClosing{ -1 };
    };

    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // The reports common to every successful open, in order. The opening line is left out because
    // it differs: a first open starts with "Starting up...", a switch with "Closing current
    // device...".
    const Pairs setupPairs{ { "Initializing...", "Initializing device manager (ASIO only)..." },
                            { "Initializing...", "Verifying ASIO device type..." },
                            { "Initializing...", "Scanning for ASIO devices (may take a moment)..." },
                            { "Initializing...", "Found target device: Simulated Interface" },
                            { "Initializing...", "Opening audio device (may take a moment)..." },
                            { "Initializing...", "Device opened successfully, verifying..." },
                            { "Initializing...", "Registering audio callback..." },
                            { "Ready!", "Device manager initialized successfully" },
                            { "Ready!", "Device opened successfully" } };

TEST_F (DeviceManagerTest, OpensAsynchronouslyThroughOpeningToRunningWithEveryChannelActive)
{
    ASSERT_TRUE (devices.initialize (&juce));
    EXPECT_EQ (devices.getState(), DeviceManager::idle);

    DeviceAnswer answer;
    devices.openDeviceAsync ("Simulated Interface", 256, answerInto (answer), &callback);
    // Holds without pumping any messages: the state changes inside the call, while the completion
    // still has to wait for the message loop.
    EXPECT_EQ (devices.getState(), DeviceManager::opening);
    EXPECT_FALSE (answer.done);
    ASSERT_TRUE (pumpUntil ([&]
                            { return answer.done; }));

    EXPECT_TRUE (answer.success) << answer.message;
    // On success the completion runs while the state is still opening, and running is set after
    // it. Code inside a completion must rely on its success argument, not on the state.
    EXPECT_EQ (answer.stateSeen, DeviceManager::opening);
    EXPECT_EQ (devices.getState(), DeviceManager::running);

    Pairs expected{ { "Initializing...", "Starting up..." } };
    expected.insert (expected.end(), setupPairs.begin(), setupPairs.end());
    // Compares all ten pairs, the starting line and the nine of setupPairs, so an extra, missing
    // or reordered report fails.
    EXPECT_EQ (statuses.get(), expected);

    auto const info = devices.getDeviceInfo();
    EXPECT_EQ (info.name, "Simulated Interface");
    EXPECT_EQ (info.activeInputs, 8);
    EXPECT_EQ (info.activeOutputs, 8);
    EXPECT_EQ (info.bufferSize, 256);
    EXPECT_TRUE (pumpUntil ([&]
                            { return callback.blocks.load() > 10; }));
    EXPECT_EQ (callback.starts.load(), 1);
}

TEST_F (DeviceManagerTest, SwitchingClosesTheOpenDeviceFirstEvenForTheSameName)
{
    ASSERT_TRUE (devices.initialize (&juce));
    DeviceAnswer first;
    ASSERT_TRUE (open ("Simulated Interface", first));
    ASSERT_TRUE (first.success);

    // A plain vector is enough: the watcher alone writes it, and this thread reads it only after
    // the join.
    std::vector<int> states;
    std::atomic<bool> watching{ true }, ready{ false };
    std::atomic<int> lastSeen{ -1 };
    std::thread watcher ([&]
                         {
        int last = -1;

        while (watching.load())
        {
            auto const now = devices.getState();

            // Stores changes only, so a state held over many turns of the loop makes a single
            // entry.
            if (now != last)
                states.push_back (last = now);

            lastSeen = last;

            ready = true;

            std::this_thread::yield();
        } });

    // Waits until the watcher has looked once, so that its record starts before the switch and not
    // somewhere in the middle of it.
    while (! ready.load())
        std::this_thread::yield();

    statuses.pairs.clear();
    DeviceAnswer second;
    // The worker may close the old device before this thread looks again:
    // the state is taken when the request reports that it closes.
    devices.statusCallback = [this] (const juce::String& status, const juce::String& message)
    {
        if (status == "Switching...")
            stateWhenClosing = devices.getState();

        statuses.add (status, message);
    };
    devices.openDeviceAsync ("Simulated Interface", 256, answerInto (second), &callback);
    // Read without pumping: the closing report, and the state that goes with it, must come before
    // openDeviceAsync returns.
    EXPECT_EQ (stateWhenClosing.load(), DeviceManager::closingOrPaused);
    ASSERT_TRUE (pumpUntil ([&]
                            { return second.done; }));
    // The watcher itself must have seen running before it is stopped; otherwise its last entry
    // could be an earlier step.
    EXPECT_TRUE (pumpUntil ([&]
                            { return lastSeen.load() == DeviceManager::running; }));
    watching = false;
    watcher.join();

    EXPECT_TRUE (second.success);
    EXPECT_EQ (second.stateSeen, DeviceManager::opening);
    // One stop and a second start show that the device was really closed and reopened. Had the
    // same name been treated as already open, the counts would have stayed at 0 and 1.
    EXPECT_EQ (callback.stops.load(), 1);
    EXPECT_EQ (callback.starts.load(), 2);

    // 3 was checked right after the request and 1 by the completion; the
    // watcher, which may miss such short steps on a busy machine, never saw
    // an error on the way.
    EXPECT_EQ (std::count (states.begin(), states.end(), (int)DeviceManager::error), 0);
    ASSERT_FALSE (states.empty());
    EXPECT_EQ (states.back(), DeviceManager::running);

    auto const pairs = statuses.get();
    ASSERT_GE (pairs.size(), 2u);
    EXPECT_EQ (pairs.front(), (std::pair<std::string, std::string> ("Switching...", "Closing current device...")));
    EXPECT_NE (std::find (pairs.begin(), pairs.end(), std::pair<std::string, std::string> ("Initializing...", "Opening new device...")),
               pairs.end());
    EXPECT_EQ (pairs.back(), (std::pair<std::string, std::string> ("Ready!", "Device opened successfully")));
}

TEST_F (DeviceManagerTest, FailedOpensAnswerWithTheirTextAndEndInError)
{
    ASSERT_TRUE (devices.initialize (&juce));

    struct Case
    {
        const char* name;
        const char* text;
    };

    // The second name differs from the real interface only in case, so it shows that names are
    // matched exactly. Each turn also starts from the error the previous one left, which must not
    // block a new request.
    for (auto const& c : { Case{ "Missing Interface", "Target device 'Missing Interface' not found" },
                           Case{ "simulated interface", "Target device 'simulated interface' not found" },
                           Case{ "", "No driver name specified" } })
    {
        SCOPED_TRACE (c.name);
        statuses.pairs.clear();
        DeviceAnswer answer;
        ASSERT_TRUE (open (c.name, answer));
        EXPECT_FALSE (answer.success);
        EXPECT_EQ (answer.message, c.text);
        // A failed open has already reached error when its completion runs, unlike a successful
        // one, which still shows opening.
        EXPECT_EQ (answer.stateSeen, DeviceManager::error);
        EXPECT_EQ (devices.getState(), DeviceManager::error);
        EXPECT_FALSE (devices.isCallbackRegistered());
        ASSERT_FALSE (statuses.get().empty());
        EXPECT_EQ (statuses.get().back(), (std::pair<std::string, std::string> ("Error", c.text)));
    }

    // State 4 lasts until the next accepted request.
    DeviceAnswer good;
    ASSERT_TRUE (open ("Simulated Interface", good));
    EXPECT_TRUE (good.success);
    EXPECT_EQ (devices.getState(), DeviceManager::running);
}

TEST_F (DeviceManagerTest, RejectedRequestsAreAnsweredLaterAndLeaveTheStateAlone)
{
    DeviceAnswer early;
    // Asked before initialize on purpose. The refusal also comes through the message loop, and the
    // state stays idle: a refused request is not a failed open.
    devices.openDeviceAsync ("Simulated Interface", 256, answerInto (early), &callback);
    EXPECT_FALSE (early.done);
    ASSERT_TRUE (pumpUntil ([&]
                            { return early.done; }));
    EXPECT_FALSE (early.success);
    EXPECT_EQ (early.message, "DeviceManager not initialized");
    EXPECT_EQ (devices.getState(), DeviceManager::idle);

    ASSERT_TRUE (devices.initialize (&juce));
    EXPECT_FALSE (devices.initialize (&juce));

    DeviceAnswer first, second;
    devices.openDeviceAsync ("Simulated Interface", 256, answerInto (first), &callback);
    // Arrives while the first request is opening. It is refused without disturbing that one, which
    // goes on to running.
    devices.openDeviceAsync ("Simulated Interface", 256, answerInto (second), &callback);
    EXPECT_FALSE (second.done);
    EXPECT_EQ (devices.getState(), DeviceManager::opening);
    ASSERT_TRUE (pumpUntil ([&]
                            { return first.done && second.done; }));
    EXPECT_FALSE (second.success);
    EXPECT_EQ (second.message, "Device operation already in progress");
    EXPECT_TRUE (first.success);
    EXPECT_EQ (devices.getState(), DeviceManager::running);
}

// The worker has finished and its answer waits in the message queue: a
// request then is refused as one while the worker runs is, and the answer
// still acts for its own request. A failed open has ended its operation
// before its completion runs, which may ask again at once.
TEST_F (DeviceManagerTest, ARequestBeforeTheAnswerHasRunIsRefused)
{
    ASSERT_TRUE (devices.initialize (&juce));
    DeviceAnswer first, second;
    // Both start at the opposite of what is expected below, so the checks fail if the action never
    // ran.
    bool inProgressInTheGap = false, workerInTheGap = true;
    inTheAnswerGap ([&]
                    {
        // An operation lasts longer than its worker: it stays in progress until the answer has
        // run, and this is what refuses the request made here.
        inProgressInTheGap = devices.isOperationInProgress();
        workerInTheGap = devices.isWorkerRunning();
        EXPECT_FALSE (first.done);
        devices.openDeviceAsync (interfaceName, 256, answerInto (second), &callback); });

    devices.openDeviceAsync (interfaceName, 256, answerInto (first), &callback);
    ASSERT_TRUE (pumpUntil ([&]
                            { return first.done && second.done; }));
    EXPECT_TRUE (inProgressInTheGap);
    EXPECT_FALSE (workerInTheGap);
    EXPECT_TRUE (first.success) << first.message;
    EXPECT_EQ (first.stateSeen, DeviceManager::opening);
    EXPECT_FALSE (second.success);
    EXPECT_EQ (second.message, "Device operation already in progress");
    EXPECT_EQ (devices.getState(), DeviceManager::running);
    EXPECT_FALSE (devices.isOperationInProgress());
    EXPECT_EQ (callback.starts.load(), 1);
    EXPECT_EQ (callback.stops.load(), 0);

    DeviceAnswer failed, again;
    // The completion asks again from inside itself. Its result is stored first, so once again is
    // done, failed is filled too and one wait covers both.
    devices.openDeviceAsync (
        "Missing Interface", 256, [&] (bool success, const juce::String& message)
        {
            failed = { true, success, message, devices.getState() };
            devices.openDeviceAsync (interfaceName, 256, answerInto (again), &callback);
        },
        &callback);
    ASSERT_TRUE (pumpUntil ([&]
                            { return again.done; }));
    EXPECT_FALSE (failed.success);
    EXPECT_EQ (failed.stateSeen, DeviceManager::error);
    EXPECT_TRUE (again.success) << again.message;
    EXPECT_EQ (devices.getState(), DeviceManager::running);
}

// A shutdown after the worker, before its answer, closes the device the
// worker opened: the answer reports the open as cancelled, as for a worker
// that the shutdown cancelled, and the device stays closed.
TEST_F (DeviceManagerTest, AnOpenThatAShutdownOvertookIsAnsweredAsCancelled)
{
    ASSERT_TRUE (devices.initialize (&juce));
    DeviceAnswer answer;
    inTheAnswerGap ([&]
                    { devices.shutdown(); });

    devices.openDeviceAsync (interfaceName, 256, answerInto (answer), &callback);
    ASSERT_TRUE (pumpUntil ([&]
                            { return answer.done; }));
    EXPECT_FALSE (devices.isInitialized());
    EXPECT_FALSE (answer.success);
    EXPECT_EQ (answer.message, "Operation cancelled");
    EXPECT_NE (devices.getState(), DeviceManager::running);
    EXPECT_EQ (juce.getCurrentAudioDevice(), nullptr);
    // The worker had already registered the callback, so closing the device under it reaches the
    // callback as one stop.
    EXPECT_EQ (callback.stops.load(), 1);

    // Nothing of it is left over: the next start opens the device again.
    ASSERT_TRUE (devices.initialize (&juce));
    DeviceAnswer again;
    ASSERT_TRUE (open (interfaceName, again));
    EXPECT_TRUE (again.success) << again.message;
    EXPECT_EQ (devices.getState(), DeviceManager::running);
}

TEST_F (DeviceManagerTest, ListsDriversWithoutTheConsolesOwnOrVirtualOnes)
{
    // Three of these are dropped: "Okari Virtual ASIO", "Virtual Cable" and "My Okari", the last
    // showing that the word counts beyond the start of a name. The other two differ in case and
    // stay, which with the simulated interface makes three.
    for (auto const* name : { "Okari Virtual ASIO", "Virtual Cable", "My Okari", "virtual lower case", "OKARI upper case" })
        registerAlias (name);

    AsyncLogCapture log;
    EXPECT_EQ (DeviceManager::getAvailableAsioDrivers(),
               juce::StringArray ("OKARI upper case", "Simulated Interface", "virtual lower case"));
    EXPECT_TRUE (log.contains ("DeviceManager: Found 3 ASIO drivers"));
}

TEST_F (DeviceManagerTest, PauseAndResumeChangeOnlyARunningDevice)
{
    std::atomic<bool> processing{ false };
    devices.isProcessing = &processing;

    EXPECT_EQ (devices.pauseAudio(), DeviceManager::idle);
    devices.resumeAudio (DeviceManager::idle);
    EXPECT_EQ (devices.getState(), DeviceManager::idle);
    EXPECT_FALSE (devices.isBusy());

    // Puts the manager into running without opening a device, since resumeAudio takes the state to
    // go back to. The pause that follows then has something to change.
    devices.resumeAudio (DeviceManager::running);
    EXPECT_EQ (devices.pauseAudio(), DeviceManager::running);
    EXPECT_EQ (devices.getState(), DeviceManager::closingOrPaused);
    EXPECT_TRUE (devices.isBusy());
    // A pause within a pause returns closingOrPaused, so the value that leads back to running is
    // the one the first pause returned.
    EXPECT_EQ (devices.pauseAudio(), DeviceManager::closingOrPaused);
    devices.resumeAudio (DeviceManager::running);
    EXPECT_EQ (devices.getState(), DeviceManager::running);
}

TEST_F (DeviceManagerTest, BoundedWaitGivesUpAfterAHundredMillisecondsTheOtherWaitsOn)
{
    std::atomic<bool> processing{ true };
    devices.isProcessing = &processing;
    AsyncLogCapture log;
    auto const warning = "DeviceManager: WARNING - Timeout waiting for audio callback to complete after 100ms";

    // Nothing clears the flag, so this wait can end only by its time limit, leaving the flag set
    // and one warning in the log.
    devices.waitForAudioCallbackToComplete();
    EXPECT_TRUE (processing.load());
    EXPECT_EQ (log.count (warning), 1u);

    // A block that leaves only once this wait has warned twice: one that
    // gave up after its first warning returns while the block is still in.
    std::atomic<bool> warnedTwice{ false };
    std::thread block ([&]
                       {
        // Three warnings in total: one from the bounded wait above and two from the wait below.
        // The limit lets the thread finish even if the warnings stop, so the test fails instead of
        // hanging.
        warnedTwice = pollUntil ([&]
                                 { return log.count (warning) >= 3u; },
                                 30000);
        processing = false; });
    devices.waitUntilAudioCallbackLeaves();
    EXPECT_FALSE (processing.load());
    block.join();
    EXPECT_TRUE (warnedTwice.load()) << "the wait stopped warning while the block stayed";
}

TEST_F (DeviceManagerTest, ShutdownClosesTheDeviceOnceAndASecondCallDoesNothing)
{
    ASSERT_TRUE (devices.initialize (&juce));
    DeviceAnswer answer;
    ASSERT_TRUE (open ("Simulated Interface", answer));

    AsyncLogCapture log;
    devices.shutdown();
    devices.shutdown();
    EXPECT_EQ (devices.getState(), DeviceManager::idle);
    EXPECT_EQ (juce.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (callback.stops.load(), 1);
    // The second call leaves no further log line and no further stop, so shutdown can be repeated,
    // as TearDown does after this test.
    EXPECT_EQ (log.count ("DeviceManager: Shutdown complete"), 1u);
    EXPECT_FALSE (devices.isInitialized());
}

} // namespace
