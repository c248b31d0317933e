/*
 * Exercises DownloadManager end to end against the FAKE_YTDLP program, whose behaviour each test
 * sets through StandInYtDlp (mode, exit code, stderr, version, title) and whose every invocation
 * is appended to runs.log in the shared temporary folder. Each test builds a DownloadManager over
 * a RecordingMessages sink and a tool locator, drives one or more requests, mostly through
 * runRequest, then checks the recorded boxes, the logged invocations and the files left on disk.
 * init clears the boxes and the log before every test, and cleanup waits for
 * ChildProcess::stillEnding() to reach zero before the logging setup is dropped. Folder tests also
 * call absoluteOutputFolder directly while changing the working folder and HOME, restoring both
 * through scope guards.
 */
#include <optional>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

#include "childprocess.h"
#include "downloadmanager.h"
#include "fetchoptions.h"
#include "folders.h"
#include "recordingmessages.h"
#include "standinytdlp.h"
#include "testffmpeg.h"
#include "toolsource.h"
#include "toolupdate.h"

using Box = RecordingMessages::Box;

namespace {

// The environment holds text in the system's code page on Windows (UTF-8 on Linux).
QByteArray localText(const QByteArray &utf8)
{
    // Goes through QString so bytes written here as UTF-8 reach StandInYtDlp in the local 8-bit
    // encoding; on a UTF-8 Linux system they pass through unchanged.
    return QString::fromUtf8(utf8).toLocal8Bit();
}

ToolPaths fakeTools()
{
    // The default locator: FAKE_YTDLP as yt-dlp plus the test FFmpeg folder. Tests that need a
    // tool to be missing pass their own callable of the same shape instead.
    return {QStringLiteral(FAKE_YTDLP), testFfmpegFolder()};
}

} // namespace

// QTest runs each private slot as a test, feeding every *_data slot's rows to the slot of the same
// name without the suffix.
class TestDownloadRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void missingInputs_data();
    void missingInputs();
    void pastedSpacesAreNotPartOfTheInputs();
    void progressNeverFallsBack();
    void outcomeBoxes_data();
    void outcomeBoxes();
    void failureTexts_data();
    void failureTexts();
    void oneRequestAtATime();
    void outdatedYtDlpHint_data();
    void outdatedYtDlpHint();
    void versionIsLearnedOncePerRun();
    void failureWaitsNoLongerThanCancel();
    void cancelShowsCancelled();
    void folderNamesStayLiteral_data();
    void folderNamesStayLiteral();
    void failureNamesTheSaveFolder();
    void folderAsUsersMeanIt_data();
    void folderAsUsersMeanIt();
    void relativeFolderFromTheProgramFolder();
#ifndef Q_OS_WIN
    void homeFolderFromTheAccount();
    void unknownHomeFolderIsAPlainError();
#endif

private:
    // Runs one request to its end; the boxes it showed are in m_messages.
    bool runRequest(DownloadManager &request, const QString &url, const QString &format,
                    const QString &folder);
    // Each entry is the text of one invocation of FAKE_YTDLP as logged, split on the "--end--"
    // marker line.
    QStringList loggedRuns() const;
    // The runs that fetched, leaving out the version look-ups that follow a failure.
    QStringList fetchRuns() const;

    // Collects every box DownloadManager would show; tests read kind, title, text and details from
    // its boxes list.
    RecordingMessages m_messages;
    // Lives as long as the test object: it holds runs.log and is the save folder for most
    // requests, so files saved there must be removed by the test that made them.
    QTemporaryDir m_dir;
    // Every test's stand-in logs its runs into runs.log.
    std::optional<StandInYtDlp> m_loggingStandIn;
};

// Runs before every test function and before each of its data rows.
void TestDownloadRequest::init()
{
    // m_messages is a member, so without this the boxes of earlier rows would still be counted.
    m_messages.boxes.clear();
    // The old log is removed first so loggedRuns and fetchRuns count only this test's invocations;
    // emplace destroys any previous StandInYtDlp before building the new one.
    QFile::remove(m_dir.filePath(QStringLiteral("runs.log")));
    m_loggingStandIn.emplace().setLog(m_dir.filePath(QStringLiteral("runs.log")));
}

