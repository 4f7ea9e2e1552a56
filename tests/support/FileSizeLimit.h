#pragma once

#include <csignal>

#include <sys/resource.h>

namespace OkariTest
{
    /** No file of the process may grow past the given size in the scope, as
        on a nearly full disk, for root as well: a write past it is cut short
        and the next one fails with EFBIG (the signal is ignored meanwhile). */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            ::getrlimit (RLIMIT_FSIZE, &saved);
            auto limited = saved;
            limited.rlim_cur = bytes;
            ok = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }

        bool ok = false;

    private:
        rlimit saved{};
        void (*previousHandler) (int) = nullptr;
    };
} // namespace OkariTest
