/*
 * Drives DownloadManager through RecordingMessages to check when the "Get current tools" question
 * appears and what follows each answer. Each test builds a ToolLocator lambda returning ToolPaths
 * for the yt-dlp at FAKE_YTDLP (set up through StandInYtDlp), the test FFmpeg folder and sometimes
 * a written Deno. It runs a request through runRequest and compares the titles of the recorded
 * boxes in order. The yt-dlp log shows which arguments reached yt-dlp, and so whether the address
 * went out before the question.
 */
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "childprocess.h"
#include "downloadmanager.h"
#include "folders.h"
#include "hashes.h"
#include "recordingmessages.h"
#include "releasehost.h"
#include "standinytdlp.h"
#include "testffmpeg.h"
#include "toolnames.h"
#include "toolupdatebackend.h"
#include "zipfixtures.h"

// The offer of current tools: before a request its tools cannot serve, after a failure that a
// newer yt-dlp may mend, No, and Yes going on with the same request.

using Box = RecordingMessages::Box;

namespace {

// Text that StandInYtDlp is told to write to stderr in the failing tests. With a yt-dlp 90 days
// old it draws no offer; instead the request's box mentions a signed-in browser.
const QByteArray botCheck = "ERROR: [youtube] abc: Sign in to confirm you\xe2\x80\x99re not a bot\n";

// Versions in yt-dlp's year.month.day form, counted back from the current date so age checks
// behave the same on any day. In these rows 91 days counts as old and 5 as current.
QString daysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy.MM.dd"));
}

const QString youTubeUrl = QStringLiteral("https://www.youtube.com/watch?v=abc");

// Reads the log that the program at FAKE_YTDLP writes, split into its non-empty lines. A log not
// written yet gives an empty list. The tests look for a line that is exactly the address.
QStringList fetchLog(const QString &path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Titles of the recorded boxes of one kind, in the order they were shown.
QStringList titlesOf(const RecordingMessages &messages, Box::Kind kind)
{
    QStringList titles;
    for (const Box &box : messages.boxes)
        if (box.kind == kind)
            titles += box.title;
    return titles;
}

} // namespace

class TestToolsOffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void offeredBeforeTheRequest_data();
    void offeredBeforeTheRequest();
    void offeredAfterAFailure_data();
    void offeredAfterAFailure();
    void noMeansNotAgainThisRun();
    void cancelWhileTheToolsAreLearned();
    void yesGoesOnWithTheSameRequest_data();
    void yesGoesOnWithTheSameRequest();

private:
    bool runRequest(DownloadManager &request, const QString &folder, const QString &format = QStringLiteral("mp4"),
                    const QString &url = youTubeUrl);

    // Shared by all the tests. A test sets answer or onOpen on it, and cleanup resets it
    // afterwards.
    RecordingMessages m_messages;
};

void TestToolsOffer::cleanup()
{
    // What a test's request left to end is gone before the test's folders go.
    QTRY_COMPARE(ChildProcess::stillEnding(), 0);
    m_messages.reset();
}

// The spy is attached before download, and if the request is no longer running when download
// returns, it ended inside that call. The result is false only when a running request does not
// finish within 20 seconds.
bool TestToolsOffer::runRequest(DownloadManager &request, const QString &folder, const QString &format,
                                const QString &url)
{
    QSignalSpy finished(&request, &DownloadManager::finished);
    request.download(url, format, folder);
    return request.isRunning() ? finished.wait(20000) : true;
}

void TestToolsOffer::offeredBeforeTheRequest_data()
{
    QTest::addColumn<QString>("ytDlp"); // none | old | current
    QTest::addColumn<bool>("denoFound");
    QTest::addColumn<bool>("youTube");
    QTest::addColumn<bool>("offered");

    // Each Row gives a tool state once, with the expected offer for a YouTube address and for
    // another address; the loop below makes two data rows from it.
    struct Row
    {
        const char *name;
        const char *ytDlp;
        bool deno;
        bool youTubeOffered;
        bool elsewhereOffered;
    };
    // Only a missing yt-dlp brings the offer for a non-YouTube address. An old yt-dlp or a missing
    // Deno matters only for YouTube, and with both current nothing is offered.
    const Row rows[] = {
        {"no yt-dlp", "none", false, true, true},
        {"yt-dlp 91 days old, with Deno", "old", true, true, false},
        {"current yt-dlp without Deno", "current", false, true, false},
        {"current yt-dlp with Deno", "current", true, false, false},
    };
    for (const Row &row : rows) {
        QTest::addRow("%s, YouTube", row.name) << row.ytDlp << row.deno << true << row.youTubeOffered;
        QTest::addRow("%s, elsewhere", row.name) << row.ytDlp << row.deno << false << row.elsewhereOffered;
    }
}

