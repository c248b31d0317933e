/*
 * Linux table of tool file names: executables take no suffix, so executableFileName returns its
 * input unchanged.
 */
#include "toolnames.h"

QString executableFileName(const QString &name)
{
    return name;
}

QString ytDlpReleaseFolder()
{
    return QStringLiteral("yt-dlp_linux");
}

QString ytDlpReleaseProgram()
{
    return QStringLiteral("yt-dlp_linux/yt-dlp_linux");
}

QString denoProgram()
{
    return QStringLiteral("deno");
}
