#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

/**
    Writes one process's log file without making logging threads wait for the
    disk. `log` copies a finished message into a fixed ring and returns; a
    writer thread at below-normal priority stamps each message with the local
    time of writing and appends it as one line. Messages that do not fit are
    dropped and counted; the count is reported when logging ends.

    Any number of threads may call `log` at once; it never blocks, allocates
    or makes a system call. A thread that may not even build a message's text
    (the driver's worker) hands over a Record instead: a plain function and
    its numbers, which the writer turns into the line on its own thread.
*/
class AsyncLogger
{
public:
    static constexpr std::size_t ringSize = 2016;
    static constexpr std::size_t slotTextSize = 512;
    static constexpr std::size_t maxMessageLength = slotTextSize - 1;
    static constexpr std::uint64_t maxPending = ringSize - 1;
    static constexpr int maxMessagesPerPass = 50;

    struct LogEntry
    {
        char text[slotTextSize];
        std::uint64_t length; // recordLength: text holds a Record
    };

    /** A line made on the writer thread: `format` (a plain function, safe on
        any thread) turns `values` into the message, which is then dropped and
        counted if it is longer than maxMessageLength. */
    struct Record
    {
        using Format = std::string (*) (const std::uint64_t* values);

        Format format = nullptr;
        std::uint64_t values[4]{};
    };

    AsyncLogger();
    ~AsyncLogger();

    static AsyncLogger& getInstance();

    /** What initialise does with a file that already holds lines. */
    enum class ExistingFile
    {
        empty, // one log per run (the console's)
        append // one file shared by every process that logs into it (the driver's)
    };

    void initialise (const std::string& path, ExistingFile existing = ExistingFile::empty);

    /** Called with the room a line needs when the file would grow past the
        bound: it moves the full file aside (or finds another process did),
        after which the writer opens the name afresh. */
    using MakeRoom = std::function<void (std::uint64_t room)>;

    /** Keeps the file within maxBytes while it is written (0: no bound): the
        writer checks before each line and calls makeRoom on its own thread.
        Set before initialise. */
    void keepWithin (std::uint64_t maxBytes, MakeRoom makeRoom);
    void log (const std::string& message);

    /** A literal message, copied without building a string. */
    void log (const char* message) noexcept;

    /** Takes a slot as log does (or drops and counts the record); the line is
        formatted when the writer comes to it. */
    void logRecord (const Record& record) noexcept;

    void flush();
    void shutdown();

    static std::string formatTimestamp();

    /** Messages refused since the process started (too long or ring full). */
    std::uint64_t getDroppedCount() const noexcept { return droppedCount.load (std::memory_order_relaxed); }
    bool isRunning() const noexcept { return running.load (std::memory_order_acquire); }

    /** Holds the file so the writer stops after its current line; logging
        goes on into the ring. For diagnostics and tests of a stalled disk. */
    std::unique_lock<std::mutex> holdWriter() { return std::unique_lock<std::mutex> (fileMutex); }

    /** Called by every producer right after it reads the write position and
        before it checks that position for room, so a test can hold a producer
        up there. Set only while no other thread logs; null otherwise. */
    using ReservationHook = void (*) (void* context);
    void setReservationHookForTesting (ReservationHook hook, void* context) noexcept
    {
        reservationHook = hook;
        reservationHookContext = context;
    }

private:
    void writerLoop();

    void logText (const char* text, std::size_t length) noexcept;

    /** Copies size bytes into the next slot (or drops and counts them when
        the ring is full) and publishes it with length. */
    void fillSlot (const void* bytes, std::size_t size, std::uint64_t length) noexcept;

    /** True when the oldest pending slot is completely copied. */
    bool nextMessageReady (std::uint64_t& index) const noexcept;

    /** Copies the slot at readIndex out, frees it and writes its line. */
    void writeNext (bool waitForProducer);
    void writeLine (const char* text, std::size_t length);

    /** Moves the file aside first when a line of this many bytes would take
        it past the bound. Under fileMutex. */
    void keepRoomFor (std::size_t lineBytes);

    std::array<LogEntry, ringSize> ring;
    std::atomic<std::uint64_t> writeIndex { 0 };
    std::atomic<std::uint64_t> readIndex { 0 };
    std::atomic<std::uint64_t> droppedCount { 0 };
    std::ofstream file;
    std::string filePath;
    std::uint64_t maxFileBytes = 0;
    MakeRoom makeRoom;
    std::mutex fileMutex;
    std::atomic<bool> running { false };
    std::atomic<bool> writerStarted { false };
    std::thread writer;
    ReservationHook reservationHook = nullptr;
    void* reservationHookContext = nullptr;

    // Ready mark per slot: the message number + 1 once its copy is complete.
    // Producers reserve a slot by advancing writeIndex first, so the writer
    // must not take a reserved slot before its producer has published it.
    std::array<std::atomic<std::uint64_t>, ringSize> ready;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (sizeof (LogEntry) == 520);

    // Never a message's length, which is at most maxMessageLength.
    static constexpr std::uint64_t recordLength = ~std::uint64_t{ 0 };
    static_assert (sizeof (Record) <= slotTextSize && std::is_trivially_copyable_v<Record>);

    AsyncLogger (const AsyncLogger&) = delete;
    AsyncLogger& operator= (const AsyncLogger&) = delete;
};
