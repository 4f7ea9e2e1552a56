#include "persistence/SessionManager.h"

#include "logging/ConsoleLogger.h"
#include "model/PluginSlot.h"
#include "model/SafeFileWriter.h"
#include "persistence/CheckedValueTreeStream.h"
#include "persistence/SessionFileLimits.h"
#include "persistence/SessionSerializer.h"
#include "persistence/SessionValidator.h"

namespace
{
    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }
} // namespace

void SessionManager::setError (const std::string& message)
{
    lastError = message;
    ConsoleLogger::getInstance().log (Error, message);
}

std::optional<Okari::SessionConfig> SessionManager::loadSession (const juce::File& file)
{
    lastError.clear();

    try
    {
        return load (file);
    }
    catch (const std::exception& e)
    {
        setError (std::string ("Exception while loading session: ") + e.what());
        return std::nullopt;
    }
}

std::optional<Okari::SessionConfig> SessionManager::load (const juce::File& file)
{
    auto const path = pathOf (file);

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        setError ("Session file does not exist: " + path);
        return std::nullopt;
    }

    removeStaleTemporaryFiles (file);

    juce::FileInputStream input (file);

    if (! input.openedOk())
    {
        setError ("Failed to open file for reading: " + path);
        return std::nullopt;
    }

    // The whole file is read and checked before the framework's reader sees
    // it: that reader recurses per nesting level, trusts the counts it reads
    // and returns a partial tree for a cut-off file.
    Okari::ValueTreeStreamLimits const limits;
    auto const length = input.getTotalLength();
    juce::MemoryBlock bytes;
    juce::ValueTree tree;

    if (length > 0 && (std::uint64_t)length <= limits.maxBytes
        && input.readIntoMemoryBlock (bytes, (ssize_t)length) == (size_t)length && input.isExhausted())
    {
        tree = Okari::readCheckedValueTree (bytes.getData(), bytes.getSize(), limits);
    }

    // A file asking for more than any session holds is not read at all.
    if (! tree.isValid() || ! Okari::SessionFileLimits::isWithinLimits (tree))
    {
        setError ("Failed to read session data (invalid ValueTree or CRC mismatch): " + path);
        return std::nullopt;
    }

    Okari::SessionConfig session;

    if (! Okari::SessionSerializer::fromValueTree (tree, session))
    {
        setError ("Failed to deserialize session from ValueTree");
        return std::nullopt;
    }

    auto const validation = SessionValidator::validate (session);

    if (! validation.valid)
    {
        setError ("Session failed validation:\n" + validation.errorsText());
        return std::nullopt;
    }

    if (! validation.warnings.empty())
        ConsoleLogger::getInstance().log (Warning, "Session loaded with validation warnings:\n" + validation.warningsText());

    session.filePath = path;
    ConsoleLogger::getInstance().log (Info, "Session loaded successfully: " + path);
    return std::optional<Okari::SessionConfig> (std::move (session));
}

bool SessionManager::saveSession (const Okari::SessionConfig& session, const juce::File& file)
{
    lastError.clear();

    try
    {
        return save (session, file);
    }
    catch (const std::exception& e)
    {
        setError (std::string ("Exception while saving session: ") + e.what());
        return false;
    }
}

