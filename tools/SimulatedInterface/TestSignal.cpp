/*
 * Parses short text descriptions into signals and computes their samples. parse splits the text at
 * colons, checks the fields for the named kind and sets result only on success; file signals are
 * loaded into memory at that point. sampleAt then derives each value from the position alone, with
 * no state carried between calls, so blocks can be filled in any order and repeated with the same
 * result.
 */
#include "tools/SimulatedInterface/TestSignal.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Raw files are read whole when the driver initialises; this keeps a
    // mistaken path from exhausting memory.
    constexpr std::uintmax_t maxFileBytes = 64u * 1024u * 1024u;

    // Keeps empty fields: "sine:" gives "sine" and an empty string. Even empty text yields one
    // field, so parse can use front().
    std::vector<std::string> splitFields (const std::string& text)
    {
        std::vector<std::string> fields;
        std::string::size_type start = 0;

        for (;;)
        {
            auto colon = text.find (':', start);
            fields.push_back (text.substr (start, colon == std::string::npos ? std::string::npos : colon - start));

            if (colon == std::string::npos)
                return fields;

            start = colon + 1;
        }
    }

    // The whole field must be a finite number; overflow, "inf" and "nan" are refused. amplitudeAt
    // relies on this to use NaN as its own mark for a bad field.
    bool parseNumber (const std::string& field, double& value)
    {
        if (field.empty())
            return false;

        char* end = nullptr;
        value = std::strtod (field.c_str(), &end);
        return end == field.c_str() + field.size() && std::isfinite (value);
    }

    // Reads through a double, so 1e3 is accepted as 1000. The upper limit stays within the whole
    // numbers a double holds exactly, and the lower one keeps sampleAt from dividing by zero.
    bool parsePeriod (const std::string& field, std::uint64_t& value)
    {
        double number = 0.0;

        if (! parseNumber (field, number) || number < 1.0 || number != std::floor (number) || number > 1.0e12)
            return false;

        value = (std::uint64_t)number;
        return true;
    }
} // namespace

bool TestSignal::parse (const std::string& text, double sampleRate, TestSignal& result, std::string& error)
{
    TestSignal signal;
    signal.rate = sampleRate;
    const auto fields = splitFields (text);
    const auto& name = fields.front();

    auto amplitudeAt = [&] (std::size_t index, double fallback)
    {
        if (fields.size() <= index)
            return fallback;

        double value = 0.0;
        return parseNumber (fields[index], value) ? value : std::nan ("");
    };

    if (name == "silence" && fields.size() == 1)
    {
        signal.kind = Kind::silence;
    }
    else if (name == "sine" && (fields.size() == 2 || fields.size() == 3))
    {
        signal.kind = Kind::sine;
        signal.amplitude = amplitudeAt (2, 0.5);

        if (! parseNumber (fields[1], signal.frequency) || signal.frequency < 0.0 || signal.frequency >= sampleRate / 2.0)
        {
            error = "sine frequency must be a number from 0 to below half the sample rate: " + text;
            return false;
        }
    }
    else if ((name == "impulse" || name == "ramp") && (fields.size() == 2 || fields.size() == 3))
    {
        signal.kind = name == "impulse" ? Kind::impulse : Kind::ramp;
        signal.amplitude = amplitudeAt (2, 1.0);

        if (! parsePeriod (fields[1], signal.period))
        {
            error = name + " period must be a whole number of samples, at least 1: " + text;
            return false;
        }
    }
    else if (name == "file" && fields.size() >= 2)
    {
        // A path may itself contain colons.
        const auto path = text.substr (5);
        // Opened at the end so that tellg gives the size. A failed tellg returns -1, which becomes
        // a huge unsigned number and is refused by the size limit.
        std::ifstream in (path, std::ios::binary | std::ios::ate);

        if (! in)
        {
            error = "cannot read signal file " + path;
            return false;
        }

        const auto bytes = (std::uintmax_t)in.tellg();

        if (bytes < sizeof (float) || bytes > maxFileBytes || bytes % sizeof (float) != 0)
        {
            error = "signal file must hold whole 32-bit floats, 4 bytes to 64 MiB: " + path;
            return false;
        }

        // Held by a shared pointer, so copies of the signal use one sample buffer.
        auto data = std::make_shared<std::vector<float>> (bytes / sizeof (float));
        in.seekg (0);
        in.read (reinterpret_cast<char*> (data->data()), (std::streamsize)bytes);

        if (! in)
        {
            error = "cannot read signal file " + path;
            return false;
        }

        signal.kind = Kind::file;
        signal.samples = std::move (data);
    }
    else
    {
        error = "unknown signal '" + text + "' (silence, sine:<hz>[:<amplitude>], impulse:<period>[:<amplitude>], ramp:<period>[:<amplitude>], file:<path>)";
        return false;
    }

    if (std::isnan (signal.amplitude))
    {
        error = "amplitude must be a number: " + text;
        return false;
    }

    result = std::move (signal);
    return true;
}

TestSignal TestSignal::defaultForChannel (int channel, double sampleRate)
{
    // A different pitch per channel, so a listener can tell the inputs apart.
    TestSignal signal;
    signal.kind = Kind::sine;
    signal.rate = sampleRate;
    // Channel 0 gets 110 Hz, channel 15 gets 1760 Hz, and channel 16 starts again at 110 Hz.
    signal.frequency = 110.0 * (channel % 16 + 1);
    signal.amplitude = 0.25;
    return signal;
}

float TestSignal::sampleAt (std::uint64_t position) const noexcept
{
    switch (kind)
    {
        case Kind::silence:
            return 0.0f;

        case Kind::sine:
        {
            // Whole cycles are removed before the sine, so precision does not
            // fade as the stream runs on.
            const auto cycles = std::fmod (frequency * (double)position, rate) / rate;
            // For 440 Hz at 48000 and position 150, 66000 is reduced to 18000, or 0.375 of a
            // cycle; with amplitude 0.5 the sample is about 0.354.
            return (float)(amplitude * std::sin (twoPi * cycles));
        }

        case Kind::impulse:
            return position % period == 0 ? (float)amplitude : 0.0f;

        case Kind::ramp:
            // Starts at 0 and wraps one step short of the amplitude: with period 4 and amplitude 1
            // the samples are 0, 0.25, 0.5, 0.75, then 0 again.
            return (float)(amplitude * (double)(position % period) / (double)period);

        case Kind::file:
            // parse refuses files below 4 bytes, so the modulus is at least 1.
            return (*samples)[(std::size_t) (position % samples->size())];
    }

    return 0.0f;
}

void TestSignal::fill (float* destination, int count, std::uint64_t firstPosition) const noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] = sampleAt (firstPosition + (std::uint64_t)i);
}