// QTRY_COMPARE keeps the event loop turning while it polls, which is where stopped children are
// reaped and the count drops.
void TestDownloadRequest::cleanup()
{
    // What a test's request left to end is gone before the test's folders go.
    QTRY_COMPARE(ChildProcess::stillEnding(), 0);
    // Dropped only after the wait, so the log setting stays in place while a child might still be
    // ending.
    m_loggingStandIn.reset();
}

// Returns false only when a started request does not finish within 20 seconds.
bool TestDownloadRequest::runRequest(DownloadManager &request, const QString &url, const QString &format,
                                     const QString &folder)
{
    // The spy exists before download is called, so a finished emitted during the call is not
    // missed.
    QSignalSpy finished(&request, &DownloadManager::finished);
    request.download(url, format, folder);
    // A request refused at once (a missing input, say) is not running after download returns, and
    // there is nothing to wait for.
    return request.isRunning() ? finished.wait(20000) : true;
}

QStringList TestDownloadRequest::loggedRuns() const
{
    QFile log(m_dir.filePath(QStringLiteral("runs.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the last marker:
    // "a\n--end--\n--version\n--end--\n" gives "a\n" and "--version\n".
    return QString::fromUtf8(log.readAll()).split(QStringLiteral("--end--\n"), Qt::SkipEmptyParts);
}

QStringList TestDownloadRequest::fetchRuns() const
{
    QStringList runs = loggedRuns();
    // A look-up run is logged as exactly "--version\n", so only runs whose whole argument list is
    // that one flag are removed.
    runs.removeAll(QStringLiteral("--version\n"));
    return runs;
}

void TestDownloadRequest::missingInputs_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    // Only the first missing input is named.
    QTest::newRow("all empty") << "" << "" << "" << "Please enter a YouTube URL.";
    QTest::newRow("no address") << "" << "mp3" << "/tmp" << "Please enter a YouTube URL.";
    QTest::newRow("no format or folder") << "http://127.0.0.1:9/v" << "" << "" << "Please select a format.";
    QTest::newRow("no folder") << "http://127.0.0.1:9/v" << "mp4" << "" << "Please select a save folder.";
}

void TestDownloadRequest::missingInputs()
{
    QFETCH(QString, url);
    QFETCH(QString, format);
    QFETCH(QString, folder);
    QFETCH(QString, expected);

    // The locator is passed as a function, so the tool paths are asked for only when the request
    // needs them.
    DownloadManager request(m_messages, fakeTools);
    QSignalSpy started(&request, &DownloadManager::started);
    request.download(url, format, folder);

    QCOMPARE(m_messages.boxes.size(), 1);
    QCOMPARE(m_messages.boxes[0].kind, Box::Kind::Error);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Error"));
    QCOMPARE(m_messages.boxes[0].text, expected);
    QVERIFY(!request.isRunning());
    // Validation fails before anything starts: no started signal and no logged invocation.
    QCOMPARE(started.count(), 0);
    QVERIFY(loggedRuns().isEmpty());
}

void TestDownloadRequest::pastedSpacesAreNotPartOfTheInputs()
{
    StandInYtDlp standIn;
    standIn.setMode("save");
    DownloadManager request(m_messages, fakeTools);
    // Blank is missing, as empty is.
    QVERIFY(runRequest(request, QStringLiteral(" \n\t "), QStringLiteral("mp4"), m_dir.path()));
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Error")});
    QCOMPARE(m_messages.boxes[0].text, QStringLiteral("Please enter a YouTube URL."));
    QVERIFY(loggedRuns().isEmpty());

    m_messages.boxes.clear();
    const QString folder = m_dir.filePath(QStringLiteral("f"));
    // Both the URL and the folder carry leading and trailing whitespace, including CR and LF,
    // which must be trimmed before use.
    QVERIFY(runRequest(request, QStringLiteral("\n https://example.invalid/v \r\n"), QStringLiteral("mp3"),
                       QStringLiteral("  ") + folder + QStringLiteral(" \n")));
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Success")});
    const QStringList runs = fetchRuns();
    QCOMPARE(runs.size(), 1);
    // The trimmed URL is the last argument, after a "--" that ends yt-dlp's options.
    QVERIFY2(runs[0].endsWith(QStringLiteral("\n--\nhttps://example.invalid/v\n")), qPrintable(runs[0]));
    // One folder "f", not a second one named "f " beside it.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Clip.mp3")));
    // Only one directory matches "f*", so the folder name was trimmed and not created a second
    // time with a trailing space.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("f*")}, QDir::Dirs), QStringList{QStringLiteral("f")});
}

void TestDownloadRequest::progressNeverFallsBack()
{
    StandInYtDlp standIn;
    standIn.setMode("fragments");
    DownloadManager request(m_messages, fakeTools);
    QList<int> percents;
    // Only the Downloading stage is collected; other stages may report their own percentages.
    connect(&request, &DownloadManager::progress, this, [&](MediaFetch::Stage stage, int percent) {
        if (stage == MediaFetch::Stage::Downloading)
            percents.append(percent);
    });
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp4"), m_dir.path()));
    QCOMPARE(m_messages.titles().last(), QStringLiteral("Success"));
    // Pieces 1 3 2 5 4 ? 7 6 8 of 8 show as 12 37 37 62 62 62 87 87 100.
    QCOMPARE(percents, (QList<int>{12, 37, 37, 62, 62, 62, 87, 87, 100}));
}

void TestDownloadRequest::outcomeBoxes_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("lastText");

    // mp3 and wav success show one box; mp4 success shows "Download Complete" before "Success";
    // any failure shows a single "Error" box quoting stderr without its "ERROR: " prefix.
    QTest::newRow("mp3 saved") << "mp3" << QByteArray("save") << QStringList{"Success"}
                               << "The video has been successfully downloaded as mp3.";
    QTest::newRow("wav saved") << "wav" << QByteArray("save") << QStringList{"Success"}
                               << "The video has been successfully downloaded as wav.";
    QTest::newRow("mp4 saved") << "mp4" << QByteArray("save")
                               << QStringList{"Download Complete", "Success"}
                               << "The video has been successfully downloaded as mp4.";
    QTest::newRow("mp4 failed") << "mp4" << QByteArray("fail") << QStringList{"Error"}
                                << "An error occurred during download:\nno such video";
    QTest::newRow("mp3 failed") << "mp3" << QByteArray("fail") << QStringList{"Error"}
                                << "An error occurred during download:\nno such video";
}

void TestDownloadRequest::outcomeBoxes()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, mode);
    QFETCH(QStringList, titles);
    QFETCH(QString, lastText);

    const QString saved = m_dir.filePath(QStringLiteral("Clip.") + format);
    StandInYtDlp standIn;
    // The title names the full path of the saved file, so the saved file lands in m_dir as
    // Clip.<format>.
    standIn.setMode(mode).setTitle(saved.toLocal8Bit()).setStderr("ERROR: no such video\n");

    DownloadManager request(m_messages, fakeTools);
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), format, m_dir.path()));
    QCOMPARE(m_messages.titles(), titles);
    QCOMPARE(m_messages.boxes.last().text, lastText);
    if (format == u"mp4" && mode == "save")
        QCOMPARE(m_messages.boxes[0].text, QStringLiteral("The video has been successfully downloaded."));

    // The window takes the next request after either outcome.
    m_messages.boxes.clear();
    // The same DownloadManager takes a second request after the first ended in either success or
    // failure.
    standIn.setMode("save");
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), format, m_dir.path()));
    QCOMPARE(m_messages.titles().last(), QStringLiteral("Success"));
    // Removed so later rows and tests start without a Clip file in the shared folder.
    QFile::remove(saved);
}

