#pragma once

#include <QString>
#include <QVersionNumber>

// Which releases a fetch may put in place of the tools there are. A release is believed for its
// signature, but an old one is signed as well as a new one: a server that hands out an old signed
// release as the newest would otherwise take the user back to it. So a release is never older
// than the tool in use, nor than a floor built into the program, and the program it holds must
// say it is the version it came as.
namespace ReleaseVersion {

// The oldest yt-dlp a fetch installs: 2025.11.12, the first release that reads YouTube with a
// JavaScript runtime (Deno), as every one since does and as the offer of Deno expects. No older
// one reads YouTube today.
QString ytDlpFloor();

// Why the yt-dlp release tagged tag may not be installed where the yt-dlp in use printed inUse
// (empty where there is none, or it printed no version): a sentence, empty where it may be.
QString ytDlpRefusal(const QString &tag, const QString &inUse);

// The oldest Deno a fetch installs: the oldest yt-dlp uses (2.3.0).
QVersionNumber denoFloor();

// Why the Deno version the registry signed may not be installed: a sentence, empty where it may be.
QString denoRefusal(const QString &version);

} // namespace ReleaseVersion
