#pragma once

// Log files that another user of the machine cannot redirect or read: a file
// is never opened through a symbolic link, must be a regular file of our own
// with a single name, and is left readable and writable by its owner only.

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace PrivateLogFile
{
    /** Creates the folder (owner-only) when missing and accepts it only when
        it is a real folder of our own that nobody else may write into, so no
        one can plant a link inside it. */
    bool ensurePrivateFolder (const std::string& folder);

    /** A log file that has grown past this is rotated when next opened. */
    constexpr off_t maxLogBytes = 4 * 1024 * 1024;

    /** Opens the file for appending, created owner-only when missing: every
        process that loads the driver adds to the same file and none empties
        it under another. A file past maxBytes is first renamed to
        "<path>.1" (replacing the previous one), under a lock so that two
        processes opening at once rotate it only once. Returns the
        descriptor, or -1 when the path is a link, not a regular file, not
        ours, or has other names. */
    int openForWriting (const std::string& path, off_t maxBytes = maxLogBytes);

    /** openForWriting as a stdio stream; nullptr when refused. */
    std::FILE* openStreamForWriting (const std::string& path);

    /** ensurePrivateFolder on the file's folder, then openForWriting, closed
        again: afterwards the file can be opened by name safely. */
    bool prepareInPrivateFolder (const std::string& folder, const std::string& path, off_t maxBytes = maxLogBytes);
} // namespace PrivateLogFile
