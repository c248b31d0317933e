#include "ytdlpversion.h"

#include "versiontext.h"

namespace YtDlpVersion {

std::optional<QDate> releaseDate(const QString &version)
{
    // YYYY.M.D, each of month and day in one or two digits, and a nightly's build number after
    // a fourth dot. Read by hand: the first version read, after the window's first paint, would
    // otherwise load and compile a regular expression engine for it.
    const QList<QStringView> parts = QStringView(version).trimmed().split(u'.');
    if (parts.size() < 3 || parts.size() > 4 || parts[0].size() != 4 || parts[1].size() > 2 || parts[2].size() > 2)
        return std::nullopt;
    for (const QStringView part : parts) {
        if (!isAsciiNumber(part))
            return std::nullopt;
    }
    const QDate date(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<qint64> ageInDays(const QString &version, const QDate &today)
{
    const auto released = releaseDate(version);
    if (!released)
        return std::nullopt;
    return released->daysTo(today);
}

bool isOutdated(const QString &version, const QDate &today)
{
    const auto age = ageInDays(version, today);
    return age && *age > outdatedAfterDays;
}

bool needsJavaScriptRuntime(const QString &version)
{
    const auto released = releaseDate(version);
    return released && *released >= QDate(2025, 11, 1);
}

QString outdatedHint(const QString &version, const QDate &today)
{
    if (!isOutdated(version, today))
        return {};
    const qint64 age = *ageInDays(version, today);
    return QStringLiteral("Your yt-dlp is version %1, %2 days old, and video sites change often: "
                          "updating it may well fix this. Put a current yt-dlp into the _internal "
                          "folder beside Clipwarden, or see \"Updating yt-dlp\" in the README.")
        .arg(version.trimmed())
        .arg(age);
}

} // namespace YtDlpVersion
