#include "releasesources.h"

#include <QRegularExpression>

#include "toolpaths.h"

namespace {

QUrl below(QUrl base, const QString &tail)
{
    QString path = base.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    base.setPath(path + u'/' + tail);
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

} // namespace

QUrl standardReleases(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        break;
    case Tool::Deno:
        return QUrl(QStringLiteral("https://github.com/denoland/deno/releases"));
    }
    return QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases"));
}

ChecksumSource checksumSource(Tool tool, const QString &asset)
{
    switch (tool) {
    case Tool::YtDlp:
        break;
    case Tool::Deno:
        // Deno publishes no signature.
        return {asset + QStringLiteral(".sha256sum"), false, {}};
    }
    return {QStringLiteral("SHA2-256SUMS"), true, QStringLiteral("SHA2-256SUMS.sig")};
}

namespace {

// One checksum out of every one found; hex digits compare alike in either case.
ChecksumLookup agreed(const QList<QByteArray> &found)
{
    if (found.isEmpty())
        return {ChecksumLookup::Found::None, {}};
    for (const QByteArray &sha256 : found)
        if (sha256.compare(found.first(), Qt::CaseInsensitive) != 0)
            return {ChecksumLookup::Found::Contradictory, {}};
    return {ChecksumLookup::Found::One, found.first()};
}

} // namespace

ChecksumLookup checksumListed(const QByteArray &sums, const QString &fileName)
{
    // '*' marks a file hashed in binary mode.
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    QList<QByteArray> found;
    auto matches = line.globalMatch(QString::fromUtf8(sums));
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.captured(2) == fileName)
            found += match.captured(1).toLatin1();
    }
    return agreed(found);
}

ChecksumLookup onlyChecksum(const QByteArray &text)
{
    // A ".sha256sum" file holds the hash among other words, in whatever layout its tool printed.
    static const QRegularExpression token(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
    QList<QByteArray> found;
    auto matches = token.globalMatch(QString::fromUtf8(text));
    while (matches.hasNext())
        found += matches.next().captured(0).toLatin1();
    return agreed(found);
}

QUrl latestReleaseAddress(const QUrl &releases)
{
    return below(releases, QStringLiteral("latest"));
}

QUrl releaseFileAddress(const QUrl &releases, const QString &tag, const QString &file)
{
    return below(releases, QStringLiteral("download/%1/%2").arg(tag, file));
}

QString releaseTagOf(const QUrl &tagPage)
{
    static const QRegularExpression tagPath(QStringLiteral("/releases/tag/([A-Za-z0-9][A-Za-z0-9._+-]{0,99})/?$"));
    return tagPath.match(tagPage.path()).captured(1);
}

ReleaseLayout releaseLayout(Tool tool)
{
    ReleaseLayout layout;
    switch (tool) {
    case Tool::YtDlp:
        layout.entries = {ReleaseLayout::Entry{QString(), ytDlpReleaseFolder()}};
        layout.programs = {ytDlpReleaseProgram()};
        break;
    case Tool::Deno:
        layout.entries = {ReleaseLayout::Entry{denoProgram(), denoProgram()}};
        layout.programs = {denoProgram()};
        break;
    }
    return layout;
}
