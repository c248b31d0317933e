#include <algorithm>
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "folders.h"
#include "downloadmanager.h"
#include "localhttpserver.h"
#include "mediafetch.h"
#include "mediafixtures.h"
#include "processes.h"
#include "recordingmessages.h"

// The video road on a stream that comes in pieces, as sites serve their complete streams above
// the lowest resolutions: an HLS master playlist with three variants, reached by its address.

using Stage = MediaFetch::Stage;

namespace {

constexpr int topHeight = 360;
constexpr int segmentsPerVariant = 4;

QJsonObject streamOfType(const QJsonObject &probe, const QString &type)
{
    for (const auto &stream : probe.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    return {};
}

} // namespace

class TestHlsVideo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void topVariantSavedAsMp4();
    void cancelAmidTheFragmentsLeavesNothing();
    void missingPieceFailsTheRequest();

private:
    QTemporaryDir m_media;
    std::unique_ptr<LocalHttpServer> m_fast;
    std::unique_ptr<LocalHttpServer> m_slowAfterFirst;
    ToolPaths m_tools;
};

void TestHlsVideo::initTestCase()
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

    // The highest variant in the middle, so that neither the first nor the last is the answer.
    using MediaFixtures::Clip;
    const double seconds = segmentsPerVariant;
    QString error;
    QVERIFY2(MediaFixtures::makeHlsStream(m_media.path(), {Clip{426, 240, seconds}, Clip{640, topHeight, seconds},
                                                           Clip{256, 144, seconds}}, 1, &error),
             qPrintable(error));
    QCOMPARE(QDir(m_media.filePath(QStringLiteral("360p"))).entryList({QStringLiteral("*.ts")}).size(), segmentsPerVariant);

    m_fast = std::make_unique<LocalHttpServer>(m_media.path());
    // The first segment comes at once, every later one takes seconds: a cancel lands between them.
    m_slowAfterFirst = std::make_unique<LocalHttpServer>(m_media.path());
    m_slowAfterFirst->setRateLimit(8 * 1024, QRegularExpression(QStringLiteral("/seg[1-9][0-9]*\\.ts$")));
    QVERIFY(m_fast->listen() && m_slowAfterFirst->listen());
}

void TestHlsVideo::topVariantSavedAsMp4()
{
    // FFmpeg only where the program keeps it: not on the PATH yt-dlp is given, nor in a tool
    // folder (those go first on that PATH).
    ToolPaths tools = m_tools;
    tools.toolFolders.clear();
    QTemporaryDir noPrograms;
    const QByteArray path = qgetenv("PATH");

    // Over a link with a round-trip time, as a site is reached: the pieces come several at a time.
    LocalHttpServer linked(m_media.path());
    linked.setLatency(40);
    QVERIFY(linked.listen());

    QTemporaryDir out;
    RecordingMessages messages;
    DownloadManager request(messages, [tools] { return tools; });
    QList<int> percents;
    connect(&request, &DownloadManager::progress, this, [&](Stage stage, int percent) {
        if (stage == Stage::Downloading)
            percents.append(percent);
    });
    QSignalSpy finished(&request, &DownloadManager::finished);
    qputenv("PATH", QDir::toNativeSeparators(noPrograms.path()).toLocal8Bit());
    request.download(linked.url(QStringLiteral("master.m3u8")), QStringLiteral("mp4"), out.path());
    qputenv("PATH", path);
    QVERIFY(finished.wait(60000));
    QVERIFY2(linked.peakRequestsAtOnce() >= 2, qPrintable(QString::number(linked.peakRequestsAtOnce())));
    QVERIFY2(messages.titles() == (QStringList{QStringLiteral("Download Complete"), QStringLiteral("Success")}),
             qPrintable(messages.boxes.last().text + u'\n' + messages.boxes.last().details));
    const QString savedFile = messages.boxes.last().file;

    // Progress while the fragments arrived: known all along, never falling back, and seen
    // between the start and the end.
    QString seen;
    for (const int percent : std::as_const(percents))
        seen += QString::number(percent) + u' ';
    QVERIFY2(!percents.isEmpty() && !percents.contains(-1), qPrintable(seen));
    QVERIFY2(std::is_sorted(percents.begin(), percents.end()), qPrintable(seen));
    QCOMPARE(percents.last(), 100);
    QVERIFY2(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), qPrintable(seen));

    // One file and nothing else (no staging folder, no pieces); an MP4 inside, not MPEG-TS.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(savedFile).fileName()});
    const QJsonObject probe = MediaFixtures::probe(savedFile);
    const QString container = probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString();
    QVERIFY2(container.contains(QStringLiteral("mp4")) || container.contains(QStringLiteral("mov")), qPrintable(container));
    QCOMPARE(streamOfType(probe, QStringLiteral("video")).value(QStringLiteral("height")).toInt(), topHeight);
    QVERIFY(!streamOfType(probe, QStringLiteral("audio")).isEmpty());
}

