#include <algorithm>
#include <csignal>
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "folders.h"
#include "localhttpserver.h"
#include "mediafetch.h"
#include "mediafixtures.h"
#include "processes.h"
#include "requestrun.h"
#include "moduletoolupdate.h"

// The program as a process of its own, ended from outside while it downloads.

namespace {

// The staging folders in folder that yt-dlp has begun to write into.
QStringList stagingWithPartFile(const QString &folder)
{
    QStringList found;
    for (const QString &name : QDir(folder).entryList({QStringLiteral(".clipwarden-*")}, QDir::Dirs | QDir::Hidden))
        if (!QDir(folder + u'/' + name).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty())
            found += name;
    return found;
}

// What a request of the program owner started (the guard, yt-dlp, FFmpeg): the processes that
// name its staging folder in folder, less the program itself.
QStringList downloadProcesses(qint64 owner, const QString &folder)
{
    QStringList found = processesMentioning(stagingMention(owner, folder));
    found.removeIf([](const QString &line) { return line.contains(QStringLiteral("clipwarden_driven")); });
    return found;
}

// Starts the program with one download, as tests/drivenprogram describes, on no display.
void startDriven(QProcess &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QStringLiteral(CLIPWARDEN_DIST_DIR));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(DRIVEN_PROGRAM), arguments);
}

} // namespace

class TestProgramEnded : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signalEndsTheDownloadAsClosingDoes_data();
    void signalEndsTheDownloadAsClosingDoes();
    void leftoversOfAKilledProgramGoWithTheNextRequest();
    void conversionDiesWithAKilledProgram();
    void downloadLoadsNoNetworkOrArchiveCode();

private:
    // Starts the program downloading the slow page as MP4 into folder; waits until it writes.
    void startDownloading(QProcess &program, const QString &folder);
    QString fetchInProcess(const QString &folder);

    QTemporaryDir m_media;
    std::unique_ptr<LocalHttpServer> m_slow;
    std::unique_ptr<LocalHttpServer> m_fast;
};

void TestProgramEnded::initTestCase()
{
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    QString error;
    const QString steady = m_media.filePath(QStringLiteral("steady.mp4"));
    QVERIFY2(MediaFixtures::makeClip(steady, MediaFixtures::Clip{640, 360, 6.0}, &error), qPrintable(error));
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("steady.html")), QStringLiteral("Steady Clip"),
                             {{{QStringLiteral("steady.mp4"), 360}}});
    // Forty minutes of sound: its conversion to MP3 lasts a few seconds.
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("long-sound.mp4")),
                                     MediaFixtures::Clip{0, 0, 2400.0, false, true}, &error), qPrintable(error));
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("long.html")), QStringLiteral("Long Sound"),
                             {{{QStringLiteral("long-sound.mp4"), 0}}});
    // Slow enough that the download is still running when the test ends the program.
    m_slow = std::make_unique<LocalHttpServer>(m_media.path());
    m_slow->setRateLimit(QFileInfo(steady).size() / 30);
    m_fast = std::make_unique<LocalHttpServer>(m_media.path());
    QVERIFY(m_slow->listen() && m_fast->listen());
}

void TestProgramEnded::startDownloading(QProcess &program, const QString &folder)
{
    startDriven(program, {m_slow->url(QStringLiteral("steady.html")), QStringLiteral("mp4"), folder});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(stagingWithPartFile(folder).size() == 1, 30000);
    QVERIFY(!downloadProcesses(program.processId(), folder).isEmpty());
}

QString TestProgramEnded::fetchInProcess(const QString &folder)
{
    const RequestRun run = runRequest(ToolPaths::locate(), m_fast->url(QStringLiteral("steady.html")), folder,
                                      QStringLiteral("mp3"), 60000);
    if (!run.finished)
        return QStringLiteral("<no end>");
    return run.saved() ? run.savedFile : run.failure;
}

void TestProgramEnded::signalEndsTheDownloadAsClosingDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestProgramEnded::signalEndsTheDownloadAsClosingDoes()
{
    QFETCH(int, signal);
    QTemporaryDir out;
    QVERIFY(writeFile(out.filePath(QStringLiteral("Steady Clip (1).mp4")), "an earlier download"));
    const auto before = folderContents(out.path());

    QProcess program;
    startDownloading(program, out.path());
    const qint64 owner = program.processId();
    ::kill(static_cast<pid_t>(owner), signal);

    // The program ends on its own, with yt-dlp and everything the download had written.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(downloadProcesses(owner, out.path()).isEmpty(),
                              qPrintable(downloadProcesses(owner, out.path()).join(u'\n')), 2000);
    QCOMPARE(folderContents(out.path()), before);
}

