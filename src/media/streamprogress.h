#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "ytdlpoutput.h"

// One percentage over the streams of a download that yt-dlp fetches one after another (a picture
// and a sound to be merged), each weighed by its size: by the bytes where every stream's are
// known, else by the bit rate (the streams last equally long), else equally. With one stream, or
// none named, it is that stream's own percentage. It never goes back.
class StreamProgress
{
public:
    explicit StreamProgress(const QList<YtDlpOutput::Stream> &streams = {});

    // Where the stream with this id (empty where yt-dlp named none) has got to, 0..100 or -1 where
    // not known; returns the whole download's percentage, or -1 while nothing is known.
    int advance(const QString &id, int percent);

private:
    QList<QString> m_ids;
    QList<double> m_weights;
    QHash<QString, int> m_reached;
    int m_percent = -1;
};
