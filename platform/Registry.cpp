/*
 * Stores registry keys as folders and values as files, and serves the Win32 calls on them. A call
 * first turns its handle into a folder and an access mask through resolveHandle, then finds names
 * on disk with encodeName and findEntry; walk does this for each part of a subkey path. Create and
 * open end in publishKey, which records the new handle in a mutex-guarded table that later calls
 * consult before they touch the handle, until RegCloseKey takes it out. The key contents have no
 * in-memory copy: each call reads the disk again, so changes by other processes show up at once.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// What an opened handle points to. The two predefined hives are fixed numbers cast to this pointer
// type, so they must never be dereferenced or deleted.
struct HKEY__
{
    // A path, not an open descriptor: if the folder is removed while the handle is open,
    // resolveHandle notices at the next call.
    std::string folder;
    // The access asked for at opening. The set, query and enumerate calls test their own bit in
    // it.
    REGSAM access;
};

namespace
{
    // Entry names on disk: subkeys as they are, values behind this marker,
    // temporary files behind a dot. Characters a file name cannot hold, and
    // markers at the start, are written as %XX.
    constexpr char valueMarker = '=';
    constexpr char valueFileFormatTypeBytes = 4;

    // The key ".a" becomes "%2Ea", since a leading dot would hide it from folderEntries, while the
    // value ".a" becomes "=.a" and needs no escape there. A key "=x" becomes "%3Dx", so it cannot
    // collide with the value "x". An empty value name gives the marker alone.
    std::string encodeName (const std::string& name, bool isValue)
    {
        std::string encoded;

        for (std::size_t i = 0; i < name.size(); ++i)
        {
            // Unsigned, so that bytes above 127 give an index from 0 to 15 in the hex table below.
            auto const c = static_cast<unsigned char> (name[i]);
            bool const reservedAtStart = i == 0 && ! isValue && (c == '.' || c == valueMarker);

            // The percent sign is escaped too ("50%" becomes "50%25"); otherwise decodeName could
            // not tell a literal one from an escape.
            if (c == '/' || c == '%' || c == '\0' || reservedAtStart)
            {
                static const char* const hex = "0123456789ABCDEF";
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
            else
            {
                encoded += static_cast<char> (c);
            }
        }

        return isValue ? valueMarker + encoded : encoded;
    }

    // Reverses encodeName for subkey names; it does not strip a value marker.
    std::string decodeName (const std::string& encoded)
    {
        std::string name;

        for (std::size_t i = 0; i < encoded.size(); ++i)
        {
            // Both digits must lie inside the string: in "%2E" the index is 0 and 0 + 2 < 3 holds.
            // A percent sign nearer the end is copied as it is.
            if (encoded[i] == '%' && i + 2 < encoded.size())
            {
                name += static_cast<char> (std::stoi (encoded.substr (i + 1, 2), nullptr, 16));
                i += 2;
            }
            else
            {
                name += encoded[i];
            }
        }

        return name;
    }

    std::string lowerCase (std::string text)
    {
        // The parameter is unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c)
                        { return static_cast<char> (std::tolower (c)); });
        return text;
    }

    // Collects the names in full before returning, so callers may delete entries while they go
    // through the list. A folder that cannot be opened gives an empty list, and the order is
    // whatever readdir yields.
    std::vector<std::string> folderEntries (const std::string& folder)
    {
        std::vector<std::string> names;

        if (DIR* dir = ::opendir (folder.c_str()))
        {
            while (auto* entry = ::readdir (dir))
            {
                std::string name (entry->d_name);

                // Skips "." and ".." along with temporary value files and trees being deleted.
                // Keys whose own name starts with a dot are still listed, as theirs is stored with
                // "%2E".
                if (! name.empty() && name[0] != '.')
                    names.push_back (std::move (name));
            }

            ::closedir (dir);
        }

        return names;
    }

    /** The on-disk name of an entry, matched case-insensitively; empty when
        there is none. */
    std::string findEntry (const std::string& folder, const std::string& encoded)
    {
        struct stat info
        {
        };

        // The exact spelling is tried first: it saves reading the folder, and it decides which
        // entry wins if two differ only in case.
        if (::lstat ((folder + "/" + encoded).c_str(), &info) == 0)
            return encoded;

        // Both sides are compared in encoded form, so the hex digits of an escape are folded in
        // the same way on each side.
        auto const wanted = lowerCase (encoded);

        for (auto& name : folderEntries (folder))
            if (lowerCase (name) == wanted)
                return name;

        return {};
    }

    // Uses stat, which follows symbolic links, so a link to a folder counts as a key.
    bool isFolder (const std::string& path)
    {
        struct stat info
        {
        };
        return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    // Reads the environment on each call. A change therefore moves the hives at once, while keys
    // already open keep the path they were opened with.
    std::string registryRoot()
    {
        if (auto const* root = std::getenv ("OKARI_REGISTRY_ROOT"); root != nullptr && *root != '\0')
            return root;

        // A relative XDG_DATA_HOME is ignored, as it would make the registry depend on the working
        // directory.
        if (auto const* data = std::getenv ("XDG_DATA_HOME"); data != nullptr && *data == '/')
            return std::string (data) + "/Okari/Registry";

        auto const* home = std::getenv ("HOME");
        return std::string (home != nullptr ? home : "") + "/.local/share/Okari/Registry";
    }

    bool isPredefined (HKEY key)
    {
        return key == HKEY_CLASSES_ROOT || key == HKEY_LOCAL_MACHINE;
    }

    // The handles that are open now. Only publishKey adds to the set and only RegCloseKey removes
    // from it, both under the lock.
    struct OpenKeys
    {
        std::mutex lock;
        std::unordered_set<HKEY> keys;

        ~OpenKeys();
    };

    // Plain data outlives the table: static destructors that run after it
    // find no table instead of a destroyed one.
    bool openKeysGone = false;

    OpenKeys::~OpenKeys()
    {
        openKeysGone = true;
    }

    // Every library that links these stand-ins has a table of its own; it is
    // freed when that library unloads or the process ends, so loading and
    // unloading a library leaks nothing. Null once it is gone.
    OpenKeys* openKeys()
    {
        static OpenKeys all;
        return openKeysGone ? nullptr : &all;
    }

    /** Null when the table is gone. */
    HKEY publishKey (std::string folder, REGSAM access)
    {
        auto* all = openKeys();

        if (all == nullptr)
            return nullptr;

        // The handle is built before the lock is taken, so the table is held only for the
        // insertion.
        HKEY key = new HKEY__{ std::move (folder), access };
        std::lock_guard<std::mutex> lock (all->lock);
        all->keys.insert (key);
        return key;
    }

    // Looks the pointer up by value without dereferencing it, so a closed or made-up handle can be
    // tested.
    bool isOpenKey (HKEY key)
    {
        auto* all = openKeys();

        if (all == nullptr)
            return false;

        std::lock_guard<std::mutex> lock (all->lock);
        return all->keys.count (key) != 0;
    }

    /** The folder of a key handle and the access it was opened with. */
    LSTATUS resolveHandle (HKEY key, std::string& folder, REGSAM& access)
    {
        // The hives come first because their handles are not in the table. Their folder is
        // returned without a check that it exists: a fresh registry has none yet, and each caller
        // decides whether to create it or to report it missing.
        if (key == HKEY_CLASSES_ROOT)
        {
            folder = registryRoot() + "/HKEY_CLASSES_ROOT";
            access = KEY_ALL_ACCESS;
            return ERROR_SUCCESS;
        }

        if (key == HKEY_LOCAL_MACHINE)
        {
            folder = registryRoot() + "/HKEY_LOCAL_MACHINE";
            access = KEY_ALL_ACCESS;
            return ERROR_SUCCESS;
        }

        // The table must confirm the handle before key->folder is read below.
        if (key == nullptr || ! isOpenKey (key))
            return static_cast<LSTATUS> (ERROR_INVALID_HANDLE);

        // The handle stays in the table after its folder is gone, so it still has to be closed
        // with RegCloseKey.
        if (! isFolder (key->folder))
            return static_cast<LSTATUS> (ERROR_KEY_DELETED);

        folder = key->folder;
        access = key->access;
        return ERROR_SUCCESS;
    }

    // Empty parts are dropped, so leading, doubled and trailing separators do not matter: "\A\\B\"
    // gives "A" and "B". A null or empty path gives no parts, which callers take to mean the key
    // itself.
    std::vector<std::string> splitPath (LPCSTR subKey)
    {
        std::vector<std::string> parts;
        std::string current;

        for (auto* c = subKey; c != nullptr && *c != '\0'; ++c)
        {
            if (*c == '\\')
            {
                if (! current.empty())
                    parts.push_back (std::move (current));

                // A moved-from string has an unspecified value, so it is emptied before the next
                // part is gathered.
                current.clear();
            }
            else
            {
                current += *c;
            }
        }

        if (! current.empty())
            parts.push_back (std::move (current));

        return parts;
    }

    LSTATUS statusFromErrno (int error)
    {
        return static_cast<LSTATUS> (win32ErrorFromErrno (error));
    }

    // KEY_WRITE (0x20006) shares the bits 0x0006 with this mask and counts as writing; KEY_READ
    // (0x20019) shares none.
    bool wantsWrite (REGSAM desired)
    {
        return (desired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK)) != 0;
    }

    /** Walks subKey from folder; creates missing keys when create is set. */
    LSTATUS walk (std::string folder, LPCSTR subKey, bool create, std::string& result, bool& createdAny)
    {
        createdAny = false;

        // Handles a hive that has never been written to: its folder and the folders above it are
        // made on first use.
        if (create && ! isFolder (folder))
        {
            std::error_code error;
            fs::create_directories (folder, error);

            if (error)
                return statusFromErrno (error.value());
        }

        for (auto const& part : splitPath (subKey))
        {
            auto const encoded = encodeName (part, false);
            // Continues with the spelling found on disk, so "software" leads into an existing
            // "Software" instead of making a second folder.
            auto existing = findEntry (folder, encoded);

            if (! existing.empty() && isFolder (folder + "/" + existing))
            {
                folder += "/" + existing;
                continue;
            }

            if (! create)
                return static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND);

            auto const path = folder + "/" + encoded;

            // EEXIST is let through because another process may make the same folder between the
            // lookup and this call.
            if (::mkdir (path.c_str(), 0755) != 0 && errno != EEXIST)
                return statusFromErrno (errno);

            createdAny = true;
            folder = path;
        }

        result = folder;
        return ERROR_SUCCESS;
    }
} // namespace

