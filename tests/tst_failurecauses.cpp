/*
 * Checks, with Qt Test's data-driven slots, that FailureCauses turns yt-dlp's standard-error text
 * and the requested address into a recognised cause, a flag saying whether updating yt-dlp may
 * help, and one short sentence for the user. The diagnose rows pass their text through YtDlpOutput
 * first, which splits it into error lines and warning lines the way a fetch reads them, so that
 * split is covered too. Other slots cover the YouTube host test, how failureMessage combines a
 * diagnosis, yt-dlp's own lines and an update hint, and how withUsableRuntime rewrites a
 * JavaScript-challenge diagnosis. Each *_data slot fills a table, and Qt Test runs the slot of the
 * same name once per row.
 */
#include <QTest>

#include "failurecauses.h"
#include "ytdlpoutput.h"

using FailureCauses::Cause;

namespace {

// Where the lines below came from: "2023" is Debian's yt-dlp 2023.03.04, "current" is 2026.12.06.
// Lines marked "run" were printed by the real program against a server on 127.0.0.1 (or an
// address that does not resolve, a file in place of the folder, a full or read-only disk, a
// failing FFmpeg). The others are built from the program's source with the site's or the
// system's own words that it passes on: YouTube's reasons, Windows' error texts.
// Every address below is text handed to a function that only reads it: no test contacts any of
// them, and the YouTube one is there because some causes depend on the address being YouTube's.
const QString local = QStringLiteral("http://127.0.0.1:8766/clip.html");
// Rows that use this address expect isKnownVideoSite to accept it, so causes whose updateMayHelp
// depends on the site (403, unsupported address) come out true here and false for the local
// address.
const QString youtube = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
// A warning line put in front of many rows' error line. The "only warnings" row shows that this
// line on its own yields no diagnosis, so it must not sway the cause found from the error line.
const QString fallingBack = QStringLiteral("WARNING: [generic] Falling back on generic information extractor\n");
// Appended to the end of some error lines. Rows with and without it expect the same cause, so
// matching must not need the reason to end the line.
const QString reportSuffix = QStringLiteral(
    "; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
    "appropriate issue template. Confirm you are on the latest version using  yt-dlp -U");
// Appended to sign-in related errors. A private video with this hint still reads as
// VideoUnavailable, so the hint's own words about cookies and authentication must not decide the
// cause.
const QString cookiesHint = QStringLiteral(
    ". Use --cookies-from-browser or --cookies for the authentication. See  "
    "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually "
    "pass cookies. Also see  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies"
    "  for tips on effectively exporting YouTube cookies");
// Taken alone, this error is a missing format. With the warnings below in front of it, the cause
// turns into a JavaScript challenge or only images, so the warnings decide when this generic error
// is all there is.
const QString noFormatLeft = QStringLiteral(
    "ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list "
    "of available formats\n");
// Combined with noFormatLeft this gives ChallengeUnsolved. Combined with a clear error or an
// unknown one, it changes nothing: see the two "warnings do not" rows.
const QString noRuntime = QStringLiteral(
    "WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by "
    "default; to use another runtime add  --js-runtimes RUNTIME[:PATH]  to your command/config. "
    "YouTube extraction without a JS runtime has been deprecated, and some formats may be missing. "
    "See  https://github.com/yt-dlp/yt-dlp/wiki/EJS  for details on installing one\n");
// Together with noFormatLeft this gives OnlyImages. When a failed-challenge warning is also
// present, ChallengeUnsolved wins, as the "n challenge failed" row shows.
const QString onlyImages = QStringLiteral(
    "WARNING: Only images are available for download. use --list-formats to see them\n");

} // namespace

// The test class. Each *_data slot feeds the slot of the same name, and challengeWithUsableRuntime
// takes no table.
class TestFailureCauses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Table of stderr text, address, expected cause, update flag and a phrase the sentence must
    // contain, grouped by cause.
    void diagnose_data();
    void diagnose();
    // Table of addresses and whether each one counts as YouTube.
    void knownVideoSite_data();
    void knownVideoSite();
    // Table of error text, address and hint with the expected message text and details.
    void failureMessage_data();
    void failureMessage();
    // Single case: rewrites a challenge diagnosis for a usable runtime and leaves other causes as
    // they are.
    void challengeWithUsableRuntime();
};

