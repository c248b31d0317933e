#include "denoversion.h"

#include "versiontext.h"

namespace DenoVersion {

std::optional<QVersionNumber> parse(const QString &versionOutput)
{
    // The line "deno X.Y.Z", then the end of the line, a space, or a pre-release's or build's
    // suffix ("2.4.0-rc.1", "2.5.0+0a1b2c3"), which counts as its release.
    const QStringView prefix(u"deno ");
    for (QStringView line : QStringView(versionOutput).split(u'\n')) {
        if (!line.startsWith(prefix))
            continue;
        line = line.mid(prefix.size());
        qsizetype end = 0;
        while (end < line.size() && !line[end].isSpace() && line[end] != u'+' && line[end] != u'-')
            ++end;
        const QList<QStringView> parts = line.first(end).split(u'.');
        if (parts.size() == 3 && isAsciiNumber(parts[0]) && isAsciiNumber(parts[1]) && isAsciiNumber(parts[2]))
            return QVersionNumber(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    }
    return std::nullopt;
}

QVersionNumber minimumForYtDlp()
{
    return QVersionNumber(2, 3, 0);
}

bool isUsable(const QVersionNumber &version)
{
    return version >= minimumForYtDlp();
}

} // namespace DenoVersion
