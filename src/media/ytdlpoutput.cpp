#include "ytdlpoutput.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
const QString liveWord = QStringLiteral("live ");
const QString choiceWord = QStringLiteral("choice ");
const QString partsWord = QStringLiteral("parts ");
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

// One JSON value as yt-dlp prints it; nothing where the text is not exactly one.
std::optional<QJsonValue> readJsonValue(QStringView text)
{
    if (!hasOnlyJsonEscapes(text))
        return std::nullopt;
    // QJsonDocument reads only an array or an object at the top, hence the array of one; where it
    // cannot read the text, the array is empty.
    const QJsonArray array = QJsonDocument::fromJson('[' + text.toUtf8() + ']').array();
    if (array.size() != 1)
        return std::nullopt;
    return array.first();
}

// The title and the paths arrive as one JSON string each, so that no character they hold can end
// the line early or pass for another field.
std::optional<QString> readJsonString(QStringView text)
{
    const auto value = readJsonValue(text);
    if (!value || !value->isString() || value->toString().isEmpty())
        return std::nullopt;
    return value->toString();
}

std::optional<Event> parseProgress(QStringView fields)
{
    // Five numbers, then the stream's id as a JSON string where yt-dlp knows it.
    QList<QStringView> parts;
    while (parts.size() < 5) {
        fields = fields.trimmed();
        const qsizetype space = fields.indexOf(u' ');
        parts.append(fields.left(space));
        fields = space < 0 ? QStringView() : fields.mid(space + 1);
    }
    fields = fields.trimmed();
    if (parts.last().isEmpty())
        return std::nullopt;
    const auto downloaded = readBytes(parts.at(0));
    if (!downloaded)
        return std::nullopt;

    Event event{Event::Kind::Progress};
    if (!fields.isEmpty() && fields != u"\"\"") {
        const auto id = readJsonString(fields);
        if (!id)
            return std::nullopt;
        event.text = *id;
    }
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

// A number yt-dlp gives, or 0 where it gives none or one beyond belief.
double numberIn(const QJsonObject &object, const QString &key)
{
    const double value = object.value(key).toDouble();
    return std::isfinite(value) && value > 0 && value <= largestSize ? value : 0;
}

Stream readStream(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    Stream stream;
    stream.id = object.value(QStringLiteral("format_id")).toString();
    stream.height = static_cast<int>(std::min(numberIn(object, QStringLiteral("height")), 100000.0));
    stream.vcodec = object.value(QStringLiteral("vcodec")).toString();
    stream.acodec = object.value(QStringLiteral("acodec")).toString();
    stream.bytes = numberIn(object, QStringLiteral("filesize"));
    if (stream.bytes == 0)
        stream.bytes = numberIn(object, QStringLiteral("filesize_approx"));
    stream.kbps = numberIn(object, QStringLiteral("tbr"));
    return stream;
}

// The chosen stream, the best one offered and the streams to merge, a JSON value each and a tab
// between them (JSON holds no raw tab). yt-dlp prints a missing one as "" or nothing.
std::optional<Event> parseChoice(QStringView fields)
{
    const auto parts = fields.split(u'\t');
    if (parts.size() != 3)
        return std::nullopt;
    Event event{Event::Kind::Choice};
    const auto chosen = readJsonValue(parts[0]);
    if (!chosen || !chosen->isObject())
        return std::nullopt;
    event.choice.chosen = readStream(*chosen);
    if (event.choice.chosen.id.isEmpty())
        return std::nullopt;
    if (const auto best = readJsonValue(parts[1]); best && best->isObject())
        event.choice.best = readStream(*best);
    if (const auto streams = readJsonValue(parts[2]); streams && streams->isArray())
        for (const QJsonValue &stream : streams->toArray())
            event.choice.streams += readStream(stream);
    return event;
}

std::optional<Event> parseParts(QStringView field)
{
    const auto value = readJsonValue(field);
    if (!value || !value->isArray())
        return std::nullopt;
    Event event{Event::Kind::Parts};
    for (const QJsonValue &file : value->toArray())
        if (file.isString() && !file.toString().isEmpty())
            event.files += file.toString();
    return event;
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
                         "%(progress.fragment_count)s %(info.format_id|)j");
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

QString liveTemplate()
{
    return QStringLiteral("pre_process:") + tag + liveWord + QStringLiteral("%(live_status|)j");
}

// "formats" is in yt-dlp's order by then, the best last; "requested_formats" is there only where
// it merges.
QString choiceTemplate()
{
    return QStringLiteral("before_dl:") + tag + choiceWord
        + QStringLiteral("%(.{format_id,height,vcodec,acodec})j\t%(formats.-1.{format_id,height,vcodec,acodec}|)j\t"
                         "%(requested_formats.:.{format_id,filesize,filesize_approx,tbr}|)j");
}

// Printed before the merge: the merge deletes them, unless they are kept.
QString partsTemplate()
{
    return QStringLiteral("post_process:") + tag + partsWord + QStringLiteral("%(requested_formats.:.filepath|)j");
}

std::optional<Event> parseLine(const QString &line)
{
    if (!line.startsWith(tag))
        return std::nullopt;
    const QStringView rest = QStringView(line).mid(tag.size());

    if (rest.startsWith(progressWord))
        return parseProgress(rest.mid(progressWord.size()));
    if (rest.startsWith(choiceWord))
        return parseChoice(rest.mid(choiceWord.size()));
    if (rest.startsWith(partsWord))
        return parseParts(rest.mid(partsWord.size()));
    const std::pair<QString, Event::Kind> textEvents[] = {
        {titleWord, Event::Kind::Title},
        {downloadedWord, Event::Kind::Downloaded},
        {savedWord, Event::Kind::Saved},
        {artistWord, Event::Kind::Artist},
        {dateWord, Event::Kind::Date},
        {addressWord, Event::Kind::Address},
        {coverWord, Event::Kind::Cover},
        {liveWord, Event::Kind::Live},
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