// With no subkey, walk returns the base folder, so the call yields a second, independent handle to
// the same key. The handle is published last, so no failure before that leaves one to close.
LSTATUS RegCreateKeyExA (HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    if (result == nullptr)
        return static_cast<LSTATUS> (ERROR_INVALID_PARAMETER);

    *result = nullptr;
    std::string base;
    REGSAM baseAccess = 0;

    if (auto const status = resolveHandle (key, base, baseAccess); status != ERROR_SUCCESS)
        return status;

    std::string folder;
    bool created = false;

    if (auto const status = walk (base, subKey, true, folder, created); status != ERROR_SUCCESS)
        return status;

    // Opening an existing key for writing is refused where the file system
    // will not let us write, as a protected key refuses a normal user.
    if (wantsWrite (desired) && ::access (folder.c_str(), W_OK) != 0)
        return statusFromErrno (errno);

    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;

    *result = publishKey (folder, desired);
    // Null here means the handle table has already been destroyed during shutdown or unloading.
    return *result != nullptr ? ERROR_SUCCESS : static_cast<LSTATUS> (ERROR_INVALID_HANDLE);
}

LSTATUS RegOpenKeyExA (HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    if (result == nullptr)
        return static_cast<LSTATUS> (ERROR_INVALID_PARAMETER);

    *result = nullptr;
    std::string base;
    REGSAM baseAccess = 0;

    if (auto const status = resolveHandle (key, base, baseAccess); status != ERROR_SUCCESS)
        return status;

    std::string folder;
    bool created = false;

    // With an empty subKey, walk succeeds without looking at the disk, so a hive that does not
    // exist yet has to be caught here.
    if (! isFolder (base))
        return static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND);

    if (auto const status = walk (base, subKey, false, folder, created); status != ERROR_SUCCESS)
        return status;

    // Tested at opening, so the caller learns of a read-only key now and not at the first write.
    if (wantsWrite (desired) && ::access (folder.c_str(), W_OK) != 0)
        return statusFromErrno (errno);

    *result = publishKey (folder, desired);
    return *result != nullptr ? ERROR_SUCCESS : static_cast<LSTATUS> (ERROR_INVALID_HANDLE);
}

