/*
 * Turns key = value text into checked settings, and the settings into input signals. load picks
 * the file and passes its text to parse, which fills a local object line by line, then checks
 * rules that span several keys, and replaces the caller's result only when everything holds.
 * makeInputSignals serves both as the last check in parse and as the maker of the signals for a
 * given rate. Failures return false with a message in error.
 */
#include "tools/SimulatedInterface/SimulatedInterfaceSettings.h"

#include "platform/ShellFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
    // Carriage returns are stripped too, so a file with CRLF line ends reads the same as one with
    // LF. Text of blanks alone gives an empty string.
    std::string trim (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r");

        if (first == std::string::npos)
            return {};

        return text.substr (first, text.find_last_not_of (" \t\r") - first + 1);
    }

    // Accepts a decimal number only when strtoll consumes the whole text: "48000" passes,
    // "48000.0" and "8 # note" do not. errno is cleared first because strtoll sets it on overflow
    // but does not reset it. value may be changed even when the result is false.
    bool parseInteger (const std::string& text, long long low, long long high, long long& value)
    {
        if (text.empty())
            return false;

        char* end = nullptr;
        errno = 0;
        value = std::strtoll (text.c_str(), &end, 10);
        return errno == 0 && end == text.c_str() + text.size() && value >= low && value <= high;
    }
} // namespace

bool SimulatedInterfaceSettings::isSupportedSampleRate (double rate) noexcept
{
    return rate == 44100.0 || rate == 48000.0 || rate == 96000.0;
}

std::string SimulatedInterfaceSettings::defaultFilePath()
{
    const auto folder = getSpecialFolderPath (SpecialFolder::userApplicationData);
    return folder.empty() ? std::string() : folder + "/SimulatedInterface/settings.conf";
}

bool SimulatedInterfaceSettings::load (SimulatedInterfaceSettings& result, std::string& error)
{
    std::string path;
    bool mustExist = false;

    // A file named by the variable must be readable, while a missing default file just means
    // default settings. A variable set to nothing counts as unset.
    if (const auto* named = std::getenv (configVariable); named != nullptr && *named != 0)
    {
        path = named;
        mustExist = true;
    }
    else
    {
        path = defaultFilePath();
    }

    std::ifstream in (path);

    if (! in)
    {
        if (mustExist)
        {
            error = "Cannot read the settings file " + path;
            return false;
        }

        result = SimulatedInterfaceSettings();
        return true;
    }

    std::stringstream text;
    text << in.rdbuf();
    return parse (text.str(), path, result, error);
}

