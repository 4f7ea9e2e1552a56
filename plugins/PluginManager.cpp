/*
 * Keeps the list of known plug-ins in step with its cache file and with scans, and creates plug-in
 * instances while the state is ready or scanning. initialize loads the cache and opens the state.
 * A scan then runs on its own thread, starts one scanner process per plug-in file, parses the
 * descriptions it prints and adds them to the list under the mutex. Its results travel back as
 * messages to the message thread. shutdown joins that thread before it saves and empties the list,
 * so no scan outlives the data it writes to.
 */
#include "plugins/PluginManager.h"

#include "logging/ConsoleLogger.h"
#include "model/BoundedFileReader.h"
#include "model/SafeFileWriter.h"
#include "platform/PipedProcess.h"
#include "platform/ShellFolders.h"
#include "platform/Threads.h"

#include <cstdlib>
#include <utility>

namespace
{
    // The state is an atomic int, so the enum values are cast once here for the comparisons and
    // stores below.
    constexpr int uninitialised = static_cast<int> (PluginManagerState::uninitialised);
    constexpr int ready = static_cast<int> (PluginManagerState::ready);
    constexpr int scanning = static_cast<int> (PluginManagerState::scanning);
    constexpr int shuttingDown = static_cast<int> (PluginManagerState::shuttingDown);

    // The per-user application-data folder, not created here; an empty file
    // when the system cannot name one.
    juce::File userApplicationDataFolder()
    {
        auto const path = juce::String::fromUTF8 (getSpecialFolderPath (SpecialFolder::userApplicationData).c_str());

        // The system names no folder past its classic path limit.
        if (path.length() < MAX_PATH && juce::File::isAbsolutePath (path))
            return juce::File (path);

        // An empty, relative or over-long path ends here; callers compare the result with
        // juce::File() before they build a path on it.
        return {};
    }

    void logInfo (const juce::String& text)
    {
        ConsoleLogger::getInstance().log (Info, text.toStdString());
    }
    void logWarning (const juce::String& text)
    {
        ConsoleLogger::getInstance().log (Warning, text.toStdString());
    }
    void logError (const juce::String& text)
    {
        ConsoleLogger::getInstance().log (Error, text.toStdString());
    }

    // Callbacks run on the message thread; each message carries its own copy.
    template <typename Callback, typename... Args>
    void post (const Callback& callback, Args... args)
    {
        // An empty callback posts nothing, so a caller may leave one out. Messages arrive in the
        // order they were posted, which puts the completion after the status and progress calls of
        // its scan.
        if (callback)
            juce::MessageManager::callAsync ([callback, args...]
                                             { callback (args...); });
    }

    // Tried in this order within each place; the file extension is added by the search.
    const char* const scannerNames[] = { "Okari_PluginScanner", "Okari_PluginScanner_d" };
} // namespace

PluginManager::PluginManager()
{
    // The process-wide instance ends after static objects made before it; a
    // format made here starts the leak checker's counters for the format
    // class first, so they still exist when that instance frees its format.
    // The same holds for the descriptions its known list may still hold.
    juce::VST3PluginFormat();
    juce::PluginDescription();

    // A colon-separated list here replaces the machine-wide folders, so a
    // program started by a test never sees the plug-ins the machine has.
    if (auto const* folders = std::getenv ("OKARI_SYSTEM_VST3_FOLDERS"); folders != nullptr)
    {
        // Cleared before the tokens are read, so a variable that is set but empty leaves no
        // machine-wide folder. Of "/a/vst3:b" only "/a/vst3" is kept, since "b" is not absolute.
        systemVst3Folders.clear();

        for (auto const& path : juce::StringArray::fromTokens (folders, ":", ""))
            if (juce::File::isAbsolutePath (path))
                systemVst3Folders.emplace_back (path);
    }
}

PluginManager::~PluginManager()
{
    // Ends a running scan while the members it uses still exist; after an earlier explicit
    // shutdown there is nothing left to save.
    shutdown();
    scanThread.reset();
}

PluginManager& PluginManager::getInstance()
{
    static PluginManager instance;
    return instance;
}

