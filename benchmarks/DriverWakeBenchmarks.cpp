// How the driver's worker follows the console's block clock at short blocks:
// a stand-in console publishes a block every period on the wall clock (48 kHz,
// as the console's callback does on the interface's clock) while a host
// streams through the real driver library. Prints per buffer size the blocks
// published, the host's switches, the late wakes (the worker woke after more
// than one block; the driver counts them in the block), the switches whose
// input jumped by more than one block (a block lost to the host) and the
// worker thread's CPU time per wall second while streaming. Runs in a
// temporary registry and block namespace of its own.

#include "driver/DriverModule.h"
#include "ipc/BlockSignal.h"
#include "ipc/IPCBlockMapping.h"
#include "platform/Asio.h"
#include "platform/Module.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <ctime>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int sampleRate = 48000;

    double threadCpuSeconds()
    {
        timespec now{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
    }

    struct HostRecord
    {
        int blockSize = 0;
        ASIOBufferInfo* infos = nullptr;
        std::atomic<long> switches{ 0 };
        long merged = 0;
        float lastFirstSample = -1.0f;
        double firstCpu = 0.0;
        double lastCpu = 0.0;
        Clock::time_point firstAt, lastAt;
    };

    HostRecord host;

    void onSwitch (LONG index, ASIOBool)
    {
        auto const first = static_cast<float*> (host.infos[0].buffers[index])[0];

        if (host.lastFirstSample >= 0.0f && first > host.lastFirstSample + 1.5f)
            ++host.merged;

        host.lastFirstSample = first;
        host.lastCpu = threadCpuSeconds();
        host.lastAt = Clock::now();

        if (host.switches.fetch_add (1) == 0)
        {
            host.firstCpu = host.lastCpu;
            host.firstAt = host.lastAt;
        }
    }

    ASIOCallbacks callbacks{ onSwitch, nullptr, nullptr, nullptr };

    /** The console's side: block k of DAW Send ring 0 holds the value k. */
    struct Console
    {
        explicit Console (int frames)
            : blockSize (frames)
        {
            mapping = IPCBlockMapping::createMapping();
            block = IPCBlockMapping::mapWholeBlock (mapping);
            block->structureVersion.store (IPCLayout::structureVersion);
            block->sampleRate.store (sampleRate);
            block->blockSize.store (frames);
            block->numInputChannels.store (2);
            block->numOutputChannels.store (2);
            block->serverReady.store (1);
            signal.open();
            thread = std::thread ([this] { run(); });
        }

        ~Console()
        {
            stopping = true;
            thread.join();
            signal.close();
            IPCBlockMapping::release (block, mapping);
        }

        void run()
        {
            std::vector<float> samples (static_cast<size_t> (blockSize));
            auto const period = std::chrono::nanoseconds (1000000000LL * blockSize / sampleRate);
            auto next = Clock::now();

            for (float k = 0.0f; ! stopping; k += 1.0f)
            {
                next += period;
                std::this_thread::sleep_until (next);
                std::fill (samples.begin(), samples.end(), k);
                block->inputRings[0].write (samples.data(), blockSize);
                block->inputRings[1].write (samples.data(), blockSize);
                signal.publish (*block);
                published.fetch_add (1);

                // The driver's count wraps at 256: read it every block.
                auto const late = block->loadLateSwitches();
                lateWakes.fetch_add (static_cast<std::uint8_t> (late - lastLate));
                lastLate = late;
            }
        }

        int blockSize;
        HANDLE mapping = nullptr;
        IPCSharedMemory* block = nullptr;
        BlockSignal signal;
        std::atomic<bool> stopping{ false };
        std::atomic<long> published{ 0 };
        std::atomic<long> lateWakes{ 0 };
        std::uint8_t lastLate = 0;
        std::thread thread;
    };

    bool runOne (int frames, double seconds)
    {
        host.blockSize = frames;
        host.switches = 0;
        host.merged = 0;
        host.lastFirstSample = -1.0f;

        Console console (frames);
        void* object = nullptr;

        if (CoCreateInstance (DriverModule::classId, nullptr, CLSCTX_INPROC_SERVER, DriverModule::classId, &object) != S_OK)
            return false;

        auto* driver = static_cast<IASIO*> (object);
        std::vector<ASIOBufferInfo> infos{ { ASIOTrue, 0, { nullptr, nullptr } }, { ASIOFalse, 0, { nullptr, nullptr } } };
        host.infos = infos.data();

        bool ok = driver->init (nullptr) == ASIOTrue && driver->createBuffers (infos.data(), 2, frames, &callbacks) == ASE_OK;

        if (ok)
        {
            auto const publishedBefore = console.published.load();
            auto const lateBefore = console.lateWakes.load();
            ok = driver->start() == ASE_OK;
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
            driver->stop();
            auto const published = console.published.load() - publishedBefore;
            auto const lateWakes = console.lateWakes.load() - lateBefore;
            auto const wall = std::chrono::duration<double> (host.lastAt - host.firstAt).count();
            auto const cpu = host.lastCpu - host.firstCpu;

            std::printf ("driverWake/frames:%d  published=%ld switches=%ld lateWakes=%ld inputJumps=%ld (%.3f %% of switches)  "
                         "workerCpu=%.2f ms per s (%.2f %% of a core)\n",
                         frames, published, host.switches.load(), lateWakes, host.merged,
                         host.switches > 0 ? 100.0 * static_cast<double> (host.merged) / static_cast<double> (host.switches.load()) : 0.0,
                         wall > 0.0 ? 1000.0 * cpu / wall : 0.0, wall > 0.0 ? 100.0 * cpu / wall : 0.0);
            driver->disposeBuffers();
        }

        driver->Release();
        return ok;
    }
} // namespace

int main (int argc, char** argv)
{
    double seconds = 10.0;

    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind ("--seconds=", 0) == 0)
            seconds = std::atof (argv[i] + 10);

    char folderTemplate[] = "/tmp/okari-bench-driver-XXXXXX";

    if (::mkdtemp (folderTemplate) == nullptr)
        return 1;

    std::filesystem::path const folder (folderTemplate);
    ::setenv ("OKARI_REGISTRY_ROOT", folder.c_str(), 1);
    ::setenv ("OKARI_SHM_PREFIX", ("okari_bench_drv_" + std::to_string (::getpid()) + "_").c_str(), 1);

    int result = 1;

    if (auto* library = LoadLibraryA (OKARI_DRIVER_LIBRARY))
    {
        using Register = HRESULT (*)();
        auto const registerServer = reinterpret_cast<Register> (reinterpret_cast<void (*)()> (GetProcAddress (library, "DllRegisterServer")));

        if (registerServer != nullptr && registerServer() == S_OK)
            result = runOne (64, seconds) && runOne (16, seconds / 2.0) ? 0 : 1;

        CoFreeUnusedLibraries();
        FreeLibrary (library);
    }

    std::filesystem::remove_all (folder);
    return result;
}
