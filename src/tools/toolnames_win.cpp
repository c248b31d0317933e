/*
 * Windows table of tool file names: executables end in ".exe", so "ffmpeg" becomes "ffmpeg.exe",
 * including yt-dlp's program inside yt-dlp_win.
 */
#include "toolnames.h"

QString executableFileName(const QString &name)
{
    return name + QStringLiteral(".exe");
}

QString ytDlpReleaseFolder()
{
    return QStringLiteral("yt-dlp_win");
}

QString ytDlpReleaseProgram()
{
    return QStringLiteral("yt-dlp_win/yt-dlp.exe");
}

QString denoProgram()
{
    return QStringLiteral("deno.exe");
}
