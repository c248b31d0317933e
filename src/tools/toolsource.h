#pragma once

#include <QString>

// Where a platform's tools come from. One table per platform, in toolsource_unix.cpp and
// toolsource_win.cpp.

// Deno's build for this platform as the npm registry serves it: the package
// ("@deno/linux-x64-glibc" or "@deno/win32-x64") and the program's entry in its archive
// ("package/deno" or "package/deno.exe").
struct NpmPackageFile
{
    QString package;
    QString entry;
};
NpmPackageFile denoPackage();

// What the user does where FFmpeg is missing from ffmpegDir, in a sentence: install it from the
// system's packages (Linux), or put the program folder back (Windows, where it comes with
// Clipwarden).
QString ffmpegRemedy(const QString &ffmpegDir);
