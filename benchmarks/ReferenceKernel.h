#pragma once

// The irreducible arithmetic of one block of a generated benchmark session,
// written as plain planar loops: what the callback's cost is compared with.
// DAW Return rings are copied in, every channel meters its input and output
// (peak and sum of squares), applies its gain and pan (mono) or balance
// (stereo and aux) as one factor per side, adds into the bus and feeds every
// aux send with one multiply-add per sample and side; aux channels run as
// stereo channels; the bus gets its gain and meters and is added into its
// hardware outputs and DAW Sends, and the DAW Send rings are copied out.
// Levels are fixed factors: no lookups, no ramps, no inserts, no dB
// conversion of meters. The one route between the buses of neighbouring
// mixers is left out (one channel side per mixer).

#include "engine/IPCManager.h"
#include "engine/MixingLaws.h"
#include "support/CallbackRig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace OkariBench
{
    class ReferenceKernel
    {
    public:
        ReferenceKernel (const OkariTest::CallbackSessionShape& shape, int maxFrames, const float* const* hardwareInputs,
                         int numHardwareInputs)
            : frames ((std::size_t)maxFrames)
        {
            // The levels makeCallbackSession gives every channel, send and bus.
            auto const gain = MixingLaws::decibelsToGain (-3.0f);
            auto const pan = MixingLaws::monoPanGains (0.25f, MixingLaws::monoPanLawDb);
            auto const balance = MixingLaws::stereoBalanceGains (0.25f);
            sendLevel = MixingLaws::decibelsToGain (-12.0f);
            busGain = MixingLaws::decibelsToGain (-1.0f);

            dawChannels = shape.dawChannels;
            dawReturns.assign ((std::size_t)dawChannels, std::vector<float> (frames, 0.0f));
            dawSends.assign ((std::size_t)dawChannels, std::vector<float> (frames, 0.0f));

            for (auto& buffer : dawReturns)
                dawReturnPointers.push_back (buffer.data());

            for (auto& buffer : dawSends)
                dawSendPointers.push_back (buffer.data());

            hardwareOutputs.assign ((std::size_t)numHardwareInputs, std::vector<float> (frames, 0.0f));
            int feed = 0;

            auto sourceFor = [&] (int index) -> const float*
            {
                if (dawChannels > 0)
                    return dawReturnPointers[(std::size_t)(index % dawChannels)];

                return hardwareInputs[index % numHardwareInputs];
            };

            mixers.resize ((std::size_t)shape.mixers);

            for (int m = 0; m < shape.mixers; ++m)
            {
                auto& mixer = mixers[(std::size_t)m];
                mixer.busLeft.assign (frames, 0.0f);
                mixer.busRight.assign (frames, 0.0f);
                mixer.hardwareLeft = hardwareOutputs[(std::size_t)((2 * m) % numHardwareInputs)].data();
                mixer.hardwareRight = hardwareOutputs[(std::size_t)((2 * m + 1) % numHardwareInputs)].data();

                if (dawChannels > 0)
                {
                    mixer.sendLeft = dawSendPointers[(std::size_t)((2 * m) % dawChannels)];
                    mixer.sendRight = dawSendPointers[(std::size_t)((2 * m + 1) % dawChannels)];
                }

                auto const numAux = std::min (shape.auxPerMixer, shape.channelsPerMixer);
                mixer.aux.resize ((std::size_t)numAux);

                for (int a = 0; a < numAux; ++a)
                {
                    auto& aux = mixer.aux[(std::size_t)a];
                    aux.busLeft.assign (frames, 0.0f);
                    aux.busRight.assign (frames, 0.0f);
                    aux.strip.leftFactor = gain * balance.left;
                    aux.strip.rightFactor = gain * balance.right;
                    aux.strip.outLeft.assign (frames, 0.0f);
                    aux.strip.outRight.assign (frames, 0.0f);
                }

                for (int c = numAux; c < shape.channelsPerMixer; ++c)
                {
                    Strip strip;
                    strip.stereo = c % 2 == 1;
                    strip.leftFactor = gain * (strip.stereo ? balance.left : pan.left);
                    strip.rightFactor = gain * (strip.stereo ? balance.right : pan.right);
                    strip.inLeft = sourceFor (feed++);
                    strip.inRight = strip.stereo ? sourceFor (feed++) : strip.inLeft;
                    strip.outLeft.assign (frames, 0.0f);
                    strip.outRight.assign (frames, 0.0f);
                    mixer.strips.push_back (std::move (strip));
                }
            }
        }

        /** One block of numFrames (at most the frames it was made for). */
        void process (IPCManager& ipc, int numFrames) noexcept
        {
            auto const n = (std::size_t)numFrames;

            if (dawChannels > 0)
                ipc.readDawReturns (dawReturnPointers.data(), dawChannels, numFrames);

            for (auto& output : hardwareOutputs)
                std::fill (output.begin(), output.begin() + (std::ptrdiff_t)n, 0.0f);

            for (auto& send : dawSends)
                std::fill (send.begin(), send.begin() + (std::ptrdiff_t)n, 0.0f);

            for (auto& mixer : mixers)
                processMixer (mixer, n);

            if (dawChannels > 0)
                ipc.writeDawSends (dawSendPointers.data(), dawChannels, numFrames);
        }

        /** Sums every meter, so the compiler cannot drop the work. */
        float checksum() const noexcept
        {
            float sum = 0.0f;

            for (auto const& mixer : mixers)
            {
                sum += mixer.meterLeft.peak + mixer.meterRight.sumOfSquares;

                for (auto const& strip : mixer.strips)
                    sum += strip.outMeterLeft.peak + strip.inMeterLeft.sumOfSquares;
            }

            return sum;
        }

    private:
        struct Meter
        {
            float peak = 0.0f;
            float sumOfSquares = 0.0f;
            int count = 0;

            void add (const float* samples, std::size_t n) noexcept
            {
                auto p = peak;
                auto s = sumOfSquares;

                for (std::size_t i = 0; i < n; ++i)
                {
                    p = std::max (p, std::abs (samples[i]));
                    s += samples[i] * samples[i];
                }

                peak = p;
                sumOfSquares = s;
                count += (int)n;
            }
        };

        struct Strip
        {
            bool stereo = true;
            float leftFactor = 1.0f, rightFactor = 1.0f;
            const float* inLeft = nullptr;
            const float* inRight = nullptr;
            std::vector<float> outLeft, outRight;
            Meter inMeterLeft, inMeterRight, outMeterLeft, outMeterRight;
        };

        struct Aux
        {
            std::vector<float> busLeft, busRight;
            Strip strip;
        };

        struct Mixer
        {
            std::vector<Strip> strips;
            std::vector<Aux> aux;
            std::vector<float> busLeft, busRight;
            float* hardwareLeft = nullptr;
            float* hardwareRight = nullptr;
            float* sendLeft = nullptr;
            float* sendRight = nullptr;
            Meter meterLeft, meterRight;
        };

        /** Meters, gain and pan or balance, the output meters and the sum into the bus. */
        static void runStrip (Strip& strip, const float* inLeft, const float* inRight, float* busLeft, float* busRight,
                              std::size_t n) noexcept
        {
            strip.inMeterLeft.add (inLeft, n);

            if (strip.stereo)
                strip.inMeterRight.add (inRight, n);

            auto* outLeft = strip.outLeft.data();
            auto* outRight = strip.outRight.data();

            for (std::size_t i = 0; i < n; ++i)
            {
                outLeft[i] = inLeft[i] * strip.leftFactor;
                outRight[i] = inRight[i] * strip.rightFactor;
            }

            strip.outMeterLeft.add (outLeft, n);
            strip.outMeterRight.add (outRight, n);

            for (std::size_t i = 0; i < n; ++i)
            {
                busLeft[i] += outLeft[i];
                busRight[i] += outRight[i];
            }
        }

        void processMixer (Mixer& mixer, std::size_t n) noexcept
        {
            std::fill (mixer.busLeft.begin(), mixer.busLeft.begin() + (std::ptrdiff_t)n, 0.0f);
            std::fill (mixer.busRight.begin(), mixer.busRight.begin() + (std::ptrdiff_t)n, 0.0f);

            for (auto& aux : mixer.aux)
            {
                std::fill (aux.busLeft.begin(), aux.busLeft.begin() + (std::ptrdiff_t)n, 0.0f);
                std::fill (aux.busRight.begin(), aux.busRight.begin() + (std::ptrdiff_t)n, 0.0f);
            }

            auto* busLeft = mixer.busLeft.data();
            auto* busRight = mixer.busRight.data();

            for (auto& strip : mixer.strips)
            {
                runStrip (strip, strip.inLeft, strip.inRight, busLeft, busRight, n);

                // Sends alternate pre- and post-fader, as the session's do.
                for (std::size_t a = 0; a < mixer.aux.size(); ++a)
                {
                    auto const postFader = a % 2 == 1;
                    auto const* left = postFader ? strip.outLeft.data() : strip.inLeft;
                    auto const* right = postFader ? strip.outRight.data() : strip.inRight;
                    auto* auxLeft = mixer.aux[a].busLeft.data();
                    auto* auxRight = mixer.aux[a].busRight.data();

                    for (std::size_t i = 0; i < n; ++i)
                    {
                        auxLeft[i] += sendLevel * left[i];
                        auxRight[i] += sendLevel * right[i];
                    }
                }
            }

            for (auto& aux : mixer.aux)
                runStrip (aux.strip, aux.busLeft.data(), aux.busRight.data(), busLeft, busRight, n);

            for (std::size_t i = 0; i < n; ++i)
            {
                busLeft[i] *= busGain;
                busRight[i] *= busGain;
            }

            mixer.meterLeft.add (busLeft, n);
            mixer.meterRight.add (busRight, n);

            for (std::size_t i = 0; i < n; ++i)
            {
                mixer.hardwareLeft[i] += busLeft[i];
                mixer.hardwareRight[i] += busRight[i];
            }

            if (mixer.sendLeft != nullptr)
            {
                for (std::size_t i = 0; i < n; ++i)
                {
                    mixer.sendLeft[i] += busLeft[i];
                    mixer.sendRight[i] += busRight[i];
                }
            }
        }

        std::size_t frames;
        int dawChannels = 0;
        float sendLevel = 0.0f;
        float busGain = 1.0f;
        std::vector<std::vector<float>> dawReturns, dawSends, hardwareOutputs;
        std::vector<float*> dawReturnPointers, dawSendPointers;
        std::vector<Mixer> mixers;
    };
} // namespace OkariBench
