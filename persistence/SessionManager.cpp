#include "persistence/SessionManager.h"

#include "logging/ConsoleLogger.h"
#include "persistence/CheckedValueTreeStream.h"
#include "persistence/SessionFileLimits.h"
#include "persistence/SessionSerializer.h"
#include "persistence/SessionValidator.h"

#include <filesystem>
#include <system_error>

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

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream output (temporary.getFile(), 16384);

        if (! output.openedOk())
            return cannotReplace();

        tree.writeToStream (output);
        output.flush();

        if (output.getStatus().failed())
        {
            setError ("Failed to write session data: " + output.getStatus().getErrorMessage().toStdString());
            return false;
        }
    }

    if (! replaceTarget (temporary.getFile(), file))
        return cannotReplace();

    ConsoleLogger::getInstance().log (Info, "Session saved successfully: " + path);
    return true;
}

bool SessionManager::replaceTarget (const juce::File& temporary, const juce::File& target)
{
    std::error_code error;
    std::filesystem::rename (temporary.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
    return ! error;
}
