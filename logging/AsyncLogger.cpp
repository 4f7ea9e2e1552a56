/*
 * Queues log messages from many threads in a fixed ring and lets one writer thread put them into a
 * file, so logging does no file work on the caller's thread. A producer reserves a position,
 * copies its bytes in and publishes them through that slot's ready mark; the writer takes slots
 * strictly in order and adds the timestamp as it writes. A size bound has to be set before the log
 * is started, and stopping drains the ring before the file is closed.
 */
#include "logging/AsyncLogger.h"

#include "platform/FilePaths.h"
#include "platform/LocalTime.h"
#include "platform/Threads.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

AsyncLogger::AsyncLogger()
{
    // A mark holds its message's position plus one, so 0 means nothing was published: position 0
    // is ready at mark 1, and a mark left from an earlier lap never matches the current position.
    for (auto& mark : ready)
        mark.store (0, std::memory_order_relaxed);
}

AsyncLogger::~AsyncLogger()
{
    shutdown();
    file.close();
}

AsyncLogger& AsyncLogger::getInstance()
{
    static AsyncLogger instance;
    return instance;
}

std::string AsyncLogger::formatTimestamp()
{
    auto const now = std::chrono::system_clock::now();
    auto const seconds = std::chrono::system_clock::to_time_t (now);
    // The remainder is the part within the second, padded below to three digits: 7 ms prints as
    // ".007".
    auto const millis = std::chrono::duration_cast<std::chrono::milliseconds> (now.time_since_epoch()).count() % 1000;

    std::tm local {};
    localTimeOf (seconds, local);

    std::ostringstream out;
    out << std::put_time (&local, "%Y-%m-%d %X") << '.' << std::setfill ('0') << std::setw (3) << millis;
    return out.str();
}

// Does nothing while a log is running. If the file cannot be opened, running stays false and later
// messages are ignored.
void AsyncLogger::initialise (const std::string& path, ExistingFile existing)
{
    if (running.load (std::memory_order_acquire))
        return;

    file.open (FilePaths::native (path), std::ios::out | (existing == ExistingFile::append ? std::ios::app : std::ios::trunc));

    if (! file.is_open())
    {
        std::cerr << "AsyncLogger: Failed to open log file: " << path << std::endl;
        return;
    }

    filePath = path;

    // Set before the thread exists, since writerLoop would otherwise find it false and leave at
    // once.
    running.store (true, std::memory_order_release);
    writerStarted.store (false, std::memory_order_release);
    writer = std::thread ([this] { writerLoop(); });

    // A bounded wait: after 100 rounds it goes on regardless, as messages can already queue in the
    // ring.
    for (int i = 0; i < 100 && ! writerStarted.load (std::memory_order_acquire); ++i)
        Sleep (1);

    log ("AsyncLogger initialized. Logging to: " + path);
}

// Only takes effect before initialise, so the writer thread reads both values without a lock.
// Shutdown clears them, so each run needs its own call.
void AsyncLogger::keepWithin (std::uint64_t maxBytes, MakeRoom callback)
{
    if (running.load (std::memory_order_acquire))
        return;

    maxFileBytes = maxBytes;
    makeRoom = std::move (callback);
}

void AsyncLogger::log (const std::string& message)
{
    logText (message.data(), message.size());
}

void AsyncLogger::log (const char* message) noexcept
{
    logText (message, std::strlen (message));
}