// One row per wording yt-dlp is known to print, so a change to a pattern in FailureCauses shows up
// here as the row whose text stopped matching.
void TestFailureCauses::diagnose_data()
{
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("cause"); // -1: not recognised
    QTest::addColumn<bool>("updateMayHelp");
    QTest::addColumn<QString>("says"); // a phrase the user's sentence must hold

    // The sentinel stored in the int cause column. diagnose() treats any negative value as "expect
    // no diagnosis".
    const int none = -1;
    // Shorthand for QTest::newRow that returns the row, so the five columns can follow with <<.
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    // The address is not a video page.
    row("run 2023+current: page without video")
        << fallingBack + "ERROR: Unsupported URL: http://127.0.0.1:8766/notvideo.html\n" << local
        << int(Cause::NotAVideoPage) << false << "not a video page";
    // Same error as the row above, but at a YouTube address the update flag is true, which shows
    // the flag depends on the address as well as the cause.
    row("unsupported YouTube address")
        << "ERROR: Unsupported URL: https://www.youtube.com/about\n" << "https://www.youtube.com/about"
        << int(Cause::NotAVideoPage) << true << "not a video page";
    // Neither the error nor the address carries a scheme, and the short host still counts as
    // YouTube.
    row("unsupported youtu.be address without scheme")
        << "ERROR: Unsupported URL: youtu.be/\n" << "youtu.be/"
        << int(Cause::NotAVideoPage) << true << "not a video page";
    // The older wording adds a search suggestion after the reason. The newer one below stops at
    // "is not a valid URL", and both must give NotAVideoPage.
    row("run 2023: not a URL")
        << "ERROR: [generic] None: 'not a url' is not a valid URL. Set --default-search \"ytsearch\" "
           "(or run  yt-dlp \"ytsearch:not a url\" ) to search YouTube\n"
        << "not a url" << int(Cause::NotAVideoPage) << false << "not a video page";
    row("run current: not a URL")
        << "ERROR: [generic] 'not a url' is not a valid URL\n" << "not a url"
        << int(Cause::NotAVideoPage) << false << "not a video page";

    // The host was not found.
    row("run 2023: unknown host")
        << "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or service "
           "not known> (caused by URLError(gaierror(-2, 'Name or service not known')))\n"
        << "http://no-such-host.invalid/" << int(Cause::HostNotFound) << false << "name could not be found";
    // The newer wording puts the resolver failure inside a long TransportError text rather than a
    // urlopen error, and the errno text must still be found.
    row("run current: unknown host")
        << "ERROR: [generic] no-such-host: Unable to download webpage: HTTPConnection(host='no-such-host.invalid', "
           "port=80): Failed to resolve 'no-such-host.invalid' ([Errno -2] Name or service not known) (caused by "
           "TransportError(\"HTTPConnection(host='no-such-host.invalid', port=80): Failed to resolve "
           "'no-such-host.invalid' ([Errno -2] Name or service not known)\"))\n"
        << "http://no-such-host.invalid/" << int(Cause::HostNotFound) << false << "name could not be found";
    // A temporary resolver failure (errno -3) counts as a host not found, the same as -2.
    row("2023: offline, no name server")
        << "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in "
           "name resolution> (caused by URLError(gaierror(-3, 'Temporary failure in name resolution')))\n"
        << youtube << int(Cause::HostNotFound) << false << "name could not be found";
    // Errno -5, a name with no address, is one more resolver wording that leads to HostNotFound.
    row("current: name without address")
        << "ERROR: [generic] v: Unable to download webpage: [Errno -5] No address associated with hostname "
           "(caused by TransportError('[Errno -5] No address associated with hostname'))\n"
        << local << int(Cause::HostNotFound) << false << "name could not be found";
    // The Windows resolver reports "getaddrinfo failed" with its own number instead of a POSIX
    // errno.
    row("Windows: unknown host")
        << "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 11001] getaddrinfo "
           "failed> (caused by URLError(gaierror(11001, 'getaddrinfo failed')))\n"
        << youtube << int(Cause::HostNotFound) << false << "name could not be found";

    // The connection was refused, reset, dropped or timed out.
    row("run 2023: refused")
        << "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused> "
           "(caused by URLError(ConnectionRefusedError(111, 'Connection refused')))\n"
        << "http://127.0.0.1:9/v" << int(Cause::ConnectionFailed) << false << "connection";
    // The refused connection here appears only inside the HTTPConnection text, with no URLError
    // wrapper.
    row("run current: refused")
        << "ERROR: [generic] v: Unable to download webpage: HTTPConnection(host='127.0.0.1', port=9): Failed to "
           "establish a new connection: [Errno 111] Connection refused (caused by TransportError(\"HTTPConnection"
           "(host='127.0.0.1', port=9): Failed to establish a new connection: [Errno 111] Connection refused\"))\n"
        << "http://127.0.0.1:9/v" << int(Cause::ConnectionFailed) << false << "connection";
    // Windows words a refusal differently, so both phrases must lead to ConnectionFailed.
    row("Windows: refused")
        << "ERROR: [generic] v: Unable to download webpage: [WinError 10061] No connection could be made "
           "because the target machine actively refused it (caused by TransportError('[WinError 10061] No "
           "connection could be made because the target machine actively refused it'))\n"
        << "http://127.0.0.1:9/v" << int(Cause::ConnectionFailed) << false << "connection";
    // A reset followed by reportSuffix still reads as ConnectionFailed and not as something worth
    // reporting.
    row("run 2023: reset")
        << "ERROR: [generic] None: Unable to download webpage: [Errno 104] Connection reset by peer (caused by "
           "ConnectionResetError(104, 'Connection reset by peer'))" + reportSuffix + "\n"
        << local << int(Cause::ConnectionFailed) << false << "connection";
    // Here the reset is wrapped as "Connection aborted." inside a TransportError.
    row("run current: reset")
        << "ERROR: [generic] reset: Unable to download webpage: ('Connection aborted.', ConnectionResetError(104, "
           "'Connection reset by peer')) (caused by TransportError(\"('Connection aborted.', "
           "ConnectionResetError(104, 'Connection reset by peer'))\"))\n"
        << local << int(Cause::ConnectionFailed) << false << "connection";
    // This failure comes while downloading the media, not the page, and carries no extractor tag.
    // It still gives ConnectionFailed.
    row("Windows: reset")
        << "ERROR: unable to download video data: [WinError 10054] An existing connection was forcibly closed "
           "by the remote host\n"
        << youtube << int(Cause::ConnectionFailed) << false << "connection";
    // A peer that closes without any reply is grouped with resets and refusals.
    row("run 2023: closed without answer")
        << "ERROR: [generic] None: Unable to download webpage: Remote end closed connection without response "
           "(caused by RemoteDisconnected('Remote end closed connection without response'))" + reportSuffix + "\n"
        << local << int(Cause::ConnectionFailed) << false << "connection";
    // A timeout while fetching the page is ConnectionFailed. Compare "stopped sending" below,
    // where "timed out" comes after "Got error:" and before "Giving up after", and gives
    // StoppedSending.
    row("run 2023: timed out")
        << "ERROR: [generic] None: Unable to download webpage: timed out (caused by TimeoutError('timed out'))"
               + reportSuffix + "\n"
        << local << int(Cause::ConnectionFailed) << false << "connection";
    // The newer read-timeout wording on the page fetch, which also gives ConnectionFailed.
    row("run current: read timed out")
        << "ERROR: [generic] slow: Unable to download webpage: HTTPConnectionPool(host='127.0.0.1', port=8766): "
           "Read timed out. (read timeout=20.0) (caused by TransportError(\"HTTPConnectionPool(host='127.0.0.1', "
           "port=8766): Read timed out. (read timeout=20.0)\"))\n"
        << local << int(Cause::ConnectionFailed) << false << "connection";
    // Windows error 10060, its way of saying a connection attempt got no answer in time.
    row("Windows: no answer in time")
        << "ERROR: [generic] None: Unable to download webpage: <urlopen error [WinError 10060] A connection "
           "attempt failed because the connected party did not properly respond after a period of time, or "
           "established connection failed because connected host has failed to respond>\n"
        << local << int(Cause::ConnectionFailed) << false << "connection";
    // An unreachable network (errno 101) counts as a failed connection and not as a host that was
    // not found.
    row("network unreachable")
        << "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 101] Network is "
           "unreachable> (caused by URLError(OSError(101, 'Network is unreachable')))\n"
        << youtube << int(Cause::ConnectionFailed) << false << "connection";

    // HTTP 404 and 410.
    row("run 2023: 404")
        << "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by "
           "<HTTPError 404: 'File not found'>)" + reportSuffix + "\n"
        << local << int(Cause::NotFound) << false << "nothing at this address";
    // The newer wording quotes the reason without quote marks; only the 404 code matters.
    row("run current: 404")
        << "ERROR: [generic] missing: Unable to download webpage: HTTP Error 404: File not found (caused by "
           "<HTTPError 404: File not found>)\n"
        << local << int(Cause::NotFound) << false << "nothing at this address";
    // 410 Gone is treated the same as 404.
    row("run 2023+current: 410")
        << "ERROR: [generic] gone: Unable to download webpage: HTTP Error 410: Gone (caused by <HTTPError 410: Gone>)\n"
        << local << int(Cause::NotFound) << false << "nothing at this address";

    // HTTP 403: an update may help only on the video site itself.
    row("run 2023: 403 page")
        << "ERROR: [generic] None: Unable to download webpage: HTTP Error 403: Forbidden (caused by "
           "<HTTPError 403: 'Forbidden'>)" + reportSuffix + "\n"
        << local << int(Cause::Forbidden) << false << "refused";
    // A 403 on the media at a non-YouTube address: updating is not suggested.
    row("run 2023+current: 403 media")
        << fallingBack + "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"
        << local << int(Cause::Forbidden) << false << "refused";
    // The same text at YouTube sets updateMayHelp, because a 403 there may come from an outdated
    // yt-dlp.
    row("403 media from YouTube")
        << "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"
        << youtube << int(Cause::Forbidden) << true << "refused";
    // A YouTube subdomain other than www still counts as YouTube for the update flag.
    row("403 media from YouTube Music")
        << "ERROR: unable to download video data: HTTP Error 403: Forbidden\n"
        << "https://music.youtube.com/watch?v=dQw4w9WgXcQ" << int(Cause::Forbidden) << true << "refused";

    // Private, removed, unavailable.
    row("2023: YouTube private")
        << "ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've been granted access to this video\n"
        << youtube << int(Cause::VideoUnavailable) << false << "private, removed";
    // "Sign in" plus the cookies hint must not pull this toward SignInRequired, because "Private
    // video" decides the cause.
    row("current: YouTube private")
        << "ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've been granted access to this video"
               + cookiesHint + "\n"
        << youtube << int(Cause::VideoUnavailable) << false << "private, removed";
    // "Video unavailable" followed by a removal reason gives VideoUnavailable. The captcha and
    // rate-limit rows below also start with "Video unavailable" but must give other causes.
    row("YouTube removed")
        << "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This video has been removed by the uploader\n"
        << youtube << int(Cause::VideoUnavailable) << false << "private, removed";
    // Rows from other extractors cover the wordings "is private", "is unavailable", "no longer
    // available" and "does not exist".
    row("other site private")
        << "ERROR: [dailymotion] x7abc: This video is private\n" << local
        << int(Cause::VideoUnavailable) << false << "private, removed";
    row("other site unavailable")
        << "ERROR: [rutube] 12ab: This video is unavailable\n" << local
        << int(Cause::VideoUnavailable) << false << "private, removed";
    row("other site gone")
        << "ERROR: [vimeo] 123: This video is no longer available\n" << local
        << int(Cause::VideoUnavailable) << false << "private, removed";
    row("other site never was")
        << "ERROR: [peertube] 12: This video does not exist\n" << local
        << int(Cause::VideoUnavailable) << false << "private, removed";

    // YouTube's bot check; yt-dlp prints its curly apostrophe, which a console may mangle
    // (yt-dlp/yt-dlp#10707, #12175).
    row("2023: not a bot")
        << "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you’re not a bot. This helps protect our "
           "community. Learn more\n"
        << youtube << int(Cause::BotCheck) << true << "signed-in browser";
    // The newer bot-check line ends right after "not a bot". Each bot-check row checks one
    // different phrase of the sentence.
    row("current: not a bot")
        << "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you’re not a bot" + cookiesHint + "\n"
        << youtube << int(Cause::BotCheck) << true << "another network";
    // Only the apostrophe's bytes differ from the first bot-check row, so matching must not depend
    // on that character.
    row("Windows console: apostrophe mangled")
        << "ERROR: [youtube] rVXeIRY6H9c: Sign in to confirm you\xef\xbf\xbdre not a bot. This helps protect our "
           "community. Learn more\n"
        << youtube << int(Cause::BotCheck) << true << "signed-in browser";

    // Sign-in.
    row("current: please sign in")
        << "ERROR: [youtube] dQw4w9WgXcQ: Please sign in" + cookiesHint + "\n"
        << youtube << int(Cause::SignInRequired) << true << "sign-in";
    // Starts with "Video unavailable" yet expects SignInRequired, so the captcha phrase must be
    // recognised ahead of the generic unavailable one.
    row("current: captcha")
        << "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. YouTube is requiring a captcha challenge before "
           "playback\n"
        << youtube << int(Cause::SignInRequired) << true << "sign-in";
    // Every SignInRequired row expects updateMayHelp true, including this one at a non-YouTube
    // address.
    row("2023: registered users only")
        << "ERROR: [vimeo] 123: This video is only available for registered users. Use --cookies, "
           "--cookies-from-browser, --username and --password, or --netrc (vimeo) to provide account credentials\n"
        << local << int(Cause::SignInRequired) << true << "sign-in";
    // A "youtube:tab" extractor on a feed address: the "Login details are needed" wording gives
    // SignInRequired.
    row("2023+current: login details")
        << "ERROR: [youtube:tab] feed: Login details are needed to download this content. Use "
           "--cookies-from-browser or --cookies for the authentication. See  "
           "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually "
           "pass cookies\n"
        << "https://www.youtube.com/feed/history" << int(Cause::SignInRequired) << true << "sign-in";

    // Age-restricted: signing in, not updating, is what it takes.
    row("2023: YouTube age gate")
        << "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video may be inappropriate for "
           "some users.\n"
        << youtube << int(Cause::AgeRestricted) << false << "age-restricted";
    // Like the bot check, this begins "Sign in to confirm you", and only what follows separates
    // the age gate from the bot check.
    row("current: YouTube age gate")
        << "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video may be inappropriate for "
           "some users" + cookiesHint + "\n"
        << youtube << int(Cause::AgeRestricted) << false << "age-restricted";
    // "Requires authentication" and the account options in this line must not give SignInRequired,
    // because "age-restricted" decides. Updating is not suggested.
    row("other site age-restricted")
        << "ERROR: [niconico] sm9: This video is age-restricted and requires authentication. Use --cookies, "
           "--cookies-from-browser, --username and --password, --netrc-cmd, or --netrc (niconico) to provide "
           "account credentials\n"
        << local << int(Cause::AgeRestricted) << false << "age-restricted";

    // Not in this country; the lines after the first carry no "ERROR: ".
    row("YouTube: not in your country")
        << "ERROR: The uploader has not made this video available in your country.\nThis video is available "
           "in Germany, Austria.\nYou might want to use a VPN or a proxy server (with --proxy) to workaround.\n"
        << youtube << int(Cause::NotInThisCountry) << false << "country";
    // The other wording, "not available from your location due to geo restriction", gives the same
    // cause as "not made this video available in your country".
    row("geo restriction")
        << "ERROR: This video is not available from your location due to geo restriction\nYou might want to "
           "use a VPN or a proxy server (with --proxy) to workaround.\n"
        << local << int(Cause::NotInThisCountry) << false << "country";

    // For the channel's members, or to be bought: YouTube's reasons, passed on.
    row("members only (yt-dlp/yt-dlp#2392)")
        << "ERROR: [youtube] dQw4w9WgXcQ: Join this channel to get access to members-only content like this video, "
           "and other exclusive perks.\n"
        << youtube << int(Cause::MembersOnly) << false << "members";
    // A members-only notice that names a membership level.
    row("members of a level (ytdl-org/youtube-dl#29928)")
        << "ERROR: [youtube] zia8WGSmwBo: This video is available to this channel's members on level: MemberShrimp! "
           "(or any higher level). Join this channel to get access to members-only content and other exclusive "
           "perks.\n"
        << youtube << int(Cause::MembersOnly) << false << "members";
    // The app wording, "from your computer or Android app", must still read as members-only.
    row("members, from the app (Unrud/video-downloader#319)")
        << "ERROR: [youtube] epoGMzLgyFQ: Join this channel from your computer or Android app to get access to "
           "members-only content like this video.\n"
        << youtube << int(Cause::MembersOnly) << false << "members";
    // Paid content has its own cause, separate from members-only.
    row("payment")
        << "ERROR: [youtube] dQw4w9WgXcQ: This video requires payment to watch.\n"
        << youtube << int(Cause::PaymentRequired) << false << "bought or rented";

    // A live stream or premiere that has not begun, and when it will (jmbannon/ytdl-sub#1323).
    row("YouTube: live event in moments")
        << "ERROR: [youtube] dQw4w9WgXcQ: This live event will begin in a few moments.\n"
        << youtube << int(Cause::LiveNotStarted) << false << "This live stream begins in a few moments;";
    // An extractor tag with a "+" suffix still parses, and the waiting time "2 days" is copied
    // into the sentence.
    row("YouTube: live event in days")
        << "ERROR: [youtube+GetPOT] zDDmqpnkPy8: This live event will begin in 2 days.\n"
        << youtube << int(Cause::LiveNotStarted) << false << "This live stream begins in 2 days;";
    // A premiere gets its own phrase in the sentence ("This premiere begins in"), and its time is
    // copied in the same way.
    row("YouTube: premiere later")
        << "ERROR: [youtube+GetPOT] CviUGzWvm6w: Premieres in 6 hours\n"
        << youtube << int(Cause::LiveNotStarted) << false << "This premiere begins in 6 hours;";
    // When the time holds markup, the sentence leaves it out and falls back to the general "not
    // begun yet" wording.
    row("a time not in plain words is left out")
        << "ERROR: [youtube] dQw4w9WgXcQ: Premieres in <b>6</b> hours\n"
        << youtube << int(Cause::LiveNotStarted) << false << "not begun yet";
    // Other sites give no time, so the general wording is used.
    row("other site: event later")
        << "ERROR: [stageplus] 1: This event has not started yet.\n"
        << local << int(Cause::LiveNotStarted) << false << "not begun yet";

    // Turned away for a while.
    row("current: YouTube rate limit")
        << "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This content isn't available, try again later. "
           "The current session has been rate-limited by YouTube for up to an hour. It is recommended to use "
           "`-t sleep` to add a delay between video requests to avoid exceeding the rate limit. For more "
           "information, refer to  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#this-content-isnt-available-try-again-later\n"
        << youtube << int(Cause::TooManyRequests) << false << "for a while";
    // The rate-limit row above begins "Video unavailable" but must give TooManyRequests. A plain
    // HTTP 429 on the page gives the same cause.
    row("run 2023+current: 429")
        << "ERROR: [generic] toomany: Unable to download webpage: HTTP Error 429: Too Many Requests (caused by "
           "<HTTPError 429: Too Many Requests>)\n"
        << local << int(Cause::TooManyRequests) << false << "for a while";

    // No JavaScript runtime, or the challenge was not solved: only the warnings tell.
    row("current: no runtime, no format left")
        << noRuntime + noFormatLeft << youtube << int(Cause::ChallengeUnsolved) << true << "JavaScript";
    // A failed n challenge plus the only-images warning gives ChallengeUnsolved, so the challenge
    // warning outranks only-images.
    row("current: n challenge failed")
        << "WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing. Ensure you "
           "have a supported JavaScript runtime and challenge solver script distribution installed. Review any "
           "warnings presented before this message. For more details, refer to  "
           "https://github.com/yt-dlp/yt-dlp/wiki/EJS\n" + onlyImages + noFormatLeft
        << youtube << int(Cause::ChallengeUnsolved) << true << "JavaScript";
    // A solver script that was skipped also points to ChallengeUnsolved.
    row("current: solver script skipped")
        << "WARNING: [youtube] [jsc] Remote component challenge solver script (deno) was skipped. It may be "
           "required to solve JS challenges. You can enable the download with  --remote-components ejs:github  "
           "(recommended). For more information and alternatives, refer to  "
           "https://github.com/yt-dlp/yt-dlp/wiki/EJS\n" + noFormatLeft
        << youtube << int(Cause::ChallengeUnsolved) << true << "JavaScript";
    // The older signature-extraction warning counts as an unsolved challenge too.
    row("2023: signature not read")
        << "WARNING: [youtube] dQw4w9WgXcQ: Signature extraction failed: Some formats may be missing\n" + noFormatLeft
        << youtube << int(Cause::ChallengeUnsolved) << true << "JavaScript";
    // Here the challenge failure is the error itself, not a warning, so no warnings are needed.
    // The update flag is true at a non-YouTube address.
    row("current: challenge as the error")
        << "ERROR: [TikTok] 7123: Unable to solve JS challenge\n"
        << "https://www.tiktok.com/@a/video/7123" << int(Cause::ChallengeUnsolved) << true << "JavaScript";
    // Warnings only fill in a cause when the error is generic; a clear error keeps its own cause.
    row("warnings do not outrank a clear error")
        << noRuntime + "ERROR: [youtube] dQw4w9WgXcQ: Private video. Sign in if you've been granted access to "
                       "this video" + cookiesHint + "\n"
        << youtube << int(Cause::VideoUnavailable) << false << "private, removed";
    // An error that nothing recognises stays unrecognised even with a runtime warning in front of
    // it.
    row("warnings do not explain an unknown error")
        << noRuntime + "ERROR: [youtube] dQw4w9WgXcQ: Something new went wrong\n"
        << youtube << none << false << "";

    // Only images.
    row("2023+current: only images")
        << onlyImages + noFormatLeft << youtube << int(Cause::OnlyImages) << false << "still images";

    // Format not available.
    row("run 2023+current: no MP4 with sound")
        << fallingBack + "ERROR: [html5] webm-1: Requested format is not available. Use --list-formats for a "
                         "list of available formats\n"
        << local << int(Cause::FormatNotAvailable) << true << "chosen format";
    // "No video formats found!" followed by reportSuffix counts as a format problem, with an
    // update suggested.
    row("2023+current: no formats at all")
        << "ERROR: [youtube] dQw4w9WgXcQ: No video formats found!" + reportSuffix + "\n"
        << youtube << int(Cause::FormatNotAvailable) << true << "chosen format";

    // The file and the folder.
    row("run 2023+current: file name too long")
        << fallingBack + "ERROR: unable to open for writing: [Errno 36] File name too long: "
                         "'/tmp/fc/out/LLLLLLLLLLLLLLLLLLLL (1).mp4.part'\n"
        << local << int(Cause::FileNameTooLong) << false << "file name";
    // Windows error 206 is the long-path counterpart of errno 36.
    row("Windows: path too long")
        << "ERROR: unable to open for writing: [WinError 206] The filename or extension is too long: "
           "'C:\\Users\\me\\Videos\\LLLL.webm.part'\n"
        << youtube << int(Cause::FileNameTooLong) << false << "file name";
    // Blank lines between the warning and the error must not keep the error line from being found.
    row("run 2023+current: disk full")
        << fallingBack + "\n\nERROR: unable to write data: [Errno 28] No space left on device\n"
        << local << int(Cause::DiskFull) << false << "full";
    row("Windows: disk full")
        << "ERROR: unable to write data: [WinError 112] There is not enough space on the disk\n"
        << youtube << int(Cause::DiskFull) << false << "full";
    // Running out of space while converting gives DiskFull and not ConversionFailed, so the space
    // phrase must win over "Postprocessing".
    row("disk full while converting")
        << "ERROR: Postprocessing: audio conversion failed: Error writing trailer: No space left on device\n"
        << youtube << int(Cause::DiskFull) << false << "full";
    row("run 2023+current: read-only folder")
        << fallingBack + "ERROR: unable to open for writing: [Errno 13] Permission denied: "
                         "'/tmp/fc/ro/Test Clip (1).mp4.part'\n"
        << local << int(Cause::FolderNotWritable) << false << "may not write";
    // Being refused permission to create a folder counts as an unwritable folder, the same as
    // being refused a file.
    row("run 2023: folder in a read-only folder")
        << fallingBack + "ERROR: unable to create directory [Errno 13] Permission denied: '/tmp/fc/ro/sub'\n"
        << local << int(Cause::FolderNotWritable) << false << "may not write";
    // A read-only file system (errno 30) is grouped with denied permission.
    row("run 2023+current: read-only disk")
        << fallingBack + "ERROR: unable to open for writing: [Errno 30] Read-only file system: "
                         "'/tmp/fc/rofs/Test Clip (1).mp4.part'\n"
        << local << int(Cause::FolderNotWritable) << false << "may not write";
    // Windows "Access is denied" with error 5 also gives FolderNotWritable.
    row("Windows: access denied")
        << "ERROR: unable to open for writing: [WinError 5] Access is denied: 'C:\\Windows\\x.webm.part'\n"
        << youtube << int(Cause::FolderNotWritable) << false << "may not write";
    // The older lowercase "unable to create directory" with no colon. The next row has a capital
    // letter and a colon, and both must match.
    row("run 2023: folder is a file")
        << fallingBack + "ERROR: unable to create directory [Errno 17] File exists: '/tmp/fc/afile'\n"
        << local << int(Cause::FolderIsAFile) << false << "leads to a file";
    // The newer directory error wording with errno 17.
    row("run current: folder is a file")
        << fallingBack + "ERROR: Unable to create directory: [Errno 17] File exists: '/tmp/fc/afile'\n"
        << local << int(Cause::FolderIsAFile) << false << "leads to a file";
    // Errno 20: a file sits partway along the path, and this also gives FolderIsAFile.
    row("run current: folder under a file")
        << fallingBack + "ERROR: Unable to create directory: [Errno 20] Not a directory: '/tmp/fc/afile/sub'\n"
        << local << int(Cause::FolderIsAFile) << false << "leads to a file";
    // Windows error 183 is its version of "file exists".
    row("Windows: folder is a file")
        << "ERROR: Unable to create directory: [WinError 183] Cannot create a file when that file already "
           "exists: 'C:\\Users\\me\\clip'\n"
        << youtube << int(Cause::FolderIsAFile) << false << "leads to a file";

    // FFmpeg.
    row("run 2023+current: conversion failed")
        << fallingBack + "ERROR: Postprocessing: audio conversion failed: Conversion failed!\n"
        << local << int(Cause::ConversionFailed) << false << "FFmpeg";
    // "WARNING:" inside an ERROR line is still part of the error, and the ffprobe failure gives
    // ConversionFailed.
    row("run 2023+current: not media")
        << fallingBack + "ERROR: Postprocessing: WARNING: unable to obtain file audio codec with ffprobe\n"
        << local << int(Cause::ConversionFailed) << false << "FFmpeg";
    // Missing ffprobe and ffmpeg are reported under ConversionFailed, the same as a failed
    // conversion.
    row("run 2023: FFmpeg missing")
        << fallingBack + "ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the "
                         "path using --ffmpeg-location\n"
        << local << int(Cause::ConversionFailed) << false << "FFmpeg";

    // The site answered in a way this yt-dlp cannot read.
    row("2023: unable to extract")
        << "ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id" + reportSuffix + "\n"
        << youtube << int(Cause::SiteNotUnderstood) << true << "cannot read";
    // The newer "Failed to extract any player response" reads as SiteNotUnderstood, like "Unable
    // to extract" above.
    row("current: no player response")
        << "ERROR: [youtube] dQw4w9WgXcQ: Failed to extract any player response" + reportSuffix + "\n"
        << youtube << int(Cause::SiteNotUnderstood) << true << "cannot read";

    // The site fails, breaks off or stops: yt-dlp tries again, then gives up.
    row("run 2023+current: server error on the page")
        << "ERROR: [generic] servererror: Unable to download webpage: HTTP Error 500: Internal Server Error "
           "(caused by <HTTPError 500: Internal Server Error>)\n"
        << local << int(Cause::ServerError) << false << "error of its own";
    // A server error ending in "Giving up after 10 retries" keeps ServerError and does not fall to
    // GaveUp, so the HTTP code is checked before the retry wording.
    row("run 2023+current: server error on the media")
        << "ERROR: [download] Got error: HTTP Error 503: Service Unavailable. Giving up after 10 retries\n"
        << local << int(Cause::ServerError) << false << "error of its own";
    // A byte shortfall in the older wording gives TransferBroken.
    row("run 2023: closed mid-file, or announced too much")
        << "ERROR: [download] Got error: Downloaded 213854 bytes, expected 641562 bytes. Giving up after 10 retries\n"
        << local << int(Cause::TransferBroken) << false << "broke off";
    // The newer "bytes read, more expected" wording gives the same cause.
    row("run current: closed mid-file, or announced too much")
        << "ERROR: [download] Got error: 213854 bytes read, 427708 more expected. Giving up after 10 retries\n"
        << local << int(Cause::TransferBroken) << false << "broke off";
    row("run 2023: stopped sending")
        << "ERROR: [download] Got error: timed out. Giving up after 10 retries\n"
        << local << int(Cause::StoppedSending) << false << "stopped sending";
    // The doubled period before "Giving up" must not stop the read timeout from giving
    // StoppedSending.
    row("run current: stopped sending")
        << "ERROR: [download] Got error: HTTPConnectionPool(host='127.0.0.1', port=8765): Read timed out.. Giving up "
           "after 10 retries\n"
        << local << int(Cause::StoppedSending) << false << "stopped sending";
    // Any other error that ends in retries and giving up falls to GaveUp.
    row("any other failure, retried")
        << "ERROR: [download] Got error: [SSL: DECRYPTION_FAILED_OR_BAD_RECORD_MAC] bad record mac. Giving up after "
           "10 retries\n"
        << youtube << int(Cause::GaveUp) << false << "gave up";

    // The disk takes no file this large.
    row("run 2023+current: size limit while downloading")
        << "ERROR: unable to write data: [Errno 27] File too large\n" << local << int(Cause::FileTooLarge) << false
        << "4 GB";
    // Windows error 223 is the counterpart of errno 27, and the sentence names the 4 GB limit.
    row("Windows: FAT32 while downloading")
        << "ERROR: unable to write data: [WinError 223] The file size exceeds the limit allowed and cannot be saved\n"
        << youtube << int(Cause::FileTooLarge) << false << "4 GB";

    // Not recognised: yt-dlp's words alone.
    row("a crash's last line") << "Traceback (most recent call last):\nKeyError: 'title'\n" << youtube
                               << none << false << "";
    // Warnings with no error line give no diagnosis.
    row("only warnings") << fallingBack << local << none << false << "";
    // Empty output gives no diagnosis.
    row("nothing") << "" << youtube << none << false << "";
}