bool SessionManager::save (const Okari::SessionConfig& session, const juce::File& file)
{
    auto const path = pathOf (file);
    auto const tree = Okari::SessionSerializer::toValueTree (session);
    auto const parent = file.getParentDirectory();

    // A file the loader would refuse must not replace the one it can read:
    // the tree and its stream are checked as a load checks them before
    // anything is touched.
    juce::MemoryOutputStream bytes;
    auto loadable = Okari::SessionFileLimits::isWithinLimits (tree);

    if (loadable)
    {
        tree.writeToStream (bytes);
        loadable = Okari::isWellFormedValueTreeStream (bytes.getData(), bytes.getDataSize());
    }

    if (! loadable)
    {
        setError ("Failed to write session data: the session holds more than a session file may (at most "
                  + std::to_string (Okari::SessionFileLimits::maxChannelsPerMixer) + " channels per mixer, "
                  + std::to_string (Okari::SessionFileLimits::maxSendsPerSession) + " sends, "
                  + std::to_string (Okari::PluginSlot::maxStoredStateBytes / (1024 * 1024)) + " MiB of state per plug-in, "
                  + std::to_string (Okari::ValueTreeStreamLimits{}.maxBytes / (1024 * 1024)) + " MiB in all)");
        return false;
    }

    if (parent.getFullPathName().isEmpty() || ! parent.isDirectory())
    {
        if (parent.getFullPathName().isEmpty() || parent.createDirectory().failed())
        {
            setError ("Failed to create parent directory: " + pathOf (parent));
            return false;
        }
    }

    // The new content goes to a temporary file beside the target and
    // replaces it only once completely written and flushed, so a full disk
    // or a killed process leaves the previous file as it was. Where the old
    // file could not have been deleted, the temporary one cannot be made
    // either; both report what the user can act on.
    auto const replacingExisting = file.existsAsFile();
    auto const cannotReplace = [&]
    {
        setError (replacingExisting ? "Failed to delete existing file for overwrite: " + path
                                    : "Failed to open file for writing: " + path);
        return false;
    };

    if (file.isDirectory())
    {
        setError ("Failed to open file for writing: " + path);
        return false;
    }

    removeStaleTemporaryFiles (file);

    // Every write is checked for a short count and the file synced before it
    // may replace the target; a disk that takes only part of it fails here.
    juce::File temporary;
    auto const written = Okari::SafeFileWriter::writeTemporary (file, bytes.getData(), bytes.getDataSize(), temporary);

    if (written.failed())
    {
        if (temporary == juce::File())
            return cannotReplace();

        setError ("Failed to write session data: " + written.getErrorMessage().toStdString());
        return false;
    }

    // Removed on every way out but a successful replace, exceptions included.
    struct RemoveUnlessReplaced
    {
        juce::File file;
        ~RemoveUnlessReplaced() { file.deleteFile(); }
    } cleanup{ temporary };

    if (! replaceTarget (temporary, file))
        return cannotReplace();

    ConsoleLogger::getInstance().log (Info, "Session saved successfully: " + path);
    return true;
}

bool SessionManager::replaceTarget (const juce::File& temporary, const juce::File& target)
{
    return Okari::SafeFileWriter::replace (temporary, target).wasOk();
}

bool SessionManager::isStaleTemporaryName (const juce::String& name, const juce::File& session)
{
    auto const base = session.getFileNameWithoutExtension();
    auto const extension = session.getFileExtension();

    auto const isOwnFile = [&] (const juce::String& target)
    {
        if (target == session.getFileName())
            return true;

        // The session's auto-saves: "<base>_autosave_<stamp><extension>".
        auto const prefix = base + "_autosave_";
        return target.startsWith (prefix) && target.endsWith (extension)
               && target.substring (prefix.length(), target.length() - extension.length()).containsOnly ("0123456789_");
    };

    auto const target = Okari::SafeFileWriter::targetNameOfTemporary (name);

    if (target.isNotEmpty())
        return isOwnFile (target);

    // Left by earlier versions: ".<base>_temp<hex><extension>" for the
    // session and ".<base>_autosave_<stamp>_temp<hex><extension>" for its auto-saves.
    if (! name.startsWithChar ('.') || ! name.endsWith (extension))
        return false;

    auto const stem = name.substring (1, name.length() - extension.length());
    auto const marker = stem.lastIndexOf ("_temp");

    if (marker <= 0)
        return false;

    auto const hex = stem.substring (marker + 5);
    return hex.isNotEmpty() && hex.length() <= 8 && hex.containsOnly ("0123456789abcdef")
           && isOwnFile (stem.substring (0, marker) + extension);
}

void SessionManager::removeStaleTemporaryFiles (const juce::File& session)
{
    auto const folder = session.getParentDirectory();

    if (session.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    // Only this program writes these names, one save at a time, so any such
    // file found now was left by a save that never finished.
    for (auto const& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
    {
        auto const& found = entry.getFile();

        if (isStaleTemporaryName (found.getFileName(), session) && found.deleteFile())
            ConsoleLogger::getInstance().log (Info, "Removed an unfinished save: " + found.getFullPathName().toStdString());
    }
}
