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
        return QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases"));
    case Tool::Deno:
        return QUrl(QStringLiteral("https://github.com/denoland/deno/releases"));
    case Tool::Ffmpeg:
        break;
    }
    return QUrl(QStringLiteral("https://github.com/yt-dlp/FFmpeg-Builds/releases"));
}

QString fixedReleaseTag(Tool tool)
{
    // FFmpeg-Builds names the files of its other releases after the build; those of this tag
    // keep their names.
    return tool == Tool::Ffmpeg ? QStringLiteral("latest") : QString();
}

ChecksumSource checksumSource(Tool tool, const QString &asset)
{
    switch (tool) {
    case Tool::YtDlp:
        return {QStringLiteral("SHA2-256SUMS"), true};
    case Tool::Deno:
        return {asset + QStringLiteral(".sha256sum"), false};
    case Tool::Ffmpeg:
        break;
    }
    return {QStringLiteral("checksums.sha256"), true};
}

QByteArray checksumListed(const QByteArray &sums, const QString &fileName)
{
    // '*' marks a file hashed in binary mode.
    static const QRegularExpression line(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+?)\\s*$"),
                                         QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(QString::fromUtf8(sums));
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.captured(2) == fileName)
            return match.captured(1).toLatin1();
    }
    return {};
}

QByteArray firstChecksum(const QByteArray &text)
{
    // A ".sha256sum" file holds the hash among other words, in whatever layout its tool printed.
    static const QRegularExpression token(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{64}(?![0-9A-Fa-f])"));
    return token.match(QString::fromUtf8(text)).captured(0).toLatin1();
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

ReleaseLayout releaseLayout(Tool tool, const QString &asset)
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
    case Tool::Ffmpeg: {
        // Only the two programs; the release's ffplay and documentation stay behind.
        QString release = asset;
        release.chop(QStringLiteral(".zip").size());
        for (const QString &name : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
            const QString file = executableFileName(name);
            layout.entries += ReleaseLayout::Entry{release + QStringLiteral("/bin/") + file, file};
            layout.programs += file;
        }
        break;
    }
    }
    return layout;
}