// Runs diagnose on one row and checks the cause, the flag and the sentence's form.
void TestFailureCauses::diagnose()
{
    QFETCH(QString, stderrText);
    QFETCH(QString, url);
    QFETCH(int, cause);
    QFETCH(bool, updateMayHelp);
    QFETCH(QString, says);

    // As a fetch would read it: the error lines, and the warnings for what they leave unsaid.
    const auto diagnosis = FailureCauses::diagnose(YtDlpOutput::errorText(stderrText), url,
                                                   YtDlpOutput::warningText(stderrText));
    // A row marked -1 must give an empty optional, and any other row must give a value.
    QCOMPARE(diagnosis.has_value(), cause >= 0);
    // Rows with no diagnosis have nothing more to check, and their phrase is empty.
    if (!diagnosis)
        return;
    // The cause is compared as an int because the table column stores it that way.
    QCOMPARE(int(diagnosis->cause), cause);
    QCOMPARE(diagnosis->updateMayHelp, updateMayHelp);
    // On failure QVERIFY2 prints the whole sentence, so the wording that missed the phrase can be
    // seen.
    QVERIFY2(diagnosis->sentence.contains(says), qPrintable(diagnosis->sentence));
    // One short sentence, on one line, ending as a sentence does.
    QVERIFY(!diagnosis->sentence.contains(u'\n') && diagnosis->sentence.endsWith(u'.'));
    // Every sentence must be at most 130 characters, on top of being one line that ends with a
    // period.
    QVERIFY2(diagnosis->sentence.size() <= 130, qPrintable(diagnosis->sentence));
}