void AsyncLogger::logText (const char* text, std::size_t length) noexcept
{
    if (! running.load (std::memory_order_acquire))
        return;

    // An oversized text is dropped and counted whole, never cut short.
    if (length > maxMessageLength)
    {
        droppedCount.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    fillSlot (text, length, length);
}

// Copies the record's bytes and leaves the formatting to the writer, so whatever its values may
// point to must stay valid until then.
void AsyncLogger::logRecord (const Record& record) noexcept
{
    if (! running.load (std::memory_order_acquire))
        return;

    if (record.format == nullptr)
    {
        droppedCount.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    fillSlot (&record, sizeof (record), recordLength);
}

void AsyncLogger::fillSlot (const void* bytes, std::size_t size, std::uint64_t length) noexcept
{
    // Reserve a slot: the bound of pending messages is re-checked on every
    // attempt so concurrent producers can never overrun the writer.
    auto index = writeIndex.load (std::memory_order_relaxed);

    if (reservationHook != nullptr)
        reservationHook (reservationHookContext);

    for (;;)
    {
        auto const read = readIndex.load (std::memory_order_acquire);

        // A producer held up after reading the write position can find the
        // writer already past it: that position is stale, not the ring full.
        // The writer only passes reserved positions, so a fresh one is not behind.
        if (read > index)
        {
            index = writeIndex.load (std::memory_order_relaxed);
            continue;
        }

        if (index - read >= maxPending)
        {
            droppedCount.fetch_add (1, std::memory_order_relaxed);
            return;
        }

        // On failure this reloads index with the current write position, and the checks above run
        // again for it.
        if (writeIndex.compare_exchange_weak (index, index + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }

    auto& slot = ring[index % ringSize];
    std::memcpy (slot.text, bytes, size);

    // A text's terminator; after a record's bytes it is never read.
    if (size < sizeof (slot.text))
        slot.text[size] = '\0';

    slot.length = length;
    // The release store comes last, so a writer that sees the mark also sees the text and length.
    ready[index % ringSize].store (index + 1, std::memory_order_release);
}

// False when the ring is empty, and also when the next slot is reserved but not yet published;
// later messages wait behind it, which keeps the order.
bool AsyncLogger::nextMessageReady (std::uint64_t& index) const noexcept
{
    index = readIndex.load (std::memory_order_relaxed);

    if (index == writeIndex.load (std::memory_order_acquire))
        return false;

    return ready[index % ringSize].load (std::memory_order_acquire) == index + 1;
}

void AsyncLogger::keepRoomFor (std::size_t lineBytes)
{
    if (maxFileBytes == 0 || makeRoom == nullptr)
        return;

    // The end, not our own count: other processes may append to the file.
    auto size = std::streamoff (-1);

    if (file.is_open())
    {
        file.seekp (0, std::ios::end);
        size = file.tellp();
        file.clear();
    }

    // An empty file takes a line of any size, as making room could gain nothing. With a bound of
    // 1000 and 960 bytes present, a 40-byte line fits and a 41-byte one makes room first.
    if (size >= 0 && (size == 0 || static_cast<std::uint64_t> (size) + lineBytes <= maxFileBytes))
        return;

    file.close();
    // The callback runs with the file closed, so it may move or replace it. Under writerLoop
    // fileMutex is held here, so the callback must not call flush.
    makeRoom (lineBytes);
    file.clear();
    file.open (FilePaths::native (filePath), std::ios::out | std::ios::app);
}

void AsyncLogger::writeLine (const char* text, std::size_t length)
{
    auto const stamp = formatTimestamp();
    keepRoomFor (stamp.size() + 3 + length + 1);

    file << stamp << " - ";
    file.write (text, static_cast<std::streamsize> (length));
    file << '\n';
    file.flush();
}

// Takes the oldest message out and writes it. Only one thread may do this at a time: the writer,
// then shutdown once the writer has been joined.
void AsyncLogger::writeNext (bool waitForProducer)
{
    auto const index = readIndex.load (std::memory_order_relaxed);
    auto& mark = ready[index % ringSize];

    // A producer that reserved this slot is at most one short copy away from
    // publishing it.
    while (waitForProducer && mark.load (std::memory_order_acquire) != index + 1)
        std::this_thread::yield();

    auto const& slot = ring[index % ringSize];

    if (slot.length == recordLength)
    {
        Record record;
        std::memcpy (&record, slot.text, sizeof (record));
        // The record is copied out first, because a producer may reuse the slot as soon as
        // readIndex moves.
        readIndex.store (index + 1, std::memory_order_release);

        auto const message = record.format (record.values);

        if (message.size() > maxMessageLength)
            droppedCount.fetch_add (1, std::memory_order_relaxed);
        else
            writeLine (message.data(), message.size());

        return;
    }

    char text[slotTextSize];
    auto const length = static_cast<std::size_t> (slot.length);
    std::memcpy (text, slot.text, length);

    readIndex.store (index + 1, std::memory_order_release);
    writeLine (text, length);
}

void AsyncLogger::writerLoop()
{
    SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    writerStarted.store (true, std::memory_order_release);

    while (running.load (std::memory_order_acquire))
    {
        int written = 0;

        while (written < maxMessagesPerPass)
        {
            std::uint64_t index = 0;

            if (! nextMessageReady (index))
            {
                if (written == 0)
                    Sleep (10);

                break;
            }

            // Held until the line is written: readIndex moves before that, so flush relies on this
            // lock to wait for the last line.
            std::lock_guard<std::mutex> lock (fileMutex);
            writeNext (false);
            ++written;
        }
    }

    // Once stopped, drains what is left, waiting for producers that have reserved a slot but not
    // published it.
    std::lock_guard<std::mutex> lock (fileMutex);

    while (readIndex.load (std::memory_order_relaxed) != writeIndex.load (std::memory_order_acquire))
        writeNext (true);
}

void AsyncLogger::flush()
{
    if (! running.load (std::memory_order_acquire))
        return;

    // Bounded, since steady logging could keep the two positions apart for good.
    for (int i = 0; i < 5000; ++i)
    {
        if (readIndex.load (std::memory_order_acquire) == writeIndex.load (std::memory_order_acquire))
            break;

        Sleep (1);

        if (! running.load (std::memory_order_acquire))
            return;
    }

    std::lock_guard<std::mutex> lock (fileMutex);

    if (file.is_open())
        file.flush();
}

void AsyncLogger::shutdown()
{
    if (! running.load (std::memory_order_acquire))
        return;

    running.store (false, std::memory_order_release);

    if (writer.joinable())
        writer.join();

    // Picks up messages from producers that passed the running check before it was cleared and
    // reserved after the writer's own drain.
    while (readIndex.load (std::memory_order_relaxed) != writeIndex.load (std::memory_order_acquire))
        writeNext (true);

    if (file.is_open())
    {
        auto const dropped = droppedCount.load (std::memory_order_relaxed);

        if (dropped != 0)
        {
            auto const warning = "WARNING: " + std::to_string (dropped) + " log message(s) were dropped due to buffer overflow.";
            writeLine (warning.data(), warning.size());
        }

        std::string const closing ("AsyncLogger shutting down.");
        writeLine (closing.data(), closing.size());
        file.close();
    }

    // The bound belongs to this run's file.
    maxFileBytes = 0;
    makeRoom = nullptr;
}
