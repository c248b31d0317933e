#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "result.h"

enum class OutputFormat { Mp3, Wav, Mp4 };

// "mp3", "wav" or "mp4"; anything else is no format.
std::optional<OutputFormat> parseOutputFormat(const QString &formatChoice);

// The folder relative save folders are taken against: the working directory, or the user's own
// folder (homeFolder()) where the program was started in its own program folder.
QString relativeFolderBase();

// The folder a request saves into, made absolute against relativeFolderBase(), with "~" as
// withHomeFolder() reads it; the text is otherwise kept as it is. Fails, with a sentence, where it
// names a home folder that is not known.
Result<QString> absoluteOutputFolder(const QString &outputFolder);

// yt-dlp expands "%(...)s", "%%", "$VAR" and a leading "~" in its output template. This returns
// a template for files inside exactly the given folder, whatever characters the folder's name
// holds. The names are short and fixed ("media.webm", "media.mp3"): the title, which may be too
// long for a file name, is given its place only when the finished file moves into the save folder.
QString outputTemplate(const QString &folder);

// The whole yt-dlp argument list of each road, writing into the given (staging) folder, with the
// FFmpeg in ffmpegDir. Both print machine-readable progress, the title and the paths of the files
// on standard output (see ytdlpoutput.h).
//
// The audio road has yt-dlp fetch the best audio as the site gives it, with the video's picture
// for an MP3's cover, and print the tags the file is to carry: the program converts it itself
// (AudioConversion), on every core. The video road takes the highest picture with the best sound
// (VideoSelection), merged into one MP4 without encoding; yt-dlp puts in the tags, and the cover
// only after the saved file's path is printed: where yt-dlp fails after that line, only the cover
// failed, and the file is as yt-dlp saved it. Neither road saves a live stream that still runs.
QStringList audioArguments(const QString &url, const QString &folder, OutputFormat format,
                           const QString &ffmpegDir);
QStringList videoArguments(const QString &url, const QString &folder, const QString &ffmpegDir);
