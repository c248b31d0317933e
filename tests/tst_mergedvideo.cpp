/*
 * Checks what an MP4 request does with pages that offer video the way many sites now do: the best
 * picture and its sound as separate DASH streams, sometimes beside a complete low-resolution
 * stream. initTestCase builds every clip and page once into m_media and serves them through
 * m_server, which the fetching tests use with the tools located into m_tools. The results are
 * checked by probing the saved file, comparing packet hashes against the source, reading the
 * progress reports and checking the folder contents before and after. The last test starts its own
 * server over the same media so that it can slow down or break one segment of the sound.
 */
#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "folders.h"
#include "localhttpserver.h"
#include "mediacheck.h"
#include "mediafetch.h"
#include "mediafixtures.h"
#include "processes.h"
#include "requestrun.h"

// The video road as today's sites serve video: the highest pictures without sound, the sound
// apart (DASH), and a complete stream only at a low resolution. yt-dlp's generic extractor reads
// them from a page's <video>, as it reads a site's own listing.

using MediaFixtures::streamOfType;
using Stage = MediaFetch::Stage;

namespace {

// Length in seconds of both the DASH clip and the complete 360-line clip; the merged file's
// duration must be within 0.5 of it, and the cut test keeps dashSeconds / 2 = 2 seconds.
constexpr int dashSeconds = 4;

// The hash of each stream's packets, by its kind ("v", "a"), whatever its place in the file.
QMap<QString, QString> hashesByKind(const QString &file)
{
    QMap<QString, QString> hashes;
    // Only lines with exactly three comma-separated fields count, the second being the kind and
    // the third the hash, so any other line is skipped; a second stream of the same kind replaces
    // the first in the map.
    for (const QByteArray &line : MediaFixtures::streamHashes(file).split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() == 3)
            hashes.insert(QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2]));
    }
    return hashes;
}

// A DASH stream's one representation as yt-dlp joins it: its initialization and its segments.
bool joinSegments(const QString &folder, int stream, const QString &target)
{
    // Opened WriteOnly, so an existing target is truncated before the pieces are appended.
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The init segment must come first, then the chunks in name order; the zero-padded numbers
    // keep name order equal to time order, so chunk-stream0-00002.m4s follows
    // chunk-stream0-00001.m4s.
    QStringList pieces{QStringLiteral("init-stream%1.m4s").arg(stream)};
    pieces += QDir(folder).entryList({QStringLiteral("chunk-stream%1-*.m4s").arg(stream)}, QDir::Files, QDir::Name);
    for (const QString &piece : std::as_const(pieces)) {
        QFile in(QDir(folder).filePath(piece));
        // The first piece that cannot be read or written ends the join with false, and the target
        // keeps whatever was appended before it.
        if (!in.open(QIODevice::ReadOnly) || out.write(in.readAll()) < 0)
            return false;
    }
    return true;
}

} // namespace

class TestMergedVideo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pictureAndSoundMergedIntoOneMp4_data();
    void pictureAndSoundMergedIntoOneMp4();
    void bestPictureThatNoMp4HoldsIsSaidSo();
    void completeWebmGoesIntoAnMp4();
    void mergeCutShortIsNotSaved();
    void streamsReadAsOneDownload_data();
    void streamsReadAsOneDownload();
    void cancelAndFailureLeaveNothing_data();
    void cancelAndFailureLeaveNothing();

private:
    // Every clip and page lives here for the whole run, and page URLs resolve relative to its
    // root.
    QTemporaryDir m_media;
    // Created in initTestCase only after the media exists, and shared by every fetching test
    // except the cancel test.
    std::unique_ptr<LocalHttpServer> m_server;
    ToolPaths m_tools;
};

