#include "toolsource.h"

#include "shownpath.h"
#include "toolnames.h"

QString releaseAsset(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        break;
    case Tool::Deno:
        return QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    }
    return ytDlpReleaseFolder() + QStringLiteral(".zip");
}

QString ffmpegRemedy(const QString &ffmpegDir)
{
    return QStringLiteral("Install it (on Debian or Ubuntu: sudo apt install ffmpeg) and copy or link its ffmpeg "
                          "and ffprobe programs into %1.")
        .arg(shownPath(ffmpegDir));
}
