#include "videoselection.h"

#include <QRegularExpression>

namespace VideoSelection {

namespace {

// The codecs an MP4 holds, as sites name them, in yt-dlp's regular expressions (Python's) and in
// Qt's alike. FFmpeg puts each into an MP4 by copying; Vorbis and FLAC it refuses, or writes only
// as an experiment few players read.
const QString mp4Pictures = QStringLiteral("(?i)^(avc|h26[45]|hev|hvc|av0?1|vp0?9|mp4v)");
const QString mp4Sounds = QStringLiteral("(?i)^(mp4a|aac|opus|mp3|ac-?3|e-?a?c-?3|alac)");
// A picture may come without sound ("none"), to be merged with one.
const QString mp4SoundsOrNone = QStringLiteral("(?i)^(none|mp4a|aac|opus|mp3|ac-?3|e-?a?c-?3|alac)");

bool matches(const QString &pattern, const QString &codec)
{
    return QRegularExpression(pattern).match(codec).hasMatch();
}

// A codec's usual name, where it is a known one: the site's own text is never shown.
QString codecName(const QString &codec)
{
    static const std::pair<QRegularExpression, QString> names[] = {
        {QRegularExpression(QStringLiteral("(?i)^(avc|h264)")), QStringLiteral("H.264")},
        {QRegularExpression(QStringLiteral("(?i)^(hev|hvc|h265)")), QStringLiteral("HEVC")},
        {QRegularExpression(QStringLiteral("(?i)^av0?1")), QStringLiteral("AV1")},
        {QRegularExpression(QStringLiteral("(?i)^vp0?9")), QStringLiteral("VP9")},
        {QRegularExpression(QStringLiteral("(?i)^vp0?8")), QStringLiteral("VP8")},
        {QRegularExpression(QStringLiteral("(?i)^theora")), QStringLiteral("Theora")},
        {QRegularExpression(QStringLiteral("(?i)^mp4v")), QStringLiteral("MPEG-4")},
        {QRegularExpression(QStringLiteral("(?i)^(mp4a|aac)")), QStringLiteral("AAC")},
        {QRegularExpression(QStringLiteral("(?i)^opus")), QStringLiteral("Opus")},
        {QRegularExpression(QStringLiteral("(?i)^vorbis")), QStringLiteral("Vorbis")},
        {QRegularExpression(QStringLiteral("(?i)^flac")), QStringLiteral("FLAC")},
    };
    for (const auto &[pattern, name] : names)
        if (pattern.match(codec).hasMatch())
            return name;
    return {};
}

// ", 1080p in VP8," or ", 360p with Vorbis sound," as far as it is known.
QString described(const YtDlpOutput::Stream &stream, bool withSound)
{
    QStringList parts;
    if (stream.height > 0)
        parts += QStringLiteral("%1p").arg(stream.height);
    if (const QString name = codecName(stream.vcodec); !name.isEmpty())
        parts += QStringLiteral("in ") + name;
    if (const QString name = codecName(stream.acodec); withSound && !name.isEmpty())
        parts += QStringLiteral("with %1 sound").arg(name);
    return parts.isEmpty() ? QString() : QStringLiteral(", ") + parts.join(u' ') + u',';
}

} // namespace

QStringList arguments()
{
    const QString pictures = QStringLiteral("[vcodec~=?'%1']").arg(mp4Pictures);
    const QString sounds = QStringLiteral("[acodec~=?'%1']").arg(mp4Sounds);
    const QString soundsOrNone = QStringLiteral("[acodec~=?'%1']").arg(mp4SoundsOrNone);
    return {
        // yt-dlp's own "best picture, which may hold sound, with the best sound; else the best
        // stream that holds both", among what an MP4 holds ("?": a codec the site does not name
        // may be one). The last asks for sound itself: on a site with pictures alone, yt-dlp's
        // "b" would take a picture without sound.
        QStringLiteral("--format"),
        QStringLiteral("bv*%1%3+ba%2/b%1%2").arg(pictures, sounds, soundsOrNone),
        // Height first. yt-dlp ranks codecs in one list of its own, AV1 > VP9 > HEVC > H.264; with
        // "+vcodec:avc" H.264 comes first and those above it follow upwards, HEVC, VP9, AV1. MP4
        // before WebM ("vext") puts AV1 before VP9 where sites serve them so (YouTube does: AV1
        // in MP4, VP9 in WebM). "+acodec:mp4a" likewise puts AAC first, then Opus. At one height
        // and codec, a stream with sound ranks above one without.
        QStringLiteral("--format-sort"),
        QStringLiteral("res,vext,+vcodec:avc,+acodec:mp4a"),
        QStringLiteral("--merge-output-format"), QStringLiteral("mp4"),
        // A single stream in another container (WebM) goes into an MP4 the same way, copied.
        QStringLiteral("--remux-video"), QStringLiteral("mp4"),
        // The streams merged, and a stream remuxed, stay: the check compares the MP4 with them.
        QStringLiteral("--keep-video"),
    };
}

bool fitsMp4(const QString &vcodec, const QString &acodec)
{
    return (vcodec.isEmpty() || matches(mp4Pictures, vcodec))
        && (acodec.isEmpty() || matches(mp4SoundsOrNone, acodec));
}

QString substitutionNote(const YtDlpOutput::Choice &choice)
{
    const YtDlpOutput::Stream &best = choice.best;
    if (best.id.isEmpty() || best.vcodec == u"none" || fitsMp4(best.vcodec, best.acodec)
        || choice.chosen.id.split(u'+').contains(best.id))
        return {};
    const bool soundKeptOut = !fitsMp4(QString(), best.acodec);
    return QStringLiteral("The site's best picture%1 cannot be put into an MP4 file, so the best one that can%2 "
                          "was saved.")
        .arg(described(best, soundKeptOut), described(choice.chosen, false));
}

} // namespace VideoSelection
