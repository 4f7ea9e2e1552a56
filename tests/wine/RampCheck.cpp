// Checks one recording (raw 32-bit floats) of the ramp "ramp:2^24:<amplitude>"
// block by block, as the Windows stage's streams carry it:
//   RampCheck played <file> <block> <amplitude> <min blocks>
//       every block is silence or one whole ramp block; the ramp blocks are
//       0, 1, 2, ... in order, each once (what a host played, as heard);
//       an optional sixth argument allows that many ramp blocks to be
//       missing in all, the blocks the console reported dropping
//   RampCheck received <file> <block> <amplitude> <min blocks>
//       after the first block every block is one whole ramp block, later
//       than the one before (what a host received from an interface input);
//       an optional sixth argument allows that many silent blocks, the
//       blocks the driver logged as made up for late
//   RampCheck silent <file> <block> <amplitude> <min blocks>
//       every block is silence (what a host received with nothing routed)
// Prints one line and exits 0 when the recording passes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    constexpr double rampPeriod = 16777216.0; // 2^24: every position is exact in a float
    constexpr long silent = -1;
    constexpr long foreign = -2;

    std::vector<long> classify (const std::vector<float>& samples, int n, double amplitude)
    {
        std::vector<long> blocks;

        for (std::size_t start = 0; start + (std::size_t) n <= samples.size(); start += (std::size_t) n)
        {
            bool quiet = true;

            for (int i = 0; i < n; ++i)
                quiet = quiet && samples[start + (std::size_t) i] == 0.0f;

            if (quiet)
            {
                blocks.push_back (silent);
                continue;
            }

            // The last sample names the block: the first may be position 0.
            const auto last = (double) samples[start + (std::size_t) n - 1] / amplitude * rampPeriod;
            const auto first = (long long) last - (n - 1);
            bool whole = first >= 0 && first % n == 0;

            for (int i = 0; i < n && whole; ++i)
                whole = samples[start + (std::size_t) i] == (float) (amplitude * (double) (first + i) / rampPeriod);

            blocks.push_back (whole ? (long) (first / n) : foreign);
        }

        return blocks;
    }

    int fail (const std::string& why)
    {
        std::printf ("FAIL %s\n", why.c_str());
        return 1;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6 && argc != 7)
    {
        std::fprintf (stderr, "usage: RampCheck played|received|silent <file> <block> <amplitude> <min blocks> [dropped]\n");
        return 2;
    }

    const std::string mode = argv[1];
    const int n = std::atoi (argv[3]);
    const double amplitude = std::atof (argv[4]);
    const long minimum = std::atol (argv[5]);
    const long dropped = argc == 7 ? std::atol (argv[6]) : 0;
    long skipped = 0;

    std::ifstream in (argv[2], std::ios::binary | std::ios::ate);

    if (! in || n <= 0 || amplitude <= 0.0)
        return fail (std::string ("cannot read ") + argv[2]);

    std::vector<float> samples ((std::size_t) in.tellg() / sizeof (float));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));

    const auto blocks = classify (samples, n, amplitude);
    long count = 0;
    long previous = -1;

    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        const auto block = blocks[i];

        if (block == foreign)
            return fail ("block " + std::to_string (i) + " is torn or foreign");

        if (mode == "played")
        {
            if (block == silent)
                continue;

            // A block the console reported dropping leaves a gap, never a repeat.
            if (block > previous + 1 && skipped + (block - previous - 1) <= dropped)
                skipped += block - previous - 1;
            else if (block != previous + 1)
                return fail ("block " + std::to_string (i) + " carries ramp block " + std::to_string (block) + " after "
                             + std::to_string (previous));
        }
        else if (mode == "received")
        {
            if (i == 0 && block == silent)
                continue; // the start may drop what the console had buffered

            if (block == silent && skipped < dropped)
            {
                ++skipped;
                continue;
            }

            if (block == silent || block <= previous)
                return fail ("block " + std::to_string (i) + " carries " + std::to_string (block) + " after " + std::to_string (previous));
        }
        else if (mode == "silent")
        {
            if (block != silent)
                return fail ("block " + std::to_string (i) + " is not silence");

            ++count;
            continue;
        }
        else
        {
            return fail ("unknown mode " + mode);
        }

        previous = block;
        ++count;
    }

    if (count < minimum)
        return fail ("only " + std::to_string (count) + (mode == "silent" ? " blocks" : " ramp blocks of " + std::to_string (blocks.size())));

    if (mode == "silent")
    {
        std::printf ("OK %ld blocks, all silence\n", count);
        return 0;
    }

    std::printf ("OK %ld whole ramp blocks of %zu, %ld missing of %ld reported dropped\n", count, blocks.size(), skipped, dropped);
    return 0;
}