void TestToolsOffer::offeredBeforeTheRequest()
{
    QFETCH(QString, ytDlp);
    QFETCH(bool, denoFound);
    QFETCH(bool, youTube);
    QFETCH(bool, offered);

    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("yt-dlp.log"));
    const QString deno = folder.filePath(executableFileName(QStringLiteral("deno")));
    // The Deno file is always written, but it reaches the request only when denoFound is set. Its
    // version line is one DenoVersion reads as 2.5.6.
    QVERIFY(writeProgram(deno, ZipFixtures::toolProgram(QStringLiteral("deno 2.5.6 (stable, release, x86_64-unknown-linux-gnu)"))));
    StandInYtDlp standIn;
    // Mode "save" lets the request succeed. The version is 91 days back for "old" and 5 days back
    // otherwise, and the log records what yt-dlp was asked.
    standIn.setMode("save").setLog(log).setVersion(daysAgo(ytDlp == u"old" ? 91 : 5).toLatin1());
    // "none" hands the request an empty yt-dlp path, and an unfound Deno likewise hands it an
    // empty path.
    const RequestSession::ToolLocator locate = [&] {
        return ToolPaths{ytDlp == u"none" ? QString() : QStringLiteral(FAKE_YTDLP), testFfmpegFolder(),
                          denoFound ? deno : QString()};
    };
    // An address that is not YouTube's, which the "elsewhere" rows use.
    const QString url = youTube ? youTubeUrl : QStringLiteral("http://127.0.0.1:9/clip");
    // What yt-dlp had been asked when the question opened: "--version" at most, never the address.
    QStringList askedBeforeTheQuestion{QStringLiteral("not asked")};
    // The snapshot is taken as the question box opens, before it is answered. Taken later, the log
    // would also hold the run that follows a No.
    m_messages.onOpen = [&](const Box &box) {
        if (box.kind == Box::Kind::Question)
            askedBeforeTheQuestion = fetchLog(log);
    };
    // No answer is set on m_messages, and the checks below follow the declined path.
    DownloadManager request(m_messages, locate);
    QVERIFY(runRequest(request, folder.path(), QStringLiteral("mp4"), url));

    QCOMPARE(titlesOf(m_messages, Box::Kind::Question),
             offered ? QStringList{QStringLiteral("Get current tools")} : QStringList{});
    // With no offer, the request's own boxes are all that is shown.
    if (!offered) {
        QCOMPARE(m_messages.titles(), (QStringList{"Download Complete", "Success"}));
        return;
    }
    // The question must be the first box, ahead of anything the request shows itself.
    QCOMPARE(m_messages.boxes.first().kind, Box::Kind::Question);
    QVERIFY2(!askedBeforeTheQuestion.contains(url), qPrintable(askedBeforeTheQuestion.join(u' ')));
    const QString question = m_messages.boxes.first().text;
    // First why: what is missing, too old, or lacking.
    const QString why = ytDlp == u"none" ? QStringLiteral("yt-dlp, the program that fetches the media, was not found.\n\n")
        : ytDlp == u"old" ? QStringLiteral("The yt-dlp found is version %1, 91 days old, and video sites often refuse "
                                           "versions that old.\n\n").arg(daysAgo(91))
                          : QStringLiteral("The yt-dlp found needs a JavaScript runtime for YouTube, and none was found.\n\n");
    QVERIFY2(question.startsWith(why), qPrintable(question));
    // Whatever the reason for the offer, its text names the yt-dlp project's releases and the
    // signature check.
    QVERIFY2(question.contains(QStringLiteral("github.com/yt-dlp/yt-dlp")), qPrintable(question));
    // Deno is offered for YouTube, where none that yt-dlp can use is found.
    QCOMPARE(question.contains(QStringLiteral("registry.npmjs.org")), youTube && !denoFound);
    QVERIFY2(question.contains(QStringLiteral("checked against its maintainers' signature")), qPrintable(question));
    // Declined: the request runs as it would have, the address reaching yt-dlp only now.
    if (ytDlp == u"none") {
        // With no yt-dlp to run, the declined request ends in an error box.
        QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Error"}));
    } else {
        QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Download Complete", "Success"}));
        QVERIFY(fetchLog(log).contains(url));
    }
}

