#include "fetchoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "homefolder.h"
#include "videoselection.h"
#include "ytdlpoutput.h"

namespace {

// yt-dlp has no escape for "$" (it runs os.path.expandvars first), so each "$" is produced by a
// template field that never exists and falls back to "$" as its default value.
const QString literalDollar = QStringLiteral("%(clipwarden_literal|$)s");

QString literalTemplateText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'%')
            escaped += QStringLiteral("%%");
        else if (c == u'$')
            escaped += literalDollar;
        else
            escaped += c;
    }
    return escaped;
}

QStringList commonArguments(const QString &folder)
{
    return {
        // The options below are the whole request: a user's yt-dlp configuration must not change them.
        QStringLiteral("--ignore-config"),
        // One video per request: the video where the address also names a playlist, and only the
        // first where it names several.
        QStringLiteral("--no-playlist"),
        QStringLiteral("--playlist-items"), QStringLiteral("1"),
        QStringLiteral("--encoding"), QStringLiteral("utf-8"),
        QStringLiteral("--newline"),
        // A file saved today is dated today, not by the server's Last-Modified.
        QStringLiteral("--no-mtime"),
        // A piece of a stream that never came is a gap in the video, not something to skip.
        QStringLiteral("--abort-on-unavailable-fragments"),
        // A stream in pieces (HLS, DASH) costs a round trip a piece: four at a time hide most of
        // them, and more gained nothing where it was measured.
        QStringLiteral("--concurrent-fragments"), QStringLiteral("4"),
        // --print implies --quiet, which would hide the progress lines.
        QStringLiteral("--progress"),
        QStringLiteral("--progress-template"), YtDlpOutput::progressTemplate(),
        // A live stream still running would be saved until Cancel, and then not at all: it is
        // turned away, and the live line tells why nothing was saved.
        QStringLiteral("--match-filter"), QStringLiteral("!is_live"),
        QStringLiteral("--print"), YtDlpOutput::liveTemplate(),
        QStringLiteral("--print"), YtDlpOutput::titleTemplate(),
        QStringLiteral("--print"), YtDlpOutput::downloadedTemplate(),
        QStringLiteral("--print"), YtDlpOutput::savedTemplate(),
        QStringLiteral("--output"), outputTemplate(folder),
    };
}

// The video's title, artist, upload date and address as the MP4's tags. The date reads
// 2024-05-06: yt-dlp's own 20240506 is a year to MP4 players. The artist is the one the site
// names, else the uploader, else the channel, which yt-dlp alone would pass over. A field the
// site does not give stays out of the file; without the empty defaults, yt-dlp would write "NA".
QStringList tagArguments()
{
    return {
        QStringLiteral("--embed-metadata"),
        QStringLiteral("--parse-metadata"), QStringLiteral("%(upload_date>%Y-%m-%d|)s:%(meta_date)s"),
        QStringLiteral("--parse-metadata"), QStringLiteral("%(artist,creator,uploader,channel|)s:%(meta_artist)s"),
    };
}

// The video's picture as the front cover, in JPEG or PNG (yt-dlp converts any other to PNG). A
// picture that cannot be fetched is only a warning; one that cannot be read or converted fails
// the step that embeds it, and with --embed-thumbnail (or --convert-thumbnails) that step comes
// before the file is finished and fails the whole run. Run after the move, it comes after the
// saved line (YtDlpOutput::savedTemplate()), so a failure then is known to be the cover's alone.
QStringList coverArguments()
{
    return {
        QStringLiteral("--write-thumbnail"),
        QStringLiteral("--use-postprocessor"), QStringLiteral("EmbedThumbnail:when=after_move"),
    };
}

} // namespace

std::optional<OutputFormat> parseOutputFormat(const QString &formatChoice)
{
    if (formatChoice == u"mp3")
        return OutputFormat::Mp3;
    if (formatChoice == u"wav")
        return OutputFormat::Wav;
    if (formatChoice == u"mp4")
        return OutputFormat::Mp4;
    return std::nullopt;
}

QString relativeFolderBase()
{
    // Started in its own program folder (from Explorer, or by a shortcut that names no working
    // folder), the program has nothing of the user's there to be relative to.
    const QString current = QDir::cleanPath(QDir::currentPath());
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath());
    if (QFileInfo(current) == QFileInfo(program))
        if (const std::optional<QString> home = homeFolder())
            return *home;
    return current;
}

Result<QString> absoluteOutputFolder(const QString &outputFolder)
{
    const Result<QString> folder = withHomeFolder(outputFolder);
    if (!folder)
        return folder;
    return Result<QString>(QDir(relativeFolderBase()).absoluteFilePath(*folder));
}

QString outputTemplate(const QString &folder)
{
    // Absolute, so that a folder named "~..." is never taken for the home folder.
    QString absolute = QDir::current().absoluteFilePath(folder);
    if (!absolute.endsWith(u'/'))
        absolute += u'/';
    return literalTemplateText(absolute) + QStringLiteral("media.%(ext)s");
}

QStringList audioArguments(const QString &url, const QString &folder, OutputFormat format, const QString &ffmpegDir)
{
    QStringList tags;
    for (const QString &print : YtDlpOutput::tagTemplates())
        tags << QStringLiteral("--print") << print;
    // A WAV has no place for a picture. One that cannot be fetched is only a warning to yt-dlp.
    const QStringList cover = format == OutputFormat::Wav
        ? QStringList()
        : QStringList{QStringLiteral("--write-thumbnail"), QStringLiteral("--print"), YtDlpOutput::coverTemplate()};
    return commonArguments(folder) + tags + cover + QStringList{
        QStringLiteral("--format"), QStringLiteral("bestaudio/best"),
        // For the fix-ups some downloads need before they can be read (DASH audio, say).
        QStringLiteral("--ffmpeg-location"), ffmpegDir,
        // The address is never taken for an option, whatever it starts with.
        QStringLiteral("--"), url,
    };
}

QStringList videoArguments(const QString &url, const QString &folder, const QString &ffmpegDir)
{
    return commonArguments(folder) + tagArguments() + coverArguments() + VideoSelection::arguments() + QStringList{
        QStringLiteral("--print"), YtDlpOutput::choiceTemplate(),
        QStringLiteral("--print"), YtDlpOutput::partsTemplate(),
        // The tags go in by copying the download into a new MP4, which would make a download cut
        // short look whole: its index names more than it holds, the copy's names what it has.
        // FFmpeg stops at such a gap with -xerror, and the download itself is then judged.
        QStringLiteral("--postprocessor-args"), QStringLiteral("Metadata:-xerror"),
        // FFmpeg merges the picture and the sound, and puts a stream that comes in pieces (HLS,
        // as MPEG-TS) into the MP4.
        QStringLiteral("--ffmpeg-location"), ffmpegDir,
        QStringLiteral("--"), url,
    };
}
