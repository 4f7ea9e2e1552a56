/*
 * Records and reads back raw float samples, one file per channel. open makes the files, their
 * buffers and a block of silence; write then appends through those buffers, and close or the
 * destructor ends the capture. read needs none of this state and finds its file by the same naming
 * rule.
 */
#include "tools/SimulatedInterface/OutputCapture.h"

#include "platform/UnlockedWrite.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace
{
    constexpr std::size_t fileBufferBytes = 1 << 16;
}

OutputCapture::~OutputCapture()
{
    close();
}

std::string OutputCapture::fileNameFor (int channel)
{
    return "output" + std::to_string (channel + 1) + ".f32";
}

bool OutputCapture::open (const std::string& folder, int numChannels, int maxBlockSize, std::string& error)
{
    close();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto path = folder + "/" + fileNameFor (channel);
        auto* file = std::fopen (path.c_str(), "wb");

        if (file == nullptr)
        {
            error = "Cannot create the capture file " + path + ": " + std::strerror (errno);
            // Drops the channels opened so far, so a failed open leaves isOpen false.
            close();
            return false;
        }

        // The stream keeps this pointer, which stays valid while the outer vector grows because
        // moved vectors keep their storage.
        fileBuffers.emplace_back (fileBufferBytes);
        std::setvbuf (file, fileBuffers.back().data(), _IOFBF, fileBufferBytes);
        files.push_back (file);
    }

    silence.assign ((std::size_t)maxBlockSize, 0.0f);
    return true;
}

void OutputCapture::write (int channel, const float* samples, int count) noexcept
{
    if (channel < 0 || (std::size_t)channel >= files.size() || count <= 0)
        return;

    if (samples == nullptr)
    {
        if ((std::size_t)count > silence.size())
            return;

        samples = silence.data();
    }

    writeUnlocked (samples, sizeof (float), (std::size_t)count, files[(std::size_t)channel]);
}

void OutputCapture::flush() noexcept
{
    for (auto* file : files)
        std::fflush (file);
}

void OutputCapture::close() noexcept
{
    // fclose still flushes through fileBuffers, so the files go first.
    for (auto* file : files)
        std::fclose (file);

    files.clear();
    fileBuffers.clear();
}

bool OutputCapture::read (const std::string& folder, int channel, std::vector<float>& samples)
{
    std::ifstream in (folder + "/" + fileNameFor (channel), std::ios::binary | std::ios::ate);

    if (! in)
        return false;

    // Opened at the end, so the position is the size: 10 bytes give two floats.
    const auto bytes = (std::size_t)in.tellg();
    samples.assign (bytes / sizeof (float), 0.0f);
    in.seekg (0);
    in.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    return (bool)in || samples.empty();
}