void TestToolsOffer::offeredAfterAFailure_data()
{
    QTest::addColumn<int>("daysOld");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("says"); // in the request's own box

    // A current yt-dlp with a Deno: nothing to offer before the request, and only a failure that
    // a newer yt-dlp may mend calls for it after. With Deno there, an unsolved challenge is
    // yt-dlp's solver's fault, not a missing Deno's.
    const QByteArray challenge = "WARNING: [youtube] abc: Signature extraction failed: Some formats may be missing\n"
                                 "ERROR: [youtube] abc: Requested format is not available. Use --list-formats "
                                 "for a list of available formats\n";
    // With a current yt-dlp and a Deno present, a signature-extraction warning followed by a
    // missing-format error is expected to be blamed on yt-dlp's challenge solver, and the offer
    // follows.
    QTest::newRow("YouTube outpaced a current yt-dlp")
        << 5 << QByteArray("fail") << challenge << true << "although Deno is there: its challenge solver is out of date";
    // A 90-day-old yt-dlp draws no offer before the request, and its bot-check failure draws none
    // after it either.
    QTest::newRow("bot check, yt-dlp 90 days old")
        << 90 << QByteArray("fail") << botCheck << false << "signed-in browser";
    // A successful save: no offer, and an empty "says", which any text contains.
    QTest::newRow("saved") << 5 << QByteArray("save") << QByteArray() << false << "";
}

void TestToolsOffer::offeredAfterAFailure()
{
    QFETCH(int, daysOld);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, offered);
    QFETCH(QString, says);

    QTemporaryDir folder;
    const QString deno = folder.filePath(executableFileName(QStringLiteral("deno")));
    QVERIFY(writeProgram(deno, ZipFixtures::toolProgram(QStringLiteral("deno 2.5.6 (stable, release, x86_64-unknown-linux-gnu)"))));
    StandInYtDlp standIn;
    standIn.setMode(mode).setVersion(daysAgo(daysOld).toLatin1()).setStderr(stderrText);
    const RequestSession::ToolLocator locate = [&] {
        // All three tools are passed, so nothing counts as missing before the request.
        return ToolPaths{QStringLiteral(FAKE_YTDLP), testFfmpegFolder(), deno};
    };
    DownloadManager request(m_messages, locate);
    QVERIFY(runRequest(request, folder.path()));

    QCOMPARE(titlesOf(m_messages, Box::Kind::Question),
             offered ? QStringList{QStringLiteral("Get current tools")} : QStringList{});
    // In every row the first box is the request's own outcome, and "says" must appear in it.
    QVERIFY2(m_messages.boxes.first().text.contains(says), qPrintable(m_messages.boxes.first().text));
    if (!offered)
        return;
    // After the request's own box, never before it.
    QCOMPARE(m_messages.titles(), (QStringList{"Error", "Get current tools"}));
    const QString question = m_messages.boxes.last().text;
    QVERIFY2(question.contains(QStringLiteral("github.com/yt-dlp/yt-dlp")), qPrintable(question));
    // The Deno found answers as one yt-dlp can use.
    QVERIFY2(!question.contains(QStringLiteral("registry.npmjs.org")), qPrintable(question));
}

void TestToolsOffer::noMeansNotAgainThisRun()
{
    QTemporaryDir folder;
    StandInYtDlp standIn;
    // A yt-dlp dated 2023.03.04 is long past the age limit, so the offer comes before the request;
    // the bot-check text then makes the run fail.
    standIn.setMode("fail").setVersion("2023.03.04").setStderr(botCheck);
    // No Deno is passed, only yt-dlp and the FFmpeg folder.
    const RequestSession::ToolLocator locate = [] { return ToolPaths{QStringLiteral(FAKE_YTDLP), testFfmpegFolder()}; };
    DownloadManager request(m_messages, locate);

    // Declines each question this test meets.
    m_messages.answer = false;
    QVERIFY(runRequest(request, folder.path()));
    // Asked before the request; declined, the old yt-dlp runs and fails, and its failure, which
    // would call for the offer, brings no second question.
    QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Error"}));
    // The error box names the yt-dlp version in use.
    QVERIFY(m_messages.boxes.last().text.contains(QStringLiteral("Your yt-dlp is version 2023.03.04")));
    // A second request on the same DownloadManager. The earlier No still holds, so only another
    // error box is added.
    QVERIFY(runRequest(request, folder.path()));
    QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Error", "Error"}));
    QVERIFY(!request.isRunning());
}

