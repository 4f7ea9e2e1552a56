#pragma once

#include <atomic>
#include <cstdint>
#include <string>

/** Severity of a console log message. Values outside 0..3 are accepted and
    tagged "[UNKNOWN]". */
enum LogLevel : std::int32_t
{
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3
};

/**
    The console program's front door to its log file: puts a fixed-width
    level tag before a message, drops messages below the threshold and hands
    the rest to the asynchronous logger. Owns the start and the end of
    logging for the whole program.
*/
class ConsoleLogger
{
public:
    static ConsoleLogger& getInstance();

    void initialise (const std::string& path);
    void log (std::int32_t level, const std::string& text);
    void flush();
    void shutdown();

    /** The level's tag, exactly nine characters. */
    static std::string levelTag (std::int32_t level);

    bool isInitialised() const noexcept { return initialised.load (std::memory_order_acquire); }

private:
    ConsoleLogger() = default;

    // Read by every logging thread without a lock; written only at start-up
    // and at the end of shutdown.
    std::atomic<std::int32_t> minLevel { Debug };
    std::atomic<bool> initialised { false };

    static ConsoleLogger instance;
};
