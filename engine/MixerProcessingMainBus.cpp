#include "engine/MixerProcessing.h"

#include "engine/MixingSteps.h"
#include "engine/RuntimeSnapshot.h"
#include "model/MixerConfig.h"

void processMainBus (Okari::MixerConfig& config, MixerRuntime& runtime, float* const* inputs, int numInputs,
                     float* busBuffer, int numSamples, float sampleRate, const MeteringSettings& metering)
{
    auto const floats = 2 * numSamples;
    auto const busGainDb = config.mainBusGainDb.load();

    if (! (busGainDb == runtime.busGainDb))
    {
        runtime.busGainDb = busGainDb;
        runtime.busGain = MixingLaws::decibelsToGain (busGainDb);
    }

    runtime.busGainRamp.setTarget (runtime.busGain, sampleRate, MixingLaws::rampDurationMs);
    MixingSteps::setAudibleTarget (runtime.busAudibleRamp, ! config.mainBusMute.load(), sampleRate);
    auto const heard = MixingSteps::isHeard (runtime.busAudibleRamp);

    // With no insert to run, a standing gain and the bus heard, the pass of
    // the last eight inputs (sumInputs takes eight a pass while none is null)
    // applies the gain and meters too: the same floats, one pass for three.
    // That pass refuses a null among its eight, and sumInputs' passes, like
    // the road after a refusal, take any input.
    auto const fused = heard && runtime.busGainRamp.isStanding() && numInputs >= 8 && numInputs % 8 == 0
                       && ! MixingSteps::runs (runtime.busPreInserts, runtime.busInsertBuffer, numSamples, 2)
                       && ! MixingSteps::runs (runtime.busPostInserts, runtime.busInsertBuffer, numSamples, 2);

    if (fused)
    {
        auto const first = numInputs - 8;

        if (first > 0)
            SampleLoops::sumInputs (busBuffer, inputs, first, floats);

        if (MeterAccumulation::sumGainAndMeter (runtime.busMeterLeft, runtime.busMeterRight, busBuffer, inputs + first, 8,
                                                first == 0, runtime.busGainRamp.current, numSamples,
                                                metering.meterType))
            return;

        // A block it does not take (not whole fours of frames): the sum
        // finished as sumInputs would have, then the separate passes.
        if (first > 0)
            SampleLoops::addInputs (busBuffer, inputs + first, 8, floats);
        else
            SampleLoops::sumInputs (busBuffer, inputs, numInputs, floats);
    }
    else
    {
        SampleLoops::sumInputs (busBuffer, inputs, numInputs, floats);
    }

    // An unprepared processor leaves the buffer as it is, so the copy in and
    // out is all it costs.
    auto runBusInserts = [&] (std::unique_ptr<InsertChainProcessor>& processor)
    {
        if (MixingSteps::runs (processor, runtime.busInsertBuffer, numSamples, 2))
            MixingSteps::runStereoInserts (*processor, runtime.busInsertBuffer, busBuffer, numSamples);
    };

    runBusInserts (runtime.busPreInserts);

    if (runtime.busGainRamp.isStanding())
    {
        auto const gain = runtime.busGainRamp.current;

        for (int i = 0; i < 2 * numSamples; ++i)
            busBuffer[i] *= gain;
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto const gain = runtime.busGainRamp.getNextValue();
            busBuffer[2 * i] *= gain;
            busBuffer[2 * i + 1] *= gain;
        }
    }

    runBusInserts (runtime.busPostInserts);

    if (numSamples <= 0)
        return;

    if (! heard)
        MixingSteps::applyAudibleRamp (runtime.busAudibleRamp, busBuffer, numSamples);

    auto const meterType = metering.meterType;

    MeterAccumulation::addInterleaved (runtime.busMeterLeft, runtime.busMeterRight, busBuffer, numSamples, meterType);
}

void listBusInputs (const SnapshotMixer& mixer, std::vector<float*>& into, std::size_t limit)
{
    into.clear();

    for (std::size_t j = 0; j < mixer.channels.size() && into.size() < limit; ++j)
        if (mixer.channels[j].config != nullptr && mixer.channels[j].runtime != nullptr)
            into.push_back (mixer.runtime->channelOutputs[j].data());
}
