#pragma once

#include <QString>

// The tools Clipwarden can fetch for itself. FFmpeg is none of them: it comes with the program
// on Windows and from the system's packages elsewhere.
enum class Tool { YtDlp, Deno };

// "yt-dlp" or "Deno", as the user reads it.
QString toolName(Tool tool);
