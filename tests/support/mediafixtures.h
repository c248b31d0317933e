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

struct Source
{
    QString file;
    int res = 0;
    QString codecs; // empty: the page does not say which codecs the file holds
};

// A page with a <title> and one <video> holding the given <source> elements. More than one list
// of sources gives several <video> elements.
void writePage(const QString &path, const QString &title, const QList<QList<Source>> &videos);

// ffprobe's view of a file: {"format": {...}, "streams": [...]}, empty where it cannot read it.
QJsonObject probe(const QString &path);

} // namespace MediaFixtures