void PluginManager::initialize()
{
    std::lock_guard<std::mutex> lock (mutex);

    // A repeated call must not add the format twice or reload the cache over what a scan has added
    // since.
    if (state.load() != uninitialised)
        return;

    // The format manager takes ownership of this pointer.
    formatManager.addFormat (new juce::VST3PluginFormat());

    const auto file = getKnownPluginListFile();

    if (file == juce::File())
        ConsoleLogger::getInstance().log (Warning, "PluginManager: no application data folder, plugin list cache not loaded");
    else if (file.existsAsFile())
        loadKnownPluginList (file);

    // Stored last, so no instance is created and no scan starts before the format and the cached
    // list are in place.
    state.store (ready);

    ConsoleLogger::getInstance().log (Info, "PluginManager initialized with " + std::to_string (formatManager.getNumFormats())
                                                + " formats, " + std::to_string (getNumKnownPlugins()) + " cached plugins");
}

bool PluginManager::isKnownPlugin (const juce::PluginDescription& description) const
{
    // One VST3 file can hold several plug-ins, so the file alone does not tell them apart; the
    // unique id does.
    for (const auto& known : knownPluginList.getTypes())
        if (known.pluginFormatName == description.pluginFormatName && known.fileOrIdentifier == description.fileOrIdentifier
            && known.uniqueId == description.uniqueId)
            return true;

    return false;
}

// True only when the file parses and its root tag is KNOWNPLUGINS. It takes no lock: initialize
// calls it with the mutex held, and a std::mutex cannot be locked twice by one thread.
bool PluginManager::loadKnownPluginList (const juce::File& file)
{
    Okari::BoundedFileReader::Status status;
    auto const xml = Okari::BoundedFileReader::readXml (file, maxListFileBytes, status);

    if (xml != nullptr && xml->hasTagName ("KNOWNPLUGINS"))
    {
        // This clears the list first, so the file's content replaces the entries rather than
        // joining them.
        knownPluginList.recreateFromXml (*xml);
        return true;
    }

    // A missing file is the plain first start, with nothing to keep and nothing to report.
    if (status != Okari::BoundedFileReader::Status::missing)
    {
        // Kept for the user rather than replaced by the next scan's list.
        setAsideFile = Okari::BoundedFileReader::setAside (file);
        ConsoleLogger::getInstance().log (Warning, "PluginManager: the plugin list cache " + file.getFullPathName().toStdString()
                                                       + " could not be read"
                                                       + (setAsideFile != juce::File() ? "; kept as " + setAsideFile.getFullPathName().toStdString() : std::string()));
    }

    return false;
}

juce::File PluginManager::getKnownPluginListFile() const
{
    const auto folder = userApplicationDataFolder();

    // Without the folder there is no place for the cache; a path built on an
    // empty folder would land in the filesystem root.
    if (folder == juce::File())
        return {};

    return folder.getChildFile ("Okari").getChildFile ("PluginList.xml");
}

// Takes no lock, because shutdown and the end of a scan call it with the mutex held. False means
// that nothing was saved, whether refused or failed.
bool PluginManager::saveKnownPluginList (const juce::File& file)
{
    if (getNumKnownPlugins() == 0)
    {
        ConsoleLogger::getInstance().log (Info, "PluginManager: refusing to save an empty plugin list (preserving existing cache at "
                                                    + file.getFullPathName().toStdString() + ")");
        return false;
    }

    if (file == juce::File())
    {
        ConsoleLogger::getInstance().log (Warning, "PluginManager: no application data folder, plugin list cache not saved");
        return false;
    }

    auto xml = knownPluginList.createXml();

    if (xml == nullptr)
        return false;

    // The first save may find no "Okari" folder yet; for a folder that already exists this
    // succeeds without a change.
    if (file.getParentDirectory().createDirectory().failed())
        return false;

    auto const written = Okari::SafeFileWriter::replaceWithXml (file, *xml);

    if (written.failed())
        ConsoleLogger::getInstance().log (Error, "PluginManager: could not save the plugin list cache " + file.getFullPathName().toStdString()
                                                     + ": " + written.getErrorMessage().toStdString());

    return written.wasOk();
}

