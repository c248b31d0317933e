#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "tool.h"
#include "toolarchive.h"

// Where yt-dlp's releases are published and how a tool's release is laid out: which file to
// fetch, which file lists its SHA-256, and which of the archive's entries go where in a tool
// folder. (Deno comes from the npm registry: see npmpackage.h.) Nothing here touches the network
// or the disk.

// yt-dlp's releases address on GitHub.
QUrl standardYtDlpReleases();

// The file yt-dlp's release offers for this platform: "yt-dlp_linux.zip" or "yt-dlp_win.zip".
QString ytDlpReleaseAsset();

// The list of SHA-256 checksums of a yt-dlp release's files ("SHA2-256SUMS", read it with
// checksumListed()), and its detached OpenPGP signature beside it ("SHA2-256SUMS.sig"), which must
// be the maintainers' before the list is believed.
QString ytDlpChecksumFile();
QString ytDlpSignatureFile();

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

// "<base>/<tail>", whether base ends in a slash or not, with no query or fragment.
QUrl addressBelow(QUrl base, const QString &tail);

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
    ToolArchive::Format format;
    QList<Entry> entries;
    // Run once each, in this order, before the tool counts as working; the first one's version
    // is the tool's, and its place is where the tool is found afterwards.
    QStringList programs;
};
ReleaseLayout releaseLayout(Tool tool);
