#include "engine/AudioCallbackProcessor.h"

#include "engine/AudioCallbackSteps.h"
#include "engine/DeviceManager.h"
#include "engine/MixingLaws.h"

#include <chrono>
#include <limits>
#include <thread>

// The fade of every output around a session switch.
bool AudioCallbackProcessor::fadeOutputsOut()
{
    auto& fade = outputFade;
    fade.holdBefore.store (std::numeric_limits<std::uint64_t>::max(), std::memory_order_release);
    auto const request = fade.requests.fetch_add (1, std::memory_order_acq_rel) + 1;

    // The device's blocks are the clock of the wait: a device that is not
    // running, or whose blocks stop coming, plays nothing that could click.
    using Clock = std::chrono::steady_clock;
    constexpr auto stalled = std::chrono::milliseconds (250);
    auto const latest = Clock::now() + std::chrono::seconds (2);
    auto blocks = fade.blocks.load (std::memory_order_relaxed);
    auto lastBlockSeen = Clock::now();

    while (fade.silentAt.load (std::memory_order_acquire) != request)
    {
        if (deviceManager == nullptr || deviceManager->getState() != DeviceManager::running)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        auto const now = Clock::now();

        if (auto const seen = fade.blocks.load (std::memory_order_relaxed); seen != blocks)
        {
            blocks = seen;
            lastBlockSeen = now;
        }
        else if (now - lastBlockSeen > stalled)
        {
            return false;
        }

        if (now > latest)
            return false;
    }

    return true;
}

void AudioCallbackProcessor::endOutputFadeAt (std::uint64_t generation) noexcept
{
    outputFade.holdBefore.store (generation, std::memory_order_release);
}

bool AudioCallbackProcessor::moveOutputFade (std::uint64_t generation, int numSamples) noexcept
{
    auto& fade = outputFade;
    auto& ramp = fade.ramp;

    // The request is read before the hold it was made with.
    auto const request = fade.requests.load (std::memory_order_acquire);
    auto const held = fade.holdBefore.load (std::memory_order_acquire) > generation;
    ramp.setTarget (held ? 0.0f : 1.0f, getDeviceSampleRate(), MixingLaws::rampDurationMs);
    fade.blockStart = ramp;

    for (int i = 0; i < numSamples && ! ramp.isStanding(); ++i)
        ramp.getNextValue();

    // Only a block silent from its first sample is reported: the switch
    // after it may silence the block it meets whole.
    if (held && fade.blockStart.isStanding() && fade.blockStart.current == 0.0f)
        fade.silentAt.store (request, std::memory_order_release);

    fade.blocks.fetch_add (1, std::memory_order_relaxed);
    return fade.active = true;
}

void AudioCallbackProcessor::fadeBuffers (float* const* buffers, int count, int numSamples) const noexcept
{
    if (buffers == nullptr)
        return;

    for (int k = 0; k < count; ++k)
    {
        auto* const buffer = buffers[k];

        if (buffer == nullptr)
            continue;

        // Every buffer takes the block's same levels.
        auto ramp = outputFade.blockStart;
        auto i = 0;

        for (; i < numSamples && ! ramp.isStanding(); ++i)
            buffer[i] *= ramp.getNextValue();

        // Exact zeros once the ramp stands at 0 (a negative sample times 0 is -0).
        if (ramp.current == 0.0f)
            AudioCallbackSteps::zero (buffer + i, numSamples - i);
    }
}

void AudioCallbackProcessor::silenceBlock (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    AudioCallbackSteps::silence (outputs, numOutputs, numSamples);
    auto& fade = outputFade;

    // A fade waiting for the switch finds this block silent already.
    auto const request = fade.requests.load (std::memory_order_acquire);

    if (fade.holdBefore.load (std::memory_order_acquire) != std::numeric_limits<std::uint64_t>::max())
        return;

    fade.ramp = { 0.0f, 0.0f };
    fade.silentAt.store (request, std::memory_order_release);
    fade.blocks.fetch_add (1, std::memory_order_relaxed);
}
