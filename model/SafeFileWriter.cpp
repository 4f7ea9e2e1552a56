#include "model/SafeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#if defined(_WIN32)
# include "platform/FilePaths.h"
# include "platform/win/WindowsApi.h"
#else
# include <fcntl.h>
# include <sys/stat.h>
# include <unistd.h>
#endif

namespace Okari
{
    namespace
    {
        juce::String randomTag()
        {
            static std::mutex mutex;
            static std::mt19937 generator (std::random_device{}());
            std::lock_guard<std::mutex> lock (mutex);
            return juce::String::toHexString ((juce::int64)generator()).paddedLeft ('0', 8);
        }

#if defined(_WIN32)
        std::wstring widePath (const juce::File& file)
        {
            return FilePaths::toUtf16 (file.getFullPathName().toStdString());
        }

        juce::Result windowsFailure (const char* what, DWORD error)
        {
            return juce::Result::fail (juce::String (what) + ": Windows error " + juce::String ((juce::int64)error));
        }

        /** Writes everything or reports why not; a write that makes no
            progress is a failure. */
        juce::Result writeAll (HANDLE file, const char* data, std::size_t size)
        {
            while (size > 0)
            {
                auto const chunk = (DWORD)std::min<std::size_t> (size, 1u << 30);
                DWORD written = 0;

                if (! WriteFile (file, data, chunk, &written, nullptr))
                    return windowsFailure ("Write failed", GetLastError());

                if (written == 0)
                    return juce::Result::fail ("Write failed: nothing was written");

                data += written;
                size -= written;
            }

            return juce::Result::ok();
        }
#else
        juce::Result failure (const char* what, int error)
        {
            return juce::Result::fail (juce::String (what) + ": " + juce::String (std::strerror (error)));
        }

        /** Writes everything or reports why not: a short count is followed
            by another write, which then gives the real error (a full disk, a
            file-size limit). A write that makes no progress is a failure. */
        juce::Result writeAll (int fd, const char* data, std::size_t size)
        {
            while (size > 0)
            {
                auto const written = ::write (fd, data, size);

                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;

                    return failure ("Write failed", errno);
                }

                if (written == 0)
                    return juce::Result::fail ("Write failed: nothing was written");

                data += written;
                size -= (std::size_t)written;
            }

            return juce::Result::ok();
        }

        void syncFolder (const juce::File& folder)
        {
            auto const fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (fd >= 0)
            {
                ::fsync (fd);
                ::close (fd);
            }
        }
#endif
    } // namespace

    juce::Result SafeFileWriter::writeTemporary (const juce::File& target, const void* data, std::size_t size, juce::File& temporary)
    {
        temporary = juce::File();

        if (target.getFullPathName().isEmpty())
            return juce::Result::fail ("No file name");

        if (target.isDirectory())
            return juce::Result::fail ("A folder has that name");

#if defined(_WIN32)
        auto const folder = target.getParentDirectory();
        HANDLE file = INVALID_HANDLE_VALUE;
        juce::File candidate;

        // CREATE_NEW never opens or follows what is already there.
        for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt)
        {
            candidate = folder.getChildFile ("." + target.getFileName() + "." + randomTag() + temporarySuffix);
            file = CreateFileW (widePath (candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);

            if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                return windowsFailure ("Cannot create the temporary file", GetLastError());
        }

        if (file == INVALID_HANDLE_VALUE)
            return juce::Result::fail ("Cannot create the temporary file");

        temporary = candidate;
        auto result = writeAll (file, static_cast<const char*> (data), size);

        if (result.wasOk() && ! FlushFileBuffers (file))
            result = windowsFailure ("Sync failed", GetLastError());

        if (! CloseHandle (file) && result.wasOk())
            result = windowsFailure ("Close failed", GetLastError());

        if (result.failed())
            DeleteFileW (widePath (candidate).c_str());

        return result;
    }

    juce::Result SafeFileWriter::replace (const juce::File& temporary, const juce::File& target)
    {
        // Write-through: the call returns once the new name is on the disk.
        if (! MoveFileExW (widePath (temporary).c_str(), widePath (target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        {
            auto const error = GetLastError();
            DeleteFileW (widePath (temporary).c_str());
            return windowsFailure ("Cannot replace the file", error);
        }

        return juce::Result::ok();
    }

#else
        auto const folder = target.getParentDirectory();
        int fd = -1;
        juce::File candidate;

        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            candidate = folder.getChildFile ("." + target.getFileName() + "." + randomTag() + temporarySuffix);
            fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);

            if (fd < 0 && errno != EEXIST)
                return failure ("Cannot create the temporary file", errno);
        }

        if (fd < 0)
            return juce::Result::fail ("Cannot create the temporary file");

        temporary = candidate;
        auto result = writeAll (fd, static_cast<const char*> (data), size);

        if (result.wasOk() && ::fsync (fd) != 0)
            result = failure ("Sync failed", errno);

        if (::close (fd) != 0 && result.wasOk())
            result = failure ("Close failed", errno);

        if (result.failed())
            ::unlink (candidate.getFullPathName().toRawUTF8());

        return result;
    }

    juce::Result SafeFileWriter::replace (const juce::File& temporary, const juce::File& target)
    {
        if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            auto const error = errno;
            ::unlink (temporary.getFullPathName().toRawUTF8());
            return failure ("Cannot replace the file", error);
        }

        // The rename itself reaches the disk with the folder.
        syncFolder (target.getParentDirectory());
        return juce::Result::ok();
    }

#endif

    juce::Result SafeFileWriter::replaceWithData (const juce::File& target, const void* data, std::size_t size)
    {
        juce::File temporary;
        auto const written = writeTemporary (target, data, size, temporary);
        return written.failed() ? written : replace (temporary, target);
    }

    juce::Result SafeFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
    {
        auto const* utf8 = text.toRawUTF8();
        return replaceWithData (target, utf8, std::strlen (utf8));
    }

    juce::Result SafeFileWriter::replaceWithXml (const juce::File& target, const juce::XmlElement& xml)
    {
        return replaceWithText (target, xml.toString());
    }

    juce::String SafeFileWriter::targetNameOfTemporary (const juce::String& name)
    {
        // "." + target + "." + 8 hex digits + suffix
        auto const suffixLength = (int)std::strlen (temporarySuffix);
        auto const minimum = 1 + 1 + 1 + 8 + suffixLength;

        if (! name.startsWithChar ('.') || ! name.endsWith (temporarySuffix) || name.length() < minimum)
            return {};

        auto const tagEnd = name.length() - suffixLength;
        auto const tag = name.substring (tagEnd - 8, tagEnd);

        if (! tag.containsOnly ("0123456789abcdef") || name[tagEnd - 9] != '.')
            return {};

        return name.substring (1, tagEnd - 9);
    }

    bool SafeFileWriter::isTemporaryNameFor (const juce::String& name, const juce::String& targetName)
    {
        return targetName.isNotEmpty() && targetNameOfTemporary (name) == targetName;
    }
} // namespace Okari