LSTATUS RegSetValueExA (HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::string folder;
    REGSAM access = 0;

    if (auto const status = resolveHandle (key, folder, access); status != ERROR_SUCCESS)
        return status;

    if ((access & KEY_SET_VALUE) == 0)
        return static_cast<LSTATUS> (ERROR_ACCESS_DENIED);

    // Null data with size 0 is allowed and stores a value that has a type but no data.
    if (data == nullptr && dataSize != 0)
        return static_cast<LSTATUS> (ERROR_INVALID_PARAMETER);

    // Only a hive can lack its folder at this point; for other keys resolveHandle has just checked
    // it.
    if (isPredefined (key) && ! isFolder (folder))
    {
        std::error_code error;
        fs::create_directories (folder, error);

        if (error)
            return statusFromErrno (error.value());
    }

    auto const encoded = encodeName (valueName != nullptr ? valueName : "", true);
    auto existing = findEntry (folder, encoded);
    // Keeps the spelling of an existing value, so the rename replaces that file and does not add
    // one that differs only in case.
    auto const target = folder + "/" + (existing.empty() ? encoded : existing);

    // Written beside the value and renamed over it, so a reader sees either
    // the old or the new value, never a mix.
    std::string temporary = folder + "/.value-XXXXXX";
    // Fills in the XXXXXX in place, so temporary holds the real name from here on. The file sits
    // in the key's own folder because rename cannot cross file systems, and its leading dot keeps
    // it out of listings.
    int const fd = ::mkstemp (temporary.data());

    if (fd < 0)
        return statusFromErrno (errno);

    // The type, lowest byte first, followed by the data. A REG_DWORD (type 4) with four data bytes
    // makes an eight-byte file that starts 04 00 00 00.
    std::vector<BYTE> contents (valueFileFormatTypeBytes + dataSize);

    for (int i = 0; i < valueFileFormatTypeBytes; ++i)
        contents[static_cast<std::size_t> (i)] = static_cast<BYTE> ((type >> (8 * i)) & 0xFF);

    if (dataSize != 0)
        std::memcpy (contents.data() + valueFileFormatTypeBytes, data, dataSize);

    std::size_t written = 0;

    // One write may take only part of the buffer, so the loop goes on from the count reached so
    // far.
    while (written < contents.size())
    {
        auto const n = ::write (fd, contents.data() + written, contents.size() - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            // Saved first, because close and unlink may overwrite errno.
            auto const error = errno;
            ::close (fd);
            ::unlink (temporary.c_str());
            return statusFromErrno (error);
        }

        written += static_cast<std::size_t> (n);
    }

    ::fchmod (fd, 0644);
    ::close (fd);

    if (::rename (temporary.c_str(), target.c_str()) != 0)
    {
        auto const error = errno;
        ::unlink (temporary.c_str());
        return statusFromErrno (error);
    }

    return ERROR_SUCCESS;
}