// Rows check that only the host decides: case, spaces, scheme and subdomain are tolerated, while
// look-alikes and names elsewhere in the address are not.
void TestFailureCauses::knownVideoSite_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("known");

    QTest::newRow("www") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ" << true;
    // Surrounding spaces and an uppercase scheme and host are still accepted, so the address must
    // be trimmed and compared without regard to case.
    QTest::newRow("bare, mixed case, spaces") << " HTTPS://YouTube.com/shorts/abc " << true;
    QTest::newRow("no scheme, mobile") << "m.youtube.com/watch?v=abc" << true;
    QTest::newRow("short host") << "https://youtu.be/dQw4w9WgXcQ" << true;
    QTest::newRow("embed host") << "https://www.youtube-nocookie.com/embed/abc" << true;
    // A host that only ends in the same letters, without a dot before them, is rejected.
    QTest::newRow("look-alike host") << "https://notyoutube.com/watch?v=abc" << false;
    // The name appears in the path, not the host.
    QTest::newRow("name in the path") << "http://127.0.0.1/youtube.com/watch" << false;
    // The name as a leading label of another domain's host is rejected, so the match must be on
    // the end of the host.
    QTest::newRow("name as a subdomain") << "https://youtube.com.example.org/watch" << false;
    // Text with no host is rejected rather than guessed at.
    QTest::newRow("not an address") << "not a url" << false;
}

