#pragma once

#include <optional>

#include <QString>

// The lines Clipwarden asks yt-dlp to print on standard output, and how they read back. Every
// such line starts with a tag, so yt-dlp's own output can never be mistaken for one. The title
// and the paths are printed as JSON strings, so any character a title or a folder may hold
// survives, line breaks included. A template here must never print raw metadata: a web page
// chooses it, and it could end the line and forge a tagged one.
namespace YtDlpOutput {

QString progressTemplate();
QString titleTemplate();
QString downloadedTemplate();
QString savedTemplate();
QStringList tagTemplates(); // one --print each
QString coverTemplate();

struct Event
{
    enum class Kind {
        Progress,   // percent is 0..100, or -1 where the size is unknown or beyond belief;
                    // for a download in fragments, the share of fragments done (by the piece
                    // just reported: pieces fetched side by side report out of order)
        Title,      // text: the video's title as the site gives it; writing starts now
        Downloaded, // text: the downloaded file; conversion or the move follows
        Saved,      // text: the finished file
        Artist,     // text: the tags the file is to carry
        Date,
        Address,
        Cover,      // text: the picture yt-dlp fetched for the cover
    };

    Kind kind;
    int percent = -1;
    QString text;
};

// A line that is not one of ours, or cannot be read, gives nothing; so does a title or path that
// is not one well-formed, non-empty JSON string.
std::optional<Event> parseLine(const QString &line);

// yt-dlp's own error lines from its standard error, without the "ERROR: " prefix; where it gave
// none, its last line that is not a warning. Empty only where it printed nothing of use.
QString errorText(const QString &stderrText);

// yt-dlp's warning lines from its standard error, without the "WARNING: " prefix, one a line.
// Some failures show their cause only here, before an error line that names just the outcome.
QString warningText(const QString &stderrText);

} // namespace YtDlpOutput
