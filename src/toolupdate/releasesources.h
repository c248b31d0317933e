#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "toolsource.h"
#include "toolprobe.h"

// Where each tool's releases are published and how a release is laid out: which file to fetch,
// which file lists its SHA-256, and which of the archive's entries go where in a tool folder.
// Nothing here touches the network or the disk.

// The project's releases address on GitHub (always https).
QUrl standardReleases(Tool tool);

// The release file holding the SHA-256 of asset. Where listsByName, it is a sha256sum list naming
// asset among other files (read it with checksumListed); otherwise it is asset's own checksum
// file (read it with onlyChecksum). Where signature is not empty, it names the detached OpenPGP
// signature of that file, published beside it, which must be the project's before the file is
// believed.
struct ChecksumSource
{
    QString file;
    bool listsByName;
    QString signature;
};
ChecksumSource checksumSource(Tool tool, const QString &asset);

// What a checksum file says of one file. A file that gives two different checksums for it is
// not believed in either.
struct ChecksumLookup
{
    enum class Found { One, None, Contradictory };
    Found found;
    QByteArray sha256; // hex, where One
};

// What a sha256sum list ("<64 hex>  <name>" or "<64 hex> *<name>" a line) gives for exactly
// fileName.
ChecksumLookup checksumListed(const QByteArray &sums, const QString &fileName);

// The standalone run of 64 hex digits in text, whatever words surround it, where there is one
// (repeats of the same one are one). A longer run of hex digits is not a SHA-256 and is passed over.
ChecksumLookup onlyChecksum(const QByteArray &text);

// "<releases>/latest", which redirects to the newest release's tag page.
QUrl latestReleaseAddress(const QUrl &releases);
// "<releases>/download/<tag>/<file>".
QUrl releaseFileAddress(const QUrl &releases, const QString &tag, const QString &file);
// The tag that a "latest" redirect's target "…/releases/tag/<tag>" names, or empty where the
// address has no such form or the tag holds more than a version's characters (it becomes part of
// the next addresses).
QString releaseTagOf(const QUrl &tagPage);

// What a tool's archive leaves in a tool folder. Paths are relative to the folder;
// the fetch lays the same paths out inside its own folder first.
struct ReleaseLayout
{
    struct Entry
    {
        QString archiveEntry; // the one file to take out; empty: the whole archive, as a folder
        QString place;
    };
    QList<Entry> entries;
    // Run once each, in this order, before the tool counts as working; the first one's version
    // is the tool's, and its place is where the tool is found afterwards.
    QStringList programs;
};
ReleaseLayout releaseLayout(Tool tool);