// Reads the whole value before it looks at the caller's buffer, so the size reported and the data
// copied come from the same state of the value.
LSTATUS RegQueryValueExA (HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    std::string folder;
    REGSAM access = 0;

    if (auto const status = resolveHandle (key, folder, access); status != ERROR_SUCCESS)
        return status;

    if ((access & KEY_QUERY_VALUE) == 0)
        return static_cast<LSTATUS> (ERROR_ACCESS_DENIED);

    if (data != nullptr && dataSize == nullptr)
        return static_cast<LSTATUS> (ERROR_INVALID_PARAMETER);

    auto const existing = findEntry (folder, encodeName (valueName != nullptr ? valueName : "", true));

    if (existing.empty())
        return static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND);

    // A writer renames a new file over the name, so this descriptor keeps reading the file it
    // opened even if the value is replaced meanwhile.
    int const fd = ::open ((folder + "/" + existing).c_str(), O_RDONLY | O_CLOEXEC);

    // ENOENT means the value was deleted after findEntry saw it, which is reported like any other
    // missing value.
    if (fd < 0)
        return errno == ENOENT ? static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND) : statusFromErrno (errno);

    std::vector<BYTE> contents;
    BYTE chunk[4096];

    for (;;)
    {
        auto const n = ::read (fd, chunk, sizeof (chunk));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            auto const error = errno;
            ::close (fd);
            return statusFromErrno (error);
        }

        if (n == 0)
            break;

        contents.insert (contents.end(), chunk, chunk + n);
    }

    ::close (fd);

    // A file of exactly four bytes is a valid value without data; a shorter one cannot even hold
    // its type.
    if (contents.size() < static_cast<std::size_t> (valueFileFormatTypeBytes))
        return static_cast<LSTATUS> (ERROR_INVALID_DATA);

    DWORD storedType = 0;

    for (int i = 0; i < valueFileFormatTypeBytes; ++i)
        storedType |= static_cast<DWORD> (contents[static_cast<std::size_t> (i)]) << (8 * i);

    auto const size = static_cast<DWORD> (contents.size() - valueFileFormatTypeBytes);

    // Set before the buffer is judged, so the caller gets the type with ERROR_MORE_DATA as well.
    if (type != nullptr)
        *type = storedType;

    // dataSize may be null too; the call then only tells whether the value exists and what type it
    // has.
    if (data == nullptr)
    {
        if (dataSize != nullptr)
            *dataSize = size;

        return ERROR_SUCCESS;
    }

    // dataSize cannot be null here, since data without a size was refused above. Nothing is copied
    // when the buffer is too small.
    if (*dataSize < size)
    {
        *dataSize = size;
        return static_cast<LSTATUS> (ERROR_MORE_DATA);
    }

    if (size != 0)
        std::memcpy (data, contents.data() + valueFileFormatTypeBytes, size);

    *dataSize = size;
    return ERROR_SUCCESS;
}

