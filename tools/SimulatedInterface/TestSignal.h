#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/**
    A deterministic test signal: an input channel of the simulated interface,
    or what the test host plays on an output. Every sample is a
    pure function of its position since the stream started, so a test in
    another process can compute exactly what the host must have received.

    Text forms: "silence", "sine:<hz>[:<amplitude>]",
    "impulse:<period>[:<amplitude>]", "ramp:<period>[:<amplitude>]" (periods in
    samples) and "file:<path>" (raw 32-bit little-endian floats, looped).
*/
class TestSignal
{
public:
    enum class Kind
    {
        silence,
        sine,
        impulse,
        ramp,
        file
    };

    TestSignal() = default;

    /** Parses a text form; on failure returns false and explains in `error`. */
    static bool parse (const std::string& text, double sampleRate, TestSignal& result, std::string& error);

    /** The signal the interface plays on an input channel nobody configured. */
    static TestSignal defaultForChannel (int channel, double sampleRate);

    float sampleAt (std::uint64_t position) const noexcept;

    /** Writes `count` samples starting at `firstPosition`; allocates nothing. */
    void fill (float* destination, int count, std::uint64_t firstPosition) const noexcept;


private:
    Kind kind = Kind::silence;
    double frequency = 0.0;
    double rate = 48000.0;
    double amplitude = 0.0;
    std::uint64_t period = 1;
    std::shared_ptr<const std::vector<float>> samples;
};
