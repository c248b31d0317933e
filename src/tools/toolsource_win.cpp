#include "toolsource.h"

#include "shownpath.h"
#include "toolnames.h"

QString releaseAsset(Tool tool)
{
    switch (tool) {
    case Tool::YtDlp:
        break;
    case Tool::Deno:
        return QStringLiteral("deno-x86_64-pc-windows-msvc.zip");
    }
    return ytDlpReleaseFolder() + QStringLiteral(".zip");
}

QString ffmpegRemedy(const QString &ffmpegDir)
{
    // It comes with Clipwarden, in the program folder.
    return QStringLiteral("It comes with Clipwarden in %1: reinstall Clipwarden, or unpack its folder again.")
        .arg(shownPath(ffmpegDir));
}
