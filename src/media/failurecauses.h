#pragma once

#include <optional>

#include <QString>

// Why a fetch failed, read from what yt-dlp printed, and told in one plain sentence that says what
// the user can do. yt-dlp's wording differs between its releases and between the platforms Python
// runs on, so each cause is known by every spelling that shows it. A failure that is not
// recognised gets no diagnosis: yt-dlp's own words are then the best there is.
namespace FailureCauses {

enum class Cause {
    NotAVideoPage,      // yt-dlp knows no way to read this address
    HostNotFound,
    ConnectionFailed,   // refused, reset or timed out
    NotFound,           // HTTP 404 or 410
    Forbidden,          // HTTP 403
    VideoUnavailable,   // private, removed or otherwise unavailable
    SignInRequired,     // a sign-in or a check that a person is asking
    BotCheck,           // YouTube's "Sign in to confirm you're not a bot"
    AgeRestricted,
    NotInThisCountry,
    MembersOnly,        // for the channel's paying members
    PaymentRequired,    // to be bought or rented first
    LiveNotStarted,     // a live stream or premiere still to come
    LiveRunning,        // a live stream still running (found by its live status, not by yt-dlp's words)
    TooManyRequests,    // the site turns this computer away for a while
    ChallengeUnsolved,  // no JavaScript runtime, or the site's JavaScript challenge was not solved
    FormatNotAvailable,
    OnlyImages,
    FileNameTooLong,
    DiskFull,
    FolderNotWritable,
    FolderIsAFile,
    ConversionFailed,   // FFmpeg could not convert what was downloaded
    FileTooLarge,       // the disk takes no file this large (FAT32), or a size limit is set
    ServerError,        // HTTP 5xx
    TransferBroken,     // the site kept breaking off, or sent other than it announced, mid-file
    StoppedSending,     // the site stopped sending mid-file and did not resume
    GaveUp,             // yt-dlp tried again and again, and gave up
    DownloadIncomplete, // yt-dlp took the download for whole, but it is not (found by MediaCheck)
    SiteNotUnderstood,  // the site answered in a way this yt-dlp cannot read
};

struct Diagnosis
{
    Cause cause;
    QString sentence;   // what the user reads first
    bool updateMayHelp; // a newer yt-dlp may well succeed where this one failed
};

// errorText: yt-dlp's error lines as YtDlpOutput::errorText gives them. url: the request's address
// as the user typed it; whether it is a known video site's decides the update hint for some
// causes. warningText: yt-dlp's warning lines (YtDlpOutput::warningText). They are read only where
// the error lines say no more than that no format was left, which is how yt-dlp ends when it
// warned earlier that it could not solve the site's challenge or found only images.
std::optional<Diagnosis> diagnose(const QString &errorText, const QString &url,
                                  const QString &warningText = {});

// The diagnosis of a cause found otherwise than in yt-dlp's words: by checking the files (a
// download shorter than it says it is) or the disk (full, or a file at its largest size).
Diagnosis diagnosisOf(Cause cause, const QString &url);

// A JavaScript challenge left unsolved although a runtime yt-dlp can use (Deno) was found says
// that yt-dlp's solver is out of date, not that a runtime is missing; any other diagnosis is
// returned as it is.
Diagnosis withUsableRuntime(Diagnosis diagnosis);

// The address is on one of the video sites whose changes an update of yt-dlp follows (YouTube's).
bool isKnownVideoSite(const QString &url);

// What the user reads of a failure. text goes under "An error occurred during download:": the
// diagnosis's sentence, and the update hint after a blank line where the diagnosis says an update
// may help and a hint is given. details are yt-dlp's error lines unchanged, for whoever wants to
// look further. Without a diagnosis, yt-dlp's lines are all there is to say: they are the text.
// The text is empty only where both the diagnosis and the error lines are missing: the caller
// then says what it knows.
struct Message
{
    QString text;
    QString details;
};
Message failureMessage(const std::optional<Diagnosis> &diagnosis, const QString &errorText,
                       const QString &updateHint = {});

} // namespace FailureCauses
