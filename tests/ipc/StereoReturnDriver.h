#pragma once

#include "ipc/IPCSharedMemory.h"

#include <vector>

namespace OkariTest
{
    /** A driver's stereo DAW Return written by hand, step by step, as its
        worker writes it: `L` puts the next host block (every sample its
        number, from 1) into the left ring, `R` into the right one and then
        counts its switch, `x` counts a refusal on both rings, `c` counts a
        switch that brought no block. */
    struct StereoReturnDriver
    {
        IPCSharedMemory& block;
        int n;
        float written[2] = { 0.0f, 0.0f };

        /** False for a step it does not know, or a ring without room. */
        bool step (char what)
        {
            if (what == 'L' || what == 'R')
            {
                auto const ring = what == 'L' ? 0 : 1;
                written[ring] += 1.0f;
                std::vector<float> samples (static_cast<std::size_t> (n), written[ring]);

                if (! block.outputRings[ring].write (samples.data(), n))
                    return false;

                if (ring == 1)
                    block.incrementDriverCallbackCount();

                return true;
            }

            if (what == 'x')
            {
                block.outputRings[0].countRefusal();
                block.outputRings[1].countRefusal();
                return true;
            }

            if (what == 'c')
            {
                block.incrementDriverCallbackCount();
                return true;
            }

            return false;
        }
    };
} // namespace OkariTest
