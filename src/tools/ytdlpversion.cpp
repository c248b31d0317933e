#include "ytdlpversion.h"

#include <QRegularExpression>

namespace YtDlpVersion {

std::optional<QDate> releaseDate(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{4})\\.(\\d{1,2})\\.(\\d{1,2})(\\.\\d+)?\\s*$"));
    const auto match = pattern.match(version);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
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