// Stage is registered so that QSignalSpy and queued connections can carry MediaFetch's progress
// arguments; the working folder is set before ToolPaths::locate runs.
void TestMergedVideo::initTestCase()
{
    qRegisterMetaType<MediaFetch::Stage>();
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    m_tools = ToolPaths::locate();
#ifdef Q_OS_WIN
    // On Windows, missing tools skip the whole case; anywhere else the check below fails it
    // instead.
    if (m_tools.ytDlp.isEmpty() || !m_tools.hasFfmpeg())
        QSKIP("needs yt-dlp.exe, and ffmpeg.exe and ffprobe.exe in the program folder's _internal");
#endif
    QVERIFY(!m_tools.ytDlp.isEmpty() && m_tools.hasFfmpeg());

    using MediaFixtures::Clip;
    using MediaFixtures::Source;
    // Filled by any fixture call that fails, and printed through QVERIFY2.
    QString error;
    // 1080 lines in DASH, a segment a second; beside them a complete 360-line MP4, as YouTube's
    // format 18 is.
    QVERIFY2(MediaFixtures::makeDashStream(m_media.filePath(QStringLiteral("dash")), Clip{1920, 1080, dashSeconds}, 1,
                                           &error),
             qPrintable(error));
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("complete.mp4")), Clip{640, 360, dashSeconds},
                                     &error),
             qPrintable(error));
    // both.html offers the complete 360-line MP4 and this manifest as one video, while
    // separate.html offers the manifest alone; both must still end in the 1080-line merge.
    const Source dash{QStringLiteral("dash/manifest.mpd"), 0, {}, QStringLiteral("application/dash+xml")};
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("both.html")), QStringLiteral("Both"),
                             {{{QStringLiteral("complete.mp4"), 360}, dash}});
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("separate.html")), QStringLiteral("Separate"), {{dash}});

    // The best picture in WebM with Vorbis sound, which no MP4 holds, above a complete H.264 one.
    // (yt-dlp keeps the sound's codec that a page's <source> names, not the picture's.)
    QVERIFY2(QProcess::execute(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=640x360:rate=25"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:sample_rate=48000"), QStringLiteral("-t"),
                                QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libvpx"),
                                QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-c:a"),
                                QStringLiteral("libvorbis"), m_media.filePath(QStringLiteral("vp8.webm"))})
                 == 0,
             "FFmpeg could not make the VP8 clip");
    // The 240-line H.264 fallback that both the VP8 page and the WebM page list below their
    // 360-line WebM.
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("small.mp4")), Clip{320, 240}, &error),
             qPrintable(error));
    // The WebM source declares VP8 with Vorbis, which bestPictureThatNoMp4HoldsIsSaidSo expects to
    // be passed over for the 240-line MP4.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("vp8.html")), QStringLiteral("Old Codec"),
                             {{{QStringLiteral("vp8.webm"), 360, QStringLiteral("vp8, vorbis"), QStringLiteral("video/webm")},
                               {QStringLiteral("small.mp4"), 240, QStringLiteral("avc1.42c01e, mp4a.40.2")}}});

    // A complete stream in WebM (VP9 and Opus), the best the page has.
    QVERIFY2(QProcess::execute(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=640x360:rate=25"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:sample_rate=48000"), QStringLiteral("-t"),
                                QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"),
                                QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-c:a"),
                                QStringLiteral("libopus"), m_media.filePath(QStringLiteral("vp9.webm"))})
                 == 0,
             "FFmpeg could not make the VP9 clip");
    // Here the WebM is VP9 with Opus, and completeWebmGoesIntoAnMp4 expects this one, not the
    // 240-line MP4, to be saved.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("webm.html")), QStringLiteral("WebM"),
                             {{{QStringLiteral("vp9.webm"), 360, QStringLiteral("vp9, opus"), QStringLiteral("video/webm")},
                               {QStringLiteral("small.mp4"), 240}}});

    // Serves the whole media folder, so the relative paths written into the pages resolve against
    // it.
    m_server = std::make_unique<LocalHttpServer>(m_media.path());
    QVERIFY(m_server->listen());
}

void TestMergedVideo::pictureAndSoundMergedIntoOneMp4_data()
{
    QTest::addColumn<QString>("page");
    // Even with a complete stream on offer, the separate 1080-line picture and sound must win.
    QTest::newRow("a complete 360p stream beside 1080p apart") << "both.html";
    QTest::newRow("only picture and sound apart") << "separate.html";
}

