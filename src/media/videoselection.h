#pragma once

#include <QString>
#include <QStringList>

#include "ytdlpoutput.h"

// Which streams the MP4 road asks yt-dlp for: the highest picture the site offers, with the best
// sound, put into one MP4 by FFmpeg without encoding anything again. yt-dlp's own sorting decides
// (see arguments()); this only keeps out what an MP4 cannot hold.
namespace VideoSelection {

// --format, --format-sort and what makes one MP4 of the choice. At the highest height, H.264 with
// AAC comes first, as every player and editor takes it; then HEVC, AV1 and VP9, with AAC or Opus.
// A stream with picture and sound is taken where it is itself the best at that height; otherwise
// the best picture and the best sound are merged. The streams a merge was made of stay beside
// the MP4 (in the staging folder), for the check to compare it with.
QStringList arguments();

// Whether an MP4 can hold a stream with a picture and sound in these codecs (as a site names them:
// "avc1.640028", "vp9"; "none" for a picture or sound that is not there). An unknown codec may be
// one it can.
bool fitsMp4(const QString &vcodec, const QString &acodec);

// What the Success box says where the best picture the site offered cannot go into an MP4 (in its
// own codec, or with the sound it comes with) and the best that can was saved instead; empty where
// the best was saved.
QString substitutionNote(const YtDlpOutput::Choice &choice);

} // namespace VideoSelection
