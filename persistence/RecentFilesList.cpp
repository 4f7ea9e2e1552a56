/*
 * Keeps a list of recently used paths as one text value in the application settings. Each
 * operation reads that value, splits it, and stores the joined result if it changes the list, so
 * no copy is held between calls. The length limit comes from preferences.json, not from the tree
 * of PreferencesManager, and is read from disk anew on each request. Without settings, changes do
 * nothing and the list is empty.
 */
#include "persistence/RecentFilesList.h"

#include "model/BoundedFileReader.h"
#include "platform/ShellFolders.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr int defaultMaxCount = 10;
    constexpr juce::int64 maxJsonBytes = 1024 * 1024;

    // Turns whatever JSON holds into an int: true gives 1, 3000000000 is clamped to 2147483647,
    // 7.9 becomes 7, "12" becomes 12, and null, arrays and objects give 0. Negative results are
    // passed on; add() raises them to one.
    int countFromVar (const juce::var& value)
    {
        if (value.isBool())
            return (bool)value ? 1 : 0;

        if (value.isInt() || value.isInt64())
            return (int)juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), (juce::int64)value);

        if (value.isDouble())
        {
            auto const number = std::trunc ((double)value);
            // Casting a NaN or an out-of-range double to int is undefined, so both are dealt with
            // before the cast.
            return std::isfinite (number)
                       ? (int)juce::jlimit<double> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), number)
                       : 0;
        }

        if (value.isString())
            return value.toString().trimStart().getIntValue();

        return 0;
    }
} // namespace

// The settings are borrowed, may be null, and must outlive this list.
RecentFilesList::RecentFilesList (Okari::ApplicationSettings* appProperties)
    : properties (appProperties)
{
}

Okari::SettingsFile* RecentFilesList::settings() const
{
    return properties != nullptr ? properties->getUserSettings() : nullptr;
}

juce::StringArray RecentFilesList::split (const juce::String& stored)
{
    juce::StringArray pieces;
    pieces.addTokens (stored, "|", {});

    juce::StringArray paths;

    // Blank pieces are dropped, so "a||b" gives a and b, but kept paths are not trimmed, as spaces
    // may belong to the name.
    for (auto const& piece : pieces)
        if (piece.trim().isNotEmpty())
            paths.add (piece);

    return paths;
}

void RecentFilesList::store (Okari::SettingsFile& file, const juce::StringArray& paths)
{
    file.setValue (propertyName, paths.joinIntoString ("|"));
    file.saveIfNeeded();
}

void RecentFilesList::add (const juce::String& path)
{
    // "|" separates the stored entries: a path holding it could not be read back.
    if (path.isEmpty() || path.containsChar ('|') || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;

    auto* file = settings();

    if (file == nullptr)
        return;

    auto paths = split (file->getValue (propertyName));
    // Removing before inserting moves a known path to the front instead of listing it twice. The
    // match is case-sensitive. With a limit of 3, adding d to b, a, c leaves d, b, a.
    paths.removeString (path, false);
    paths.insert (0, path);

    auto const maximum = juce::jmax (1, getRecentFilesMaxCount());

    while (paths.size() > maximum)
        paths.remove (paths.size() - 1);

    store (*file, paths);
}

juce::StringArray RecentFilesList::getRecentFiles()
{
    auto* file = settings();

    if (file == nullptr)
        return {};

    auto const stored = split (file->getValue (propertyName));
    juce::StringArray kept;

    for (auto const& path : stored)
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            kept.add (path);

    // kept is a subset in the same order, so equal sizes mean nothing changed and no write is
    // needed.
    if (kept.size() != stored.size())
        store (*file, kept);

    return kept;
}

void RecentFilesList::clear()
{
    if (auto* file = settings())
        store (*file, {});
}

int RecentFilesList::getMaxCount() const
{
    return getRecentFilesMaxCount();
}

int RecentFilesList::getRecentFilesMaxCount()
{
    auto const folder = getSpecialFolderPath (SpecialFolder::userApplicationData);

    // Without the folder there is nothing to read; never a relative path.
    if (folder.empty())
        return defaultMaxCount;

    auto const json = juce::File (juce::String::fromUTF8 (folder.c_str())).getChildFile ("Okari").getChildFile ("preferences.json");

    // Read-only here and never written: an unreadable file only gives the default.
    juce::String text;

    if (Okari::BoundedFileReader::readText (json, maxJsonBytes, text) != Okari::BoundedFileReader::Status::read)
        return defaultMaxCount;

    auto const parsed = Okari::BoundedFileReader::parseJson (text);

    if (! parsed.has_value())
        return defaultMaxCount;

    auto* root = parsed->getDynamicObject();

    if (root == nullptr)
        return defaultMaxCount;

    // This var holds a reference to the object, so it must stay in scope while sessionObject is
    // used.
    auto const session = root->getProperty ("session");
    auto* sessionObject = session.getDynamicObject();

    if (sessionObject == nullptr)
        return defaultMaxCount;

    // Only an absent key gives the default; a key present with null goes on to countFromVar() and
    // gives 0.
    if (! sessionObject->hasProperty ("recentFilesCount"))
        return defaultMaxCount;

    return countFromVar (sessionObject->getProperty ("recentFilesCount"));
}
