#pragma once

#include <QString>

// The platform's file names of the tools, as fetching lays them out in a tool folder: yt-dlp's
// release unpacked into its own folder ("yt-dlp_linux/yt-dlp_linux", "yt-dlp_win/yt-dlp.exe")
// and the Deno program beside it. One table per platform, in toolnames_unix.cpp and
// toolnames_win.cpp.

// "name" with the platform's executable suffix.
QString executableFileName(const QString &name);

QString ytDlpReleaseFolder();
QString ytDlpReleaseProgram(); // relative to the tool folder
QString denoProgram();         // relative to the tool folder
