/*
 * Turns a candidate release's version into a refusal sentence, or an empty string where the fetch
 * may go on. It compares with a built-in floor and, for yt-dlp, with the version in use.
 */
#include "releaseversion.h"

#include "denoversion.h"
#include "ytdlpversion.h"

namespace ReleaseVersion {

QString ytDlpFloor()
{
    return QStringLiteral("2025.11.12");
}

QString ytDlpRefusal(const QString &tag, const QString &inUse)
{
    const auto released = YtDlpVersion::releaseDate(tag);
    if (!released)
        return QStringLiteral("The newest yt-dlp release is named \"%1\", which is no yt-dlp version, so it was not "
                              "fetched.")
            .arg(tag);
    // The floor's date is read unchecked, so ytDlpFloor() must stay a tag that releaseDate()
    // accepts.
    if (*released < *YtDlpVersion::releaseDate(ytDlpFloor()))
        return QStringLiteral("The newest yt-dlp release offered, %1, is older than %2, the oldest one Clipwarden "
                              "accepts, so it was not fetched.")
            .arg(tag, ytDlpFloor());
    // Releases of one day count as one: a nightly build of that day is no newer.
    const auto used = YtDlpVersion::releaseDate(inUse);
    // Only a strictly earlier date refuses. An inUse that gives no date, such as an empty one,
    // skips this check.
    if (used && *released < *used)
        return QStringLiteral("The newest yt-dlp release offered, %1, is older than the yt-dlp in use (%2), so it "
                              "was not fetched.")
            .arg(tag, inUse.trimmed());
    return {};
}

QVersionNumber denoFloor()
{
    return DenoVersion::minimumForYtDlp();
}

QString denoRefusal(const QString &version)
{
    const QVersionNumber number = QVersionNumber::fromString(version);
    // A version QVersionNumber cannot read is refused with the same sentence as an old one.
    if (number.isNull() || number < denoFloor())
        return QStringLiteral("The newest Deno offered, %1, is older than %2, the oldest one yt-dlp uses, so it was "
                              "not fetched.")
            .arg(version, denoFloor().toString());
    return {};
}

} // namespace ReleaseVersion