void TestDownloadRequest::failureTexts_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QByteArray>("stderrText");
    // fake gives both tools, none gives an empty ToolPaths, and no-ffmpeg points FFmpeg at an
    // empty folder.
    QTest::addColumn<QString>("tools"); // fake | none | no-ffmpeg
    QTest::addColumn<QString>("expected");

    // Each expected text is only the start of the box's text, after the shared "An error occurred
    // during download:" prefix.
    QTest::newRow("silent failure") << "mp3" << QByteArray("fail") << QByteArray("2") << QByteArray()
                                    << "fake" << "yt-dlp stopped with exit code 2 without saying why.";
    QTest::newRow("crash") << "mp4" << QByteArray("crash") << QByteArray() << QByteArray()
                           << "fake" << "yt-dlp stopped unexpectedly.";
    QTest::newRow("success without a file") << "mp4" << QByteArray("exit") << QByteArray("0") << QByteArray()
                                            << "fake" << "yt-dlp finished without saving a file into the folder.";
    QTest::newRow("no complete mp4 stream")
        << "mp4" << QByteArray("fail") << QByteArray("1")
        << QByteArray("ERROR: [html5] x: Requested format is not available. Use --list-formats for a list of available formats\n")
        << "fake" << "This video is not offered with both picture and sound in a form an MP4 file can hold, so it "
                     "cannot be saved as MP4. Try MP3 or WAV for its sound.";
    QTest::newRow("live stream still running")
        << "mp3" << QByteArray("live") << QByteArray() << QByteArray()
        << "fake" << "This live stream is still running, and Clipwarden saves only what has ended; try again once it has.";
    QTest::newRow("no yt-dlp") << "mp4" << QByteArray("exit") << QByteArray("0") << QByteArray()
                               << "none" << "yt-dlp, the program that fetches the media, was not found. Install it (on Debian or Ubuntu: sudo apt install yt-dlp)";
    // FFmpeg is not fetched: the user is told how to put it back, in this platform's way.
    QTest::newRow("no ffmpeg") << "wav" << QByteArray("exit") << QByteArray("0") << QByteArray()
                               << "no-ffmpeg" << "FFmpeg, the program that converts the audio, was not found.";
    QTest::newRow("no ffmpeg, video") << "mp4" << QByteArray("exit") << QByteArray("0") << QByteArray()
                                      << "no-ffmpeg" << "FFmpeg, the program that puts the video into its MP4 file, was not found.";
}