// Compares isKnownVideoSite's answer with the row's expected value.
void TestFailureCauses::knownVideoSite()
{
    QFETCH(QString, url);
    QFETCH(bool, known);
    QCOMPARE(FailureCauses::isKnownVideoSite(url), known);
}

// Error text is passed here already stripped of the "ERROR: " prefix, as errorText would return
// it, and diagnose is called without warnings.
void TestFailureCauses::failureMessage_data()
{
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("expected"); // %1: the diagnosis's sentence
    QTest::addColumn<QString>("details");

    // Its first line reads as SiteNotUnderstood, which sets updateMayHelp, so the hint is used.
    // The second line checks that details keep every line.
    const QString told = QStringLiteral("[youtube] dQw4w9WgXcQ: Unable to extract uploader id\nsecond line");
    const QString hint = QStringLiteral("Your yt-dlp is old.");
    // With a diagnosis and a hint, the text is the sentence, a blank line, then the hint, and
    // details hold yt-dlp's lines unchanged.
    QTest::newRow("sentence and hint; yt-dlp's lines behind") << told << youtube << hint
                                                              << "%1\n\n" + hint << told;
    // An empty hint leaves the text as the sentence alone.
    QTest::newRow("no hint given") << told << youtube << "" << "%1" << told;
    const QString full = QStringLiteral("unable to write data: [Errno 28] No space left on device");
    // DiskFull sets no update flag, so the hint is dropped even though one was given.
    QTest::newRow("hint where an update cannot help") << full << youtube << hint << "%1" << full;
    // Without a diagnosis, yt-dlp's lines become the text itself, details stay empty and the hint
    // is dropped.
    QTest::newRow("unrecognised: yt-dlp's lines alone, no hint")
        << "Something new went wrong" << youtube << hint << "Something new went wrong" << "";
    // Empty error text gives an empty message and empty details.
    QTest::newRow("nothing at all") << "" << youtube << hint << "" << "";
}

