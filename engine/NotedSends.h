#pragma once

#include "engine/MixingSteps.h"

namespace MixingSteps
{
    /** The noted sends of the channels taking their noted roads, added in
        channel order. One channel's wait for the next one's: when both feed
        the same buses in one pass each, one pass adds both, each bus getting
        the first one's products and then the second's as two passes would
        give them. Anything else that adds into the buses must come after
        flush. */
    class NotedSends
    {
    public:
        /** With storesFirst, the aux buses were not cleared: the first pair
            of channels' sends stores into them (the mixer's note found that
            pair writing every one of them first). */
        NotedSends (int frames, bool storesFirst) noexcept
            : numSamples (frames)
            , storesFirstPair (storesFirst)
        {
        }

        /** Whether the buses still wait for the first pair's store. */
        bool busesUncleared() const noexcept { return storesFirstPair; }

        /** A channel of a settled mixer, whose passes were worked out when
            the mixer was noted: waits for the next one, adds with the waiting
            one, or adds alone. */
        void add (const MixerRuntime::NotedChannel& noted) noexcept
        {
            auto const& settled = noted.runtime->settledSends;

            if (waiting != nullptr && noted.pairsWithPrevious)
            {
                if (SampleLoops::addTwoToEachOfTwo (settled.preFaderBuses, settled.postFaderBuses, settled.preFaderCount,
                                                    *waitingSources, noted.sources, numSamples, storesFirstPair))
                {
                    waiting = nullptr;
                    storesFirstPair = false;
                    return;
                }

                // Refused: the buses are cleared and the sends added as before.
                clearIfUncleared (settled);
            }

            flush();

            if (noted.onePass)
            {
                waiting = &settled;
                waitingSources = &noted.sources;
                return;
            }

            clearIfUncleared (settled);
            addNotedSends (settled, noted.sources.first, noted.output, noted.stereo ? 2 : 1, numSamples);
        }

        /** The sources and levels of a channel's sends as noted: its
            pre-fader tap (null where it has none) and its output. */
        static SampleLoops::SendPair sourcesOf (const ChannelRuntime::SettledSends& settled, const float* preFaderTap,
                                                const float* output, bool stereo) noexcept
        {
            return { preFaderTap, settled.preFaderLevel, ! stereo, output, settled.postFaderLevel };
        }

        /** Whether a channel's sends, as noted, take one pass for both groups. */
        static bool takesOnePass (const ChannelRuntime::SettledSends& settled, const float* preFaderTap,
                                  const float* output) noexcept
        {
            return settled.preFaderCount == settled.postFaderCount && settled.preFaderCount > 0
                   && settled.preFaderCount <= 4 && preFaderTap != nullptr && output != nullptr;
        }

        // Compared pointer by pointer: a library compare of so few bytes costs more than the loop.
        static bool sameBuses (const ChannelRuntime::SettledSends& a, const ChannelRuntime::SettledSends& b) noexcept
        {
            if (a.preFaderCount != b.preFaderCount || a.postFaderCount != b.postFaderCount)
                return false;

            for (int k = 0; k < a.preFaderCount; ++k)
                if (a.preFaderBuses[k] != b.preFaderBuses[k] || a.postFaderBuses[k] != b.postFaderBuses[k])
                    return false;

            return true;
        }

        void flush() noexcept
        {
            if (waiting == nullptr)
                return;

            clearIfUncleared (*waiting);
            addNotedSends (*waiting, waitingSources->first, waitingSources->second, waitingSources->firstIsMono ? 1 : 2,
                           numSamples);
            waiting = nullptr;
        }

    private:
        /** Before anything but the first pair's store writes the buses: the
            first sends to add, which write every one, clear them first. */
        void clearIfUncleared (const ChannelRuntime::SettledSends& settled) noexcept
        {
            if (! storesFirstPair)
                return;

            for (int k = 0; k < settled.preFaderCount; ++k)
                clearFloats (settled.preFaderBuses[k], 2 * numSamples);

            for (int k = 0; k < settled.postFaderCount; ++k)
                clearFloats (settled.postFaderBuses[k], 2 * numSamples);

            storesFirstPair = false;
        }

        int numSamples;
        bool storesFirstPair;
        const ChannelRuntime::SettledSends* waiting = nullptr;
        const SampleLoops::SendPair* waitingSources = nullptr; // the waiting channel's tap, output and levels
    };
} // namespace MixingSteps
