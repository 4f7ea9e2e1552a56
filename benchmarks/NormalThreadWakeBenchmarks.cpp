// How long an ordinary thread waits for its core beside other programs. A
// thread at real-time priority that never blocks holds its core until the
// kernel's real-time throttling takes it off (5 % of each second); a
// normal-priority thread beside it waits up to a second for every wake. The
// editor's message thread, the X server and every test without such a thread
// are that normal thread.
//
//   okari_bench_normal_thread_wakes [--seconds=35] [--cpus=0,1] [--copies=2] [-- <program> [<argument>...]]
//
// Pins itself and the program to the given cores, runs `copies` instances of
// the program side by side (each started again when it ends, until the
// measurement is over; the last ones are waited for, never killed) and
// meanwhile sleeps 10 ms in a loop on a thread of default priority. Prints the
// wakes it got, the longest wait beyond the 10 ms and how many waits went
// past 100 ms; and, from /proc every half second, the load's threads that ran
// at real-time priority and its busiest threads by CPU, and the real-time
// threads of other programs seen on the same cores (on a shared machine they
// hold the cores too). Without a program it measures the bare cores.
//
// e.g. okari_bench_normal_thread_wakes --cpus=0,1 --copies=2 -- build-tests/tests/asio/okari_tests_asio

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr auto sleepPeriod = std::chrono::milliseconds (10);
    constexpr auto longWait = std::chrono::milliseconds (100);
    constexpr auto samplePeriod = std::chrono::milliseconds (500);

    struct Options
    {
        double seconds = 35.0;
        std::vector<int> cpus{ 0, 1 };
        int copies = 2;
        std::vector<std::string> command;
    };

    bool parse (int argc, char** argv, Options& options)
    {
        for (int i = 1; i < argc; ++i)
        {
            std::string const argument = argv[i];

            if (argument == "--")
            {
                options.command.assign (argv + i + 1, argv + argc);
                return ! options.command.empty();
            }

            if (argument.rfind ("--seconds=", 0) == 0)
            {
                options.seconds = std::atof (argument.c_str() + 10);
            }
            else if (argument.rfind ("--copies=", 0) == 0)
            {
                options.copies = std::max (1, std::atoi (argument.c_str() + 9));
            }
            else if (argument.rfind ("--cpus=", 0) == 0)
            {
                options.cpus.clear();
                std::istringstream list (argument.substr (7));

                for (std::string item; std::getline (list, item, ',');)
                    options.cpus.push_back (std::atoi (item.c_str()));
            }
            else
            {
                return false;
            }
        }

        return options.seconds > 0.0 && ! options.cpus.empty();
    }

    /** One thread of the load as /proc last showed it. */
    struct ThreadSeen
    {
        std::string process, thread;
        int pid = 0, tid = 0;
        unsigned long long ticks = 0;
        int policy = SCHED_OTHER;
        int rtPriority = 0;
        bool everRealTime = false;
    };

    /** The fields of a /proc stat line after the command name, numbered as
        in proc(5) (state is field 3), and the command name itself. */
    bool readStat (const std::string& path, std::string& name, std::vector<std::string>& fields)
    {
        std::ifstream file (path);
        std::string line;

        if (! std::getline (file, line))
            return false;

        auto const open = line.find ('('), close = line.rfind (')');

        if (open == std::string::npos || close == std::string::npos || close < open)
            return false;

        name = line.substr (open + 1, close - open - 1);
        fields.assign (3, std::string());
        std::istringstream rest (line.substr (close + 1));

        for (std::string field; rest >> field;)
            fields.push_back (field);

        return fields.size() > 41;
    }

    std::vector<int> numericEntries (const std::string& folder)
    {
        std::vector<int> numbers;

        if (auto* dir = ::opendir (folder.c_str()))
        {
            while (auto* entry = ::readdir (dir))
                if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
                    numbers.push_back (std::atoi (entry->d_name));

            ::closedir (dir);
        }

        return numbers;
    }

    /** Walks the processes descended from this one and notes each thread's
        CPU time and scheduling policy; of every other process, the threads
        at real-time priority last seen on the measured cores. */
    class LoadSampler
    {
    public:
        explicit LoadSampler (const std::vector<int>& measuredCpus)
            : cpus (measuredCpus.begin(), measuredCpus.end())
        {
        }

        void sample()
        {
            std::map<int, int> parentOf;
            std::string name;
            std::vector<std::string> fields;

            for (auto const pid : numericEntries ("/proc"))
                if (readStat ("/proc/" + std::to_string (pid) + "/stat", name, fields))
                    parentOf[pid] = std::atoi (fields[4].c_str());

            auto const self = (int)::getpid();
            std::lock_guard<std::mutex> lock (mutex);

            for (auto const& [pid, parent] : parentOf)
            {
                if (pid == self)
                    continue;

                if (! descendsFrom (pid, self, parentOf))
                {
                    noteOtherRealTimeThreads (pid);
                    continue;
                }

                std::string process;
                std::vector<std::string> processFields;

                if (! readStat ("/proc/" + std::to_string (pid) + "/stat", process, processFields))
                    continue;

                auto const tasks = "/proc/" + std::to_string (pid) + "/task/";

                for (auto const tid : numericEntries (tasks))
                {
                    if (! readStat (tasks + std::to_string (tid) + "/stat", name, fields))
                        continue;

                    // A thread id comes back after its thread ended; its
                    // start time tells the two apart.
                    auto& seen = threads[{ tid, std::strtoull (fields[22].c_str(), nullptr, 10) }];
                    seen.process = process;
                    seen.thread = name;
                    seen.pid = pid;
                    seen.tid = tid;
                    seen.ticks = std::strtoull (fields[14].c_str(), nullptr, 10) + std::strtoull (fields[15].c_str(), nullptr, 10);
                    seen.rtPriority = std::atoi (fields[40].c_str());
                    seen.policy = std::atoi (fields[41].c_str());
                    seen.everRealTime = seen.everRealTime || seen.policy == SCHED_FIFO || seen.policy == SCHED_RR;
                }
            }
        }

        std::vector<ThreadSeen> threadsSeen() const
        {
            std::lock_guard<std::mutex> lock (mutex);
            std::vector<ThreadSeen> result;

            for (auto const& entry : threads)
                result.push_back (entry.second);

            std::sort (result.begin(), result.end(), [] (auto const& a, auto const& b)
                       { return a.ticks > b.ticks; });
            return result;
        }

        /** Other programs' real-time threads seen on the measured cores that
            ran between the first and the last look, and the CPU ticks they took. */
        std::pair<int, unsigned long long> otherRealTimeThreads() const
        {
            std::lock_guard<std::mutex> lock (mutex);
            int count = 0;
            unsigned long long ticks = 0;

            for (auto const& entry : others)
            {
                if (entry.second.onMeasuredCores && entry.second.lastTicks > entry.second.firstTicks)
                {
                    ++count;
                    ticks += entry.second.lastTicks - entry.second.firstTicks;
                }
            }

            return { count, ticks };
        }

    private:
        struct OtherThread
        {
            unsigned long long firstTicks = 0, lastTicks = 0;
            bool onMeasuredCores = false;
        };

        void noteOtherRealTimeThreads (int pid)
        {
            auto const tasks = "/proc/" + std::to_string (pid) + "/task/";
            std::string name;
            std::vector<std::string> fields;

            for (auto const tid : numericEntries (tasks))
            {
                if (! readStat (tasks + std::to_string (tid) + "/stat", name, fields))
                    continue;

                auto const policy = std::atoi (fields[41].c_str());

                if (policy != SCHED_FIFO && policy != SCHED_RR)
                    continue;

                auto const ticks = std::strtoull (fields[14].c_str(), nullptr, 10) + std::strtoull (fields[15].c_str(), nullptr, 10);
                auto const key = std::make_pair (tid, std::strtoull (fields[22].c_str(), nullptr, 10));
                auto const known = others.find (key);
                auto& seen = others[key];

                if (known == others.end())
                    seen.firstTicks = ticks;

                seen.lastTicks = ticks;
                seen.onMeasuredCores = seen.onMeasuredCores || cpus.count (std::atoi (fields[39].c_str())) != 0;
            }
        }

        static bool descendsFrom (int pid, int ancestor, const std::map<int, int>& parentOf)
        {
            for (int step = 0; step < 64 && pid > 1; ++step)
            {
                auto const parent = parentOf.find (pid);

                if (parent == parentOf.end())
                    return false;

                if (parent->second == ancestor)
                    return true;

                pid = parent->second;
            }

            return false;
        }

        std::set<int> const cpus;
        mutable std::mutex mutex;
        std::map<std::pair<int, unsigned long long>, ThreadSeen> threads;
        std::map<std::pair<int, unsigned long long>, OtherThread> others;
    };

    pid_t startCopy (const std::vector<std::string>& command)
    {
        std::vector<char*> arguments;

        for (auto const& argument : command)
            arguments.push_back (const_cast<char*> (argument.c_str()));

        arguments.push_back (nullptr);
        auto const pid = ::fork();

        if (pid == 0)
        {
            // The load's own reports would bury the figures.
            auto const quiet = ::open ("/dev/null", O_WRONLY);
            ::dup2 (quiet, STDOUT_FILENO);
            ::dup2 (quiet, STDERR_FILENO);
            ::execvp (arguments[0], arguments.data());
            ::_exit (127);
        }

        return pid;
    }

    struct Wakes
    {
        long count = 0;
        long overLongWait = 0;
        Clock::duration longestBeyond{};
    };

    Wakes sleepInALoop (Clock::time_point end)
    {
        Wakes wakes;

        while (Clock::now() < end)
        {
            auto const before = Clock::now();
            std::this_thread::sleep_for (sleepPeriod);
            auto const beyond = Clock::now() - before - sleepPeriod;
            ++wakes.count;
            wakes.overLongWait += beyond > longWait ? 1 : 0;
            wakes.longestBeyond = std::max (wakes.longestBeyond, beyond);
        }

        return wakes;
    }

    const char* policyName (int policy)
    {
        switch (policy)
        {
            case SCHED_FIFO: return "FIFO";
            case SCHED_RR: return "RR";
            case SCHED_BATCH: return "BATCH";
            case SCHED_IDLE: return "IDLE";
            default: return "normal";
        }
    }
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: okari_bench_normal_thread_wakes [--seconds=35] [--cpus=0,1] [--copies=2] [-- <program> [<argument>...]]\n");
        return 2;
    }

    // Set before any thread or child exists, so all of them inherit it.
    cpu_set_t cores;
    CPU_ZERO (&cores);

    for (auto const cpu : options.cpus)
        CPU_SET (cpu, &cores);

    if (::sched_setaffinity (0, sizeof (cores), &cores) != 0)
    {
        std::perror ("sched_setaffinity");
        return 2;
    }

    auto const start = Clock::now();
    auto const end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (options.seconds));
    std::atomic<bool> measuring{ true };
    LoadSampler sampler (options.cpus);
    long runs = 0, failedRuns = 0;
    std::vector<pid_t> running;

    if (! options.command.empty())
        for (int i = 0; i < options.copies; ++i, ++runs)
            running.push_back (startCopy (options.command));

    // The load is started again as it ends and sampled, on a thread of its own.
    std::thread keeper ([&]
                        {
                            while (measuring.load() || ! running.empty())
                            {
                                if (measuring.load())
                                    sampler.sample();

                                auto const wake = Clock::now() + samplePeriod;

                                while (Clock::now() < wake && ! running.empty())
                                {
                                    int status = 0;
                                    auto const ended = ::waitpid (-1, &status, WNOHANG);

                                    if (ended <= 0)
                                    {
                                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                                        continue;
                                    }

                                    running.erase (std::remove (running.begin(), running.end(), ended), running.end());
                                    failedRuns += WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 0 : 1;

                                    if (measuring.load())
                                    {
                                        running.push_back (startCopy (options.command));
                                        ++runs;
                                    }
                                }

                                if (running.empty() && ! measuring.load())
                                    break;

                                std::this_thread::sleep_until (wake);
                            } });

    std::string cpuList;

    for (auto const cpu : options.cpus)
        cpuList += (cpuList.empty() ? "" : ",") + std::to_string (cpu);

    auto const wakes = sleepInALoop (end);
    auto const measured = std::chrono::duration<double> (Clock::now() - start).count();
    measuring = false;
    std::printf ("normal thread sleeping 10 ms on cpus %s for %.1f s beside %s\n", cpuList.c_str(), measured,
                 options.command.empty() ? "nothing" : (std::to_string (options.copies) + " x " + options.command.front()).c_str());
    std::printf ("  wakes: %ld (an idle core gives about %ld)\n", wakes.count, (long)(measured * 100.0 * 0.995));
    std::printf ("  longest wait beyond 10 ms: %.1f ms\n", std::chrono::duration<double, std::milli> (wakes.longestBeyond).count());
    std::printf ("  waits more than 100 ms beyond: %ld\n", wakes.overLongWait);
    auto const [others, otherTicks] = sampler.otherRealTimeThreads();
    std::printf ("  real-time threads of other programs seen on these cores: %d, %.1f s of CPU meanwhile\n", others,
                 (double)otherTicks / (double)::sysconf (_SC_CLK_TCK));
    std::fflush (stdout);

    if (! options.command.empty())
        std::fprintf (stderr, "waiting for the load's last runs to end\n");

    keeper.join();
    auto const threads = sampler.threadsSeen();
    auto const tick = (double)::sysconf (_SC_CLK_TCK);
    double realTimeSeconds = 0.0;
    int realTimeThreads = 0;

    for (auto const& thread : threads)
    {
        if (thread.everRealTime)
        {
            ++realTimeThreads;
            realTimeSeconds += (double)thread.ticks / tick;
        }
    }

    if (! options.command.empty())
    {
        std::printf ("  load: %ld runs started, %ld did not exit with 0 (the last ones waited for)\n", runs, failedRuns);
        std::printf ("  load threads seen at real-time priority: %d, %.1f s of CPU\n", realTimeThreads, realTimeSeconds);
        std::printf ("  busiest load threads (CPU s, policy, process/thread):\n");

        for (std::size_t i = 0; i < std::min<std::size_t> (threads.size(), 6); ++i)
        {
            auto const& thread = threads[i];
            std::printf ("    %6.1f  %-6s %2d  %s[%d]/%s[%d]\n", (double)thread.ticks / tick, policyName (thread.policy), thread.rtPriority,
                         thread.process.c_str(), thread.pid, thread.thread.c_str(), thread.tid);
        }
    }

    return 0;
}
