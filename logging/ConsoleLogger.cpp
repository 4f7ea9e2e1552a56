/*
 * Puts a tag before each console message and passes it to the one AsyncLogger, once a flag and a
 * threshold allow it. The flag guards the whole life of the log: initialise raises it before
 * writing the opening banner, and shutdown lowers it only after the closing banner has been
 * flushed.
 */
#include "logging/ConsoleLogger.h"

#include "logging/AsyncLogger.h"

ConsoleLogger ConsoleLogger::instance;

namespace
{
    const std::string bannerRule (49, '=');
}

ConsoleLogger& ConsoleLogger::getInstance()
{
    return instance;
}

std::string ConsoleLogger::levelTag (std::int32_t level)
{
    switch (level)
    {
        case Debug:   return "[DEBUG]  ";
        case Info:    return "[INFO]   ";
        case Warning: return "[WARNING]";
        case Error:   return "[ERROR]  ";
        default:      return "[UNKNOWN]";
    }
}

void ConsoleLogger::log (std::int32_t level, const std::string& text)
{
    // With the threshold at Debug (0), level 7 passes and is tagged as unknown, while -1 is
    // dropped.
    if (! initialised.load (std::memory_order_acquire) || level < minLevel.load (std::memory_order_relaxed))
        return;

    AsyncLogger::getInstance().log (levelTag (level) + " " + text);
}

void ConsoleLogger::initialise (const std::string& path)
{
    if (initialised.load (std::memory_order_acquire))
        shutdown();

    minLevel.store (Debug, std::memory_order_relaxed);
    AsyncLogger::getInstance().initialise (path);
    // Raised before the banner, since log discards everything while the flag is down.
    initialised.store (true, std::memory_order_release);

    log (Info, bannerRule);
    log (Info, "Okari Console Logger Initialized");
    log (Info, "Log file: " + path);
    log (Info, bannerRule);
}

void ConsoleLogger::flush()
{
    if (initialised.load (std::memory_order_acquire))
        AsyncLogger::getInstance().flush();
}

void ConsoleLogger::shutdown()
{
    if (! initialised.load (std::memory_order_acquire))
        return;

    log (Info, bannerRule);
    log (Info, "Okari Console Logger Shutting Down");
    log (Info, bannerRule);

    auto& asyncLogger = AsyncLogger::getInstance();
    // Flushed after the closing banner is queued and before the writer is stopped.
    asyncLogger.flush();
    asyncLogger.shutdown();

    initialised.store (false, std::memory_order_release);
}
