#include "toolsource.h"

#include "shownpath.h"

NpmPackageFile denoPackage()
{
    return {QStringLiteral("@deno/win32-x64"), QStringLiteral("package/deno.exe")};
}

QString ffmpegRemedy(const QString &ffmpegDir)
{
    // It comes with Clipwarden, in the program folder.
    return QStringLiteral("It comes with Clipwarden in %1: reinstall Clipwarden, or unpack its folder again.")
        .arg(shownPath(ffmpegDir));
}
