/*
 * Builds test media by running the ffmpeg and ffprobe programs through QProcess and waiting for
 * them to end. clipArguments turns a Clip into generated lavfi inputs (a test picture and a sine
 * tone) plus their encoder settings. makeClip, makeHlsStream and makeDashStream add container
 * options to those arguments and run them through runFfmpeg, which collects the error text. The
 * page writers emit HTML directly with Qt's file API. probe, streamHashes and decodedSound read
 * files back by capturing the tools' standard output, and each program run blocks the calling
 * thread until it ends or times out.
 */
#include "mediafixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

namespace MediaFixtures {

namespace {

// The clip's inputs and how they are encoded, for any container after them.
QStringList clipArguments(const Clip &clip)
{
    // -v error keeps stderr to real errors, which become the error text, and -y overwrites an
    // existing output.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // Inputs are numbered in order, so with both picture and sound the picture is input 0 and the
    // sound input 1, which makeDashStream's maps rely on.
    if (clip.picture)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc=size=%1x%2:rate=25").arg(clip.width).arg(clip.height);
    if (clip.sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100");
    // Placed after the inputs, -t limits the output to the clip's length, since both generators
    // run endlessly.
    args << QStringLiteral("-t") << QString::number(clip.seconds);
    // ultrafast and yuv420p keep encoding quick and the picture playable by common decoders.
    if (clip.picture)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (clip.sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
    return args;
}

// Succeeds only when ffmpeg ran, ended on its own within two minutes and exited with 0. Otherwise
// error gets ffmpeg's stderr followed by QProcess's error text, which covers a missing program or
// a timeout.
bool runFfmpeg(const QStringList &args, QString *error)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    const bool ok = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError()) + ffmpeg.errorString();
    return ok;
}

} // namespace

bool makeClip(const QString &path, const Clip &clip, QString *error)
{
    // +faststart moves the index to the front once encoding is done, as indexFirst asks.
    const QStringList index = clip.indexFirst ? QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart")}
                                              : QStringList{};
    // Encoding forty minutes takes longer than a loaded machine allows a fixture; a minute
    // repeated without re-encoding is the same clip to whoever reads it.
    constexpr double pieceSeconds = 60.0;
    // Clips of up to two minutes are encoded in a single run, and anything longer is built from a
    // looped 60-second piece.
    if (clip.seconds <= 2 * pieceSeconds)
        return runFfmpeg(clipArguments(clip) + index + QStringList{path}, error);
    // The piece keeps the clip's size and streams but lasts 60 seconds, and it is written without
    // the index flag next to the target.
    Clip piece = clip;
    piece.seconds = pieceSeconds;
    const QString piecePath = path + QStringLiteral(".piece.mp4");
    // The second run loops the piece without end (-stream_loop -1), cuts it at clip.seconds and
    // copies the packets, so only 60 seconds are ever encoded; e.g. a 2400-second clip is 40
    // copies of the piece. && skips this run when the piece failed, keeping that error.
    const bool ok = runFfmpeg(clipArguments(piece) + QStringList{piecePath}, error)
        && runFfmpeg(QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-stream_loop"),
                      QStringLiteral("-1"), QStringLiteral("-i"), piecePath, QStringLiteral("-t"),
                      QString::number(clip.seconds), QStringLiteral("-c"), QStringLiteral("copy")}
                         + index + QStringList{path},
                     error);
    // The piece is removed whether or not either run succeeded.
    QFile::remove(piecePath);
    return ok;
}