void TestDownloadRequest::failureTexts()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, exitCode);
    QFETCH(QByteArray, stderrText);
    QFETCH(QString, tools);
    QFETCH(QString, expected);

    StandInYtDlp standIn;
    standIn.setMode(mode).setExit(exitCode).setStderr(localText(stderrText));
    // An existing but empty folder, so FFmpeg is missing there even though the folder itself is
    // found.
    const QString emptyDir = m_dir.filePath(QStringLiteral("empty"));
    QDir().mkpath(emptyDir);
    RequestSession::ToolLocator locate = fakeTools;
    if (tools == u"none")
        locate = [] { return ToolPaths{}; };
    else if (tools == u"no-ffmpeg")
        locate = [emptyDir] { return ToolPaths{QStringLiteral(FAKE_YTDLP), emptyDir}; };

    DownloadManager request(m_messages, locate);
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), format, m_dir.path()));
    // A missing yt-dlp is one question that says so and offers current tools; declined here, the
    // request runs on and says plainly what is missing.
    if (tools == u"none") {
        QCOMPARE(m_messages.titles(), (QStringList{QStringLiteral("Get current tools"), QStringLiteral("Error")}));
        QVERIFY2(m_messages.boxes[0].text.contains(QStringLiteral("github.com/yt-dlp/yt-dlp")),
                 qPrintable(m_messages.boxes[0].text));
        m_messages.boxes.removeFirst();
    }
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Error")});
    const QString prefix = QStringLiteral("An error occurred during download:\n");
    // startsWith because the text may go on after the reason, as it does with the FFmpeg remedy
    // checked below.
    QVERIFY2(m_messages.boxes[0].text.startsWith(prefix + expected), qPrintable(m_messages.boxes[0].text));
    if (tools == u"no-ffmpeg")
        QVERIFY2(m_messages.boxes[0].text.endsWith(ffmpegRemedy(emptyDir)), qPrintable(m_messages.boxes[0].text));
    // Only the mp4-stream row gives stderr; the details hold yt-dlp's line without its "ERROR: "
    // prefix.
    if (!stderrText.isEmpty())
        QVERIFY2(m_messages.boxes[0].details.startsWith(QStringLiteral("[html5] x: Requested format is not available.")),
                 qPrintable(m_messages.boxes[0].details));
    // A missing program is found before anything runs.
    QCOMPARE(fetchRuns().size(), tools == u"fake" ? 1 : 0);
}