bool SimulatedInterfaceSettings::parse (const std::string& text, const std::string& origin, SimulatedInterfaceSettings& result, std::string& error)
{
    SimulatedInterfaceSettings settings;
    settings.origin = origin;
    std::istringstream lines (text);
    int lineNumber = 0;

    // Captures lineNumber by reference, so each message names the line reached, and a value of 0
    // leaves the line out.
    auto fail = [&] (const std::string& what)
    {
        error = origin + (lineNumber > 0 ? ", line " + std::to_string (lineNumber) : std::string()) + ": " + what;
        return false;
    };

    for (std::string line; std::getline (lines, line);)
    {
        ++lineNumber;
        line = trim (line);

        if (line.empty() || line[0] == '#')
            continue;

        // Only the first equals sign splits, so a value such as a file path may contain more of
        // them.
        const auto equals = line.find ('=');

        if (equals == std::string::npos)
            return fail ("expected key = value");

        const auto key = trim (line.substr (0, equals));
        const auto value = trim (line.substr (equals + 1));
        long long number = 0;

        auto integer = [&] (long long low, long long high, int& target)
        {
            if (! parseInteger (value, low, high, number))
                return false;

            target = (int)number;
            return true;
        };

        if (key == "inputs" || key == "outputs")
        {
            if (! integer (0, maxChannels, key == "inputs" ? settings.numInputs : settings.numOutputs))
                return fail (key + " must be a whole number from 0 to " + std::to_string (maxChannels));
        }
        else if (key == "sampleRate")
        {
            if (! parseInteger (value, 1, 1000000, number) || ! isSupportedSampleRate ((double)number))
                return fail ("sampleRate must be 44100, 48000 or 96000");

            settings.sampleRate = (double)number;
        }
        else if (key == "bufferSize" || key == "minBufferSize" || key == "maxBufferSize")
        {
            auto& target = key == "bufferSize" ? settings.preferredBufferSize
                                               : (key == "minBufferSize" ? settings.minBufferSize : settings.maxBufferSize);

            if (! integer (1, maxBufferSizeLimit, target))
                return fail (key + " must be a whole number from 1 to " + std::to_string (maxBufferSizeLimit));
        }
        else if (key == "inputLatency" || key == "outputLatency")
        {
            if (! integer (0, 1000000, key == "inputLatency" ? settings.inputLatency : settings.outputLatency))
                return fail (key + " must be a whole number of samples, 0 or more");
        }
        else if (key == "clock")
        {
            if (value == "realtime")
                settings.clock = Clock::realTime;
            else if (value == "test")
                settings.clock = Clock::test;
            else
                return fail ("clock must be realtime or test");
        }
        else if (key == "testBlocks")
        {
            if (! parseInteger (value, 0, 1000000000000LL, number))
                return fail ("testBlocks must be a whole number, 0 or more");

            settings.testBlocks = (std::uint64_t)number;
        }
        else if (key == "capture")
        {
            settings.captureFolder = value;
        }
        else if (key.size() > 5 && key.compare (0, 5, "input") == 0)
        {
            // This branch comes after the exact names because inputs and inputLatency share the
            // prefix. input1 is stored as channel 0, and input0 or input257 fails as an unknown
            // key.
            if (! parseInteger (key.substr (5), 1, maxChannels, number))
                return fail ("unknown key " + key);

            settings.inputSignalTexts[(int)number - 1] = value;
        }
        else
        {
            return fail ("unknown key " + key);
        }
    }

    // The checks from here on concern the file as a whole, so messages drop the line number. Doing
    // them after the loop lets keys stand in any order.
    lineNumber = 0;

    if (settings.minBufferSize > settings.maxBufferSize
        || settings.preferredBufferSize < settings.minBufferSize
        || settings.preferredBufferSize > settings.maxBufferSize)
        return fail ("buffer sizes must satisfy minBufferSize <= bufferSize <= maxBufferSize");

    for (const auto& [channel, signalText] : settings.inputSignalTexts)
        if (channel >= settings.numInputs)
            return fail ("input" + std::to_string (channel + 1) + " names a channel the interface does not have");

    std::vector<TestSignal> signals;

    // Builds the signals only to find bad texts early; they are discarded here. error can be
    // passed to fail as its own input because the new message is complete before it is assigned.
    if (! settings.makeInputSignals (settings.sampleRate, signals, error))
        return fail (error);

    result = std::move (settings);
    return true;
}

// Takes the rate separately because a text can be valid at one rate and not at another: sine:30000
// works at 96000 but not at 48000, where the limit is 24000. signals stays untouched on failure.
bool SimulatedInterfaceSettings::makeInputSignals (double rate, std::vector<TestSignal>& signals, std::string& error) const
{
    std::vector<TestSignal> made;
    made.reserve ((std::size_t)numInputs);

    for (int channel = 0; channel < numInputs; ++channel)
    {
        const auto text = inputSignalTexts.find (channel);

        if (text == inputSignalTexts.end())
        {
            made.push_back (TestSignal::defaultForChannel (channel, rate));
            continue;
        }

        TestSignal signal;

        if (! TestSignal::parse (text->second, rate, signal, error))
            return false;

        made.push_back (std::move (signal));
    }

    signals = std::move (made);
    return true;
}
