#pragma once

#include "support/RealtimeGuard.h"
#include "tools/SimulatedInterface/TestSignal.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace OkariTest
{
    /**
        An audio callback that checks a stream sample by sample. Input 1 must
        carry the position ramp (positionRamp below), which tells the probe the
        absolute sample position of every block; the other inputs are
        compared with their expected signals at that position, and every
        output gets its signal at that position, so the interface's capture
        can be compared sample by sample. Allocates nothing while streaming.
    */
    class StreamProbe : public juce::AudioIODeviceCallback
    {
    public:
        /** Each sample is its own position (exact in a float up to 2^24). */
        static constexpr const char* positionRamp = "ramp:16777216:16777216";

        StreamProbe (const std::vector<std::string>& expectedInputs, const std::vector<std::string>& outputSignals, double rate)
        {
            auto parse = [rate] (const std::string& text)
            {
                TestSignal signal;
                std::string error;
                TestSignal::parse (text, rate, signal, error);
                return signal;
            };

            for (const auto& text : expectedInputs)
                inputs.push_back (parse (text));

            for (const auto& text : outputSignals)
                outputs.push_back (parse (text));

            scratch.assign (16384, 0.0f);
        }

        /** Measures allocations and locks on the audio thread from block
            `first` to block `last`. */
        void guardBlocks (std::uint64_t first, std::uint64_t last)
        {
            guardFirst = first;
            guardLast = last;
        }

        /** Keeps the arrival time of the first `count` blocks. */
        void keepBlockTimes (std::size_t count)
        {
            blockTimes.reserve (count);
            blockPositions.reserve (count);
        }

        /** Samples per second of the interface's clock: a least-squares line
            through the kept blocks' sample positions against their arrival
            times, so a late block or two barely moves it, and a clock that
            drops periods while its host is late (as an interface does) keeps
            its rate though fewer blocks arrive. */
        double fittedSampleRate() const
        {
            const auto count = (double)blockTimes.size();
            double sumX = 0.0, sumY = 0.0, sumXY = 0.0, sumXX = 0.0;

            for (std::size_t i = 0; i < blockTimes.size(); ++i)
            {
                const auto x = std::chrono::duration<double> (blockTimes[i] - blockTimes.front()).count();
                const auto y = (double)(blockPositions[i] - blockPositions.front());
                sumX += x;
                sumY += y;
                sumXY += x * y;
                sumXX += x * x;
            }

            return (count * sumXY - sumX * sumY) / (count * sumXX - sumX * sumX);
        }

        void audioDeviceIOCallbackWithContext (const float* const* inputData, int numInputs, float* const* outputData,
                                               int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            const auto block = blocks.load (std::memory_order_relaxed);

            if (block == guardFirst)
                guard.emplace();

            if (block == guardLast && guard.has_value())
            {
                guardAllocations = guard->getAllocations() + guard->getDeallocations();
                guardLocks = guard->getLocks();
                guard.reset();
                guardDone = true;
            }

            const auto position = numInputs > 0 ? (std::uint64_t)inputData[0][0] : 0;

            if (block == 0)
                firstPosition = position;

            for (int channel = 0; channel < std::min (numInputs, (int)inputs.size()); ++channel)
            {
                inputs[(std::size_t)channel].fill (scratch.data(), numSamples, position);

                for (int i = 0; i < numSamples; ++i)
                    mismatches += inputData[channel][i] != scratch[(std::size_t)i] ? 1 : 0;
            }

            for (int channel = 0; channel < numOutputs; ++channel)
            {
                if (channel < (int)outputs.size())
                    outputs[(std::size_t)channel].fill (outputData[channel], numSamples, position);
                else
                    juce::FloatVectorOperations::clear (outputData[channel], numSamples);
            }

            const auto now = std::chrono::steady_clock::now();

            lastTime = now;

            if (blockTimes.size() < blockTimes.capacity())
            {
                blockTimes.push_back (now);
                blockPositions.push_back (position);
            }
            lastPosition = position;
            lastBlockSize = numSamples;
            blocks.store (block + 1, std::memory_order_release);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override
        {
            startBufferSize = device->getCurrentBufferSizeSamples();
            startSampleRate = device->getCurrentSampleRate();
            ++starts;
        }

        void audioDeviceStopped() override { ++stops; }

        void audioDeviceError (const juce::String& message) override { lastError = message; }

        /** Runs the message loop until the condition holds or ten seconds pass. */
        template <typename Condition>
        static bool pumpUntil (Condition condition, int timeoutMs = 10000)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
                else
                    juce::Thread::sleep (2);
            }

            return true;
        }

        std::atomic<std::uint64_t> blocks{ 0 };
        std::atomic<std::uint64_t> mismatches{ 0 };
        std::atomic<int> starts{ 0 }, stops{ 0 };
        std::atomic<int> startBufferSize{ 0 };
        std::atomic<double> startSampleRate{ 0.0 };
        std::atomic<int> lastBlockSize{ 0 };
        std::atomic<std::uint64_t> firstPosition{ 0 }, lastPosition{ 0 };
        std::chrono::steady_clock::time_point lastTime;
        std::atomic<std::uint64_t> guardAllocations{ 0 }, guardLocks{ 0 };
        std::atomic<bool> guardDone{ false };
        juce::String lastError;

    private:
        std::vector<TestSignal> inputs, outputs;
        std::vector<float> scratch;
        std::vector<std::chrono::steady_clock::time_point> blockTimes;
        std::vector<std::uint64_t> blockPositions;
        std::uint64_t guardFirst = ~0ull, guardLast = ~0ull;
        std::optional<RealtimeGuard> guard;
    };
} // namespace OkariTest