void TestMergedVideo::pictureAndSoundMergedIntoOneMp4()
{
    QFETCH(QString, page);

    QTemporaryDir folder;
    // A file already in the folder that the request must leave untouched.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Earlier.mp4")), "another program's file"));
    auto before = folderContents(folder.path());
    const RequestRun run = runRequest(m_tools, m_server->url(page), folder.path(), QStringLiteral("mp4"));
    QVERIFY(run.finished);
    QVERIFY2(run.saved(), qPrintable(run.failure + u'\n' + run.details));
    // The two boxes the request shows, in this order.
    QCOMPARE(run.boxes, (QStringList{QStringLiteral("Download Complete"), QStringLiteral("Success")}));
    // An empty note means no fallback had to be explained, unlike the VP8 page.
    QVERIFY2(run.note.isEmpty(), qPrintable(run.note));

    // One MP4 more in the folder, and nothing else: the streams it was merged from stayed behind.
    auto after = folderContents(folder.path());
    // remove returns how many entries it dropped: exactly 1 means the saved name was new, and the
    // equality below then shows that no streams, parts or staging folder were left beside it.
    QCOMPARE(after.remove(QFileInfo(run.savedFile).fileName()), 1);
    QCOMPARE(after, before);

    // The 1080-line picture in H.264 and the AAC sound, of the source's length.
    const QJsonObject probe = MediaFixtures::probe(run.savedFile);
    // ffprobe names the whole MP4 family in one comma-separated string, so only containment is
    // checked.
    const QString container = probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString();
    QVERIFY2(container.contains(QStringLiteral("mp4")), qPrintable(container));
    const QJsonObject video = streamOfType(probe, QStringLiteral("video"));
    QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(video.value(QStringLiteral("height")).toInt(), 1080);
    QCOMPARE(streamOfType(probe, QStringLiteral("audio")).value(QStringLiteral("codec_name")).toString(),
             QStringLiteral("aac"));
    const double seconds = probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    QVERIFY2(qAbs(seconds - dashSeconds) < 0.5, qPrintable(QString::number(seconds)));

    // Copied, never encoded again: the same packets as the site's segments.
    QTemporaryDir joined;
    // The site's segments are joined into plain files in a separate folder, the picture from
    // stream 0 and the sound from stream 1, so that their packets can be hashed.
    const QString picture = joined.filePath(QStringLiteral("picture.mp4"));
    const QString sound = joined.filePath(QStringLiteral("sound.m4a"));
    QVERIFY(joinSegments(m_media.filePath(QStringLiteral("dash")), 0, picture));
    QVERIFY(joinSegments(m_media.filePath(QStringLiteral("dash")), 1, sound));
    // Equal packet hashes per kind show the picture and sound were copied into the MP4 rather than
    // encoded again.
    const auto saved = hashesByKind(run.savedFile);
    QCOMPARE(saved.value(QStringLiteral("v")), hashesByKind(picture).value(QStringLiteral("v")));
    QCOMPARE(saved.value(QStringLiteral("a")), hashesByKind(sound).value(QStringLiteral("a")));

    // One percentage over both streams, never going back, then the merge.
    QList<int> percents;
    // Both stay at -1 until seen; a run with no Saving report leaves firstSaving at -1 and fails
    // the last check.
    qsizetype lastDownloading = -1;
    qsizetype firstSaving = -1;
    for (qsizetype i = 0; i < run.progress.size(); ++i) {
        const auto &[stage, percent] = run.progress[i];
        if (stage == Stage::Downloading) {
            lastDownloading = i;
            // Reports with a negative percent are left out of the order check.
            if (percent >= 0)
                percents += percent;
        }
        if (stage == Stage::Saving && firstSaving < 0)
            firstSaving = i;
    }
    // Only the failure messages below use this, listing every percent seen.
    QString seen;
    for (const int percent : std::as_const(percents))
        seen += QString::number(percent) + u' ';
    // is_sorted allows repeats but no drop: a second stream restarting at 0, as in 0 50 100 0 100,
    // fails.
    QVERIFY2(std::is_sorted(percents.begin(), percents.end()), qPrintable(seen));
    QVERIFY2(!percents.isEmpty() && percents.last() == 100, qPrintable(seen));
    // A report strictly between 0 and 100 must exist, so 0 100 100 fails while 0 12 40 100 passes.
    QVERIFY2(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), qPrintable(seen));
    // The merge's first Saving report must follow the last Downloading one.
    QVERIFY(firstSaving > lastDownloading);
}

void TestMergedVideo::bestPictureThatNoMp4HoldsIsSaidSo()
{
    QTemporaryDir folder;
    const RequestRun run = runRequest(m_tools, m_server->url(QStringLiteral("vp8.html")), folder.path(), QStringLiteral("mp4"));
    QVERIFY(run.finished);
    QVERIFY2(run.saved(), qPrintable(run.failure + u'\n' + run.details));
    // The note names the skipped picture and the height that was saved instead, word for word.
    QCOMPARE(run.note, QStringLiteral("The site's best picture, 360p with Vorbis sound, cannot be put into an MP4 "
                                      "file, so the best one that can, 240p, was saved."));
    const QJsonObject video = streamOfType(MediaFixtures::probe(run.savedFile), QStringLiteral("video"));
    QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(video.value(QStringLiteral("height")).toInt(), 240);
}

