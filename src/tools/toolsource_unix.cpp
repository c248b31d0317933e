/*
 * Linux tool sources: Deno's npm package and archive entry, and a sentence telling how to place
 * FFmpeg into ffmpegDir.
 */
#include "toolsource.h"

#include "shownpath.h"

NpmPackageFile denoPackage()
{
    return {QStringLiteral("@deno/linux-x64-glibc"), QStringLiteral("package/deno")};
}

QString ffmpegRemedy(const QString &ffmpegDir)
{
    return QStringLiteral("Install it (on Debian or Ubuntu: sudo apt install ffmpeg) and copy or link its ffmpeg "
                          "and ffprobe programs into %1.")
        .arg(shownPath(ffmpegDir));
}
