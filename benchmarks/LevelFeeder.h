#pragma once

// Level records animated the way the audio thread writes them, for the
// benchmarks that paint meters without an engine.

#include "model/MeterState.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace OkariBench
{
    /** Writes levels into the records once per 256-sample block at 48 kHz, on
        a thread of its own, until it goes. */
    class LevelFeeder
    {
    public:
        explicit LevelFeeder (std::vector<MeterState>& meters)
            : records (meters)
            , thread ([this]
                      { run(); })
        {
        }

        ~LevelFeeder()
        {
            running = false;
            thread.join();
        }

    private:
        void run()
        {
            double time = 0.0;

            while (running.load (std::memory_order_relaxed))
            {
                for (std::size_t i = 0; i < records.size(); ++i)
                {
                    auto const wave = 0.5 + 0.5 * std::sin (time * (0.5 + 0.05 * static_cast<double> (i)));
                    auto const peak = static_cast<float> (-60.0 + 70.0 * wave);
                    auto& record = records[i];
                    record.peakDb.store (peak, std::memory_order_relaxed);
                    record.rmsDb.store (peak - 6.0f, std::memory_order_relaxed);

                    if (peak > record.holdDb.load (std::memory_order_relaxed) || wave < 0.05)
                        record.holdDb.store (peak, std::memory_order_relaxed);
                }

                time += 256.0 / 48000.0;
                std::this_thread::sleep_for (std::chrono::microseconds (5333));
            }
        }

        std::vector<MeterState>& records;
        std::atomic<bool> running{ true };
        std::thread thread;
    };
} // namespace OkariBench