void TestMergedVideo::completeWebmGoesIntoAnMp4()
{
    QTemporaryDir folder;
    const RequestRun run = runRequest(m_tools, m_server->url(QStringLiteral("webm.html")), folder.path(), QStringLiteral("mp4"));
    QVERIFY(run.finished);
    QVERIFY2(run.saved(), qPrintable(run.failure + u'\n' + run.details));
    // Hidden entries are listed too, so a staging folder left behind would show up here.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("WebM (1).mp4")});
    // Into an MP4 as it came: the same packets.
    const QJsonObject probe = MediaFixtures::probe(run.savedFile);
    QVERIFY(probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString().contains(
        QStringLiteral("mp4")));
    // Whole-file stream hashes equal to the source's mean the VP9 and Opus packets went into the
    // MP4 unchanged.
    QCOMPARE(MediaFixtures::streamHashes(run.savedFile), MediaFixtures::streamHashes(m_media.filePath(QStringLiteral("vp9.webm"))));
}

void TestMergedVideo::mergeCutShortIsNotSaved()
{
    QTemporaryDir out;
    // MediaFetch is driven directly rather than through runRequest, so that staged() is still
    // available after finished.
    MediaFetch fetch(m_tools, m_server->url(QStringLiteral("separate.html")), out.path(), QStringLiteral("mp4"));
    QSignalSpy finished(&fetch, &MediaFetch::finished);
    fetch.start();
    // Two minutes at most for the lookup, the download and the merge.
    QVERIFY(finished.wait(120000));
    QVERIFY2(fetch.result().succeeded(), qPrintable(fetch.result().errorText));
    const auto staged = fetch.staged();
    QVERIFY(staged);
    // The streams merged stay beside the MP4 until the staging folder goes.
    QCOMPARE(staged->parts.size(), 2);

    // The MP4 as a merge stopped early would leave it: whole in itself, but half the streams' length.
    const QString result = staged->path(staged->finished);
    QTemporaryDir work;
    const QString cut = work.filePath(QStringLiteral("cut.mp4"));
    // With -t dashSeconds / 2 = 2 and -c copy, the cut file is a valid MP4 of 2 seconds, against 4
    // seconds in each part.
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                         result, QStringLiteral("-t"), QString::number(dashSeconds / 2),
                                                         QStringLiteral("-c"), QStringLiteral("copy"), cut}),
             0);
    // QFile::copy does not overwrite an existing file, so the merged result has to be removed
    // first.
    QVERIFY(QFile::remove(result) && QFile::copy(cut, result));

    // The parts list starts empty and is filled below with full paths from the staging folder.
    MediaCheck::Files files{MediaCheck::Road::Video, result, staged->path(staged->downloaded), {}, staged};
    for (const QString &part : std::as_const(staged->parts))
        files.parts += staged->path(part);
    MediaCheck check(m_tools.ffmpegDir, files);
    QSignalSpy checked(&check, &MediaCheck::finished);
    check.start();
    // The check must finish within 60 seconds, and must fail because the result is shorter than
    // its parts.
    QVERIFY(checked.wait(60000));
    QVERIFY2(check.result().failed(), qPrintable(check.result().details));
    QVERIFY2(check.result().errorText.contains(QStringLiteral("ended before the end")), qPrintable(check.result().errorText));
}

void TestMergedVideo::streamsReadAsOneDownload_data()
{
    // Four values in this order: the picture's declared and reached length, then the sound's
    // declared and reached length.
    QTest::addColumn<QList<double>>("lengths"); // each stream's declared and reached length, in turn
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<double>("reach");

    // When both are whole, the merged reach is 4.04, the sound's length, not the picture's 4.0.
    QTest::newRow("both whole") << QList<double>{4.0, 4.0, 4.04, 4.04} << true << true << 4.04;
    QTest::newRow("the picture cut short") << QList<double>{4.0, 2.0, 4.04, 4.04} << true << false << -1.0;
    QTest::newRow("the sound cut short") << QList<double>{4.0, 4.0, 4.04, 1.0} << true << false << -1.0;
    // A sound with a negative declared length makes the merge unreadable, even though the picture
    // is whole.
    QTest::newRow("one not media") << QList<double>{4.0, 4.0, -1.0, -1.0} << false << false << -1.0;
}