// Lists and sorts the subkeys anew on each call, so index is a position in the present list, not a
// cursor. With A, B and C, deleting A after reading index 0 makes index 1 return C, and B is
// missed.
LSTATUS RegEnumKeyExA (HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass, LPDWORD keyClassSize, PFILETIME lastWriteTime)
{
    if (name == nullptr || nameSize == nullptr)
        return static_cast<LSTATUS> (ERROR_INVALID_PARAMETER);

    std::string folder;
    REGSAM access = 0;

    if (auto const status = resolveHandle (key, folder, access); status != ERROR_SUCCESS)
        return status;

    if ((access & KEY_ENUMERATE_SUB_KEYS) == 0)
        return static_cast<LSTATUS> (ERROR_ACCESS_DENIED);

    std::vector<std::string> subKeys;

    // entry[0] is valid because folderEntries drops empty names. The marker test spares the stat
    // for value files.
    for (auto& entry : folderEntries (folder))
        if (entry[0] != valueMarker && isFolder (folder + "/" + entry))
            subKeys.push_back (decodeName (entry));

    // readdir promises no order, so without sorting the same index could mean different keys from
    // one call to the next.
    std::sort (subKeys.begin(), subKeys.end(), [] (const std::string& a, const std::string& b)
               { return lowerCase (a) < lowerCase (b); });

    if (index >= subKeys.size())
        return static_cast<LSTATUS> (ERROR_NO_MORE_ITEMS);

    auto const& subKey = subKeys[index];

    // The buffer must hold the terminating zero, although the size returned leaves it out: "abc"
    // needs *nameSize of at least 4 and sets it to 3. On ERROR_MORE_DATA *nameSize is left
    // unchanged.
    if (subKey.size() + 1 > *nameSize)
        return static_cast<LSTATUS> (ERROR_MORE_DATA);

    std::memcpy (name, subKey.c_str(), subKey.size() + 1);
    *nameSize = static_cast<DWORD> (subKey.size());

    if (keyClass != nullptr && keyClassSize != nullptr && *keyClassSize > 0)
    {
        keyClass[0] = '\0';
        *keyClassSize = 0;
    }

    if (lastWriteTime != nullptr)
        *lastWriteTime = FILETIME{};

    return ERROR_SUCCESS;
}

