#pragma once

// Log files that another user of the machine cannot redirect or read: a file
// is never opened through a symbolic link, must be a regular file of our own
// with a single name, and is left readable and writable by its owner only.

#include <cstdio>
#include <string>

namespace PrivateLogFile
{
    /** Creates the folder (owner-only) when missing and accepts it only when
        it is a real folder of our own that nobody else may write into, so no
        one can plant a link inside it. */
    bool ensurePrivateFolder (const std::string& folder);

    /** Opens the file for writing, created owner-only when missing and
        emptied when present. Returns the descriptor, or -1 when the path is a
        link, not a regular file, not ours, or has other names. */
    int openForWriting (const std::string& path);

    /** openForWriting as a stdio stream; nullptr when refused. */
    std::FILE* openStreamForWriting (const std::string& path);

    /** ensurePrivateFolder on the file's folder, then openForWriting, closed
        again: afterwards the file can be opened by name safely. */
    bool prepareInPrivateFolder (const std::string& folder, const std::string& path);
} // namespace PrivateLogFile
