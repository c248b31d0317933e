#include "failurecauses.h"

#include <algorithm>
#include <vector>

#include <QRegularExpression>
#include <QUrl>

namespace FailureCauses {

namespace {

enum class Update { Never, Always, OnKnownVideoSite };

struct Row
{
    Cause cause;
    // Case-insensitive regular expressions over yt-dlp's error lines. yt-dlp's own words, YouTube's
    // words that it passes on, and Python's words for the system's errors on Linux and Windows.
    QStringList patterns;
    QString sentence;
    Update update;
    // yt-dlp only warns of this, and then ends saying that no format was left.
    bool explainsMissingFormats = false;
    // Where the sentence takes something from the error lines: the sentence for them.
    QString (*sentenceFor)(const QString &errorText) = nullptr;
};

// When a live stream or premiere begins, as YouTube words it ("Premieres in 6 hours", "This live
// event will begin in a few moments."), from a closed list of words: the site's text never reaches
// the sentence as it stands.
QString liveNotStartedSentence(const QString &errorText)
{
    static const QRegularExpression when(
        QStringLiteral("(Premieres|event will begin) in (\\d{1,4} (second|minute|hour|day|week|month)s?|an? "
                       "(second|minute|hour|day|week|month)|a few (seconds|minutes|hours|days|moments))\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = when.match(errorText);
    if (!match.hasMatch())
        return QStringLiteral("This live stream or premiere has not begun yet; it can be saved once it has ended.");
    const bool premiere = match.captured(1).compare(QStringLiteral("Premieres"), Qt::CaseInsensitive) == 0;
    return QStringLiteral("This %1 begins in %2; it can be saved once it has ended.")
        .arg(premiere ? QStringLiteral("premiere") : QStringLiteral("live stream"), match.captured(2).toLower());
}

// First match wins: a row comes before any row whose patterns could also match its lines, such as
// a full disk reported during the conversion, or a rate limit that YouTube words as "Video
// unavailable. This content isn't available, try again later".
const std::vector<Row> &rows()
{
    static const std::vector<Row> table{
        {Cause::FileTooLarge,
         {QStringLiteral("File too large"), QStringLiteral("Errno 27\\b"),
          QStringLiteral("file size exceeds the limit")},
         QStringLiteral("The file is larger than the save folder's disk accepts (FAT32 takes at most 4 GB per "
                        "file); choose a folder on another disk."),
         Update::Never},
        {Cause::DiskFull,
         {QStringLiteral("No space left on device"), QStringLiteral("not enough space on the disk")},
         QStringLiteral("The disk that holds the save folder is full; free some space or choose a "
                        "folder on another disk."),
         Update::Never},
        {Cause::FileNameTooLong,
         {QStringLiteral("File name too long"), QStringLiteral("filename or extension is too long")},
         QStringLiteral("The video's title makes a file name longer than this system allows; a save "
                        "folder with a shorter path may help."),
         Update::Never},
        {Cause::FolderIsAFile,
         {QStringLiteral("create directory.*File exists"),
          QStringLiteral("create directory.*Not a directory"),
          QStringLiteral("create directory.*file already exists")},
         QStringLiteral("The save folder's path leads to a file, not a folder; choose a folder."),
         Update::Never},
        {Cause::FolderNotWritable,
         {QStringLiteral("Permission denied"), QStringLiteral("Access is denied"),
          QStringLiteral("Read-only file system")},
         QStringLiteral("Clipwarden may not write into the save folder; choose a folder you can "
                        "write to."),
         Update::Never},
        {Cause::ConversionFailed,
         {QStringLiteral("^Postprocessing:")},
         QStringLiteral("FFmpeg could not convert the downloaded media; try another format, or "
                        "reinstall FFmpeg."),
         Update::Never},
        {Cause::AgeRestricted,
         {QStringLiteral("confirm your age"), QStringLiteral("age.restricted")},
         QStringLiteral("This video is age-restricted: it can only be watched signed in, so "
                        "Clipwarden cannot save it."),
         Update::Never},
        {Cause::NotInThisCountry,
         {QStringLiteral("available in your country"), QStringLiteral("available from your location")},
         QStringLiteral("This video is not available in your country, so it cannot be saved from "
                        "here."),
         Update::Never},
        // YouTube's reasons, which yt-dlp passes on as they are (yt_dlp/extractor/youtube/_video.py:4168
        // in 2026.12.06: raise_no_formats(reason)). Members: yt-dlp/yt-dlp#2392 ("Join this channel to
        // get access to members-only content like this video, and other exclusive perks."),
        // ytdl-org/youtube-dl#29928 ("This video is available to this channel's members on level: ...
        // (or any higher level). Join this channel to get access to members-only content and other
        // exclusive perks."), Unrud/video-downloader#319 ("Join this channel from your computer or
        // Android app to get access to members-only content like this video.").
        {Cause::MembersOnly,
         {QStringLiteral("members-only content"), QStringLiteral("available to this channel.s members")},
         QStringLiteral("This video is only for the channel's paying members, so Clipwarden cannot save it."),
         Update::Never},
        // "This video requires payment to watch.": edanchenkov/MenuTube#14, where YouTube's player
        // shows it; issue 37 of this project quotes it as yt-dlp passes it on.
        {Cause::PaymentRequired,
         {QStringLiteral("requires payment to watch")},
         QStringLiteral("This video must be bought or rented on the site before it can be watched, so Clipwarden "
                        "cannot save it."),
         Update::Never},
        // "Premieres in 6 hours" and "This live event will begin in 2 days.": jmbannon/ytdl-sub#1323,
        // as yt-dlp printed them; "...will begin in a few moments." as YouTube words it before a stream.
        {Cause::LiveNotStarted,
         {QStringLiteral("event will (begin|start)"), QStringLiteral("Premieres? (in|will begin)"),
          QStringLiteral("not started yet")},
         QStringLiteral("This live stream or premiere has not begun yet; it can be saved once it has ended."),
         Update::Never, false, liveNotStartedSentence},
        // Found by the video's live status (yt-dlp turns a running stream away), never in its words.
        {Cause::LiveRunning,
         {},
         QStringLiteral("This live stream is still running, and Clipwarden saves only what has ended; try again "
                        "once it has."),
         Update::Never},
        {Cause::TooManyRequests,
         {QStringLiteral("This content isn.t available, try again later"),
          QStringLiteral("HTTP Error 429")},
         QStringLiteral("The site is turning away requests from this computer for a while; try "
                        "again in an hour."),
         Update::Never},
        // "Sign in to confirm you’re not a bot. This helps protect our community. Learn more":
        // yt-dlp/yt-dlp#10707 (2024); the current yt-dlp cuts the last two sentences and adds its
        // cookies hint (yt_dlp/extractor/youtube/_video.py:4156-4158 in 2026.12.06); tracked in
        // yt-dlp/yt-dlp#10128. The apostrophe is YouTube's curly one, which a console may mangle.
        {Cause::BotCheck,
         {QStringLiteral("confirm you.{1,3}re not a bot")},
         QStringLiteral("YouTube asks for a signed-in browser to prove that a person is asking; trying again later, "
                        "or from another network, often helps."),
         Update::Always},
        {Cause::SignInRequired,
         {QStringLiteral("not a bot"), QStringLiteral("Please sign in"),
          QStringLiteral("only available for registered users"),
          QStringLiteral("Login details are needed"), QStringLiteral("captcha")},
         QStringLiteral("The site wants a sign-in or proof that a person is asking, which Clipwarden "
                        "cannot give; try again later."),
         Update::Always},
        {Cause::VideoUnavailable,
         {QStringLiteral("Private video"), QStringLiteral("video is private"),
          QStringLiteral("Video (is )?unavailable"), QStringLiteral("video is no longer available"),
          QStringLiteral("video does not exist")},
         QStringLiteral("This video is private, removed or otherwise unavailable, so it cannot be "
                        "saved."),
         Update::Never},
        {Cause::ChallengeUnsolved,
         {QStringLiteral("JavaScript runtime"), QStringLiteral("solve JS challenge"),
          QStringLiteral("Signature extraction failed")},
         QStringLiteral("yt-dlp could not solve the site's JavaScript challenge; installing Deno, a "
                        "JavaScript runtime, may help."),
         Update::Always, true},
        {Cause::OnlyImages,
         {QStringLiteral("only images are available")},
         QStringLiteral("The site offered only still images of this video, no picture or sound to "
                        "save; try again later."),
         Update::Never, true},
        {Cause::FormatNotAvailable,
         {QStringLiteral("Requested format is not available"), QStringLiteral("No video formats found")},
         QStringLiteral("This video is not offered in a form that can be saved in the chosen format; "
                        "try another format."),
         Update::Always},
        {Cause::ServerError,
         {QStringLiteral("HTTP Error 5\\d\\d")},
         QStringLiteral("The site failed with an error of its own and did not hand over the video; try again "
                        "later."),
         Update::Never},
        {Cause::TransferBroken,
         {QStringLiteral("Downloaded \\d+ bytes, expected \\d+ bytes"),
          QStringLiteral("\\d+ bytes read, \\d+ more expected"), QStringLiteral("IncompleteRead"),
          QStringLiteral("Connection broken"), QStringLiteral("ContentTooShort")},
         QStringLiteral("The site broke off before the whole video had arrived, each time yt-dlp tried; try again "
                        "later."),
         Update::Never},
        {Cause::StoppedSending,
         {QStringLiteral("timed out.*Giving up after")},
         QStringLiteral("The site stopped sending partway and did not resume, also when yt-dlp tried again; try "
                        "again later."),
         Update::Never},
        {Cause::HostNotFound,
         {QStringLiteral("Name or service not known"), QStringLiteral("failure in name resolution"),
          QStringLiteral("No address associated with hostname"), QStringLiteral("getaddrinfo failed")},
         QStringLiteral("The site's name could not be found; check the address and your internet "
                        "connection."),
         Update::Never},
        {Cause::ConnectionFailed,
         {QStringLiteral("Connection refused"), QStringLiteral("actively refused"),
          QStringLiteral("Connection reset"), QStringLiteral("forcibly closed"),
          QStringLiteral("timed out"), QStringLiteral("did not properly respond"),
          QStringLiteral("Network is unreachable"), QStringLiteral("Remote end closed connection")},
         QStringLiteral("The connection to the site failed or took too long; check your internet "
                        "connection and try again."),
         Update::Never},
        {Cause::NotFound,
         {QStringLiteral("HTTP Error 404"), QStringLiteral("HTTP Error 410")},
         QStringLiteral("The site has nothing at this address; check the address, or the video may "
                        "have been taken down."),
         Update::Never},
        {Cause::Forbidden,
         {QStringLiteral("HTTP Error 403")},
         QStringLiteral("The site refused to hand over the video; try again later."),
         Update::OnKnownVideoSite},
        {Cause::SiteNotUnderstood,
         {QStringLiteral("Unable to extract"), QStringLiteral("Failed to extract")},
         QStringLiteral("The site answered in a way this yt-dlp cannot read; the site has most "
                        "likely changed since this yt-dlp was made."),
         Update::Always},
        {Cause::NotAVideoPage,
         {QStringLiteral("Unsupported URL"), QStringLiteral("is not a valid URL")},
         QStringLiteral("This address is not a video page that yt-dlp can read; copy the address of "
                        "the video's own page and try again."),
         Update::OnKnownVideoSite},
        // Found by checking the download, never in yt-dlp's words.
        {Cause::DownloadIncomplete,
         {},
         QStringLiteral("The site sent less than it announced: the download ends before the video does; try "
                        "again later."),
         Update::Never},
        // Whatever failed each time: the rows above say what, where they know.
        {Cause::GaveUp,
         {QStringLiteral("Giving up after \\d+ retries")},
         QStringLiteral("The site kept failing, and yt-dlp gave up after trying again several times; try again "
                        "later."),
         Update::Never},
    };
    return table;
}

struct CompiledRow
{
    const Row *row;
    std::vector<QRegularExpression> patterns;
};

const std::vector<CompiledRow> &compiledRows()
{
    static const std::vector<CompiledRow> compiled = [] {
        std::vector<CompiledRow> result;
        for (const Row &row : rows()) {
            CompiledRow entry{&row, {}};
            for (const QString &pattern : row.patterns)
                entry.patterns.emplace_back(pattern, QRegularExpression::CaseInsensitiveOption
                                                         | QRegularExpression::MultilineOption);
            result.push_back(std::move(entry));
        }
        return result;
    }();
    return compiled;
}

bool matches(const CompiledRow &row, const QString &text)
{
    for (const QRegularExpression &pattern : row.patterns)
        if (pattern.match(text).hasMatch())
            return true;
    return false;
}

const Row *firstMatch(const QString &text, bool onlyExplainingMissingFormats)
{
    if (text.isEmpty())
        return nullptr;
    for (const CompiledRow &row : compiledRows())
        if ((!onlyExplainingMissingFormats || row.row->explainsMissingFormats) && matches(row, text))
            return row.row;
    return nullptr;
}

Diagnosis diagnosisFrom(const Row &row, const QString &url)
{
    bool updateMayHelp = false;
    switch (row.update) {
    case Update::Never:
        break;
    case Update::Always:
        updateMayHelp = true;
        break;
    case Update::OnKnownVideoSite:
        updateMayHelp = isKnownVideoSite(url);
        break;
    }
    return Diagnosis{row.cause, row.sentence, updateMayHelp};
}

Diagnosis diagnosisFrom(const Row &row, const QString &url, const QString &errorText)
{
    Diagnosis diagnosis = diagnosisFrom(row, url);
    if (row.sentenceFor)
        diagnosis.sentence = row.sentenceFor(errorText);
    return diagnosis;
}

} // namespace

bool isKnownVideoSite(const QString &url)
{
    // yt-dlp takes an address without a scheme as well, so the host is read the same way.
    const QString host = QUrl::fromUserInput(url.trimmed()).host().toLower();
    const QStringList domains{QStringLiteral("youtube.com"), QStringLiteral("youtu.be"),
                              QStringLiteral("youtube-nocookie.com")};
    for (const QString &domain : domains)
        if (host == domain || host.endsWith(u'.' + domain))
            return true;
    return false;
}

Diagnosis diagnosisOf(Cause cause, const QString &url)
{
    const auto &table = rows();
    const auto row = std::find_if(table.begin(), table.end(), [cause](const Row &row) { return row.cause == cause; });
    Q_ASSERT(row != table.end());
    return diagnosisFrom(*row, url);
}

std::optional<Diagnosis> diagnose(const QString &errorText, const QString &url, const QString &warningText)
{
    const Row *row = firstMatch(errorText, false);
    // "No format left" is where yt-dlp ends up; what it warned of before is why.
    if (row && row->cause == Cause::FormatNotAvailable) {
        if (const Row *reason = firstMatch(warningText, true))
            row = reason;
    }
    if (!row)
        return std::nullopt;
    return diagnosisFrom(*row, url, errorText);
}

Diagnosis withUsableRuntime(Diagnosis diagnosis)
{
    if (diagnosis.cause == Cause::ChallengeUnsolved)
        diagnosis.sentence = QStringLiteral("yt-dlp could not solve the site's JavaScript challenge although Deno is "
                                            "there: its challenge solver is out of date.");
    return diagnosis;
}

Message failureMessage(const std::optional<Diagnosis> &diagnosis, const QString &errorText,
                       const QString &updateHint)
{
    if (!diagnosis)
        return {errorText, {}};
    Message message{diagnosis->sentence, errorText};
    if (diagnosis->updateMayHelp && !updateHint.isEmpty())
        message.text += QStringLiteral("\n\n") + updateHint;
    return message;
}

} // namespace FailureCauses
