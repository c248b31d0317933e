#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "fetchoptions.h"
#include "folders.h"
#include "localhttpserver.h"
#include "mediafixtures.h"
#include "requestrun.h"
#include "ytdlpoutput.h"

// What a saved file carries besides the media, through the real yt-dlp and FFmpeg: the video's
// title, artist, upload date and address as tags, and on MP3 and MP4 its picture as the front
// cover; and that a picture which cannot be had never costs the file.

namespace {

QJsonObject tagsOf(const QJsonObject &probe)
{
    return probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
}

// The streams ffprobe marks as attached pictures: covers, not the video's picture.
QList<QJsonObject> coversIn(const QJsonObject &probe)
{
    QList<QJsonObject> covers;
    for (const auto &value : probe.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1)
            covers += stream;
    }
    return covers;
}

} // namespace

class TestFileTags : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tagsAndCover_data();
    void tagsAndCover();
    void pictureThatCannotBeHadStillSaves_data();
    void pictureThatCannotBeHadStillSaves();
    void coverIsNotTheVideosPicture();
    void artistFromTheChannel();

private:
    QString url(const QString &file) const { return m_server->url(file); }

    QTemporaryDir m_media;
    std::unique_ptr<LocalHttpServer> m_server;
    ToolPaths m_tools;
};

void TestFileTags::initTestCase()
{
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    m_tools = ToolPaths::locate();
#ifdef Q_OS_WIN
    if (m_tools.ytDlp.isEmpty() || !m_tools.hasFfmpeg())
        QSKIP("needs yt-dlp.exe, and ffmpeg.exe and ffprobe.exe in the program folder's _internal");
#endif
    QVERIFY2(!m_tools.ytDlp.isEmpty(), "yt-dlp is not installed");
    QVERIFY2(m_tools.hasFfmpeg(), qPrintable(m_tools.ffmpegDir));

    using MediaFixtures::Clip;
    QString error;
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("clip.mp4")), Clip{320, 240}, &error), qPrintable(error));
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("sound.mp4")), Clip{0, 0, 2.0, false, true}, &error),
             qPrintable(error));
    // WebP, as YouTube serves its thumbnails: players expect JPEG or PNG.
    QVERIFY2(MediaFixtures::makePicture(m_media.filePath(QStringLiteral("cover.webp")), 160, 90, &error), qPrintable(error));
    QVERIFY2(MediaFixtures::makePicture(m_media.filePath(QStringLiteral("poster.jpg")), 160, 90, &error), qPrintable(error));
    // A server's error page where a picture should be.
    for (const char *name : {"not-a-picture.jpg", "not-a-picture.webp"})
        QVERIFY(writeFile(m_media.filePath(QLatin1String(name)), "<html><body>Not found</body></html>\n"));

    m_server = std::make_unique<LocalHttpServer>(m_media.path());
    QVERIFY(m_server->listen());

    const auto page = [this](const QString &name, const QString &clip, const QString &thumbnail) {
        MediaFixtures::writeVideoObjectPage(
            m_media.filePath(name + QStringLiteral(".html")),
            {QStringLiteral("Tagged Clip"), url(clip), thumbnail.isEmpty() ? QString() : url(thumbnail),
             QStringLiteral("Ada Uploader"), QStringLiteral("2024-05-06T10:00:00Z")});
    };
    page(QStringLiteral("tagged"), QStringLiteral("clip.mp4"), QStringLiteral("cover.webp"));
    page(QStringLiteral("picture-gone"), QStringLiteral("clip.mp4"), QStringLiteral("gone.jpg"));
    page(QStringLiteral("picture-unreadable"), QStringLiteral("clip.mp4"), QStringLiteral("not-a-picture.jpg"));
    page(QStringLiteral("picture-unconvertible"), QStringLiteral("clip.mp4"), QStringLiteral("not-a-picture.webp"));
    page(QStringLiteral("sound-with-picture"), QStringLiteral("sound.mp4"), QStringLiteral("cover.webp"));
    // Neither uploader nor date: a plain <video> (and this server sends no Last-Modified).
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("poster.html")), QStringLiteral("Poster Clip"),
                             {{{QStringLiteral("clip.mp4"), 240}}}, QStringLiteral("poster.jpg"));
}

