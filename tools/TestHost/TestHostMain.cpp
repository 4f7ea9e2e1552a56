// TestHost: streams a registered ASIO driver the way a DAW would and reports
// what happened, one "key: value" line each.
//
//   TestHost --list
//   TestHost --driver <name> (--blocks <n> | --seconds <s>) [--rate <hz>] [--buffer <samples>]
//            [--inputs <n>] [--outputs <n>] [--output <channel>=<signal>] [--expect <channel>=<signal>]
//            [--record <folder>] [--follow-resets] [--end-after-input <n>]
//   TestHost --help
//
// Channels are numbered from 1. Signals: silence, sine:<hz>[:<amp>],
// impulse:<period>[:<amp>], ramp:<period>[:<amp>], file:<path>. --record
// writes input<N>.f32 (raw 32-bit floats) per active input into the folder.
// --end-after-input ends the stream n blocks after the standard input ends
// (the program that started it closes it), or as --blocks or --seconds say
// if that comes first.

#include "tools/TestHost/AsioTestHost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace
{
    // Lives as long as the process: the thread that waits for the end of the
    // input may still wait when main returns.
    std::atomic<bool> inputEnded{ false };

    void printUsage (std::ostream& out)
    {
        out << "usage: TestHost --list\n"
            << "       TestHost --driver <name> (--blocks <n> | --seconds <s>) [--rate <hz>] [--buffer <samples>]\n"
            << "                [--inputs <n>] [--outputs <n>] [--output <channel>=<signal>]\n"
            << "                [--expect <channel>=<signal>] [--record <folder>] [--follow-resets]\n"
            << "                [--end-after-input <n>]\n"
            << "       TestHost --help\n";
    }

    // Sends the problem and the syntax to standard error, leaving standard output to results. The
    // returned 2 becomes the exit code, distinct from the 1 of a failed run or recording.
    int usage (const std::string& problem)
    {
        std::cerr << "TestHost: " << problem << "\n";
        printUsage (std::cerr);
        return 2;
    }

    // Accepts text only if strtod consumes it to the last character, so "512" and "1e3" pass while
    // "512x" and "" fail. The comparison with zero rejects negatives and also NaN, for which it is
    // false. value is overwritten even when the result is false.
    bool parseNumber (const std::string& text, double& value)
    {
        char* end = nullptr;
        value = std::strtod (text.c_str(), &end);
        return ! text.empty() && end == text.c_str() + text.size() && value >= 0.0;
    }

    // Splits at the first '=', so a signal may contain more of them, as a file path can. The map
    // is keyed from 0: "2=sine:440" stores "sine:440" under 1. A fraction in the channel is cut
    // off, and a channel given twice keeps the later signal.
    bool parseChannelSignal (const std::string& text, std::map<int, std::string>& signals)
    {
        const auto equals = text.find ('=');
        double channel = 0.0;

        if (equals == std::string::npos || ! parseNumber (text.substr (0, equals), channel) || channel < 1.0)
            return false;

        signals[(int)channel - 1] = text.substr (equals + 1);
        return true;
    }

    std::string yesNo (bool value)
    {
        return value ? "yes" : "no";
    }

    // Rates are cast to long so that they print as plain integers, 44100.0 as 44100; a fraction is
    // lost.
    void printReport (const AsioTestHost::Report& report)
    {
        std::cout << "driver: " << report.driverName << "\n"
                  << "version: " << report.driverVersion << "\n"
                  << "inputs: " << report.totalInputs << " (active " << report.activeInputs << ")\n"
                  << "outputs: " << report.totalOutputs << " (active " << report.activeOutputs << ")\n"
                  << "sampleRate: " << (long)report.sampleRate << "\n"
                  << "bufferSize: " << report.bufferSize << " (min " << report.minBufferSize << ", max " << report.maxBufferSize
                  << ", preferred " << report.preferredBufferSize << ", granularity " << report.granularity << ")\n"
                  << "inputLatency: " << report.inputLatency << "\n"
                  << "outputLatency: " << report.outputLatency << "\n"
                  << "switches: " << report.switches << "\n"
                  << "droppedBlocks: " << report.droppedBlocks << "\n"
                  << "repeatedBlocks: " << report.repeatedBlocks << "\n"
                  << "halfErrors: " << report.halfErrors << "\n"
                  << "timeInfo: " << yesNo (report.usedTimeInfo) << "\n"
                  << "outputReady: " << yesNo (report.calledOutputReady) << "\n"
                  << "inputMismatches: " << report.inputMismatches << "\n"
                  << "resetRequests: " << report.resetRequests << "\n"
                  << "latencyChanges: " << report.latencyChanges << "\n"
                  << "sampleRateChanges: " << report.sampleRateChanges << "\n"
                  << "rebuilds: " << report.rebuilds << "\n"
                  << "formats: " << report.formats << "\n"
                  << "rateFlags: " << report.rateFlags << "\n"
                  << "timeInfoRate: " << (long)report.timeInfoRate << "\n"
                  << "libraryUnloaded: " << yesNo (report.libraryUnloaded) << "\n";
    }

    // Files are numbered by position among the active inputs and replace earlier ones of the same
    // name. The folder must exist, since opening a stream creates no directories. The first
    // failure ends the loop and leaves the files already written.
    bool writeRecordings (const std::string& folder, const AsioTestHost::Report& report)
    {
        for (std::size_t channel = 0; channel < report.inputs.size(); ++channel)
        {
            const auto path = folder + "/input" + std::to_string (channel + 1) + ".f32";
            std::ofstream out (path, std::ios::binary | std::ios::trunc);
            const auto& samples = report.inputs[channel];
            out.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));

            // A failed open shows here too, because writing to an unopened stream sets its error
            // state.
            if (! out)
            {
                std::cerr << "TestHost: cannot write " << path << "\n";
                return false;
            }
        }

        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    AsioTestHost::Options options;
    std::string recordFolder;
    bool list = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }

        if (arg == "--list")
        {
            // Only noted here: the listing waits until the rest has parsed, so a bad option beside
            // --list still ends with the usage error.
            list = true;
            continue;
        }

        if (arg == "--follow-resets")
        {
            options.followResets = true;
            continue;
        }

        // From here on an option takes a value, and the next argument is consumed as such even if
        // it begins with dashes.
        if (i + 1 >= argc)
            return usage ("missing value after " + arg);

        const std::string value = argv[++i];
        // Negative values are refused, so the -1 that means all channels comes only from leaving
        // out --inputs or --outputs. A 0 for --rate or --buffer equals omitting it.
        double number = 0.0;

        if (arg == "--driver")
            options.driverName = value;
        else if (arg == "--record")
            recordFolder = value;
        else if (arg == "--output" || arg == "--expect")
        {
            // The conditional yields a reference to one of the two maps, so the signal lands in
            // options itself.
            if (! parseChannelSignal (value, arg == "--output" ? options.outputSignals : options.expectedInputs))
                return usage ("expected <channel>=<signal> after " + arg);
        }
        else if (! parseNumber (value, number))
            return usage ("expected a number after " + arg);
        else if (arg == "--blocks")
            options.blocks = (std::uint64_t)number;
        else if (arg == "--seconds")
            options.seconds = number;
        else if (arg == "--rate")
            options.sampleRate = number;
        else if (arg == "--buffer")
            options.bufferSize = (int)number;
        else if (arg == "--inputs")
            options.numInputs = (int)number;
        else if (arg == "--outputs")
            options.numOutputs = (int)number;
        else if (arg == "--end-after-input")
        {
            // The pointer, not the count, marks the option as given, so a count of 0 still starts
            // the waiting thread below.
            options.ended = &inputEnded;
            options.blocksAfterEnd = (std::uint64_t)number;
        }
        else
            return usage ("unknown option " + arg);
    }

    if (list)
    {
        for (const auto& name : AsioTestHost::listDrivers())
            std::cout << name << "\n";

        return 0;
    }

    if (options.driverName.empty())
        return usage ("no driver named");

    options.recordInputs = ! recordFolder.empty();

    if (options.ended != nullptr)
    {
        // Discards standard input until it ends, then raises the flag the host was given. It
        // starts before run, so the end can arrive while the stream plays. It is detached because
        // get may still block after --blocks or --seconds ended the stream, and joining would then
        // hold up the exit.
        std::thread ([]
                     {
                         for (char c = 0; std::cin.get (c);)
                         {
                         }

                         inputEnded = true;
                     })
            .detach();
    }

    AsioTestHost host;
    const auto report = host.run (options);

    if (! report.success)
    {
        // The error goes to standard error, while the unload result stays on standard output,
        // where a successful run reports it too.
        std::cerr << "TestHost: " << report.error << "\n";
        std::cout << "libraryUnloaded: " << yesNo (report.libraryUnloaded) << "\n";
        return 1;
    }

    printReport (report);
    // The report is already printed when the files are written, so a write failure changes only
    // the exit code, from 0 to 1.
    return recordFolder.empty() || writeRecordings (recordFolder, report) ? 0 : 1;
}