void TestProgramEnded::leftoversOfAKilledProgramGoWithTheNextRequest()
{
    QTemporaryDir out;
    QVERIFY(writeFile(out.filePath(QStringLiteral("Earlier.mp3")), "an earlier download"));
    // Named like a staging folder, but no program ever owned it: not ours to remove.
    QVERIFY(QDir(out.path()).mkpath(QStringLiteral(".clipwarden-notes")));
    QVERIFY(writeFile(out.filePath(QStringLiteral(".clipwarden-notes/notes.txt")), "mine"));

    QProcess program;
    startDownloading(program, out.path());
    const qint64 owner = program.processId();
    const QString staging = stagingWithPartFile(out.path()).value(0);

    // Another request into the same folder while the program runs leaves its download alone.
    const QString first = fetchInProcess(out.path());
    QVERIFY2(QFileInfo(first).isFile(), qPrintable(first));
    QCOMPARE(stagingWithPartFile(out.path()), QStringList{staging});
    QVERIFY(!downloadProcesses(owner, out.path()).isEmpty());

    // Killed outright, the program cannot clean up; its folder stays.
    ::kill(static_cast<pid_t>(owner), SIGKILL);
    QVERIFY(program.waitForFinished(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(downloadProcesses(owner, out.path()).isEmpty(),
                              qPrintable(downloadProcesses(owner, out.path()).join(u'\n')), 2000);
    QVERIFY(QFileInfo(out.filePath(staging)).isDir());

    // The next request removes it, and only it.
    const auto before = folderContents(out.path());
    const QString second = fetchInProcess(out.path());
    QVERIFY2(QFileInfo(second).isFile(), qPrintable(second));
    auto expected = before;
    expected.removeIf([&](const auto &entry) { return entry.key().startsWith(staging + u'/'); });
    auto after = folderContents(out.path());
    QVERIFY(after.remove(QDir(out.path()).relativeFilePath(second)) == 1);
    QCOMPARE(after, expected);
}

void TestProgramEnded::conversionDiesWithAKilledProgram()
{
    // While FFmpeg converts, only the system can end it when the program is killed: left running,
    // it would write a file nobody wants into a folder nobody owns any more.
    QTemporaryDir out;
    QProcess program;
    startDriven(program, {m_fast->url(QStringLiteral("long.html")), QStringLiteral("mp3"), out.path()});
    QVERIFY(program.waitForStarted());
    const qint64 owner = program.processId();
    // Once the MP3's pieces have been written a while, every FFmpeg of the conversion runs.
    const auto converted = [&out] {
        const QStringList staging = QDir(out.path()).entryList({QStringLiteral(".clipwarden-*")}, QDir::Dirs | QDir::Hidden);
        qint64 written = 0;
        if (!staging.isEmpty())
            for (const QFileInfo &piece : QDir(out.filePath(staging[0])).entryInfoList({QStringLiteral("*.mp3")}, QDir::Files))
                written += piece.size();
        return written;
    };
    QTRY_VERIFY_WITH_TIMEOUT(converted() > 4 * 1024 * 1024, 30000);
    const qsizetype pieces = std::min(2, QThread::idealThreadCount());
    QVERIFY2(processesRunning(downloadProcesses(owner, out.path()), QStringLiteral("ffmpeg")).size() == pieces,
             qPrintable(downloadProcesses(owner, out.path()).join(u'\n')));

    ::kill(static_cast<pid_t>(owner), SIGKILL);
    QVERIFY(program.waitForFinished(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(downloadProcesses(owner, out.path()).isEmpty(),
                              qPrintable(downloadProcesses(owner, out.path()).join(u'\n')), 1000);
}

void TestProgramEnded::downloadLoadsNoNetworkOrArchiveCode()
{
    // An ordinary download through the window needs nothing of the tool-update module.
    QTemporaryDir out;
    QProcess program;
    startDriven(program, {m_fast->url(QStringLiteral("steady.html")), QStringLiteral("mp4"), out.path()});
    QVERIFY(program.waitForStarted());
    const auto end = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });
    // Saved, and the staging folder gone; the program waits in its "Download Complete" box.
    QTRY_VERIFY2_WITH_TIMEOUT(folderContents(out.path()).keys().filter(QStringLiteral(".mp4")).size() == 1
                                  && folderContents(out.path()).size() == 1,
                              qPrintable(QStringList(folderContents(out.path()).keys()).join(u' ')), 60000);
    QVERIFY(QFileInfo::exists(ModuleToolUpdate::standardModuleFile())); // there to be loaded, were it asked for
    const QStringList loaded = loadedFiles(program.processId());
    QVERIFY2(!loaded.filter(QStringLiteral("Qt6Widgets")).isEmpty(), qPrintable(loaded.join(u'\n')));
    for (const QString &part : {QStringLiteral("Qt6Network"), QStringLiteral("archive"), QStringLiteral("clipwarden-toolupdate")})
        QVERIFY2(loaded.filter(part, Qt::CaseInsensitive).isEmpty(), qPrintable(loaded.filter(part, Qt::CaseInsensitive).join(u'\n')));
}

QTEST_GUILESS_MAIN(TestProgramEnded)
#include "tst_programended.moc"
