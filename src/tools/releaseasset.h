#pragma once

#include <QString>

#include "tool.h"

// The file a tool's release offers for this platform: "yt-dlp_linux.zip" or "yt-dlp_win.zip",
// "deno-x86_64-unknown-linux-gnu.zip" or "deno-x86_64-pc-windows-msvc.zip", and on Windows
// "ffmpeg-master-latest-win64-gpl.zip" (empty elsewhere: FFmpeg is not fetched there). One table
// per platform, in releaseassets_unix.cpp and releaseassets_win.cpp.
QString releaseAsset(Tool tool);
