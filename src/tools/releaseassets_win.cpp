/*
 * Names the Windows release archive each tool is fetched as; yt-dlp's archive takes its release
 * folder's name.
 */
#include "releaseasset.h"

#include "toolpaths.h"

QString releaseAsset(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        return ytDlpReleaseFolder() + QStringLiteral(".zip");
    case Tool::Deno:
        return QStringLiteral("deno-x86_64-pc-windows-msvc.zip");
    case Tool::Ffmpeg:
        break;
    }
    return QStringLiteral("ffmpeg-master-latest-win64-gpl.zip");
}