void TestHlsVideo::cancelAmidTheFragmentsLeavesNothing()
{
    QTemporaryDir out;
    // Files from before, named as yt-dlp names what it writes for this stream.
    for (const char *name : {"master.mp4", "master.mp4.part", "master.mp4.part-Frag1.part", "master.mp4.ytdl", "Earlier.mp3"})
        QVERIFY(writeFile(out.filePath(QLatin1String(name)), "another program's file"));
    const auto before = folderContents(out.path());

    MediaFetch fetch(m_tools, m_slowAfterFirst->url(QStringLiteral("master.m3u8")), out.path(), QStringLiteral("mp4"));
    int percent = -1;
    connect(&fetch, &MediaFetch::progress, this, [&](Stage stage, int p) {
        if (stage == Stage::Downloading)
            percent = p;
    });
    QSignalSpy finished(&fetch, &MediaFetch::finished);
    fetch.start();

    // A fragment is in, the next ones still coming: yt-dlp's pieces are in the staging folder alone.
    QTRY_VERIFY_WITH_TIMEOUT(percent > 0, 30000);
    QVERIFY2(percent < 100, qPrintable(QString::number(percent)));
    const QStringList staging = QDir(out.path()).entryList({QStringLiteral(".clipwarden-*")}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(staging.size(), 1);
    QVERIFY(!QDir(out.filePath(staging[0])).entryList(QDir::Files).isEmpty());

    fetch.cancel();
    const QString mention = stagingMention(QCoreApplication::applicationPid(), out.path());
    QTRY_VERIFY2_WITH_TIMEOUT(processesMentioning(mention).isEmpty(), qPrintable(processesMentioning(mention).join(u'\n')), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QVERIFY(fetch.result().cancelled());
    // The staging folder goes once yt-dlp has.
    QTRY_COMPARE(folderContents(out.path()), before);
}

void TestHlsVideo::missingPieceFailsTheRequest()
{
    // A piece the site never hands over is a gap in the video, not something to leave out.
    LocalHttpServer gap(m_media.path());
    gap.setBehaviour(QStringLiteral("360p/seg2.ts"), LocalHttpServer::Behaviour::ServerError);
    QVERIFY(gap.listen());
    QTemporaryDir out;
    const auto before = folderContents(out.path());
    MediaFetch fetch(m_tools, gap.url(QStringLiteral("master.m3u8")), out.path(), QStringLiteral("mp4"));
    QSignalSpy finished(&fetch, &MediaFetch::finished);
    fetch.start();
    QVERIFY(finished.wait(120000));
    QCOMPARE(fetch.result().status, JobResult::Status::Failed);
    QVERIFY(!fetch.staged());
    QCOMPARE(folderContents(out.path()), before);
}

QTEST_GUILESS_MAIN(TestHlsVideo)
#include "tst_hlsvideo.moc"