void TestDownloadRequest::oneRequestAtATime()
{
    StandInYtDlp standIn;
    standIn.setMode("hang");
    {
        DownloadManager request(m_messages, fakeTools);
        // hang mode keeps the first request running, so the second download arrives while it is
        // busy.
        request.download(QStringLiteral("http://127.0.0.1:9/a"), QStringLiteral("mp4"), m_dir.path());
        QVERIFY(request.isRunning());
        request.download(QStringLiteral("http://127.0.0.1:9/b"), QStringLiteral("mp4"), m_dir.path());
        QTRY_COMPARE(fetchRuns().size(), 1);
        // Leaves time for a wrongly started second request to log its invocation before the count
        // is checked again.
        QTest::qWait(200);
        QCOMPARE(fetchRuns().size(), 1);
        // The run that exists belongs to the first address, so the second request was ignored, not
        // queued in its place.
        QVERIFY(fetchRuns()[0].contains(QStringLiteral("http://127.0.0.1:9/a")));
    }
    // Destroying the handler mid-request ends its yt-dlp without showing anything.
    QVERIFY(m_messages.boxes.isEmpty());
}

void TestDownloadRequest::outdatedYtDlpHint_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("stderrText");
    // The version is dated this many days before today; only the bot-check failure with the
    // 200-day-old version expects the hint.
    QTest::addColumn<int>("daysOld");
    QTest::addColumn<bool>("hint");

    const QByteArray botCheck = "ERROR: [youtube] abc: Sign in to confirm you\xe2\x80\x99re not a bot\n";
    const QByteArray notFound = "ERROR: [generic] v: Unable to download webpage: HTTP Error 404: Not Found\n";
    QTest::newRow("bot check, old yt-dlp") << QByteArray("fail") << botCheck << 200 << true;
    QTest::newRow("bot check, current yt-dlp") << QByteArray("fail") << botCheck << 10 << false;
    QTest::newRow("404, old yt-dlp") << QByteArray("fail") << notFound << 200 << false;
    QTest::newRow("not recognised, old yt-dlp") << QByteArray("fail") << QByteArray("ERROR: odd\n") << 200 << false;
    QTest::newRow("success, old yt-dlp") << QByteArray("save") << botCheck << 200 << false;
    QTest::newRow("crash, old yt-dlp") << QByteArray("crash") << botCheck << 200 << false;
}

void TestDownloadRequest::outdatedYtDlpHint()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, stderrText);
    QFETCH(int, daysOld);
    QFETCH(bool, hint);

    // Formatted yyyy.MM.dd, the form the age in the expected sentence is computed from.
    const QString version = QDate::currentDate().addDays(-daysOld).toString(QStringLiteral("yyyy.MM.dd"));
    StandInYtDlp standIn;
    standIn.setMode(mode).setVersion(version.toLatin1()).setStderr(localText(stderrText));

    DownloadManager request(m_messages, fakeTools);
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp4"), m_dir.path()));
    const QString text = m_messages.boxes.first().text;
    // The hint names both the version string and its age in days, and must be present exactly when
    // the row expects it.
    QCOMPARE(text.contains(QStringLiteral("Your yt-dlp is version %1, %2 days old").arg(version).arg(daysOld)), hint);
    if (hint) {
        // The hint is set off from the failure text by a blank line.
        QVERIFY2(text.contains(QStringLiteral("\n\nYour yt-dlp")), qPrintable(text));
        // yt-dlp's own words wait behind the box's details.
        QCOMPARE(m_messages.boxes.first().details, QStringLiteral("[youtube] abc: Sign in to confirm you’re not a bot"));
    }
    // The version is asked once, beside the request, whatever its outcome.
    QTRY_COMPARE(loggedRuns().filter(QStringLiteral("--version")).size(), 1);
    // The save row leaves Clip.mp4 in the shared folder; it is removed so later tests start
    // without it.
    QFile::remove(m_dir.filePath(QStringLiteral("Clip.mp4")));
}

void TestDownloadRequest::versionIsLearnedOncePerRun()
{
    StandInYtDlp standIn;
    standIn.setMode("fail").setVersion("2023.03.04");
    standIn.setStderr("ERROR: [youtube] abc: Sign in to confirm you\xe2\x80\x99re not a bot\n");

    DownloadManager request(m_messages, fakeTools);
    // Boxes are not cleared between runs, so each run is checked against the tail of the growing
    // list.
    for (int run = 1; run <= 3; ++run) {
        QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp3"), m_dir.path()));
        // On the first run the hint is in the next-to-last box, on the later runs in the last one.
        QVERIFY(m_messages.boxes.at(m_messages.boxes.size() - (run == 1 ? 2 : 1)).text.contains(QStringLiteral("Your yt-dlp is version 2023.03.04")));
        // Once known, a failure comes with no yt-dlp started beyond the request's own.
        QCOMPARE(fetchRuns().size(), run);
        // Still one look-up after three failed requests: the version learned on the first run is
        // reused.
        QCOMPARE(loggedRuns().filter(QStringLiteral("--version")).size(), 1);
    }
}

