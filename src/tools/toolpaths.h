#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "toolnames.h"

// The outside programs a fetch runs. Paths are absolute; relative ones were resolved against the
// program folder, where the executable is.
struct ToolPaths
{
    QString ytDlp;     // empty when no yt-dlp was found
    QString ffmpegDir; // the folder that should hold ffmpeg and ffprobe
    QString deno;      // empty when no Deno was found; its version is not checked here
    QStringList toolFolders; // where yt-dlp and Deno were looked for, in that order

    // locateIn(standardToolFolders()).
    static ToolPaths locate();

    // yt-dlp: in each tool folder the fetched release folder (see ytDlpReleaseProgram()), then
    // a yt-dlp placed there by hand; then PATH. Deno: in each tool folder, then PATH. FFmpeg: the
    // first tool folder that holds both its programs (fetched or placed by hand); where none
    // does, ffmpegDir is _internal/ of the program folder, where it is expected. Only looks
    // at files; runs nothing.
    static ToolPaths locateIn(const QStringList &toolFolders);

    // Both FFmpeg programs the audio conversion needs are in ffmpegDir.
    bool hasFfmpeg() const;

    // The environment yt-dlp must run in: this process's own, with the tool folders first on
    // PATH, so that a Deno placed there is the JavaScript runtime yt-dlp finds.
    QProcessEnvironment ytDlpEnvironment() const;
};

// Where fetched and hand-placed tools live, in the order they are looked up: _internal/ of the
// program folder (beside the executable), then the user's own tools folder (for a program folder
// the user cannot write). Absolute; a folder may not exist yet.
QStringList standardToolFolders();