namespace
{
    /** Moves an entry aside under a hidden name, then removes it, so the
        tree disappears at once for every reader. */
    LSTATUS removeTree (const std::string& folder, const std::string& entry)
    {
        std::string aside = folder + "/.deleted-XXXXXX";

        // Reserves a unique name by creating an empty folder, which a folder may be renamed over
        // in one step.
        if (::mkdtemp (aside.data()) == nullptr)
            return statusFromErrno (errno);

        if (::rename ((folder + "/" + entry).c_str(), aside.c_str()) != 0)
        {
            // Keeps the cause of the failed rename while the unused empty folder is removed.
            auto const error = errno;
            ::rmdir (aside.c_str());
            return statusFromErrno (error);
        }

        // The key is already gone for callers once the rename is done, so a failed cleanup does
        // not fail the deletion. What remains has a hidden name that folderEntries skips.
        std::error_code ignored;
        fs::remove_all (aside, ignored);
        return ERROR_SUCCESS;
    }
} // namespace

// Other handles open on a deleted key or below it stay valid to close, but other calls on them
// give ERROR_KEY_DELETED.
LSTATUS RegDeleteTreeA (HKEY key, LPCSTR subKey)
{
    std::string base;
    REGSAM access = 0;

    if (auto const status = resolveHandle (key, base, access); status != ERROR_SUCCESS)
        return status;

    if (! isFolder (base))
        return static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND);

    auto const parts = splitPath (subKey);

    if (parts.empty())
    {
        // Everything below the key goes; the key itself stays.
        for (auto& entry : folderEntries (base))
        {
            // Each subkey disappears in one step, but the key as a whole does not: the first
            // failure ends the loop, and entries removed before it stay removed.
            if (isFolder (base + "/" + entry))
            {
                if (auto const status = removeTree (base, entry); status != ERROR_SUCCESS)
                    return status;
            }
            else if (::unlink ((base + "/" + entry).c_str()) != 0)
            {
                return statusFromErrno (errno);
            }
        }

        return ERROR_SUCCESS;
    }

    // For "A\B\C" the parent path is "A\B\" and the entry to remove is "C". A single part leaves
    // the path empty, and walk then returns the base folder.
    std::string parentPath;

    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        parentPath += parts[i] + "\\";

    std::string parent;
    bool created = false;

    if (auto const status = walk (base, parentPath.c_str(), false, parent, created); status != ERROR_SUCCESS)
        return status;

    auto const entry = findEntry (parent, encodeName (parts.back(), false));

    if (entry.empty() || ! isFolder (parent + "/" + entry))
        return static_cast<LSTATUS> (ERROR_FILE_NOT_FOUND);

    return removeTree (parent, entry);
}

// Erasing under the lock settles who owns the handle: if two threads close it at once, one erase
// succeeds and the other caller gets ERROR_INVALID_HANDLE. A null handle is never in the table and
// ends the same way.
LSTATUS RegCloseKey (HKEY key)
{
    if (isPredefined (key))
        return ERROR_SUCCESS;

    {
        auto* all = openKeys();

        if (all == nullptr)
            return static_cast<LSTATUS> (ERROR_INVALID_HANDLE);

        std::lock_guard<std::mutex> lock (all->lock);

        if (all->keys.erase (key) == 0)
            return static_cast<LSTATUS> (ERROR_INVALID_HANDLE);
    }

    // The handle has left the table, so no later lookup can find it, and the memory is released
    // outside the lock.
    delete key;
    return ERROR_SUCCESS;
}
