#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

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
// Whether the video is a live stream still running; printed before yt-dlp's filters, so also for
// one they turn away.
QString liveTemplate();
// The MP4 road's: which streams yt-dlp chose and the best picture it was offered; and, before a
// merge, the files of the streams it is about to merge.
QString choiceTemplate();
QString partsTemplate();

// One stream as yt-dlp's choice line names it; a number it did not give is 0.
struct Stream
{
    QString id;       // yt-dlp's format id; "137+140" for streams it merges
    int height = 0;
    QString vcodec;   // as the site names it: "avc1.640028", "vp9", "none"; empty where it does not
    QString acodec;   // likewise: "mp4a.40.2", "opus", "none"
    double bytes = 0; // its size, or an estimate of it
    double kbps = 0;  // its bit rate
};

// What yt-dlp chose on the MP4 road, before it downloads.
struct Choice
{
    Stream chosen;
    Stream best;           // the best picture it was offered, by the same order; no id where not told
    QList<Stream> streams; // where it merges: each stream it downloads, one after another
};

struct Event
{
    enum class Kind {
        Progress,   // percent is 0..100, or -1 where the size is unknown or beyond belief;
                    // for a download in fragments, the share of fragments done (by the piece
                    // just reported: pieces fetched side by side report out of order); text:
                    // the id of the stream it is of, where yt-dlp said
        Title,      // text: the video's title as the site gives it; writing starts now
        Downloaded, // text: the downloaded file; conversion or the move follows
        Saved,      // text: the finished file
        Artist,     // text: the tags the file is to carry
        Date,
        Address,
        Cover,      // text: the picture yt-dlp fetched for the cover
        Live,       // text: the video's live status ("is_live", "was_live", ...), where it has one
        Choice,     // choice
        Parts,      // files: the streams about to be merged
    };

    Kind kind;
    int percent = -1;
    QString text;
    QStringList files;
    YtDlpOutput::Choice choice;
};

// A line that is not one of ours, or cannot be read, gives nothing; so does a title or path that
// is not one well-formed, non-empty JSON string, and a choice without the chosen stream's id.
std::optional<Event> parseLine(const QString &line);

// yt-dlp's own error lines from its standard error, without the "ERROR: " prefix; where it gave
// none, its last line that is not a warning. Empty only where it printed nothing of use.
QString errorText(const QString &stderrText);

// yt-dlp's warning lines from its standard error, without the "WARNING: " prefix, one a line.
// Some failures show their cause only here, before an error line that names just the outcome.
QString warningText(const QString &stderrText);

} // namespace YtDlpOutput
