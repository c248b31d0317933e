#pragma once

#include <QString>

// The outside programs a fetch runs. Paths are absolute; relative ones were resolved against the
// working directory, which is normally the program folder.
struct FetchTools
{
    QString ytDlp;     // empty when no yt-dlp was found
    QString ffmpegDir; // the folder that should hold ffmpeg and ffprobe

    // yt-dlp from _internal/ first, then from PATH; FFmpeg in _internal/.
    static FetchTools locate();

    // Both FFmpeg programs the audio conversion needs are in ffmpegDir.
    bool hasFfmpeg() const;
};

// "name" with the platform's executable suffix.
QString executableFileName(const QString &name);
