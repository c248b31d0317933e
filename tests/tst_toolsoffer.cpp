#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "downloadrequest.h"
#include "recordingmessages.h"
#include "standinffmpeg.h"
#include "releasehost.h"
#include "toolupdatebackend.h"
#include "zipfixtures.h"

// The offer of current tools that follows a failed request: when it comes, No, and Yes all the way
// to the next request running the fetched tools.

using Box = RecordingMessages::Box;

namespace {

const char *const fakeVariables[] = {"FAKE_YTDLP_MODE", "FAKE_YTDLP_STDERR", "FAKE_YTDLP_VERSION",
                                     "FAKE_YTDLP_LOG", "FAKE_YTDLP_TITLE"};

const QByteArray botCheck = "ERROR: [youtube] abc: Sign in to confirm you\xe2\x80\x99re not a bot\n";

QString daysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy.MM.dd"));
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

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
    void whenItIsOffered_data();
    void whenItIsOffered();
    void noMeansNotAgainThisRun();
    void yesFetchesAndTheNextRequestRunsThem();

private:
    bool runRequest(DownloadRequest &request, const QString &folder, const QString &format = QStringLiteral("mp4"));

    RecordingMessages m_messages;
};

void TestToolsOffer::cleanup()
{
    for (const char *name : fakeVariables)
        qunsetenv(name);
    m_messages = RecordingMessages();
}

bool TestToolsOffer::runRequest(DownloadRequest &request, const QString &folder, const QString &format)
{
    QSignalSpy finished(&request, &DownloadRequest::finished);
    request.download(QStringLiteral("https://www.youtube.com/watch?v=abc"), format, folder);
    return request.isRunning() ? finished.wait(20000) : true;
}

void TestToolsOffer::whenItIsOffered_data()
{
    QTest::addColumn<bool>("ytDlpFound");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("daysOld");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("offered");

    const QByteArray noRuntime = "WARNING: [youtube] abc: No supported JavaScript runtime could be found. "
                                 "YouTube extraction without a JS runtime has been deprecated\n"
                                 "ERROR: [youtube] abc: Requested format is not available. Use --list-formats "
                                 "for a list of available formats\n";
    const QByteArray refused = "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] "
                               "Connection refused> (caused by URLError(ConnectionRefusedError(111, "
                               "'Connection refused')))\n";
    QTest::newRow("no yt-dlp anywhere") << false << QByteArray("fail") << 0 << QByteArray() << true;
    QTest::newRow("bot check, yt-dlp 91 days old") << true << QByteArray("fail") << 91 << botCheck << true;
    QTest::newRow("bot check, yt-dlp 90 days old") << true << QByteArray("fail") << 90 << botCheck << false;
    QTest::newRow("no JavaScript runtime, current yt-dlp") << true << QByteArray("fail") << 5 << noRuntime << true;
    QTest::newRow("connection refused, old yt-dlp") << true << QByteArray("fail") << 1000 << refused << false;
    QTest::newRow("saved, old yt-dlp") << true << QByteArray("save") << 1000 << QByteArray() << false;
}

void TestToolsOffer::whenItIsOffered()
{
    QFETCH(bool, ytDlpFound);
    QFETCH(QByteArray, mode);
    QFETCH(int, daysOld);
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, offered);

    QTemporaryDir folder;
    qputenv("FAKE_YTDLP_MODE", mode);
    qputenv("FAKE_YTDLP_VERSION", daysAgo(daysOld).toLatin1());
    qputenv("FAKE_YTDLP_STDERR", stderrText);
    const DownloadRequest::ToolLocator locate = [ytDlpFound] {
        return FetchTools{ytDlpFound ? QStringLiteral(FAKE_YTDLP) : QString(), standInFfmpegFolder()};
    };
    DownloadRequest request(m_messages, locate);
    QVERIFY(runRequest(request, folder.path()));

    QCOMPARE(titlesOf(m_messages, Box::Kind::Question),
             offered ? QStringList{QStringLiteral("Get current tools")} : QStringList{});
    if (!offered)
        return;
    // After the request's own box, never before it; without yt-dlp no request can run, and one
    // question says so.
    const QStringList expectedTitles = ytDlpFound
        ? QStringList{QStringLiteral("Error"), QStringLiteral("Get current tools")}
        : QStringList{QStringLiteral("Get current tools")};
    QCOMPARE(m_messages.titles(), expectedTitles);
    const QString question = m_messages.boxes.last().text;
    QCOMPARE(question.startsWith(QStringLiteral("yt-dlp, the program that fetches the media, was not found.")), !ytDlpFound);
    QVERIFY2(question.contains(QStringLiteral("github.com/yt-dlp/yt-dlp")), qPrintable(question));
    // No Deno was found, so it is offered too.
    QVERIFY2(question.contains(QStringLiteral("github.com/denoland/deno")), qPrintable(question));
    QVERIFY(question.contains(QStringLiteral(" MB")));
}

