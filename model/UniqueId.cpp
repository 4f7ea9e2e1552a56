/*
 * Makes random identifiers from one process-wide Mersenne Twister engine. The engine is built and
 * seeded on the first request, and later requests from any thread share it under its mutex. A
 * request draws two 64-bit numbers, stamps the UUID version and variant bits into them and prints
 * them as hexadecimal.
 */
#include "model/UniqueId.h"

#include "platform/Threads.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace Okari
{
    namespace
    {
        std::uint64_t fnv1a (std::uint32_t value)
        {
            std::uint64_t hash = 14695981039346656037ULL;

            for (int i = 0; i < 4; ++i)
            {
                hash ^= (value >> (8 * i)) & 0xffu;
                hash *= 1099511628211ULL;
            }

            return hash;
        }

        struct Generator
        {
            Generator()
            {
                std::random_device device;
                auto const ticks = static_cast<std::uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count());
                auto const threadHash = fnv1a (GetCurrentThreadId());
                int local = 0;
                auto const address = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (&local));

                // seed_seq works on 32-bit values, so each 64-bit source is passed as two halves
                // to keep all its bits.
                auto low = [] (std::uint64_t v) { return static_cast<std::uint32_t> (v); };
                auto high = [] (std::uint64_t v) { return static_cast<std::uint32_t> (v >> 32); };

                std::seed_seq seeds { device(), device(),
                                      low (ticks), high (ticks),
                                      low (threadHash), high (threadHash),
                                      low (address), high (address) };
                engine.seed (seeds);
            }

            std::mt19937_64 engine;
            std::uniform_int_distribution<std::uint64_t> distribution;
            std::mutex mutex;
        };

        Generator& generator()
        {
            // Initialisation of a local static is thread-safe, so concurrent first calls still
            // seed only once.
            static Generator instance;
            return instance;
        }
    }

    std::string generateUniqueId()
    {
        auto& gen = generator();
        std::uint64_t a = 0, b = 0;

        {
            std::lock_guard<std::mutex> lock (gen.mutex);
            a = gen.distribution (gen.engine);
            b = gen.distribution (gen.engine);
        }

        // The version goes into digit 13, which becomes 4. The variant sets the top two bits of b
        // to 10, so digit 17 is 8, 9, a or b: a drawn 5 turns into 9.
        a = (a & ~0xf000ULL) | 0x4000ULL;
        b = (b & ~(3ULL << 62)) | (1ULL << 63);

        char text[33];
        std::snprintf (text, sizeof (text), "%016llx%016llx",
                       static_cast<unsigned long long> (a), static_cast<unsigned long long> (b));
        return std::string (text, 32);
    }

    std::string generateChannelId()
    {
        return "ch_" + generateUniqueId();
    }
}
