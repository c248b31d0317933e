#pragma once

#include <atomic>

#include <QString>

#include "result.h"

// Unpacks the archive of a fetched tool: a zip archive, or a gzip-compressed tar archive (the npm
// registry's packages). Only files, folders and symbolic links that stay
// inside the destination are accepted: an entry with an absolute path, a ".." step, a path that
// leads through one of the archive's own links, a link that could resolve outside, or any other
// kind of entry (a pipe, a device, a socket) makes the whole archive refused, and so does an
// archive of more than 20,000 entries, more than any tool's release holds. Files keep only their
// executable bits. A failure's reason is a sentence (a write that fails names its cause: "the disk
// is full"); what was written by then is left for the caller, who unpacks into a folder of its own
// and removes it on failure. Where stop is given and turns true, unpacking ends after the block or
// entry at hand, as a failure.
namespace ToolArchive {

enum class Format { Zip, TarGzip };

// Unpacks every entry of a zip archive into destination, a folder that must not exist yet. More
// than maxBytes of unpacked content refuses the archive.
Result<> unpackAll(const QString &archivePath, const QString &destination, qint64 maxBytes,
                   const std::atomic_bool *stop = nullptr);

// Writes the one file entry named exactly entryName ("deno", or a path such as
// "package/deno.exe") to destinationFile; other entries are not unpacked. The first entry of that
// name must be a plain file: a link, a hard link or a pipe is refused.
Result<> unpackOne(const QString &archivePath, Format format, const QString &entryName,
                   const QString &destinationFile, qint64 maxBytes, const std::atomic_bool *stop = nullptr);

} // namespace ToolArchive
