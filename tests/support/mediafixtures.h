#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// Media made by FFmpeg at test time, an HLS stream, and an HTML page that yt-dlp's generic extractor reads.
namespace MediaFixtures {

struct Clip
{
    int width = 320;
    int height = 240;
    double seconds = 2.0;
    bool picture = true;
    bool sound = true;
    bool indexFirst = true; // the MP4's index (its moov atom) before the media, as streaming sites put it
};

// Writes an MP4 (H.264 and/or AAC) at path; false with the reason in error when FFmpeg failed.
bool makeClip(const QString &path, const Clip &clip, QString *error = nullptr);

// An HLS stream as sites serve one, in folder: for each variant a folder "<height>p" with the clip
// as H.264 and AAC in MPEG-TS segments of segmentSeconds each ("seg0.ts", "seg1.ts", ...) and
// their playlist "index.m3u8"; and "master.m3u8", which names the variants in the order given,
// each with BANDWIDTH (its peak bits per second), RESOLUTION and CODECS. False with the reason in
// error when FFmpeg failed.
bool makeHlsStream(const QString &folder, const QList<Clip> &variants, int segmentSeconds, QString *error = nullptr);

// A stream in DASH as sites serve one, in folder: the clip's picture (H.264) and its sound (AAC)
// as two adaptation sets of fragmented MP4 segments of segmentSeconds each, named in
// "manifest.mpd". False with the reason in error when FFmpeg failed.
bool makeDashStream(const QString &folder, const Clip &clip, int segmentSeconds, QString *error = nullptr);

struct Source
{
    QString file;
    int res = 0;    // 0: the page gives none
    QString codecs; // empty: the page does not say which codecs the file holds
    QString type = QStringLiteral("video/mp4"); // "application/dash+xml" for a DASH manifest
};

// A page with a <title> and one <video> holding the given <source> elements. More than one list
// of sources gives several <video> elements; poster, where given, is the picture each shows before
// it plays, which yt-dlp takes for the video's thumbnail.
void writePage(const QString &path, const QString &title, const QList<QList<Source>> &videos,
               const QString &poster = {});

// A page that describes its video as sites do for search engines, a schema.org VideoObject in
// JSON-LD; from it yt-dlp's generic extractor takes the title, the uploader, the upload date and
// the thumbnail. The addresses must be absolute; an empty field is left out.
struct VideoObject
{
    QString title;
    QString contentUrl;
    QString thumbnailUrl;
    QString uploader;   // the author's name
    QString uploadDate; // ISO 8601
};
void writeVideoObjectPage(const QString &path, const VideoObject &video);

// A still picture at path, in the format its extension names (jpg, png, webp); false with the
// reason in error when FFmpeg failed.
bool makePicture(const QString &path, int width, int height, QString *error = nullptr);

// ffprobe's view of a file: {"format": {...}, "streams": [...]}, empty where it cannot read it.
QJsonObject probe(const QString &path);

// The first stream of this type ("video", "audio") in probe()'s view; empty where there is none.
QJsonObject streamOfType(const QJsonObject &probe, const QString &type);

// A hash of the packets of each picture (not a cover) and sound stream, one line each: equal for
// two files whose streams are the same, however each was put into its container.
QByteArray streamHashes(const QString &path);

// Sound as sites send it: a chord over soft noise (LAME's work depends on the content, and a
// join shows in it), frames samples long at rate, in codec ("libopus" in WebM, "aac" in MP4, by
// path's suffix). False with the reason in error when FFmpeg failed.
bool makeSound(const QString &path, qint64 samples, int rate, const QString &codec, QString *error = nullptr);

// sound with a still picture beside it that lasts seconds, as target (its suffix names the
// container), the sound copied as it is.
bool addPicture(const QString &sound, int seconds, const QString &target, QString *error = nullptr);

// The first audio stream decoded to 16-bit stereo at its own rate, as a player would play it
// (encoder delay and padding trimmed); empty where it could not be decoded.
QByteArray decodedSound(const QString &path);

} // namespace MediaFixtures
