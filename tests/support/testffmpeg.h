#pragma once

#include <QString>

// The FFmpeg that requests run with the stand-in yt-dlp use: the program folder's own, in
// _internal/ beside the test, where the program finds it. The stand-in never starts FFmpeg, but
// what it saves is checked with FFmpeg's tools as a real download is; so the first call also
// hands it the sample media it then saves, made when the tests were built, through
// FAKE_YTDLP_SAMPLES.
QString testFfmpegFolder();