void TestFileTags::tagsAndCover_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist"); // empty: no such tag
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("cover");

    QTest::newRow("MP3") << "tagged.html" << "mp3" << "Tagged Clip" << "Ada Uploader" << "2024-05-06" << true;
    QTest::newRow("MP4") << "tagged.html" << "mp4" << "Tagged Clip" << "Ada Uploader" << "2024-05-06" << true;
    // Title and artist in the INFO chunk; a WAV has no place for a picture.
    QTest::newRow("WAV") << "tagged.html" << "wav" << "Tagged Clip" << "Ada Uploader" << "2024-05-06" << false;
    // What the page does not say stays out of the file.
    QTest::newRow("MP3, poster, no uploader or date") << "poster.html" << "mp3" << "Poster Clip (1)" << "" << "" << true;
}

void TestFileTags::tagsAndCover()
{
    QFETCH(QString, page);
    QFETCH(QString, format);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, date);
    QFETCH(bool, cover);

    QTemporaryDir folder;
    const RequestRun outcome = runRequest(m_tools, url(page), folder.path(), format);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.saved(), qPrintable(outcome.failure + u'\n' + outcome.details));
    // The name is the title's, as ever, and the folder holds that file alone.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{title + u'.' + format});

    const QJsonObject probe = MediaFixtures::probe(outcome.savedFile);
    const QJsonObject tags = tagsOf(probe);
    QCOMPARE(tags.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(tags.value(QStringLiteral("artist")).toString(), artist);
    QCOMPARE(tags.contains(QStringLiteral("artist")), !artist.isEmpty());
    QCOMPARE(tags.value(QStringLiteral("date")).toString(), date);
    QCOMPARE(tags.contains(QStringLiteral("date")), !date.isEmpty());
    // The address it came from.
    QCOMPARE(tags.value(QStringLiteral("comment")).toString(), url(page));

    const QList<QJsonObject> covers = coversIn(probe);
    QCOMPARE(covers.size(), cover ? 1 : 0);
    if (cover) {
        const QString codec = covers[0].value(QStringLiteral("codec_name")).toString();
        QVERIFY2(codec == u"mjpeg" || codec == u"png", qPrintable(codec));
        QCOMPARE(covers[0].value(QStringLiteral("width")).toInt(), 160);
    }
    if (format == u"mp4") {
        // The video's own streams, copied unchanged beside the cover.
        const QByteArray source = MediaFixtures::streamHashes(m_media.filePath(QStringLiteral("clip.mp4")));
        QVERIFY(source.contains(",v,") && source.contains(",a,"));
        QCOMPARE(MediaFixtures::streamHashes(outcome.savedFile), source);
    }
}

void TestFileTags::pictureThatCannotBeHadStillSaves_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("format");

    QTest::newRow("address 404s, MP3") << "picture-gone.html" << "mp3";
    QTest::newRow("address 404s, MP4") << "picture-gone.html" << "mp4";
    // yt-dlp fails the step that embeds it.
    QTest::newRow("not a picture, MP3") << "picture-unreadable.html" << "mp3";
    QTest::newRow("not a picture, MP4") << "picture-unreadable.html" << "mp4";
    // yt-dlp fails the step that converts it to PNG.
    QTest::newRow("not a picture to convert, MP3") << "picture-unconvertible.html" << "mp3";
}