void TestToolsOffer::noMeansNotAgainThisRun()
{
    QTemporaryDir folder;
    qputenv("FAKE_YTDLP_MODE", "fail");
    qputenv("FAKE_YTDLP_VERSION", "2023.03.04");
    qputenv("FAKE_YTDLP_STDERR", botCheck);
    const DownloadRequest::ToolLocator locate = [] { return FetchTools{QStringLiteral(FAKE_YTDLP), standInFfmpegFolder()}; };
    DownloadRequest request(m_messages, locate);

    m_messages.answer = false;
    QVERIFY(runRequest(request, folder.path()));
    QVERIFY(runRequest(request, folder.path()));
    // Two failures, each with its hint, and the question only after the first.
    QCOMPARE(m_messages.titles(), (QStringList{"Error", "Get current tools", "Error"}));
    QVERIFY(m_messages.boxes.last().text.contains(QStringLiteral("Your yt-dlp is version 2023.03.04")));
    QVERIFY(!request.isRunning());
}

void TestToolsOffer::yesFetchesAndTheNextRequestRunsThem()
{
#ifdef Q_OS_WIN
    QSKIP("its stand-in yt-dlp release is a shell script");
#endif
    // A program folder and a user folder with no yt-dlp and no Deno, and none on PATH either.
    QTemporaryDir root;
    const QStringList toolFolders{root.filePath(QStringLiteral("program/_internal")), root.filePath(QStringLiteral("user/tools"))};
    QVERIFY(QDir().mkpath(toolFolders[0]));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", root.filePath(QStringLiteral("empty")).toLocal8Bit());
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });

    // The releases: a yt-dlp that hands over to the stand-in and notes which Deno it would find,
    // and a Deno.
    const QString denoSeen = root.filePath(QStringLiteral("deno-seen"));
    const QByteArray ytDlpScript = ZipFixtures::toolScript(
        QStringLiteral("2099.01.02"),
        QStringLiteral("command -v deno > '%1'\nexec '%2' \"$@\"").arg(denoSeen, QStringLiteral(FAKE_YTDLP)));
    const QByteArray ytDlpZip = ZipFixtures::zip({{QStringLiteral("yt-dlp_linux"), ytDlpScript, ZipFixtures::Entry::Kind::File, 0755},
                                                  {QStringLiteral("_internal/"), {}, ZipFixtures::Entry::Kind::Folder, 0755}});
    const QByteArray denoZip = ZipFixtures::zip({{QStringLiteral("deno"), ZipFixtures::toolScript(QStringLiteral("deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)")),
                                                  ZipFixtures::Entry::Kind::File, 0755}});
    ReleaseHost host;
    QVERIFY(host.listen());
    host.publish(QStringLiteral("yt-dlp"), QStringLiteral("2099.01.02"));
    host.addFile(QStringLiteral("yt-dlp"), QStringLiteral("yt-dlp_linux.zip"), ytDlpZip);
    host.addFile(QStringLiteral("yt-dlp"), QStringLiteral("SHA2-256SUMS"), sha256Hex(ytDlpZip) + "  yt-dlp_linux.zip\n");
    host.publish(QStringLiteral("deno"), QStringLiteral("v2.9.6"));
    host.addFile(QStringLiteral("deno"), QStringLiteral("deno-x86_64-unknown-linux-gnu.zip"), denoZip);
    host.addFile(QStringLiteral("deno"), QStringLiteral("deno-x86_64-unknown-linux-gnu.zip.sha256sum"),
                 sha256Hex(denoZip) + "  deno-x86_64-unknown-linux-gnu.zip\n");

    ToolUpdateSetup setup;
    setup.ytDlpReleases = host.releases(QStringLiteral("yt-dlp"));
    setup.denoReleases = host.releases(QStringLiteral("deno"));
    setup.toolFolders = toolFolders;
    setup.allowLoopbackHttp = true;
    const auto locate = [toolFolders] {
        FetchTools tools = FetchTools::locateIn(toolFolders);
        tools.ffmpegDir = standInFfmpegFolder();
        return tools;
    };
    DownloadRequest request(m_messages, locate, [setup] { return inProcessToolFetch(setup); });
    QList<Tool> fetching;
    connect(&request, &DownloadRequest::toolProgress, this, [&fetching](Tool tool, int) {
        if (!fetching.contains(tool))
            fetching += tool;
    });

    QTemporaryDir folder;
    m_messages.answer = true;
    QVERIFY(runRequest(request, folder.path()));
    QCOMPARE(m_messages.titles(), (QStringList{"Get current tools", "Tools ready"}));
    QVERIFY(m_messages.boxes[0].text.contains(QStringLiteral("yt-dlp, the program that fetches the media, was not found")));
    QCOMPARE(m_messages.boxes[1].text, QStringLiteral("Now in place for Clipwarden: yt-dlp 2099.01.02 and Deno 2.9.6.\n\nPress Download again."));
    QCOMPARE(fetching, (QList<Tool>{Tool::YtDlp, Tool::Deno}));

    // The next request runs the fetched yt-dlp, which finds the fetched Deno first on its PATH.
    m_messages.boxes.clear();
    qputenv("FAKE_YTDLP_MODE", "save");
    QVERIFY(runRequest(request, folder.path()));
    QCOMPARE(m_messages.titles(), (QStringList{"Download Complete", "Success"}));
    QFile seen(denoSeen);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(seen.readAll()).trimmed(), QDir(toolFolders[0]).filePath(QStringLiteral("deno")));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("Clip.mp4"))));
}

QTEST_GUILESS_MAIN(TestToolsOffer)
#include "tst_toolsoffer.moc"
