#include "denoversion.h"

#include <QRegularExpression>

namespace DenoVersion {

std::optional<QVersionNumber> parse(const QString &versionOutput)
{
    // Pre-releases ("2.4.0-rc.1") count as their release: the suffix is dropped.
    static const QRegularExpression line(QStringLiteral("^deno (\\d+)\\.(\\d+)\\.(\\d+)(?=$|[\\s+-])"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(versionOutput);
    if (!match.hasMatch())
        return std::nullopt;
    return QVersionNumber(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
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
