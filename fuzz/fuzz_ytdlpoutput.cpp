// Feeds any text to the reading of yt-dlp's output: as one line of its standard output, and as the
// whole of its standard error. Besides sanitizer reports, a broken promise of ytdlpoutput.h stops
// the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include "ytdlpoutput.h"

namespace {

using YtDlpOutput::Event;

void require(bool promise)
{
    if (!promise)
        std::abort();
}

// Whatever a folder or a title holds, the path yt-dlp prints as JSON reads back unchanged.
void checkPathSurvives(const QString &path)
{
    if (path.isEmpty())
        return;
    const QByteArray array = QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact);
    const QString json = QString::fromUtf8(array.mid(1, array.size() - 2));
    const auto event = YtDlpOutput::parseLine(QStringLiteral("[clipwarden] saved ") + json);
    require(event && event->kind == Event::Kind::Saved && event->text == path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    if (const auto event = YtDlpOutput::parseLine(text)) {
        switch (event->kind) {
        case Event::Kind::Progress:
            require(event->percent >= -1 && event->percent <= 100);
            break;
        case Event::Kind::Title:
        case Event::Kind::Downloaded:
        case Event::Kind::Saved:
            require(!event->text.isEmpty());
            break;
        case Event::Kind::Choice:
            require(!event->choice.chosen.id.isEmpty());
            for (const YtDlpOutput::Stream &stream : event->choice.streams + QList{event->choice.chosen, event->choice.best})
                require(stream.height >= 0 && stream.bytes >= 0 && stream.kbps >= 0 && stream.bytes <= 9007199254740992.0);
            break;
        case Event::Kind::Parts:
            for (const QString &file : event->files)
                require(!file.isEmpty());
            break;
        default:
            break;
        }
    }
    YtDlpOutput::errorText(text);
    YtDlpOutput::warningText(text);
    checkPathSurvives(text);
    return 0;
}