// Variants keep their given order in the master playlist, and an empty list gives a master holding
// only its header lines. The master is written last, and only after every variant succeeded.
bool makeHlsStream(const QString &folder, const QList<Clip> &variants, int segmentSeconds, QString *error)
{
    QString master = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n");
    for (const Clip &clip : variants) {
        const QString name = QStringLiteral("%1p").arg(clip.height);
        const QDir dir(QDir(folder).filePath(name));
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(dir.path())) {
            if (error)
                *error = QStringLiteral("cannot make ") + dir.path();
            return false;
        }
        // A key frame where each segment starts; one profile and level for all, named in CODECS.
        const QStringList hls{
            QStringLiteral("-g"), QString::number(25 * segmentSeconds),
            QStringLiteral("-profile:v"), QStringLiteral("baseline"), QStringLiteral("-level:v"), QStringLiteral("3.0"),
            QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QString::number(segmentSeconds),
            QStringLiteral("-hls_list_size"), QStringLiteral("0"),
            QStringLiteral("-hls_segment_filename"), dir.filePath(QStringLiteral("seg%d.ts")),
            dir.filePath(QStringLiteral("index.m3u8")),
        };
        // -g asks for a key frame every 25 × segmentSeconds frames, matching the test picture's 25
        // frames per second, e.g. every 50 frames for 2-second segments. hls_list_size 0 keeps
        // every segment in the playlist.
        if (!runFfmpeg(clipArguments(clip) + hls, error))
            return false;

        // BANDWIDTH is the largest segment's bits spread over one segment's length: a largest
        // segment of 250 000 bytes with 2-second segments gives 1 000 000.
        qint64 largest = 0;
        for (const QFileInfo &segment : dir.entryInfoList({QStringLiteral("*.ts")}, QDir::Files))
            largest = qMax(largest, segment.size());
        // RESOLUTION takes the clip's configured size, and each variant points at its folder's
        // index.m3u8 by relative path.
        master += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1,RESOLUTION=%2x%3,CODECS=\"avc1.42c01e,mp4a.40.2\"\n%4/index.m3u8\n")
                      .arg(largest * 8 / segmentSeconds)
                      .arg(clip.width)
                      .arg(clip.height)
                      .arg(name);
    }
    QFile file(QDir(folder).filePath(QStringLiteral("master.m3u8")));
    // Succeeds only when the whole UTF-8 text was written. A failed open or a short write reports
    // the file's error string.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(master.toUtf8()) == master.toUtf8().size())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

// The clip must have both picture and sound, since the maps name input 0's video and input 1's
// audio. ffmpeg names the segment files by its templates and writes them beside manifest.mpd.
bool makeDashStream(const QString &folder, const Clip &clip, int segmentSeconds, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make ") + folder;
        return false;
    }
    // A key frame where each segment starts.
    const QStringList dash{
        QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
        QStringLiteral("-g"), QString::number(25 * segmentSeconds),
        QStringLiteral("-f"), QStringLiteral("dash"), QStringLiteral("-seg_duration"), QString::number(segmentSeconds),
        QStringLiteral("-use_template"), QStringLiteral("1"), QStringLiteral("-use_timeline"), QStringLiteral("1"),
        QStringLiteral("-adaptation_sets"), QStringLiteral("id=0,streams=v id=1,streams=a"),
        QDir(folder).filePath(QStringLiteral("manifest.mpd")),
    };
    // -use_template and -use_timeline describe the segments with a SegmentTemplate and
    // SegmentTimeline, and adaptation_sets puts video and audio in separate sets with ids 0 and 1.
    return runFfmpeg(clipArguments(clip) + dash, error);
}

// One frame of the test pattern, with the image encoder picked by ffmpeg from path's extension.
bool makePicture(const QString &path, int width, int height, QString *error)
{
    return runFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=%1x%2").arg(width).arg(height), QStringLiteral("-frames:v"),
                      QStringLiteral("1"), path},
                     error);
}

// Builds the page in one string. The title is HTML-escaped, each inner list becomes a <video
// controls> with the same poster, and each source gets src, type and an optional res. An empty
// videos list gives a page with only its title.
void writePage(const QString &path, const QString &title, const QList<QList<Source>> &videos, const QString &poster)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title></head><body>\n")
                       .arg(title.toHtmlEscaped());
    const QString posterAttribute =
        poster.isEmpty() ? QString() : QStringLiteral(" poster=\"%1\"").arg(poster.toHtmlEscaped());
    for (const auto &sources : videos) {
        html += QStringLiteral("<video controls%1>\n").arg(posterAttribute);
        for (const Source &source : sources) {
            // With codecs the type becomes the MIME type followed by "; codecs=" and the codecs,
            // the quotes written as entities so that they fit inside the attribute.
            const QString type = source.codecs.isEmpty()
                ? source.type
                : QStringLiteral("%1; codecs=&quot;%2&quot;").arg(source.type, source.codecs);
            const QString res = source.res > 0 ? QStringLiteral(" res=\"%1\"").arg(source.res) : QString();
            // file, type and codecs go in as given, without HTML escaping.
            html += QStringLiteral("  <source src=\"%1\" type=\"%2\"%3>\n").arg(source.file, type, res);
        }
        html += QStringLiteral("</video>\n");
    }
    html += QStringLiteral("</body></html>\n");

    // A file that cannot be opened is simply not written, since there is no error return.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(html.toUtf8());
}

