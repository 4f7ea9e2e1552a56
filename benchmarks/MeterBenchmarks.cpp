// 64 stereo meter displays in a window, bound to level records that a feeder
// thread animates the way the audio thread would, fed by a running meter
// bridge for 10 s. Reports the message thread's CPU time per wall second and
// the meter ticks delivered per second. Needs an X display: without one it
// runs itself again under xvfb-run.

#include "LevelFeeder.h"

#include "model/MeterState.h"
#include "ui/controls/MeterBridge.h"
#include "ui/controls/MeterDisplay.h"
#include "ui/common/LayoutConstants.h"
#include "ui/common/QueuedXEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int meterCount = 64;
    constexpr double measuredSeconds = 10.0;

    double threadCpuSeconds()
    {
        // This clock counts only the calling thread's CPU time, so both readings must be taken on
        // the message thread; the feeder thread's work then stays out of the difference.
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }

    /** One strip's share of a tick: its meter copies the records and repaints. */
    struct MeteredStrip : Okari::MeterBridge::Listener
    {
        void meterLevelsChanged() override
        {
            ++ticks;
            display.updateLevels();
        }

        MeterDisplay display;
        int ticks = 0;
    };

    struct Console : juce::Component
    {
        Console()
        {
            auto const& layout = LayoutConstants::getInstance();
            auto const width = layout.stripBase.meterWidth;
            auto const height = layout.stripBase.defaultFaderHeight;

            // Displays stand 4 pixels apart with the same margin all round: at a width of 20,
            // display 2 starts at 2 * 24 + 4 = 52 and the row takes 64 * 24 + 4 = 1540.
            for (int i = 0; i < meterCount; ++i)
            {
                // Strips live on the heap so their addresses hold while the vector grows: the
                // console refers to each display, and the bridge is later given a pointer to each
                // strip.
                auto strip = std::make_unique<MeteredStrip>();
                addAndMakeVisible (strip->display);
                strip->display.setBounds (i * (width + 4) + 4, 4, width, height);
                strips.push_back (std::move (strip));
            }

            setSize (meterCount * (width + 4) + 4, height + 8);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF303030)); }

        std::vector<std::unique_ptr<MeteredStrip>> strips;
    };
} // namespace

namespace
{
    /** A standalone application, so JUCE installs its X error handling (a
        display without a window manager answers some requests with errors). */
    class MeterBenchmark : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return "okari_bench_meters"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String&) override
        {
            // Made at full length at once, since the displays are given the records' addresses and
            // the feeder a reference to the vector; resizing it later would leave those addresses
            // dangling.
            records = std::vector<MeterState> (2 * meterCount);
            console = std::make_unique<Console>();

            // Each display takes two neighbouring records: strip 5 gets 10 and 11, the last one
            // 126 and 127.
            for (int i = 0; i < meterCount; ++i)
                console->strips[(std::size_t)i]->display.setSources (&records[(std::size_t) (2 * i)],
                                                                     &records[(std::size_t) (2 * i + 1)]);

            window = std::make_unique<juce::DocumentWindow> ("Meters", juce::Colours::black, 0, true);
            window->setUsingNativeTitleBar (false);
            // The window fits itself to the size the console set in its constructor. It does not
            // own the console, which is freed separately in shutdown.
            window->setContentNonOwned (console.get(), true);
            window->setTopLeftPosition (0, 0);
            window->setVisible (true);
            // As the main window does: Xlib's queue looked at every frame.
            queuedEvents = std::make_unique<Okari::QueuedXEventDispatcher> (*window);

            bridge = std::make_unique<Okari::MeterBridge> ([]
                                                           { return Okari::MeterBridge::runningDeviceState; });

            for (auto& strip : console->strips)
                bridge->addListener (strip.get());

            // The feeder's thread starts writing on construction, so the records have to be in
            // place first.
            feeder = std::make_unique<OkariBench::LevelFeeder> (records);
            bridge->start();

            // Let the window appear and the first frames settle before measuring.
            juce::Timer::callAfterDelay (1000, [this]
                                         { beginMeasuring(); });
        }

        void shutdown() override
        {
            if (bridge != nullptr)
            {
                // Ticks stop and the strips unregister while they still exist, so the bridge is
                // left with no pointer to a freed strip.
                bridge->stop();

                for (auto& strip : console->strips)
                    bridge->removeListener (strip.get());
            }

            // Destroying the feeder joins its thread, so it writes no more records from here on.
            // The dispatcher was given the window and the window shows the console, so each goes
            // before what it refers to.
            feeder.reset();
            bridge.reset();
            queuedEvents.reset();
            window.reset();
            console.reset();
        }

        void systemRequestedQuit() override { quit(); }
        void anotherInstanceStarted (const juce::String&) override {}

    private:
        // Runs as a timer callback on the message thread, so the CPU reading is that thread's. The
        // first strip's count stands for the rest, as they all listen to the same bridge.
        void beginMeasuring()
        {
            ticksBefore = console->strips.front()->ticks;
            cpuBefore = threadCpuSeconds();
            wallBefore = std::chrono::steady_clock::now();
            juce::Timer::callAfterDelay (static_cast<int> (measuredSeconds * 1000.0), [this]
                                         { report(); });
        }

        void report()
        {
            // Rates use the time that really passed, as the timer can fire late: 630 ticks over
            // 10.5 s give 60.0 per second, where a fixed 10 s would give 63.0.
            auto const wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
            auto const cpu = threadCpuSeconds() - cpuBefore;
            auto const ticks = console->strips.front()->ticks - ticksBefore;
            auto const& display = console->strips.front()->display;

            std::printf ("Meters: %d stereo displays %dx%d, %.1f s\n", meterCount, display.getWidth(), display.getHeight(), wall);
            std::printf ("  message thread CPU: %.3f s per wall second\n", cpu / wall);
            std::printf ("  ticks delivered: %.1f per second\n", ticks / wall);
            std::fflush (stdout);
            quit();
        }

        std::vector<MeterState> records;
        std::unique_ptr<Console> console;
        std::unique_ptr<juce::DocumentWindow> window;
        std::unique_ptr<Okari::QueuedXEventDispatcher> queuedEvents;
        std::unique_ptr<Okari::MeterBridge> bridge;
        std::unique_ptr<OkariBench::LevelFeeder> feeder;
        int ticksBefore = 0;
        double cpuBefore = 0.0;
        std::chrono::steady_clock::time_point wallBefore;
    };

    juce::JUCEApplicationBase* createBenchmark()
    {
        // JUCE's main calls this through createInstance, owns the object and deletes it after
        // shutdown.
        return new MeterBenchmark();
    }
} // namespace

int main (int argc, char** argv)
{
    auto const* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
    {
        // On success execlp does not return, so the lines below run only when xvfb-run could not
        // be started. xvfb-run sets DISPLAY for the new run, which then skips this branch.
        execlp ("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", argv[0], static_cast<char*> (nullptr));
        std::fprintf (stderr, "okari_bench_meters: no X display and no xvfb-run to start one\n");
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createBenchmark;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
