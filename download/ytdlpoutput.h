#pragma once

#include <optional>

#include <QString>

// The lines Clipwarden asks yt-dlp to print on standard output, and how they read back. Every
// such line starts with a tag, so yt-dlp's own output can never be mistaken for one. Paths are
// printed as JSON strings, so any character a folder or a title may hold survives, line breaks
// included. A template here must never print raw metadata such as the title: a web page chooses
// it, and it could end the line and forge a tagged one.
namespace YtDlpOutput {

QString progressTemplate();
QString destinationTemplate();
QString downloadedTemplate();
QString savedTemplate();

struct Event
{
    enum class Kind {
        Progress,    // percent is 0..100, or -1 where the size is unknown or beyond belief
        Destination, // path: the file yt-dlp is about to download into
        Downloaded,  // the download is complete; conversion or the move follows
        Saved,       // path: the final file, in place
    };

    Kind kind;
    int percent = -1;
    QString path;
};

// A line that is not one of ours, or cannot be read, gives nothing; so does a path that is not
// one well-formed, non-empty JSON string.
std::optional<Event> parseLine(const QString &line);

// yt-dlp's own error lines from its standard error, without the "ERROR: " prefix; where it gave
// none, its last line that is not a warning. Empty only where it printed nothing of use.
QString errorText(const QString &stderrText);

} // namespace YtDlpOutput
