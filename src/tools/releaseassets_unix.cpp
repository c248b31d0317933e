#include "releaseasset.h"

#include "toolpaths.h"

QString releaseAsset(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        return ytDlpReleaseFolder() + QStringLiteral(".zip");
    case Tool::Deno:
        return QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    case Tool::Ffmpeg:
        break;
    }
    // FFmpeg comes from the system's packages here.
    return {};
}
