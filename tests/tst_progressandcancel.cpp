/*
 * Checks the stages and download percentages a request reports, and that ending a request early
 * leaves the output folder as it was. initTestCase makes a 6-second clip, served slowly so that
 * downloading it lasts about slowDownloadSeconds, and 20 minutes of sound, served fast so that
 * converting it to MP3 takes a while. stagesAndProgressInOrder runs whole requests and compares
 * the stages they pass through. endingEarlyLeavesNothingBehind stops a request either by cancel()
 * or by destroying its MediaFetch, during the download or during the conversion. It then requires
 * every process naming the staging folder to be gone within a second, and the folder to be back to
 * its earlier contents.
 */
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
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

using Stage = MediaFetch::Stage;

namespace {

// Seconds a throttled download of the steady clip lasts.
constexpr int slowDownloadSeconds = 4;

// This request's staging folder, where yt-dlp writes while it runs.
QStringList stagingFolders(const QString &folder)
{
    // QDir::Hidden is needed because a name starting with a dot is hidden on Unix.
    return QDir(folder).entryList({QStringLiteral(".clipwarden-*")}, QDir::Dirs | QDir::Hidden);
}

} // namespace

class TestProgressAndCancel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stagesAndProgressInOrder_data();
    void stagesAndProgressInOrder();
    void endingEarlyLeavesNothingBehind_data();
    void endingEarlyLeavesNothingBehind();

private:
    QTemporaryDir m_media;
    std::unique_ptr<LocalHttpServer> m_slow;
    std::unique_ptr<LocalHttpServer> m_fast;
    ToolPaths m_tools;
};

void TestProgressAndCancel::initTestCase()
{
    qRegisterMetaType<MediaFetch::Stage>();
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    m_tools = ToolPaths::locate();
#ifdef Q_OS_WIN
    // No package manager brings them on Windows: this runs where they were put into the program
    // folder (yt-dlp.exe may also be on PATH).
    if (m_tools.ytDlp.isEmpty() || !m_tools.hasFfmpeg())
        QSKIP("needs yt-dlp.exe, and ffmpeg.exe and ffprobe.exe in the program folder's _internal");
#endif
    QVERIFY(!m_tools.ytDlp.isEmpty() && m_tools.hasFfmpeg());

    using MediaFixtures::Clip;
    QString error;
    const QString steady = m_media.filePath(QStringLiteral("steady.mp4"));
    QVERIFY2(MediaFixtures::makeClip(steady, Clip{640, 360, 6.0}, &error), qPrintable(error));
    // Twenty minutes of sound: its conversion to MP3 takes a few seconds.
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("long-sound.mp4")),
                                     Clip{0, 0, 1200.0, false, true}, &error), qPrintable(error));
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("steady.html")), QStringLiteral("Steady Clip"),
                             {{{QStringLiteral("steady.mp4"), 360}}});
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("long.html")), QStringLiteral("Long Sound"),
                             {{{QStringLiteral("long-sound.mp4"), 0}}});

    m_slow = std::make_unique<LocalHttpServer>(m_media.path());
    // The limit is the clip's size divided by slowDownloadSeconds, so the whole clip takes about 4
    // seconds to arrive.
    m_slow->setRateLimit(QFileInfo(steady).size() / slowDownloadSeconds);
    m_fast = std::make_unique<LocalHttpServer>(m_media.path());
    QVERIFY(m_slow->listen() && m_fast->listen());
}

void TestProgressAndCancel::stagesAndProgressInOrder_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<Stage>>("stages");

    // The expected stages after adjacent repeats are merged; MP4 passes through Saving, then
    // Checking, then Saving again.
    QTest::newRow("mp3") << "mp3"
                         << QList<Stage>{Stage::LookingUp, Stage::Downloading, Stage::Converting, Stage::Checking,
                                         Stage::Saving};
    QTest::newRow("mp4") << "mp4"
                         << QList<Stage>{Stage::LookingUp, Stage::Downloading, Stage::Saving, Stage::Checking,
                                         Stage::Saving};
}

void TestProgressAndCancel::stagesAndProgressInOrder()
{
    QFETCH(QString, format);
    QFETCH(QList<Stage>, stages);

    QTemporaryDir out;
    const RequestRun run = runRequest(m_tools, m_slow->url(QStringLiteral("steady.html")), out.path(), format, 60000);
    QVERIFY2(run.saved(), qPrintable(run.failure));
    QList<Stage> seen;
    QList<int> percents;
    for (const auto &[stage, percent] : run.progress) {
        // Only adjacent repeats are merged: Downloading, Downloading, Saving becomes Downloading,
        // Saving, and a stage that comes back later counts again.
        if (seen.isEmpty() || seen.last() != stage)
            seen.append(stage);
        if (stage == Stage::Downloading && percent >= 0)
            percents.append(percent);
    }

    QCOMPARE(seen, stages);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    // The download must finish at 100.
    QCOMPARE(percents.last(), 100);
    // A throttled download reports along the way, not only at its end.
    QVERIFY2(QSet<int>(percents.begin(), percents.end()).size() >= 4, qPrintable(QString::number(percents.size())));
}