void writeVideoObjectPage(const QString &path, const VideoObject &video)
{
    // The four base fields are always present, even when empty, and the optional ones are added
    // only when non-empty.
    QJsonObject object{
        {QStringLiteral("@context"), QStringLiteral("https://schema.org")},
        {QStringLiteral("@type"), QStringLiteral("VideoObject")},
        {QStringLiteral("name"), video.title},
        {QStringLiteral("contentUrl"), video.contentUrl},
    };
    if (!video.thumbnailUrl.isEmpty())
        object.insert(QStringLiteral("thumbnailUrl"), video.thumbnailUrl);
    // The uploader is nested as an author object of type Person.
    if (!video.uploader.isEmpty())
        object.insert(QStringLiteral("author"), QJsonObject{{QStringLiteral("@type"), QStringLiteral("Person")},
                                                            {QStringLiteral("name"), video.uploader}});
    if (!video.uploadDate.isEmpty())
        object.insert(QStringLiteral("uploadDate"), video.uploadDate);
    // "</" cannot end the script early: QJsonDocument writes "/" as it is, so it is escaped here.
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)).replace(
        QStringLiteral("</"), QStringLiteral("<\\/"));
    // %1 appears twice, so the escaped title fills both the <title> and the body paragraph. The
    // JSON goes into the script without HTML escaping, apart from the "</" handled above.
    const QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title>\n"
                                        "<script type=\"application/ld+json\">%2</script>\n"
                                        "</head><body><p>%1</p></body></html>\n")
                             .arg(video.title.toHtmlEscaped(), json);
    // As with writePage, an open failure leaves no file and reports nothing.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(html.toUtf8());
}

// Returns an empty object when ffprobe does not finish within a minute, exits non-zero or prints
// something that is not a JSON object.
QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                   QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// Walks the streams in ffprobe's order and returns the first whose codec_type matches exactly; a
// missing streams array gives an empty result.
QJsonObject streamOfType(const QJsonObject &probe, const QString &type)
{
    for (const auto &stream : probe.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    return {};
}

// 0:V, with a capital V, selects video streams that are not attached pictures, and the trailing ?
// lets a file with no video or no audio still succeed. The streamhash muxer then prints one hash
// line per stream of copied packets to stdout.
QByteArray streamHashes(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
                  QStringLiteral("0:V?"), QStringLiteral("-map"), QStringLiteral("0:a?"), QStringLiteral("-c"),
                  QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("streamhash"), QStringLiteral("-")});
    // A failure or a run longer than one minute gives an empty array.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

// The three sources run one second longer than needed, and atrim then cuts the mix to exactly
// samples frames; e.g. 44 100 samples at 44 100 Hz give 2 s of sources, trimmed to 1 s.
bool makeSound(const QString &path, qint64 samples, int rate, const QString &codec, QString *error)
{
    const double seconds = double(samples) / rate + 1;
    // One template serves both tones, filled with different frequencies.
    const QString sine = QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3");
    return runFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(220).arg(rate).arg(seconds),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(1375).arg(rate).arg(seconds),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("anoisesrc=color=pink:amplitude=0.2:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
                      QStringLiteral("-filter_complex"),
                      QStringLiteral("[0][1][2]amix=inputs=3,atrim=end_sample=%1,aformat=channel_layouts=stereo").arg(samples),
                      QStringLiteral("-c:a"), codec, QStringLiteral("-b:a"), QStringLiteral("128k"), path},
                     error);
}

// The picture is a 64×36 solid colour lasting seconds. The sound is mapped from the first input
// and copied, so only the picture is encoded.
bool addPicture(const QString &sound, int seconds, const QString &target, QString *error)
{
    return runFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), sound,
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=size=64x36:duration=%1").arg(seconds), QStringLiteral("-map"),
                      QStringLiteral("0:a"), QStringLiteral("-map"), QStringLiteral("1:v"), QStringLiteral("-c:a"),
                      QStringLiteral("copy"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"), target},
                     error);
}

// Converts to two channels (-ac 2) at the stream's own rate and writes raw signed 16-bit
// little-endian samples to stdout. A run that times out after two minutes or exits non-zero gives
// an empty array.
QByteArray decodedSound(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
                  QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"),
                  QStringLiteral("s16le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

} // namespace MediaFixtures
