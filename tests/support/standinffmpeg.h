#pragma once

#include <QString>

// A folder holding files named like FFmpeg's two programs (ffmpeg.exe and ffprobe.exe on
// Windows), executable, that do nothing: for requests run with the stand-in yt-dlp, which never
// starts FFmpeg but must find it there. Made once per test program, removed when it ends.
QString standInFfmpegFolder();