void TestMergedVideo::streamsReadAsOneDownload()
{
    QFETCH(QList<double>, lengths);
    QFETCH(bool, readable);
    QFETCH(bool, whole);
    QFETCH(double, reach);

    MediaReading picture{true, false, true, lengths[0], lengths[1], 1000};
    // The sound counts as readable only when its declared length is not negative.
    MediaReading sound{lengths[2] >= 0, true, false, lengths[2], lengths[3], 100};
    const MediaReading merged = mergedReading({picture, sound});
    QCOMPARE(merged.readable, readable);
    // The picture and the sound each bring one kind of stream, and the merged reading must have
    // both, whatever the row.
    QVERIFY(merged.hasVideo && merged.hasAudio);
    QCOMPARE(merged.isWhole(), whole);
    // In every row that is not whole, the reach is -1.
    QCOMPARE(merged.playableSeconds, reach);
    // Bytes are summed in every row, 1000 + 100, even when the sound cannot be read.
    QCOMPARE(merged.bytes, qint64(1100));
}

void TestMergedVideo::cancelAndFailureLeaveNothing_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled while the sound arrives") << true;
    QTest::newRow("a piece of the sound never comes") << false;
}

void TestMergedVideo::cancelAndFailureLeaveNothing()
{
    QFETCH(bool, cancel);

    // The picture comes at once; the sound's second piece slowly, or not at all.
    LocalHttpServer server(m_media.path());
    if (cancel)
        server.setRateLimit(4 * 1024, QRegularExpression(QStringLiteral("/chunk-stream1-0000[2-9]\\.m4s$")));
    else
        server.setBehaviour(QStringLiteral("dash/chunk-stream1-00002.m4s"), LocalHttpServer::Behaviour::ServerError);
    QVERIFY(server.listen());

    QTemporaryDir out;
    // A file already present under the page's title with " (1)"; it must come through unchanged.
    QVERIFY(writeFile(out.filePath(QStringLiteral("Separate (1).mp4")), "another program's file"));
    const auto before = folderContents(out.path());
    MediaFetch fetch(m_tools, server.url(QStringLiteral("separate.html")), out.path(), QStringLiteral("mp4"));
    int percent = -1;
    // Keeps the latest Downloading percent so the cancel branch can wait on it.
    connect(&fetch, &MediaFetch::progress, this, [&](Stage stage, int p) {
        if (stage == Stage::Downloading)
            percent = p;
    });
    QSignalSpy finished(&fetch, &MediaFetch::finished);
    fetch.start();

    if (cancel) {
        // The picture is in (it weighs four fifths), the sound still coming: both are in the
        // staging folder alone.
        QTRY_VERIFY_WITH_TIMEOUT(percent >= 80, 30000);
        QVERIFY2(percent < 100, qPrintable(QString::number(percent)));
        const QStringList staging = QDir(out.path()).entryList({QStringLiteral(".clipwarden-*")}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(staging.size(), 1);
        // What has been written so far sits only inside the one staging folder.
        QVERIFY(!QDir(out.filePath(staging[0])).entryList({QStringLiteral("*.mp4*")}, QDir::Files).isEmpty());
        fetch.cancel();
        const QString mention = stagingMention(QCoreApplication::applicationPid(), out.path());
        // Every process naming this request's staging folder must end within 5 seconds of
        // cancelling.
        QTRY_VERIFY2_WITH_TIMEOUT(processesMentioning(mention).isEmpty(), qPrintable(processesMentioning(mention).join(u'\n')),
                                  5000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(fetch.result().cancelled());
    } else {
        QVERIFY(finished.wait(120000));
        QCOMPARE(fetch.result().status, JobResult::Status::Failed);
        // A failed fetch keeps no staged result.
        QVERIFY(!fetch.staged());
    }
    // Polled, since the staging folder may go a little after finished; the folder must end up
    // exactly as it was, with the earlier file intact.
    QTRY_COMPARE(folderContents(out.path()), before);
}

QTEST_GUILESS_MAIN(TestMergedVideo)
#include "tst_mergedvideo.moc"