void TestDownloadRequest::failureWaitsNoLongerThanCancel()
{
    // yt-dlp failed where its age matters, but its version does not come: Cancel shows the
    // failure at once, without the hint, and only once.
    StandInYtDlp standIn;
    // The version look-up never answers, so the hint can only come from a version that never
    // arrives.
    standIn.setMode("fail").setVersion("hang");
    standIn.setStderr("ERROR: [youtube] abc: Sign in to confirm you\xe2\x80\x99re not a bot\n");
    DownloadManager request(m_messages, fakeTools);
    QSignalSpy finished(&request, &DownloadManager::finished);
    request.download(QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp4"), m_dir.path());
    // Two invocations: the fetch itself and the version look-up started beside it.
    QTRY_COMPARE(loggedRuns().size(), 2);
    QTest::qWait(300);
    // The failed fetch has ended, but the request stays running and shows nothing while it waits
    // for the version.
    QVERIFY(request.isRunning());
    QVERIFY(m_messages.boxes.isEmpty());

    request.cancel();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Error")});
    QVERIFY(m_messages.boxes[0].details.contains(QStringLiteral("Sign in to confirm")));
    QVERIFY(!m_messages.boxes[0].text.contains(QStringLiteral("Your yt-dlp is version")));
    QTest::qWait(6000); // past the version look-up's own time limit
    // A late end of the version look-up must not finish the request again or add a second box.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_messages.boxes.size(), 1);
}

void TestDownloadRequest::cancelShowsCancelled()
{
    StandInYtDlp standIn;
    standIn.setMode("hang");
    DownloadManager request(m_messages, fakeTools);
    QSignalSpy finished(&request, &DownloadManager::finished);
    request.download(QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("wav"), m_dir.path());
    // Waiting until the fetch is logged makes cancel act on a running child, not on one still
    // starting.
    QTRY_COMPARE(fetchRuns().size(), 1);
    request.cancel();
    QVERIFY(finished.wait(5000));
    QCOMPARE(m_messages.boxes.size(), 1);
    // A cancel is reported as Information, not as an Error.
    QCOMPARE(m_messages.boxes[0].kind, Box::Kind::Information);
    QCOMPARE(m_messages.boxes[0].title, QStringLiteral("Cancelled"));
    QCOMPARE(m_messages.boxes[0].text, QStringLiteral("The download was cancelled."));
    QVERIFY(!request.isRunning());
}

void TestDownloadRequest::folderNamesStayLiteral_data()
{
    // How the folder is typed: below the current folder, a full path, or a full path with the
    // platform's own separators (on Windows a drive letter and backslashes).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed"); // relative | absolute | native

    // Names that shells, Windows variable expansion or yt-dlp output templates ("%(id)s") could
    // treat specially, each in three spellings: five names times three give 15 rows.
    for (const char *typed : {"relative", "absolute", "native"}) {
        QTest::addRow("percent, %s", typed) << "50%" << typed;
        QTest::addRow("Windows variable, %s", typed) << "%USERPROFILE%" << typed;
        QTest::addRow("variable, %s", typed) << "$HOME" << typed;
        QTest::addRow("braced variable and field, %s", typed) << "${HOME}%(id)s" << typed;
        QTest::addRow("tilde and name, %s", typed) << "~user" << typed;
    }
#ifdef Q_OS_WIN
    // A lone "~" is tried only on Windows, because elsewhere it means the home folder.
    QTest::addRow("tilde, relative") << "~" << "relative";
#endif
}

void TestDownloadRequest::failureNamesTheSaveFolder()
{
    // yt-dlp names the path it was given; the user knows only the folder they chose.
    StandInYtDlp standIn;
    // "{output}" stands for the folder StandInYtDlp was given; the expected details hold that
    // path.
    standIn.setStderr("ERROR: unable to open for writing: [Errno 13] Permission denied: '{output}/media.mp4.part'\n");
    DownloadManager request(m_messages, fakeTools);
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp4"), m_dir.path()));
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Error")});
    // The stand-in spells the folder as it was given, with forward slashes, and so does the text.
    QCOMPARE(m_messages.boxes[0].details,
             QStringLiteral("unable to open for writing: [Errno 13] Permission denied: '%1/media.mp4.part'")
                 .arg(QDir::fromNativeSeparators(m_dir.path())));
}

void TestDownloadRequest::folderAsUsersMeanIt_data()
{
    QTest::addColumn<QString>("typed");
    // "<work>" in a typed value is replaced by the absolute work folder before the request.
    QTest::addColumn<QString>("lands"); // below the working folder ("work/") or the home folder ("home/")

    QTest::newRow("relative") << "Music" << "work/Music";
    QTest::newRow("spaces around an absolute path") << " <work>/f \n" << "work/f";
    QTest::newRow("variable") << "$HOME" << "work/$HOME";
    QTest::newRow("percent") << "50%" << "work/50%";
#ifndef Q_OS_WIN
    QTest::newRow("home") << "~" << "home";
    QTest::newRow("below home") << "~/Music" << "home/Music";
    QTest::newRow("another user's home stays a name") << "~nobody/x" << "work/~nobody/x";
#endif
}

void TestDownloadRequest::folderAsUsersMeanIt()
{
    QFETCH(QString, typed);
    QFETCH(QString, lands);

    // Made absolute before the working folder changes, since a relative FAKE_YTDLP would otherwise
    // resolve against the new one.
    const QString fake = QFileInfo(QStringLiteral(FAKE_YTDLP)).absoluteFilePath();
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("work")) && QDir(root.path()).mkpath(QStringLiteral("home")));
    const QString savedCurrent = QDir::current().path();
    const QByteArray savedHome = qgetenv("HOME");
    QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("work"))));
    // HOME points at root/home, so "~" and "~/Music" are expected to land there.
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    // Restores the working folder and HOME even when a check fails, since both are process-wide
    // and affect every later test.
    const auto back = qScopeGuard([&] {
        QDir::setCurrent(savedCurrent);
        qputenv("HOME", savedHome);
    });

    StandInYtDlp standIn;
    standIn.setMode("save");
    DownloadManager request(m_messages, [fake] { return ToolPaths{fake, testFfmpegFolder()}; });
    typed.replace(QStringLiteral("<work>"), root.filePath(QStringLiteral("work")));
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp3"), typed));
    QVERIFY2(m_messages.titles() == QStringList{QStringLiteral("Success")}, qPrintable(m_messages.boxes.value(0).text));
    // On failure the message lists what the root holds, showing where the file went instead.
    QVERIFY2(QFileInfo(root.filePath(lands + QStringLiteral("/Clip.mp3"))).isFile(),
             qPrintable(folderContents(root.path()).keys().join(u' ')));
}

