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
// file (read it with firstChecksum).
struct ChecksumSource
{
    QString file;
    bool listsByName;
};
ChecksumSource checksumSource(Tool tool, const QString &asset);

// The hex SHA-256 that a sha256sum list ("<64 hex>  <name>" or "<64 hex> *<name>" a line) gives
// for exactly fileName; empty where it lists no such file.
QByteArray checksumListed(const QByteArray &sums, const QString &fileName);

// The first standalone run of 64 hex digits in text, whatever words surround it; empty where
// there is none. A longer run of hex digits is not a SHA-256 and is passed over.
QByteArray firstChecksum(const QByteArray &text);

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