void TestFileTags::pictureThatCannotBeHadStillSaves()
{
    QFETCH(QString, page);
    QFETCH(QString, format);

    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Earlier.mp3")), "earlier"));
    const auto before = folderContents(folder.path());
    const RequestRun outcome = runRequest(m_tools, url(page), folder.path(), format);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.saved(), qPrintable(outcome.failure + u'\n' + outcome.details));
    QCOMPARE(outcome.boxes.last(), QStringLiteral("Success"));
    // The file, tagged and without a cover; nothing else is added, nothing changed.
    const QJsonObject probe = MediaFixtures::probe(outcome.savedFile);
    QCOMPARE(tagsOf(probe).value(QStringLiteral("artist")).toString(), QStringLiteral("Ada Uploader"));
    QVERIFY(coversIn(probe).isEmpty());
    auto after = folderContents(folder.path());
    QVERIFY(after.remove(QStringLiteral("Tagged Clip.") + format) == 1);
    QCOMPARE(after, before);
}

void TestFileTags::coverIsNotTheVideosPicture()
{
    // Sound alone, with a cover put in after the download: still no MP4.
    QTemporaryDir folder;
    const auto before = folderContents(folder.path());
    const RequestRun outcome = runRequest(m_tools, url(QStringLiteral("sound-with-picture.html")), folder.path(),
                                          QStringLiteral("mp4"));
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("The video the site offered as MP4 holds no picture")),
             qPrintable(outcome.failure));
    QVERIFY2(outcome.details.contains(QStringLiteral(", sound.")), qPrintable(outcome.details));
    QCOMPARE(folderContents(folder.path()), before);
}

void TestFileTags::artistFromTheChannel()
{
    // Many sites name a channel and no uploader, which the generic extractor never does: yt-dlp
    // reads such a video's details from a file instead of the address.
    QTemporaryDir work;
    const QJsonObject info{
        {QStringLiteral("id"), QStringLiteral("channel-clip")},
        {QStringLiteral("title"), QStringLiteral("Channel Clip")},
        {QStringLiteral("extractor"), QStringLiteral("generic")},
        {QStringLiteral("extractor_key"), QStringLiteral("Generic")},
        {QStringLiteral("webpage_url"), url(QStringLiteral("channel.html"))},
        {QStringLiteral("channel"), QStringLiteral("Clip Channel")},
        {QStringLiteral("formats"), QJsonArray{QJsonObject{{QStringLiteral("format_id"), QStringLiteral("mp4")},
                                                           {QStringLiteral("url"), url(QStringLiteral("clip.mp4"))},
                                                           {QStringLiteral("ext"), QStringLiteral("mp4")}}}},
    };
    const QString infoFile = work.filePath(QStringLiteral("info.json"));
    QVERIFY(writeFile(infoFile, QJsonDocument(info).toJson()));

    QStringList arguments = audioArguments(url(QStringLiteral("channel.html")), work.path(), OutputFormat::Mp3,
                                           m_tools.ffmpegDir);
    const qsizetype address = arguments.indexOf(QStringLiteral("--"));
    QVERIFY(address > 0);
    arguments = arguments.mid(0, address) + QStringList{QStringLiteral("--load-info-json"), infoFile};
    QProcess ytDlp;
    ytDlp.setProcessEnvironment(m_tools.ytDlpEnvironment());
    // The server answers from this thread's event loop, which must go on meanwhile.
    QSignalSpy finished(&ytDlp, &QProcess::finished);
    ytDlp.start(m_tools.ytDlp, arguments);
    QVERIFY(finished.wait(60000));
    QVERIFY2(ytDlp.exitCode() == 0, ytDlp.readAllStandardError().constData());
    QStringList artists;
    for (const QByteArray &line : ytDlp.readAllStandardOutput().split('\n'))
        if (const auto event = YtDlpOutput::parseLine(QString::fromUtf8(line).trimmed());
            event && event->kind == YtDlpOutput::Event::Kind::Artist)
            artists << event->text;
    QCOMPARE(artists, QStringList{QStringLiteral("Clip Channel")});
}

QTEST_GUILESS_MAIN(TestFileTags)
#include "tst_filetags.moc"