void TestDownloadRequest::relativeFolderFromTheProgramFolder()
{
    // Started in its own folder (a double-click in Explorer), the program takes "Music" as the
    // user's, not its own.
    const QString savedCurrent = QDir::currentPath();
#ifdef Q_OS_WIN
    // Windows names the profile folder itself, whatever the environment says.
    const QString expectedHome = QDir::homePath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(savedCurrent); });
#else
    QTemporaryDir home;
    const QString expectedHome = home.path();
    const QByteArray savedHome = qgetenv("HOME");
    // Encoded with the file-name encoding, as the path will be decoded from HOME.
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto back = qScopeGuard([&] {
        QDir::setCurrent(savedCurrent);
        qputenv("HOME", savedHome);
    });
#endif
    // The test executable's own folder plays the program folder, where a relative "Music" is taken
    // from home instead.
    QVERIFY(QDir::setCurrent(QCoreApplication::applicationDirPath()));
    const Result<QString> inProgramFolder = absoluteOutputFolder(QStringLiteral("Music"));
    QVERIFY(inProgramFolder);
    QCOMPARE(QDir::fromNativeSeparators(*inProgramFolder), QDir(expectedHome).filePath(QStringLiteral("Music")));

    // Started anywhere else, the working folder is what a relative folder means.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const Result<QString> elsewhere = absoluteOutputFolder(QStringLiteral("Music"));
    QVERIFY(elsewhere);
    QCOMPARE(QDir::fromNativeSeparators(*elsewhere), m_dir.filePath(QStringLiteral("Music")));
}

