#pragma once

#include <QString>

#include "tool.h"

// Where a platform's tools come from. One table per platform, in toolsource_unix.cpp and
// toolsource_win.cpp.

// The file a tool's release offers for this platform: "yt-dlp_linux.zip" or "yt-dlp_win.zip",
// "deno-x86_64-unknown-linux-gnu.zip" or "deno-x86_64-pc-windows-msvc.zip".
QString releaseAsset(Tool tool);

// What the user does where FFmpeg is missing from ffmpegDir, in a sentence: install it from the
// system's packages (Linux), or put the program folder back (Windows, where it comes with
// Clipwarden).
QString ffmpegRemedy(const QString &ffmpegDir);