void TestToolsOffer::cancelWhileTheToolsAreLearned()
{
#ifdef Q_OS_WIN
    QSKIP("its slow stand-in Deno is a shell script");
#endif
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("yt-dlp.log"));
    const QString deno = folder.filePath(QStringLiteral("deno"));
    // This Deno sleeps a second before printing its version. That keeps the request busy reading
    // tool versions long enough to be cancelled there.
    QVERIFY(writeProgram(deno, "#!/bin/sh\nsleep 1\necho 'deno 2.5.6 (stable, release, x86_64-unknown-linux-gnu)'\n"));
    StandInYtDlp standIn;
    // An old yt-dlp with a YouTube address: once the versions were known, this request would ask
    // the question.
    standIn.setMode("save").setLog(log).setVersion("2023.03.04");
    DownloadManager request(m_messages, [&] { return ToolPaths{QStringLiteral(FAKE_YTDLP), testFfmpegFolder(), deno}; });
    QSignalSpy finished(&request, &DownloadManager::finished);
    QSignalSpy started(&request, &DownloadManager::started);

    request.download(youTubeUrl, QStringLiteral("mp4"), folder.path());
    // download returns with the request running and started already emitted once.
    QVERIFY(request.isRunning());
    QCOMPARE(started.size(), 1);
    // Cancelled while the Deno is still asleep.
    request.cancel();
    QVERIFY(finished.wait(2000));
    QVERIFY(!request.isRunning());
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Cancelled")});
    // What was being learned ends in no question and no download.
    QTest::qWait(1500);
    // After 1.5 seconds, past the Deno's one-second sleep, the cancel's box is still the only one.
    QCOMPARE(m_messages.titles(), QStringList{QStringLiteral("Cancelled")});
    QVERIFY(!fetchLog(log).contains(youTubeUrl));
    // The cancel's finished is the only one emitted.
    QCOMPARE(finished.size(), 1);
}

void TestToolsOffer::yesGoesOnWithTheSameRequest_data()
{
    QTest::addColumn<bool>("oldYtDlp");
    QTest::addColumn<bool>("fetchWorks");

    // oldYtDlp puts a failing 2023.03.04 yt-dlp on PATH. With fetchWorks false, the signed
    // checksums disagree with the yt-dlp archive.
    QTest::newRow("no yt-dlp") << false << true;
    QTest::newRow("Debian's old yt-dlp") << true << true;
    QTest::newRow("old yt-dlp, the fetch fails") << true << false;
}

