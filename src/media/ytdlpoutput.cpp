#include "ytdlpoutput.h"

#include <algorithm>
#include <cmath>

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
const QString artistWord = QStringLiteral("artist ");
const QString dateWord = QStringLiteral("date ");
const QString addressWord = QStringLiteral("address ");
const QString coverWord = QStringLiteral("cover ");
const QString errorPrefix = QStringLiteral("ERROR: ");
const QString warningPrefix = QStringLiteral("WARNING: ");

// No real file comes near 2^53 bytes (8 PiB), and up to there a double holds every byte count.
constexpr double largestSize = 9007199254740992.0;

std::optional<double> readBytes(QStringView field)
{
    // yt-dlp prints "NA" for a size it does not know, and may print a float for an estimate. The
    // numbers come from a web server, so anything that is no plausible size is unknown too.
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > largestSize)
        return std::nullopt;
    return value;
}

std::optional<qint64> readCount(QStringView field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

std::optional<Event> parseProgress(QStringView fields)
{
    const auto parts = fields.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 5)
        return std::nullopt;
    const auto downloaded = readBytes(parts.at(0));
    if (!downloaded)
        return std::nullopt;

    Event event{Event::Kind::Progress};
    // A download in fragments (HLS) knows its size only as an estimate, which yt-dlp revises
    // while each fragment arrives, upwards and back down; the share of fragments is steadier
    // (though pieces fetched side by side report it out of order).
    const auto fragmentsDone = readCount(parts.at(3));
    const auto fragments = readCount(parts.at(4));
    if (fragmentsDone && fragments && *fragments > 0) {
        event.percent = static_cast<int>(100.0 * std::min(*fragmentsDone, *fragments) / *fragments);
        return event;
    }

    auto total = readBytes(parts.at(1));
    if (!total || *total == 0)
        total = readBytes(parts.at(2));
    if (total && *total > 0)
        event.percent = static_cast<int>(std::clamp(*downloaded / *total * 100, 0.0, 100.0));
    return event;
}

// Qt's JSON reader lets a raw control character or an unknown escape such as "\x" pass; yt-dlp's
// JSON has neither, so a line that holds one is not its.
bool hasOnlyJsonEscapes(QStringView text)
{
    static const QString escapable = QStringLiteral("\"\\/bfnrtu");
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() < 0x20)
            return false;
        if (text.at(i) == u'\\' && (++i == text.size() || !escapable.contains(text.at(i))))
            return false;
    }
    return true;
}

// The title and the paths arrive as one JSON string each, so that no character they hold can end
// the line early or pass for another field.
std::optional<QString> readJsonString(QStringView text)
{
    if (!hasOnlyJsonEscapes(text))
        return std::nullopt;
    // QJsonDocument reads only an array or an object at the top, hence the array of one; where it
    // cannot read the text, the array is empty. Anything but a string reads as an empty text.
    const QJsonArray array = QJsonDocument::fromJson('[' + text.toUtf8() + ']').array();
    if (array.size() != 1 || array.first().toString().isEmpty())
        return std::nullopt;
    return array.first().toString();
}

QStringList stderrLines(const QString &stderrText)
{
    return stderrText.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}
} // namespace

QString progressTemplate()
{
    return QStringLiteral("download:") + tag + progressWord
        + QStringLiteral("%(progress.downloaded_bytes)s %(progress.total_bytes)s "
                         "%(progress.total_bytes_estimate)s %(progress.fragment_index)s "
                         "%(progress.fragment_count)s");
}

// "j" prints the value as JSON. The empty default keeps a missing field from printing "NA" (which
// Debian's 2023 yt-dlp even quotes): it prints "" or nothing, and neither reads as a value.
QString titleTemplate()
{
    return QStringLiteral("before_dl:") + tag + titleWord + QStringLiteral("%(title|)j");
}

QString downloadedTemplate()
{
    return QStringLiteral("post_process:") + tag + downloadedWord + QStringLiteral("%(filepath|)j");
}

QString savedTemplate()
{
    return QStringLiteral("after_move:") + tag + savedWord + QStringLiteral("%(filepath|)j");
}

// The artist is the one the site names, else the uploader, else the channel. The date reads
// 2024-05-06: yt-dlp's own 20240506 is a year to players.
QStringList tagTemplates()
{
    return {
        QStringLiteral("before_dl:") + tag + artistWord + QStringLiteral("%(artist,creator,uploader,channel|)j"),
        QStringLiteral("before_dl:") + tag + dateWord + QStringLiteral("%(upload_date>%Y-%m-%d|)j"),
        QStringLiteral("before_dl:") + tag + addressWord + QStringLiteral("%(webpage_url|)j"),
    };
}

// The picture yt-dlp wrote with --write-thumbnail; nothing where it could not fetch one.
QString coverTemplate()
{
    return QStringLiteral("after_move:") + tag + coverWord + QStringLiteral("%(thumbnails.-1.filepath|)j");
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
        {artistWord, Event::Kind::Artist},
        {dateWord, Event::Kind::Date},
        {addressWord, Event::Kind::Address},
        {coverWord, Event::Kind::Cover},
    };
    for (const auto &[word, kind] : textEvents) {
        if (!rest.startsWith(word))
            continue;
        const auto text = readJsonString(rest.mid(word.size()));
        if (!text)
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
