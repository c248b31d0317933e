/*
 * Gives each tool the name the user reads; yt-dlp falls through to the last return.
 */
#include "tool.h"

QString toolName(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        break;
    case Tool::Deno:
        return QStringLiteral("Deno");
    }
    return QStringLiteral("yt-dlp");
}
