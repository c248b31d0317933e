#pragma once

#include <QString>

// The tools Clipwarden can fetch for itself. FFmpeg stands for both its programs, ffmpeg and
// ffprobe.
enum class Tool { YtDlp, Deno, Ffmpeg };

// "yt-dlp", "Deno" or "FFmpeg", as the user reads it.
QString toolName(Tool tool);