void TestDownloadRequest::folderNamesStayLiteral()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);

    // The stand-in's path as the current folder gives it: on Windows one without a drive letter
    // would follow the current folder to another drive.
    const QString fake = QFileInfo(QStringLiteral(FAKE_YTDLP)).absoluteFilePath();
    QTemporaryDir parent;
    const QString saved = QDir::current().path();
    // Relative names resolve against parent, so every spelling should end up at parent/name.
    QVERIFY(QDir::setCurrent(parent.path()));
    const auto back = qScopeGuard([&saved] { QDir::setCurrent(saved); });
    QString folder = name;
    if (typed != u"relative")
        folder = parent.filePath(name);
    if (typed == u"native")
        folder = QDir::toNativeSeparators(folder);
    // Made absolute against the current folder, and otherwise kept as typed.
    const Result<QString> absolute = absoluteOutputFolder(folder);
    QVERIFY(absolute);
    // Compared with forward slashes, so the native spelling with backslashes matches too.
    QCOMPARE(QDir::fromNativeSeparators(absolute.value()), parent.filePath(name));

    StandInYtDlp standIn;
    standIn.setMode("save");
    DownloadManager request(m_messages, [fake] { return ToolPaths{fake, testFfmpegFolder()}; });
    QVERIFY(runRequest(request, QStringLiteral("http://127.0.0.1:9/v"), QStringLiteral("mp3"), folder));
    QVERIFY2(m_messages.titles() == QStringList{QStringLiteral("Success")}, qPrintable(m_messages.boxes.value(0).text));
    // Nothing was made anywhere but in exactly that folder.
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
    // The folder holds only the saved file, so no temporary or partial files were left beside it.
    QCOMPARE(QDir(parent.filePath(name)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Clip.mp3")});
}

#ifndef Q_OS_WIN
namespace {

// The probe's answer for "~/x", run with HOME unset and, where given, as another user.
QPair<int, QString> homeWithoutHOME(const QStringList &asUser = {})
{
    // Returns the probe's exit code and trimmed output, or -1 and the error string if it does not
    // finish within 10 seconds.
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("HOME"));
    probe.setProcessEnvironment(environment);
    const QStringList arguments{QStringLiteral(HOME_FOLDER_PROBE), QStringLiteral("~/x")};
    if (asUser.isEmpty())
        probe.start(arguments[0], arguments.mid(1));
    else
        probe.start(QStringLiteral("setpriv"), asUser + arguments);
    if (!probe.waitForFinished(10000))
        return {-1, probe.errorString()};
    return {probe.exitCode(), QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed()};
}

} // namespace

void TestDownloadRequest::homeFolderFromTheAccount()
{
    // Without HOME a shell takes the account's home folder; never the root of the disk.
    const passwd *account = ::getpwuid(::geteuid());
    QVERIFY(account && account->pw_dir);
    const auto [status, said] = homeWithoutHOME();
    QCOMPARE(status, 0);
    // cleanPath covers an account whose home is "/": that gives "/x", not "//x".
    QCOMPARE(said, QDir::cleanPath(QFile::decodeName(account->pw_dir) + QStringLiteral("/x")));
}

void TestDownloadRequest::unknownHomeFolderIsAPlainError()
{
    // A user with no account entry, and no HOME: "~" stands for nothing known.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as a user without an account needs root and setpriv");
    // The uid must have no account entry, or the probe would find a home folder.
    if (::getpwuid(4242))
        QSKIP("user 4242 has an account here");
    const auto [status, said] = homeWithoutHOME({QStringLiteral("--reuid=4242"), QStringLiteral("--regid=4242"),
                                                 QStringLiteral("--clear-groups")});
    // 126 and 127 are the usual exit codes for a program that could not be run or found; either
    // means the setup, not the behaviour, failed.
    if (status == 126 || status == 127 || said.contains(QStringLiteral("Permission denied")))
        QSKIP("user 4242 may not run the probe where it was built");
    // Exit status 1 with a plain sentence, not a path built from an empty home.
    QCOMPARE(status, 1);
    QVERIFY2(said.startsWith(QStringLiteral("Clipwarden does not know your home folder")), qPrintable(said));
}
#endif

// Builds a QCoreApplication without a GUI, which the event-loop waits above need; the moc include
// supplies the Q_OBJECT code for a class declared in this file.
QTEST_GUILESS_MAIN(TestDownloadRequest)
#include "tst_downloadrequest.moc"