void TestProgressAndCancel::endingEarlyLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("duringConversion");
    QTest::addColumn<bool>("destroy");

    QTest::newRow("cancel while downloading") << false << false;
    QTest::newRow("cancel while converting") << true << false;
    QTest::newRow("owner gone while downloading") << false << true;
    QTest::newRow("owner gone while converting") << true << true;
}

void TestProgressAndCancel::endingEarlyLeavesNothingBehind()
{
    QFETCH(bool, duringConversion);
    QFETCH(bool, destroy);

    QTemporaryDir out;
    // Complete files from before the request, some named like the video and what yt-dlp writes
    // for it, one merely starting like it.
    const QString title = duringConversion ? QStringLiteral("Long Sound") : QStringLiteral("Steady Clip");
    QVERIFY(writeFile(out.filePath(QStringLiteral("Earlier.mp3")), "an earlier download"));
    for (const char *suffix : {".wav", ".mp3", ".mp4", ".mp4.part", ". Bean.mp3"})
        QVERIFY(writeFile(out.filePath(title + QLatin1String(suffix)), "another program's file"));
    const auto before = folderContents(out.path());

    const QString url = duringConversion ? m_fast->url(QStringLiteral("long.html"))
                                         : m_slow->url(QStringLiteral("steady.html"));
    // Held in a unique_ptr so that the destroy rows can delete it in the middle of a run.
    auto fetch = std::make_unique<MediaFetch>(m_tools, url, out.path(), QStringLiteral("mp3"));
    Stage stage = Stage::LookingUp;
    int percent = -1;
    // Records the latest stage and percent for the waits below.
    connect(fetch.get(), &MediaFetch::progress, this, [&](Stage s, int p) { stage = s; percent = p; });
    QSignalSpy finished(fetch.get(), &MediaFetch::finished);
    fetch->start();

    if (duringConversion) {
        // The encoding reports how far it has got.
        QTRY_VERIFY_WITH_TIMEOUT(stage == Stage::Converting && percent > 0, 30000);
        // The MP3 is encoded in pieces side by side, one a core: every one of them is to end.
        const qsizetype pieces = std::min(2, QThread::idealThreadCount());
        QTRY_VERIFY_WITH_TIMEOUT(processesRunning(processesMentioning(stagingMention(QCoreApplication::applicationPid(), out.path())), QStringLiteral("ffmpeg")).size() == pieces, 10000);
    } else {
        // At least 10 percent must be in before stopping, so the staging folder already holds
        // data.
        QTRY_VERIFY_WITH_TIMEOUT(stage == Stage::Downloading && percent >= 10, 30000);
    }
    // Whatever yt-dlp has written so far is in the staging folder, and only there.
    const QStringList staging = stagingFolders(out.path());
    QCOMPARE(staging.size(), 1);
    QVERIFY(!QDir(out.filePath(staging[0])).entryList(QDir::Files).isEmpty());
    auto during = folderContents(out.path());
    // With the staging folder's entries removed, the rest must equal the folder as it was before.
    during.removeIf([&](const auto &entry) { return entry.key().startsWith(staging[0] + u'/'); });
    QCOMPARE(during, before);

    QElapsedTimer clock;
    clock.start();
    // Destroying the fetch must stop its processes just as cancel() does.
    if (destroy)
        fetch.reset();
    else
        fetch->cancel();
    QTRY_VERIFY2_WITH_TIMEOUT(processesMentioning(stagingMention(QCoreApplication::applicationPid(), out.path())).isEmpty(),
                              qPrintable(processesMentioning(stagingMention(QCoreApplication::applicationPid(), out.path())).join(u'\n')), 1000);
    // The processes must end within a second of the stop, not merely eventually.
    QVERIFY(clock.elapsed() < 1000);
    // The staging folder goes once they have.
    QTRY_COMPARE_WITH_TIMEOUT(folderContents(out.path()), before, 1000);

    // Only a live fetch can report that it finished, once and as cancelled.
    if (!destroy) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(fetch->result().cancelled());
        QCOMPARE(folderContents(out.path()), before);
    }
}

QTEST_GUILESS_MAIN(TestProgressAndCancel)
#include "tst_progressandcancel.moc"