void TestToolsOffer::yesGoesOnWithTheSameRequest()
{
#ifdef Q_OS_WIN
    QSKIP("its stand-in yt-dlp release is a shell script");
#endif
    QFETCH(bool, oldYtDlp);
    QFETCH(bool, fetchWorks);

    // A program folder and a user folder with no yt-dlp and no Deno; on PATH at most an old
    // yt-dlp that YouTube refuses.
    QTemporaryDir root;
    const QStringList toolFolders{root.filePath(QStringLiteral("program/_internal")), root.filePath(QStringLiteral("user/tools"))};
    QVERIFY(QDir().mkpath(toolFolders[0]));
    const QString pathFolder = root.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(pathFolder));
    // The old yt-dlp prints the bot-check text to stderr and exits with 1, so running it as it is
    // cannot succeed.
    if (oldYtDlp)
        QVERIFY(writeProgram(QDir(pathFolder).filePath(QStringLiteral("yt-dlp")),
                             ZipFixtures::toolScript(QStringLiteral("2023.03.04"),
                                                     QStringLiteral("printf '%1' >&2\nexit 1").arg(QString::fromUtf8(botCheck)))));
    // PATH holds only "bin", so the system's yt-dlp and Deno stay out of the lookup. The scope
    // guard restores it however the test returns.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(pathFolder));
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });

    // The releases: a yt-dlp that hands over to the stand-in and notes which Deno it would find,
    // and a Deno.
    const QString denoSeen = root.filePath(QStringLiteral("deno-seen"));
    // The release's program writes `command -v deno` into deno-seen and then execs the FAKE_YTDLP
    // program with its own arguments. The download itself therefore behaves as StandInYtDlp was
    // set up.
    const QByteArray ytDlpScript = ZipFixtures::toolScript(
        QStringLiteral("2099.01.02"),
        QStringLiteral("command -v deno > '%1'\nexec '%2' \"$@\"").arg(denoSeen, QStringLiteral(FAKE_YTDLP)));
    const QByteArray ytDlpZip = ZipFixtures::zip({{QStringLiteral("yt-dlp_linux"), ytDlpScript, ZipFixtures::Entry::Kind::File, 0755},
                                                  {QStringLiteral("_internal/"), {}, ZipFixtures::Entry::Kind::Folder, 0755}});
    // Deno as an npm package tarball, its program at package/deno with execute bits.
    const QByteArray denoArchive = ZipFixtures::tarGz({{QStringLiteral("package/deno"),
                                                        ZipFixtures::toolScript(QStringLiteral("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)")),
                                                        ZipFixtures::Entry::Kind::File, 0755}});
    ReleaseHost host;
    QVERIFY(host.listen());
    host.publishRelease(QStringLiteral("yt-dlp"), QStringLiteral("2099.01.02"), QStringLiteral("yt-dlp_linux.zip"), ytDlpZip);
    if (!fetchWorks) { // its sums, signed, name Deno's release
        // The line carries the Deno archive's hash under the yt-dlp zip's name. The signature over
        // the sums holds, but the downloaded zip does not match them.
        const QByteArray sums = sha256Hex(denoArchive) + "  yt-dlp_linux.zip\n";
        host.addFile(QStringLiteral("yt-dlp"), QStringLiteral("SHA2-256SUMS"), sums);
        host.addFile(QStringLiteral("yt-dlp"), QStringLiteral("SHA2-256SUMS.sig"), host.signer().sign(sums));
    }
    host.publishPackage(QStringLiteral("@deno/linux-x64-glibc"), QStringLiteral("2.9.6"), denoArchive);

    // Points the update at the local host's yt-dlp releases and package registry, allows http to
    // loopback, and trusts the host's own signing and registry keys.
    ToolUpdateSetup setup;
    setup.ytDlpReleases = host.releases(QStringLiteral("yt-dlp"));
    setup.denoRegistry = host.registry();
    setup.toolFolders = toolFolders;
    setup.allowLoopbackHttp = true;
    setup.ytDlpSigningKey = host.signer().signingKey();
    setup.npmRegistryKey = host.npmSigner().registryKey();
    // locateIn runs again at each call, so after a fetch the same request finds the new tools.
    // FFmpeg comes from the test folder, since the tool folders hold none.
    const auto locate = [toolFolders] {
        ToolPaths tools = ToolPaths::locateIn(toolFolders);
        tools.ffmpegDir = testFfmpegFolder();
        return tools;
    };
    // The third argument runs the tool update in this process with the setup above.
    DownloadManager request(m_messages, locate, [setup](const QList<Tool> &tools) { return inProcessToolUpdate(tools, setup); });
    QList<Tool> fetching;
    // Records each tool once, in the order its first progress report arrives.
    connect(&request, &DownloadManager::toolProgress, this, [&fetching](Tool tool, int) {
        if (!fetching.contains(tool))
            fetching += tool;
    });

    QTemporaryDir folder;
    StandInYtDlp standIn;
    standIn.setMode("save");
    // Accepts the offer.
    m_messages.answer = true;
    QVERIFY(runRequest(request, folder.path()));
    QCOMPARE(m_messages.boxes.first().title, QStringLiteral("Get current tools"));
    QCOMPARE(m_messages.boxes.first().text.contains(QStringLiteral("yt-dlp, the program that fetches the media, was not found")),
             !oldYtDlp);
    // yt-dlp is fetched first, then Deno, in every row, including the one whose checksums fail.
    QCOMPARE(fetching, (QList<Tool>{Tool::YtDlp, Tool::Deno}));
    if (!fetchWorks) {
        // The fetch's own error, then the request with the tools there were; no second offer.
        QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Error", "Error"}));
        // boxes[1] is the fetch's own error about the checksum, and boxes[2] the request run with
        // the old yt-dlp.
        QVERIFY2(m_messages.boxes[1].text.contains(QStringLiteral("does not match the SHA-256 checksum")),
                 qPrintable(m_messages.boxes[1].text));
        QVERIFY2(m_messages.boxes[2].text.contains(QStringLiteral("Your yt-dlp is version 2023.03.04")), qPrintable(m_messages.boxes[2].text));
        // The clip a successful save leaves: absent here, present at the end of the working rows.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("Clip.mp4"))));
        return;
    }
    // Nothing between the question and the request's own outcome: the same request ran the
    // fetched yt-dlp, which found the fetched Deno first on its PATH.
    QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Download Complete", "Success"}));
    QFile seen(denoSeen);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    // The Deno that yt-dlp saw lies in the first tool folder, program/_internal, which exists and
    // can be written.
    QCOMPARE(QString::fromLocal8Bit(seen.readAll()).trimmed(), QDir(toolFolders[0]).filePath(QStringLiteral("deno")));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("Clip.mp4"))));
}

QTEST_GUILESS_MAIN(TestToolsOffer)
#include "tst_toolsoffer.moc"
