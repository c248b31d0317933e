// Feeds any text to the reading of `yt-dlp --version`. Besides sanitizer reports, a broken promise
// of ytdlpversion.h stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDate>
#include <QString>

#include "ytdlpversion.h"

namespace {

void require(bool promise)
{
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString version = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const auto released = YtDlpVersion::releaseDate(version);
    require(!released || released->isValid());

    // The hint goes under an error as one line, and only for a version that has a date.
    for (const QDate today : {QDate(2026, 12, 16), QDate(1, 1, 1), QDate(9999, 12, 31)}) {
        const QString hint = YtDlpVersion::outdatedHint(version, today);
        require(hint.isEmpty() || (released && released->daysTo(today) > YtDlpVersion::outdatedAfterDays));
        require(!hint.contains(u'\n') && !hint.contains(u'\r'));
    }
    return 0;
}
