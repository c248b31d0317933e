/*
 * Builds the addresses and file names of yt-dlp releases, reads one name's checksum out of a
 * sha256sum list, and gives each tool's unpacking plan. Every function works only on its arguments
 * and constants. The addresses chain: latestReleaseAddress() gives the page whose redirect target
 * releaseTagOf() reads, and that tag goes into releaseFileAddress() for the asset, checksum and
 * signature files.
 */
#include "releasesources.h"

#include <QRegularExpression>

#include "toolnames.h"
#include "toolsource.h"

QUrl standardYtDlpReleases()
{
    return QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases"));
}

QString ytDlpReleaseAsset()
{
    return ytDlpReleaseFolder() + QStringLiteral(".zip");
}

QString ytDlpChecksumFile()
{
    return QStringLiteral("SHA2-256SUMS");
}

QString ytDlpSignatureFile()
{
    return QStringLiteral("SHA2-256SUMS.sig");
}

ChecksumLookup checksumListed(const QByteArray &sums, const QString &fileName)
{
    // '*' marks a file hashed in binary mode.
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    QList<QByteArray> found;
    auto matches = line.globalMatch(QString::fromUtf8(sums));
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Names compare exactly, case and all. Every matching line is kept, so a name listed twice
        // is caught below.
        if (match.captured(2) == fileName)
            found += match.captured(1).toLatin1();
    }
    // One checksum out of every one found; hex digits compare alike in either case.
    if (found.isEmpty())
        return {ChecksumLookup::Found::None, {}};
    // Two lines giving "AB…" and "ab…" for the same name yield One with the first spelling; any
    // differing digit yields Contradictory.
    for (const QByteArray &sha256 : std::as_const(found))
        if (sha256.compare(found.first(), Qt::CaseInsensitive) != 0)
            return {ChecksumLookup::Found::Contradictory, {}};
    return {ChecksumLookup::Found::One, found.first()};
}

QUrl addressBelow(QUrl base, const QString &tail)
{
    QString path = base.path();
    // Every trailing slash goes, so "…/releases//" and "…/releases" both become
    // "…/releases/latest".
    while (path.endsWith(u'/'))
        path.chop(1);
    base.setPath(path + u'/' + tail);
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

QUrl latestReleaseAddress(const QUrl &releases)
{
    return addressBelow(releases, QStringLiteral("latest"));
}

QUrl releaseFileAddress(const QUrl &releases, const QString &tag, const QString &file)
{
    return addressBelow(releases, QStringLiteral("download/%1/%2").arg(tag, file));
}

QString releaseTagOf(const QUrl &tagPage)
{
    // An unmatched path leaves capture 1 empty, which is the empty result;
    // "…/releases/tag/2025.11.12/" gives "2025.11.12".
    static const QRegularExpression tagPath(QStringLiteral("/releases/tag/([A-Za-z0-9][A-Za-z0-9._+-]{0,99})/?$"));
    return tagPath.match(tagPage.path()).captured(1);
}

ReleaseLayout releaseLayout(Tool tool)
{
    ReleaseLayout layout;
    switch (tool) {
    case Tool::YtDlp:
        layout.format = ToolArchive::Format::Zip;
        // The empty archive entry makes checkAndUnpack() call unpackAll(), so the whole zip lands
        // in that folder.
        layout.entries = {ReleaseLayout::Entry{QString(), ytDlpReleaseFolder()}};
        layout.programs = {ytDlpReleaseProgram()};
        break;
    case Tool::Deno:
        // The npm package's archive holds the program among a few other files.
        layout.format = ToolArchive::Format::TarGzip;
        layout.entries = {ReleaseLayout::Entry{denoPackage().entry, denoProgram()}};
        layout.programs = {denoProgram()};
        break;
    }
    return layout;
}