juce::File PluginManager::takeSetAsideFile()
{
    std::lock_guard<std::mutex> lock (mutex);
    // The exchange empties the field under the lock, so the path is handed out once and the next
    // call gets an empty file.
    return std::exchange (setAsideFile, juce::File());
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createPluginInstance (const juce::PluginDescription& description,
                                                                                double sampleRate,
                                                                                int blockSize,
                                                                                juce::String& errorMessage)
{
    // Held for the whole creation, so shutdown cannot clear anything meanwhile. During a scan, the
    // scan thread waits for it before it adds a description.
    std::lock_guard<std::mutex> lock (mutex);
    const int current = state.load();

    if (current == ready || current == scanning)
        return formatManager.createPluginInstance (description, sampleRate, blockSize, errorMessage);

    // Reached before initialize and after shutdown.
    errorMessage = notInitialisedError;
    return {};
}

int PluginManager::getNumKnownPlugins() const
{
    // Must stay without a lock: initialize, shutdown's save and the scan call it while they hold
    // the mutex.
    return knownPluginList.getNumTypes();
}

// Blocks until the scan thread has ended. After a cancel no further file is started, but running
// scanners keep the rest of their time, so the wait can last about one time limit, 30 s by
// default. Call it without the mutex, which the ending scan needs.
void PluginManager::joinScanThread()
{
    if (state.load() == scanning)
        cancelRequested.store (true);

    // A thread that has finished its work still needs the join, as destroying a joinable
    // std::thread terminates the program.
    if (scanThread != nullptr && scanThread->joinable())
        scanThread->join();

    scanThread.reset();
}

void PluginManager::shutdown()
{
    // Before the lock: an ending scan needs the mutex to add its last
    // descriptions and to save.
    joinScanThread();

    std::lock_guard<std::mutex> lock (mutex);
    // Either nothing was set up or an earlier call has done the work; returning then leaves the
    // cache file untouched.
    const int current = state.load();

    if (current == uninitialised || current == shuttingDown)
        return;

    state.store (shuttingDown);
    // Saved before the list is cleared: in the other order the save would see an empty list and
    // refuse, and changes since the last save would be lost.
    saveKnownPluginList (getKnownPluginListFile());
    knownPluginList.clear();
    state.store (uninitialised);
    ConsoleLogger::getInstance().log (Info, "PluginManager shutdown");
}

//==============================================================================
void PluginManager::setSystemVst3FoldersForTesting (std::vector<juce::File> folders)
{
    systemVst3Folders = std::move (folders);
}

void PluginManager::setScannerForTesting (const juce::File& scanner, int timeLimitMs)
{
    // Set both before a scan starts, since the scan thread reads them without a lock.
    scannerOverride = scanner;
    scanTimeLimitMs = timeLimitMs;
}

void PluginManager::scanDefaultPaths (ProgressCallback progressCallback, CompletionCallback completionCallback, StatusCallback statusCallback)
{
    const auto appData = userApplicationDataFolder();
    // This order, the user's own folder first, is also the order in which the plug-in files are
    // handed to scanners.
    std::vector<juce::File> candidates{ juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3") };
    candidates.insert (candidates.end(), systemVst3Folders.begin(), systemVst3Folders.end());
    // The empty file stands for a missing application data folder and is dropped by the check
    // below.
    candidates.push_back (appData == juce::File() ? juce::File() : appData.getChildFile ("VST3"));

    juce::StringArray folders;

    for (auto const& folder : candidates)
    {
        if (folder.getFullPathName().isNotEmpty() && folder.exists())
        {
            folders.add (folder.getFullPathName());
            logInfo ("Adding VST3 path: " + folder.getFullPathName());
        }
    }

    if (! folders.isEmpty())
        logInfo ("Scanning " + juce::String (folders.size()) + " VST3 directories");
    else
        logWarning ("No VST3 directories found on system!");

    // Called even with no folders, so the caller still gets its completion callback.
    scanForPluginsAsync (folders, std::move (progressCallback), std::move (completionCallback), std::move (statusCallback));
}

void PluginManager::scanForPluginsAsync (const juce::StringArray& folders,
                                         ProgressCallback progressCallback,
                                         CompletionCallback completionCallback,
                                         StatusCallback statusCallback)
{
    const int current = state.load();

    // This also refuses a second scan while one is running. The count of 0 reported here is not
    // the size of the known list.
    if (current != ready)
    {
        logWarning ("PluginManager::scanForPluginsAsync called but not ready (state: " + juce::String (current) + ")");
        post (completionCallback, false, 0);
        return;
    }

    // The previous scan stores ready shortly before its thread ends, so that thread may still be
    // finishing. The state is not scanning here, so the join requests no cancel.
    joinScanThread();
    // Stored before the thread exists; otherwise a very short scan could store ready first and
    // have it overwritten with scanning for good.
    state.store (scanning);
    cancelRequested.store (false);

    try
    {
        // The lambda holds copies of the folders and callbacks, because this call returns while
        // the scan still uses them.
        scanThread = std::make_unique<std::thread> ([this, folders, progressCallback, completionCallback, statusCallback]
                                                    { runOutOfProcessScan (folders, progressCallback, completionCallback, statusCallback); });
    }
    catch (...)
    {
        // Without a thread nothing would ever leave the scanning state, and later scans would be
        // refused.
        state.store (ready);
        throw;
    }
}

juce::File PluginManager::findScannerExecutableIn (const juce::File& folder)
{
    // The scanner is built beside the console, with the same file extension
    // (".exe" on Windows, none elsewhere).
    auto const extension = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileExtension();

    // For an executable in "build/Tests" this looks in "build/Tests" and then in
    // "build/ConsoleApp"; both names are tried in the first place before the second is looked at.
    for (auto const& place : { folder, folder.getParentDirectory().getChildFile ("ConsoleApp") })
        for (auto const* name : scannerNames)
            if (auto candidate = place.getChildFile (juce::String (name) + extension); candidate.existsAsFile())
                return candidate;

    return {};
}

juce::File PluginManager::findScannerExecutable() const
{
    // Returned without a check that it exists; runOutOfProcessScan does that before it starts
    // anything.
    if (scannerOverride != juce::File())
        return scannerOverride;

    return findScannerExecutableIn (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

juce::StringArray PluginManager::findPluginFiles (const juce::StringArray& folders)
{
    juce::StringArray files;

    for (auto const& path : folders)
    {
        const juce::File folder (path);

        // A missing folder, or a path that names a file, is passed over without an error.
        if (! folder.isDirectory())
            continue;

        // The search also descends into folders that match, so a bundle and a "*.vst3" file inside
        // it are listed separately and each gets its own scanner.
        for (auto const& found : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*.vst3"))
            files.add (found.getFullPathName());
    }

    return files;
}

//==============================================================================
/** One run of the out-of-process scan, on the scan thread. */
class PluginManager::OutOfProcessScan
{
public:
    // A place for one running scanner, reused for file after file. While active is true, process
    // is set and the file is not yet counted in doneCount.
    struct ScannerSlot
    {
        std::unique_ptr<PipedProcess> process;
        juce::String file;
        int index = -1;
        juce::int64 startTimeMs = 0;
        bool active = false;
        std::string output;
        bool outputTruncated = false;
    };

    OutOfProcessScan (PluginManager& m, const juce::File& scannerFile, juce::StringArray pluginFiles, int limitMs)
        : manager (m)
        , scanner (scannerFile)
        , files (std::move (pluginFiles))
        , timeLimitMs (limitMs)
        , totalFiles (files.size())
    {
    }

    static juce::String fileName (const juce::String& path)
    {
        return path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    }

    bool cancelled() const { return manager.cancelRequested.load(); }

    // When no file is left or the scan is cancelled, the slot simply stays inactive.
    void startNext (ScannerSlot& slot)
    {
        // A failed start counts the file as handled and moves the slot on to
        // the next one at once.
        while (nextIndex.load() < totalFiles && ! cancelled())
            if (startScannerProcess (slot, nextIndex.fetch_add (1)))
                return;
    }

    bool startScannerProcess (ScannerSlot& slot, int index)
    {
        slot.file = files[index];
        slot.index = index;
        // A new process and an emptied output, so nothing printed for the slot's previous file is
        // credited to this one.
        slot.process = std::make_unique<PipedProcess>();
        slot.output.clear();
        slot.outputTruncated = false;
        slot.startTimeMs = juce::Time::currentTimeMillis();

        // An argument array: the plug-in path reaches the scanner whole,
        // whatever spaces or quotes it holds.
        if (slot.process->start ({ scanner.getFullPathName().toStdString(), slot.file.toStdString() }))
        {
            slot.active = true;
            logInfo ("Scanning: " + fileName (slot.file));
            return true;
        }

        slot.active = false;
        slot.process.reset();
        logWarning ("Failed to start scanner for: " + fileName (slot.file));
        // A file that never started does not pass through release, so it is counted here;
        // uncounted, it would keep run waiting forever.
        ++doneCount;
        return false;
    }

    /** Reads what the scanner has printed so far, so it never blocks on a
        full pipe; beyond the cap the output is read and dropped. */
    void drain (ScannerSlot& slot)
    {
        if (slot.process == nullptr)
            return;

        for (;;)
        {
            // With 10 MiB kept the room is 6 MiB; with 16 MiB it is 0 and the discarding below
            // takes over. The min keeps the unsigned subtraction from wrapping round.
            const auto room = maxScannerOutputBytes - std::min (slot.output.size(), maxScannerOutputBytes);

            if (room > 0)
            {
                // Zero bytes means nothing is waiting now, not that the scanner has ended; the
                // next poll reads on.
                if (slot.process->readAvailable (slot.output, room) == 0)
                    return;

                continue;
            }

            std::string discarded;

            if (slot.process->readAvailable (discarded, 1 << 20) == 0)
                return;

            // Warned once per file; startScannerProcess resets the flag.
            if (! slot.outputTruncated)
            {
                slot.outputTruncated = true;
                logWarning ("Plugin scanner output over " + juce::String ((int)(maxScannerOutputBytes >> 20))
                            + " MiB, the rest is discarded for: " + fileName (slot.file));
            }
        }
    }

    void release (ScannerSlot& slot)
    {
        slot.active = false;
        slot.process.reset();
        slot.output.clear();
        // Each started file is counted here once, after a harvest or a kill, and so doneCount can
        // reach totalFiles.
        ++doneCount;
    }

    // Whatever the killed scanner had printed is dropped with the slot, including complete
    // descriptions.
    void killSlot (ScannerSlot& slot)
    {
        slot.process->kill();
        release (slot);
    }

    // Turns the output of an ended scanner into list entries and frees the slot. Callers first see
    // that the process has stopped, so the drain here picks up its last output.
    void harvestScannerOutput (ScannerSlot& slot)
    {
        if (! slot.active || slot.process == nullptr)
            return;

        drain (slot);
        const auto exitCode = slot.process->getExitCode();

        if (exitCode != 0)
            logWarning ("Plugin scanner exited with code " + juce::String ((juce::uint64)exitCode) + " for: "
                        + fileName (slot.file) + " (may still have valid output)");

        // Split on the bytes: the marker is plain ASCII, and walking a long
        // UTF-8 juce::String by character index would cost its length per piece.
        const std::string& text = slot.output;
        const std::string marker (pluginSeparator);
        std::size_t position = 0;
        int found = 0;

        // With 100 bytes before the first marker, find returns 100, the piece is bytes 0 to 99 and
        // the search goes on at 122, as the marker is 22 bytes long. Text after the last marker is
        // ignored, so a description cut off by a crash or by the output cap is not parsed.
        while (position < text.size())
        {
            const auto end = text.find (marker, position);

            if (end == std::string::npos)
                break;

            const auto piece = juce::String::fromUTF8 (text.data() + position, (int)(end - position)).trim();

            if (piece.isNotEmpty())
            {
                juce::PluginDescription description;

                // A piece that does not parse is skipped and the pieces after it are still read.
                if (auto xml = Okari::BoundedFileReader::parseXml (piece); xml != nullptr && description.loadFromXml (*xml))
                {
                    // Locked for one insertion at a time and not while parsing, so the message
                    // thread is held up only briefly.
                    std::lock_guard<std::mutex> lock (manager.mutex);
                    // An entry for the same plug-in is replaced, not doubled. So found also counts
                    // plug-ins known before, unlike the number of new ones logged at the end.
                    manager.knownPluginList.addType (description);
                    ++found;
                }
            }

            position = end + marker.size();
        }

        if (found > 0)
            logInfo ("Found " + juce::String (found) + " plugin(s) in: " + fileName (slot.file));

        release (slot);
    }

    /** Returns whether the scan ran to its end. */
    bool run (const ProgressCallback& progressCallback, const StatusCallback& statusCallback)
    {
        bool completed = true;
        // With 25 files that all start, the slots take files 0 to 19 and nextIndex stands at 20;
        // the first slot to come free takes file 20.
        std::vector<ScannerSlot> slots (maxConcurrentScanners);

        for (auto& slot : slots)
        {
            if (nextIndex.load() >= totalFiles)
                break;

            if (cancelled())
            {
                completed = false;
                break;
            }

            startNext (slot);
        }

        // With no files this loop is skipped and the scan counts as completed.
        while (doneCount.load() < totalFiles)
        {
            if (cancelled())
            {
                completed = false;
                break;
            }

            for (auto& slot : slots)
            {
                if (! slot.active)
                    continue;

                drain (slot);
                const auto elapsed = juce::Time::currentTimeMillis() - slot.startTimeMs;
                bool timedOut = false;

                // At the default limit of 30000 ms, a scanner seen at 30050 ms is killed and
                // logged as timed out after 30s.
                if (elapsed > timeLimitMs)
                {
                    logWarning ("Plugin scanner timed out after " + juce::String (elapsed / 1000) + "s for: " + fileName (slot.file));
                    killSlot (slot);
                    timedOut = true;
                    startNext (slot);
                }
                else if (! slot.process->isRunning())
                {
                    harvestScannerOutput (slot);
                    startNext (slot);
                }

                if (timedOut || ! slot.active || ! slot.process->isRunning())
                    post (statusCallback, juce::String ("Scanning plugins: ") + juce::String (doneCount.load()) + "/" + juce::String (totalFiles));

                if (timedOut || ! slot.active)
                    post (progressCallback, (float)doneCount.load() / (float)totalFiles);
            }

            // One pause per round over all slots, so an ended scanner or a cancel may be noticed
            // 50 ms late.
            Sleep (scanPollIntervalMs);
        }

        // After a cancel: running scanners get the rest of their time.
        for (auto& slot : slots)
        {
            // After a full run every slot is inactive and is passed over here.
            if (! slot.active || slot.process == nullptr)
                continue;

            // The limit counts from each scanner's own start, so time spent waiting for one slot
            // also runs for the next, and the whole loop takes about one limit rather than one per
            // slot.
            while (slot.process->isRunning() && juce::Time::currentTimeMillis() - slot.startTimeMs < timeLimitMs)
            {
                drain (slot);
                Sleep (10);
            }

            if (slot.process->isRunning())
            {
                logWarning ("Killing hung scanner for: " + fileName (slot.file));
                killSlot (slot);
            }
            else
            {
                // Plug-ins found after the cancel still enter the list and are saved with it.
                harvestScannerOutput (slot);
            }
        }

        return completed;
    }

private:
    // Outlives the scan, because the manager's destructor joins the scan thread first.
    PluginManager& manager;
    const juce::File scanner;
    const juce::StringArray files;
    const int timeLimitMs;
    // Must stay declared after files: members are initialised in order of declaration, and the
    // size is read from files once the list has moved in.
    const int totalFiles;
    // Only grows, one step per file handed out, so doneCount <= nextIndex <= totalFiles holds
    // throughout.
    std::atomic<int> nextIndex{ 0 };
    std::atomic<int> doneCount{ 0 };
};

void PluginManager::runOutOfProcessScan (juce::StringArray folders,
                                         ProgressCallback progressCallback,
                                         CompletionCallback completionCallback,
                                         StatusCallback statusCallback)
{
    logInfo ("PluginManager out-of-process scan started");

    int initialCount = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        initialCount = getNumKnownPlugins();
    }

    const auto scanner = findScannerExecutable();

    if (scanner.getFullPathName().isEmpty() || ! scanner.existsAsFile())
    {
        logError ("Plugin scanner executable not found! Expected at: " + scanner.getFullPathName());
        logError ("Plugin scanning requires Okari_PluginScanner.exe in the application directory");
        state.store (ready);
        post (completionCallback, false, initialCount);
        return;
    }

    logInfo ("Using plugin scanner: " + scanner.getFullPathName());

    // The folders are searched on the scan thread, so a deep tree does not hold up the message
    // thread.
    auto files = findPluginFiles (folders);
    logInfo ("Found " + juce::String (files.size()) + " plugin files to scan");

    bool completed = true;
    {
        OutOfProcessScan scan (*this, scanner, std::move (files), scanTimeLimitMs);
        completed = scan.run (progressCallback, statusCallback);
    }

    post (statusCallback, juce::String());

    int finalCount = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);
        finalCount = getNumKnownPlugins();
        saveKnownPluginList (getKnownPluginListFile());
    }

    // Stored before the completion is posted, so that callback can start another scan. It cannot
    // overwrite a state set by shutdown, which joins this thread first.
    state.store (ready);
    // With 12 plug-ins before and 15 after, this logs 15 total and 3 new.
    logInfo ("PluginManager scan " + juce::String (completed ? "completed" : "cancelled") + ": " + juce::String (finalCount)
             + " total plugins (" + juce::String (finalCount - initialCount) + " new)");
    post (completionCallback, completed, finalCount);
}
