#include "tool.h"

QString toolName(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        return QStringLiteral("yt-dlp");
    case Tool::Deno:
        return QStringLiteral("Deno");
    case Tool::Ffmpeg:
        break;
    }
    return QStringLiteral("FFmpeg");
}
