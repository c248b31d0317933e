#include "ytdlpoutput.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringList>

namespace YtDlpOutput {

namespace {
const QString tag = QStringLiteral("[clipwarden] ");
const QString progressWord = QStringLiteral("progress ");
const QString destinationWord = QStringLiteral("destination ");
const QString downloadedWord = QStringLiteral("downloaded");
const QString savedWord = QStringLiteral("saved ");
const QString errorPrefix = QStringLiteral("ERROR: ");
const QString warningPrefix = QStringLiteral("WARNING: ");

std::optional<qint64> readBytes(QStringView field)
{
    // yt-dlp prints "NA" for a size it does not know, and may print a float for an estimate.
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return static_cast<qint64>(value);
}

QStringList stderrLines(const QString &stderrText)
{
    return stderrText.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}

std::optional<Event> parseProgress(QStringView fields)
{
    const auto parts = fields.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    const auto downloaded = readBytes(parts.at(0));
    if (!downloaded)
        return std::nullopt;
    auto total = readBytes(parts.at(1));
    if (!total || *total == 0)
        total = readBytes(parts.at(2));

    Event event{Event::Kind::Progress};
    if (total && *total > 0)
        event.percent = static_cast<int>(std::clamp<qint64>(*downloaded * 100 / *total, 0, 100));
    return event;
}
}

QString progressTemplate()
{
    return QStringLiteral("download:") + tag + progressWord
        + QStringLiteral("%(progress.downloaded_bytes)s %(progress.total_bytes)s "
                         "%(progress.total_bytes_estimate)s");
}

QString destinationTemplate()
{
    return QStringLiteral("before_dl:") + tag + destinationWord + QStringLiteral("%(_filename)s");
}

QString downloadedTemplate()
{
    return QStringLiteral("post_process:") + tag + downloadedWord;
}

QString savedTemplate()
{
    return QStringLiteral("after_move:") + tag + savedWord + QStringLiteral("%(filepath)s");
}

std::optional<Event> parseLine(const QString &line)
{
    if (!line.startsWith(tag))
        return std::nullopt;
    const QStringView rest = QStringView(line).mid(tag.size());

    if (rest.startsWith(progressWord))
        return parseProgress(rest.mid(progressWord.size()));
    if (rest == downloadedWord)
        return Event{Event::Kind::Downloaded};
    if (rest.startsWith(destinationWord) && rest.size() > destinationWord.size())
        return Event{Event::Kind::Destination, -1, rest.mid(destinationWord.size()).toString()};
    if (rest.startsWith(savedWord) && rest.size() > savedWord.size())
        return Event{Event::Kind::Saved, -1, rest.mid(savedWord.size()).toString()};
    return std::nullopt;
}

QString errorText(const QString &stderrText)
{
    QStringList errors;
    QString lastOther;
    for (const QString &rawLine : stderrLines(stderrText)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(tag))
            continue;
        if (line.startsWith(errorPrefix))
            errors += line.mid(errorPrefix.size());
        else if (!line.startsWith(warningPrefix))
            lastOther = line;
    }
    errors.removeDuplicates();
    return errors.isEmpty() ? lastOther : errors.join(u'\n');
}

QString warningText(const QString &stderrText)
{
    QStringList warnings;
    for (const QString &rawLine : stderrLines(stderrText)) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(warningPrefix))
            warnings += line.mid(warningPrefix.size());
    }
    warnings.removeDuplicates();
    return warnings.join(u'\n');
}

} // namespace YtDlpOutput
