#pragma once

#include <cstdio>
#include <string>
#include <vector>

/**
    Captures what the host plays on each output of the simulated interface:
    one file per output channel, "output<N>.f32" (N from 1) in the capture
    folder, holding the channel's samples as raw 32-bit little-endian floats
    from the start of the stream. Another process reads them with `read`.
*/
class OutputCapture
{
public:
    OutputCapture() = default;
    ~OutputCapture();

    static std::string fileNameFor (int channel);

    /** Creates (or empties) one file per channel; allocates what writing needs. */
    bool open (const std::string& folder, int numChannels, int maxBlockSize, std::string& error);

    bool isOpen() const noexcept { return ! files.empty(); }

    /** Appends a block; a null `samples` appends silence. Writes go through
        buffers made by `open` and take no lock (one thread writes), so the
        call rarely leaves user space. */
    void write (int channel, const float* samples, int count) noexcept;

    /** Writes everything still buffered out. */
    void flush() noexcept;

    void close() noexcept;

    /** Reads a channel's capture whole; false when the file is missing. */
    static bool read (const std::string& folder, int channel, std::vector<float>& samples);

private:
    std::vector<std::FILE*> files;
    std::vector<std::vector<char>> fileBuffers;
    std::vector<float> silence;

    OutputCapture (const OutputCapture&) = delete;
    OutputCapture& operator= (const OutputCapture&) = delete;
};
