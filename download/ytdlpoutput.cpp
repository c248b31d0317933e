#include "ytdlpoutput.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

namespace YtDlpOutput {

namespace {
const QString tag = QStringLiteral("[clipwarden] ");
const QString progressWord = QStringLiteral("progress ");
const QString titleWord = QStringLiteral("title ");
const QString downloadedWord = QStringLiteral("downloaded ");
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

std::optional<QString> jsonString(QStringView field)
{
    // One JSON string and nothing else; wrapped in an array, as a document must be one.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray("[") + field.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1
        || !document.array().at(0).isString())
        return std::nullopt;
    return document.array().at(0).toString();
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

// Text from the site (the title) and paths (which hold the folder's name) are printed as JSON
// strings: no character they hold can break the line or forge a line of ours.
QString titleTemplate()
{
    return QStringLiteral("before_dl:") + tag + titleWord + QStringLiteral("%(title)j");
}

QString downloadedTemplate()
{
    return QStringLiteral("post_process:") + tag + downloadedWord + QStringLiteral("%(filepath)j");
}

QString savedTemplate()
{
    return QStringLiteral("after_move:") + tag + savedWord + QStringLiteral("%(filepath)j");
}

std::optional<Event> parseLine(const QString &line)
{
    if (!line.startsWith(tag))
        return std::nullopt;
    const QStringView rest = QStringView(line).mid(tag.size());

    if (rest.startsWith(progressWord))
        return parseProgress(rest.mid(progressWord.size()));
    const std::pair<QString, Event::Kind> textEvents[] = {
        {titleWord, Event::Kind::Title},
        {downloadedWord, Event::Kind::Downloaded},
        {savedWord, Event::Kind::Saved},
    };
    for (const auto &[word, kind] : textEvents) {
        if (!rest.startsWith(word))
            continue;
        const auto text = jsonString(rest.mid(word.size()));
        if (!text || text->isEmpty())
            return std::nullopt;
        return Event{kind, -1, *text};
    }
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
