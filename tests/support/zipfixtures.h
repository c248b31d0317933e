#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Archives made at test time with libarchive (zip, and the npm registry's gzip-compressed tar),
// and the small programs that stand in for fetched tools inside them.
namespace ZipFixtures {

struct Entry
{
    // A pipe, a device or a socket cannot be written by libarchive's zip writer: it is written as
    // an empty file, and the Unix mode in its central directory record then says what it is. A
    // hard link (to linkTarget) is for tar archives alone.
    enum class Kind { File, Folder, Link, Fifo, CharDevice, BlockDevice, Socket, HardLink };

    QString path; // written into the archive exactly as given, "../x" and "/x" included
    QByteArray content;
    Kind kind = Kind::File;
    int mode = 0644;
    QString linkTarget;
};

QByteArray zip(const QList<Entry> &entries);
// A gzip-compressed tar archive, as npm packs a package: files, folders, links, hard links and
// pipes, each as what it is.
QByteArray tarGz(const QList<Entry> &entries);

// Writes a zip of entries (files, folders and links) followed by one file entry, largeName, of
// size bytes of noise, stored uncompressed, to path, without holding it in memory: an archive as
// large as a real release, made in a moment. Returns its SHA-256 in hex; empty where it could not
// be written.
QByteArray writeLargeZip(const QString &path, const QList<Entry> &entries, const QString &largeName, qint64 size);

// A /bin/sh script: "--version" prints versionLine; anything else runs body.
QByteArray toolScript(const QString &versionLine, const QString &body = QString());

enum class ToolBehaviour {
    Quiet,       // prints nothing and succeeds
    WhereIsDeno, // prints the path of the deno program that PATH leads to
    Broken,      // says "cannot start" on standard error and fails, for "--version" too
    FailsNamingDeno, // fails, saying "ERROR: deno is <the deno program PATH leads to>"
};

// A program that stands in for a fetched tool: "--version" (or FFmpeg's "-version") prints
// versionLine, anything else does what behaviour says. Where runLog is given, every run first adds
// a line to that file. On Linux a /bin/sh script; on Windows, which runs no script by a program's
// name, a copy of the stand-in yt-dlp carrying these settings.
QByteArray toolProgram(const QString &versionLine, ToolBehaviour behaviour = ToolBehaviour::Quiet,
                       const QString &runLog = {});

} // namespace ZipFixtures
