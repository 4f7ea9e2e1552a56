// Cost of loading a session file, from the bytes on disk to a validated
// session, for a large but real console: 16 mixers of 64 regular and 16 aux
// channels and 2,000 routes. A second case loads the most one mixer may hold.

#include "persistence/SessionManager.h"
#include "persistence/SessionSerializer.h"
#include "support/RouteFixtures.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    // Channel ids are collected in creation order across the mixers, so the route loop can spread
    // its routes over the whole console, aux channels included.
    Okari::SessionConfig makeSession (int mixers, int regularPerMixer, int auxPerMixer, int routes)
    {
        using namespace Okari;

        SessionConfig session;
        session.sessionName = "Benchmark";
        std::vector<std::string> channelIds;

        for (int m = 0; m < mixers; ++m)
        {
            auto mixer = std::make_shared<MixerConfig> ("mx_" + std::to_string (m), "Mixer " + std::to_string (m));

            for (int c = 0; c < regularPerMixer + auxPerMixer; ++c)
            {
                // Aux channels follow the regular ones: with 64 and 16, c from 0 to 63 is regular
                // and 64 to 79 is aux.
                auto const aux = c >= regularPerMixer;
                auto const id = "ch_" + std::to_string (m) + "_" + std::to_string (c);
                mixer->addChannel (std::make_shared<ChannelConfig> (id, "Channel " + std::to_string (c), ChannelConfig::Mono,
                                                                    aux ? ChannelConfig::Aux : ChannelConfig::Regular));
                channelIds.push_back (id);
            }

            session.mixers.push_back (mixer);
        }

        // Hardware inputs feeding channels; each pair of ends is used once.
        for (int r = 0; r < routes && ! channelIds.empty(); ++r)
        {
            // The channel changes with every route and the input only after a full pass. With 16 x
            // 80 = 1280 channels, routes 0 to 1279 come from hw_in_0 and 1280 to 1999 from
            // hw_in_1, so no pair repeats. The loop's empty check keeps the modulo from dividing
            // by zero.
            auto const destination = channelIds[(size_t)r % channelIds.size()];
            auto const source = "hw_in_" + std::to_string ((size_t)r / channelIds.size());
            session.routing.connections.push_back (OkariTest::makeRoute (HardwareInput, source, 0, MixerChannel, destination, 0));
        }

        return session;
    }

    // Building and saving the session happen once, before the timed loop, so the iterations
    // measure loading alone, each from the same file.
    void loadSession (benchmark::State& state)
    {
        auto const session = makeSession ((int)state.range (0), (int)state.range (1), (int)state.range (2), (int)state.range (3));
        auto const file = juce::File::createTempFile (".okr");
        SessionManager manager;

        if (! manager.saveSession (session, file))
        {
            state.SkipWithError (manager.lastError.c_str());
            return;
        }

        for (auto _ : state)
        {
            // Declared inside the loop, so freeing the loaded session is part of the measured time
            // too.
            auto loaded = manager.loadSession (file);

            if (! loaded.has_value())
            {
                // SkipWithError doesn't leave the loop by itself, hence the break; the file is
                // still deleted below.
                state.SkipWithError (manager.lastError.c_str());
                break;
            }

            benchmark::DoNotOptimize (loaded);
        }

        // The size has to be read before the file is deleted.
        state.counters["fileKB"] = (double)file.getSize() / 1024.0;
        file.deleteFile();
    }
} // namespace

// The order of the arguments must match range (0) to range (3) in loadSession.
BENCHMARK (loadSession)
    ->ArgNames ({ "mixers", "regular", "aux", "routes" })
    ->Args ({ 16, 64, 16, 2000 })
    ->Args ({ 1, 512, 512, 0 })
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Declared first so that JUCE stays initialised until main returns, after the last benchmark.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