// Fills the %1 in the expected text with the diagnosis's sentence, then compares both fields of
// the message.
void TestFailureCauses::failureMessage()
{
    QFETCH(QString, errorText);
    QFETCH(QString, url);
    QFETCH(QString, hint);
    QFETCH(QString, expected);
    QFETCH(QString, details);

    // Called without a warnings argument, so only the error text decides here.
    const auto diagnosis = FailureCauses::diagnose(errorText, url);
    // Only diagnosed rows contain %1. Qt's QString::arg warns when there is no placeholder, so it
    // is skipped for the other rows.
    if (diagnosis)
        expected = expected.arg(diagnosis->sentence);
    // The optional diagnosis is passed in as it is, so the unrecognised case is handled inside
    // failureMessage.
    const auto message = FailureCauses::failureMessage(diagnosis, errorText, hint);
    QCOMPARE(message.text, expected);
    QCOMPARE(message.details, details);
}

// Builds a challenge diagnosis from the no-runtime warning, then checks how withUsableRuntime
// changes it and that it leaves other causes alone.
void TestFailureCauses::challengeWithUsableRuntime()
{
    // With a Deno yt-dlp can use, a challenge left unsolved is its solver's fault, not a missing
    // runtime; other causes stay as they are.
    const QString unsolved = noRuntime + noFormatLeft;
    // Goes through the same error and warning split as the diagnose rows.
    const auto challenge = FailureCauses::diagnose(YtDlpOutput::errorText(unsolved), youtube,
                                                   YtDlpOutput::warningText(unsolved));
    // The precondition for the rest: without this cause, the checks below would test nothing.
    QVERIFY(challenge && challenge->cause == Cause::ChallengeUnsolved);
    // By default the sentence assumes a missing runtime and suggests installing one.
    QVERIFY2(challenge->sentence.contains(QStringLiteral("installing Deno")), qPrintable(challenge->sentence));
    // Returns an adjusted copy of the diagnosis; the original is not used afterwards.
    const auto withDeno = FailureCauses::withUsableRuntime(*challenge);
    QVERIFY2(withDeno.sentence.contains(QStringLiteral("solver is out of date")), qPrintable(withDeno.sentence));
    QVERIFY(!withDeno.sentence.contains(QStringLiteral("installing Deno")));
    // An outdated solver is something an update may fix, so the flag must be set.
    QVERIFY(withDeno.updateMayHelp);

    // diagnosisOf builds a diagnosis straight from a cause and an address, without any stderr
    // text.
    const auto other = FailureCauses::diagnosisOf(Cause::BotCheck, youtube);
    // For any cause other than an unsolved challenge, the sentence must come back unchanged.
    QCOMPARE(FailureCauses::withUsableRuntime(other).sentence, other.sentence);
}

// Creates the application and the main function that runs every private slot of TestFailureCauses.
QTEST_MAIN(TestFailureCauses)
#include "tst_failurecauses.moc"
