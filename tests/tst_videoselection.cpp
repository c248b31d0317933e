/*
 * Runs the installed yt-dlp with the program's own MP4 arguments over hand-built format listings,
 * and checks which streams it picks and the note the program makes when it settles for less. The
 * helpers build format entries on top of entry: picture, sound and complete streams, and a
 * storyboard. The data function gathers listings, each with the choice it expects. run writes each
 * listing to a file, trades the page address for --load-info-json and --skip-download, and turns
 * yt-dlp's standard output into events. initTestCase must first find yt-dlp and FFmpeg, or nothing
 * can run.
 */
#include <algorithm>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "fetchoptions.h"
#include "folders.h"
#include "toolpaths.h"
#include "videoselection.h"
#include "ytdlpoutput.h"

// Which streams the MP4 road takes, decided by the real yt-dlp with the program's own arguments
// over saved format lists (--load-info-json), as sites list them today. The entries carry the
// fields yt-dlp's sorting and filters read, as its YouTube extractor fills them in
// (yt_dlp/extractor/youtube/_video.py, process_format_stream); their addresses lead nowhere, and
// nothing is downloaded.

namespace {

// YouTube's quality names, in yt-dlp's order (its "qualities" list): the index is what it sorts by.
int qualityOf(int height)
{
    // 1080 and above give 9, 720 gives 8, 480 gives 7, 360 gives 6, anything lower 5. So 1440 and
    // 1080 tie at 9, and res, next in the sort fields each listing carries, has to tell them
    // apart.
    return height >= 1080 ? 9 : height >= 720 ? 8 : height >= 480 ? 7 : height >= 360 ? 6 : 5;
}

// The fields every kind of entry shares. The address ends in the id, so no two entries of a
// listing share one.
QJsonObject entry(const QString &id, const QString &ext, const QString &vcodec, const QString &acodec, double tbr)
{
    QJsonObject format{
        {QStringLiteral("format_id"), id},
        {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/videoplayback?itag=") + id},
        {QStringLiteral("ext"), ext},
        {QStringLiteral("vcodec"), vcodec},
        {QStringLiteral("acodec"), acodec},
        {QStringLiteral("protocol"), QStringLiteral("https")},
        {QStringLiteral("source_preference"), -1},
        {QStringLiteral("has_drm"), false},
    };
    // A video of 212 seconds.
    if (tbr > 0) {
        // tbr is in kbit/s, so a second weighs tbr × 1000 / 8 bytes: 4300 gives 537,500 bytes a
        // second, and 113,950,000 over the 212 seconds. With a tbr of zero neither field is set,
        // as for the storyboard and the pages that name no codecs.
        format.insert(QStringLiteral("tbr"), tbr);
        format.insert(QStringLiteral("filesize"), qint64(tbr * 1000 / 8 * 212));
    }
    return format;
}

// A picture without sound, as YouTube lists everything above 360p.
QJsonObject picture(const QString &id, const QString &ext, int height, const QString &vcodec, double tbr)
{
    // An acodec of "none" is how yt-dlp's filters tell a picture without sound.
    QJsonObject format = entry(id, ext, vcodec, QStringLiteral("none"), tbr);
    // Integer arithmetic gives the usual widths: 1080 becomes 1920, 720 becomes 1280, 360 becomes
    // 640.
    format.insert(QStringLiteral("width"), height * 16 / 9);
    format.insert(QStringLiteral("height"), height);
    format.insert(QStringLiteral("fps"), 30);
    // With no sound in it, the picture's bitrate is the whole bitrate.
    format.insert(QStringLiteral("vbr"), tbr);
    format.insert(QStringLiteral("quality"), qualityOf(height));
    format.insert(QStringLiteral("dynamic_range"), QStringLiteral("SDR"));
    // For example "mp4_dash" or "webm_dash".
    format.insert(QStringLiteral("container"), ext + QStringLiteral("_dash"));
    return format;
}

QJsonObject sound(const QString &id, const QString &ext, const QString &acodec, double abr)
{
    // vcodec "none" marks sound alone. The bitrate goes in both as tbr, through entry, and as abr.
    QJsonObject format = entry(id, ext, QStringLiteral("none"), acodec, abr);
    format.insert(QStringLiteral("abr"), abr);
    // AAC, whose codec strings start with "mp4a", at 44.1 kHz; Opus and Vorbis at 48 kHz.
    format.insert(QStringLiteral("asr"), acodec.startsWith(QStringLiteral("mp4a")) ? 44100 : 48000);
    format.insert(QStringLiteral("audio_channels"), 2);
    // Below every picture's quality, which runs from 5 to 9.
    format.insert(QStringLiteral("quality"), 3);
    format.insert(QStringLiteral("language"), QStringLiteral("en"));
    format.insert(QStringLiteral("language_preference"), 10);
    format.insert(QStringLiteral("container"), ext + QStringLiteral("_dash"));
    return format;
}

// Picture and sound in one stream, as YouTube's format 18 is.
QJsonObject complete(const QString &id, const QString &ext, int height, const QString &vcodec, const QString &acodec,
                     double tbr)
{
    // Unlike picture and sound, it sets neither vbr nor abr nor a container, and it always gives
    // 44.1 kHz, whatever the acodec.
    QJsonObject format = entry(id, ext, vcodec, acodec, tbr);
    format.insert(QStringLiteral("width"), height * 16 / 9);
    format.insert(QStringLiteral("height"), height);
    format.insert(QStringLiteral("fps"), 30);
    format.insert(QStringLiteral("asr"), 44100);
    format.insert(QStringLiteral("audio_channels"), 2);
    format.insert(QStringLiteral("quality"), qualityOf(height));
    return format;
}

// yt-dlp's storyboard, which has neither picture nor sound to save.
QJsonObject storyboard()
{
    // tbr 0, so it carries neither bitrate nor size.
    QJsonObject format = entry(QStringLiteral("sb0"), QStringLiteral("mhtml"), QStringLiteral("none"),
                               QStringLiteral("none"), 0);
    // Overrides the "https" that entry set.
    format.insert(QStringLiteral("protocol"), QStringLiteral("mhtml"));
    format.insert(QStringLiteral("width"), 160);
    format.insert(QStringLiteral("height"), 90);
    return format;
}

// What the program's MP4 arguments make of a saved listing: the lines they print, and yt-dlp's
// exit status.
struct Run
{
    // Stays -1 when yt-dlp has not finished within the wait in run. The exit check then fails,
    // with empty stderr.
    int exitCode = -1;
    QString stderrText;
    // One for each line of standard output that YtDlpOutput::parseLine recognises; other lines are
    // dropped.
    QList<YtDlpOutput::Event> events;
};

} // namespace

// m_work lives as long as the test object, so every run writes over the same info.json.
class TestVideoSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void highestPictureWithBestSound_data();
    void highestPictureWithBestSound();
    void liveStreamIsTurnedAway();

private:
    Run run(const QJsonObject &info);

    ToolPaths m_tools;
    QTemporaryDir m_work;
};

void TestVideoSelection::initTestCase()
{
    // The working folder is set before ToolPaths::locate is called. If it cannot be set, every
    // test stops here.
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    m_tools = ToolPaths::locate();
#ifdef Q_OS_WIN
    // On Windows a missing tool skips the whole case. Elsewhere the QVERIFY below fails it
    // instead.
    if (m_tools.ytDlp.isEmpty() || !m_tools.hasFfmpeg())
        QSKIP("needs yt-dlp.exe, and ffmpeg.exe and ffprobe.exe in the program folder's _internal");
#endif
    QVERIFY(!m_tools.ytDlp.isEmpty() && m_tools.hasFfmpeg());
}

Run TestVideoSelection::run(const QJsonObject &info)
{
    // The listing goes to disk because yt-dlp reads it back from a file by path.
    const QString infoFile = m_work.filePath(QStringLiteral("info.json"));
    writeFile(infoFile, QJsonDocument(info).toJson());
    // The same arguments the program builds for an MP4 download: the page address, a staging
    // folder and FFmpeg's folder.
    QStringList arguments = videoArguments(info.value(QStringLiteral("webpage_url")).toString(),
                                           m_work.filePath(QStringLiteral("staging")), m_tools.ffmpegDir);
    // The listing in place of the address; yt-dlp chooses and says so (before_dl), and downloads
    // nothing.
    arguments = arguments.mid(0, arguments.indexOf(QStringLiteral("--")))
        + QStringList{QStringLiteral("--skip-download"), QStringLiteral("--load-info-json"), infoFile};
    QProcess ytDlp;
    // yt-dlp runs in the environment the program gives it, not the test's own.
    ytDlp.setProcessEnvironment(m_tools.ytDlpEnvironment());
    ytDlp.start(m_tools.ytDlp, arguments);
    Run result;
    // A minute at most. On timeout the result goes back empty, with exitCode still -1.
    if (!ytDlp.waitForFinished(60000))
        return result;
    result.exitCode = ytDlp.exitCode();
    result.stderrText = QString::fromUtf8(ytDlp.readAllStandardError());
    // trimmed also strips a trailing carriage return before parseLine sees the line.
    for (const QByteArray &line : ytDlp.readAllStandardOutput().split('\n'))
        if (const auto event = YtDlpOutput::parseLine(QString::fromUtf8(line).trimmed()))
            result.events += *event;
    return result;
}

// Each row is a listing and the format id yt-dlp must pick: "video+audio" for a merge, a single id
// for a complete stream. The note column is what substitutionNote must return for that choice.
void TestVideoSelection::highestPictureWithBestSound_data()
{
    QTest::addColumn<QJsonArray>("formats");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("note"); // in the Success box; empty: none

    // YouTube today (format ids and codecs as it lists them): complete only at 360p (18), above
    // it pictures alone in H.264 (134, 136, 137), VP9 (243, 247, 248) and AV1 (398, 399), and the
    // sound apart in AAC (140) and Opus (251).
    const QJsonArray youTube{
        storyboard(),
        sound(QStringLiteral("140"), QStringLiteral("m4a"), QStringLiteral("mp4a.40.2"), 129.5),
        sound(QStringLiteral("251"), QStringLiteral("webm"), QStringLiteral("opus"), 135.2),
        complete(QStringLiteral("18"), QStringLiteral("mp4"), 360, QStringLiteral("avc1.42001E"),
                 QStringLiteral("mp4a.40.2"), 502),
        picture(QStringLiteral("134"), QStringLiteral("mp4"), 360, QStringLiteral("avc1.4d401e"), 300),
        picture(QStringLiteral("243"), QStringLiteral("webm"), 360, QStringLiteral("vp9"), 280),
        picture(QStringLiteral("136"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.4d401f"), 1500),
        picture(QStringLiteral("247"), QStringLiteral("webm"), 720, QStringLiteral("vp9"), 1400),
        picture(QStringLiteral("398"), QStringLiteral("mp4"), 720, QStringLiteral("av01.0.05M.08"), 1100),
        picture(QStringLiteral("248"), QStringLiteral("webm"), 1080, QStringLiteral("vp9"), 2600),
        picture(QStringLiteral("137"), QStringLiteral("mp4"), 1080, QStringLiteral("avc1.640028"), 4300),
        picture(QStringLiteral("399"), QStringLiteral("mp4"), 1080, QStringLiteral("av01.0.08M.08"), 2000),
    };
    // The complete 18 is quality 6 and 137 is quality 9, so height wins before anything else is
    // weighed. AAC wins over Opus even though Opus has the higher bitrate.
    QTest::newRow("YouTube: 1080p H.264 with AAC, not the complete 360p") << youTube << "137+140" << "";

    // Above 1080p YouTube has no H.264: AV1 (in MP4) before VP9 (in WebM), still with AAC.
    QJsonArray above = youTube;
    // Both new pictures are quality 9, like the 1080p ones, so res decides. Between the two 1440p
    // pictures, the codec and its container decide.
    above.append(picture(QStringLiteral("271"), QStringLiteral("webm"), 1440, QStringLiteral("vp9"), 9000));
    above.append(picture(QStringLiteral("400"), QStringLiteral("mp4"), 1440, QStringLiteral("av01.0.12M.08"), 6000));
    QTest::newRow("YouTube 1440p: AV1 before VP9") << above << "400+140" << "";

    // The WebM entries come first in the listing, so the choice cannot simply follow the listing's
    // order.
    QTest::newRow("two codecs at one height: H.264 and AAC before VP9 and Opus")
        << QJsonArray{sound(QStringLiteral("251"), QStringLiteral("webm"), QStringLiteral("opus"), 160),
                      picture(QStringLiteral("248"), QStringLiteral("webm"), 1080, QStringLiteral("vp9"), 2600),
                      sound(QStringLiteral("140"), QStringLiteral("m4a"), QStringLiteral("mp4a.40.2"), 129.5),
                      picture(QStringLiteral("137"), QStringLiteral("mp4"), 1080, QStringLiteral("avc1.640028"), 4300)}
        << "137+140" << "";
    // All three are 1080p. The HEVC picture has the highest bitrate, but the row is about the
    // codec.
    QTest::newRow("HEVC before AV1 and VP9")
        << QJsonArray{sound(QStringLiteral("a"), QStringLiteral("m4a"), QStringLiteral("mp4a.40.2"), 128),
                      picture(QStringLiteral("av1"), QStringLiteral("mp4"), 1080, QStringLiteral("av01.0.08M.08"), 2000),
                      picture(QStringLiteral("hevc"), QStringLiteral("mp4"), 1080, QStringLiteral("hvc1.1.6.L120.90"), 3000),
                      picture(QStringLiteral("vp9"), QStringLiteral("webm"), 1080, QStringLiteral("vp9"), 2600)}
        << "hevc+a" << "";
    // With no MP4 stream at all, the highest picture still merges with the better Opus: 135 kbit/s
    // over 70.
    QTest::newRow("only picture and sound apart, in VP9 and Opus")
        << QJsonArray{sound(QStringLiteral("251"), QStringLiteral("webm"), QStringLiteral("opus"), 135),
                      sound(QStringLiteral("250"), QStringLiteral("webm"), QStringLiteral("opus"), 70),
                      picture(QStringLiteral("247"), QStringLiteral("webm"), 720, QStringLiteral("vp9"), 1400),
                      picture(QStringLiteral("248"), QStringLiteral("webm"), 1080, QStringLiteral("vp9"), 2600)}
        << "248+251" << "";
    // No merge: the 720p stream 22 beats the 360p 18. Without a "+" in the id, the two-stream
    // check further down is skipped.
    QTest::newRow("only complete streams: the highest")
        << QJsonArray{complete(QStringLiteral("18"), QStringLiteral("mp4"), 360, QStringLiteral("avc1.42001E"),
                               QStringLiteral("mp4a.40.2"), 502),
                      complete(QStringLiteral("22"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.64001F"),
                               QStringLiteral("mp4a.40.2"), 1200)}
        << "22" << "";
    // Three candidates at 720p, one of them holding its own sound. The complete stream is expected
    // over both merges.
    QTest::newRow("a complete stream that is the best at its height")
        << QJsonArray{sound(QStringLiteral("140"), QStringLiteral("m4a"), QStringLiteral("mp4a.40.2"), 129.5),
                      picture(QStringLiteral("247"), QStringLiteral("webm"), 720, QStringLiteral("vp9"), 1400),
                      complete(QStringLiteral("22"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.64001F"),
                               QStringLiteral("mp4a.40.2"), 1200),
                      picture(QStringLiteral("136"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.4d401f"), 1500)}
        << "22" << "";
    // A generic page's <source> elements name no codecs: a picture without sound above them has
    // nothing to be merged with.
    QTest::newRow("codecs not named, no sound apart")
        << QJsonArray{[] {
                          // Made with empty codecs and then stripped of the two keys, so the entry
                          // names no codec at all rather than an empty one. Its tbr of 0 leaves it
                          // without bitrate or size too.
                          QJsonObject small = complete(QStringLiteral("0"), QStringLiteral("mp4"), 240, {}, {}, 0);
                          small.remove(QStringLiteral("vcodec"));
                          small.remove(QStringLiteral("acodec"));
                          return small;
                      }(),
                      picture(QStringLiteral("1"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.64001F"), 0),
                      [] {
                          // Built the same way as the 240p stream. The expected "2" is this 480p
                          // one, not the 720p picture, which has nothing to merge with.
                          QJsonObject medium = complete(QStringLiteral("2"), QStringLiteral("mp4"), 480, {}, {}, 0);
                          medium.remove(QStringLiteral("vcodec"));
                          medium.remove(QStringLiteral("acodec"));
                          return medium;
                      }()}
        << "2" << "";
    // The only row where substitutionNote returns a sentence. It names both the picture passed
    // over and the one saved.
    QTest::newRow("best picture in VP8, which no MP4 holds")
        << QJsonArray{sound(QStringLiteral("140"), QStringLiteral("m4a"), QStringLiteral("mp4a.40.2"), 129.5),
                      picture(QStringLiteral("136"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.4d401f"), 1500),
                      picture(QStringLiteral("vp8"), QStringLiteral("webm"), 1080, QStringLiteral("vp8"), 3000)}
        << "136+140"
        << "The site's best picture, 1080p in VP8, cannot be put into an MP4 file, so the best one that can, 720p in "
           "H.264, was saved.";
    // 137 has no sound an MP4 can hold to merge with, so the 360p complete stream is expected
    // instead.
    QTest::newRow("sound only in Vorbis, which no MP4 holds: the complete stream")
        << QJsonArray{sound(QStringLiteral("171"), QStringLiteral("webm"), QStringLiteral("vorbis"), 128),
                      picture(QStringLiteral("137"), QStringLiteral("mp4"), 1080, QStringLiteral("avc1.640028"), 4300),
                      complete(QStringLiteral("18"), QStringLiteral("mp4"), 360, QStringLiteral("avc1.42001E"),
                               QStringLiteral("mp4a.40.2"), 502)}
        << "18" << "";
}

// Wraps each row's formats in a YouTube-like info, runs it, and compares the first Choice event
// with the row.
void TestVideoSelection::highestPictureWithBestSound()
{
    QFETCH(QJsonArray, formats);
    QFETCH(QString, chosen);
    QFETCH(QString, note);

    // The live_status "not_live" lets yt-dlp go on to choose a format. The id and address only
    // have to be present; nothing is fetched from them.
    const QJsonObject info{
        {QStringLiteral("id"), QStringLiteral("aqz-KE-bpKQ")},
        {QStringLiteral("title"), QStringLiteral("Listing")},
        {QStringLiteral("extractor"), QStringLiteral("youtube")},
        {QStringLiteral("extractor_key"), QStringLiteral("Youtube")},
        {QStringLiteral("webpage_url"), QStringLiteral("https://www.youtube.com/watch?v=aqz-KE-bpKQ")},
        {QStringLiteral("duration"), 212},
        {QStringLiteral("live_status"), QStringLiteral("not_live")},
        // The current YouTube extractor's own order after the user's (_video.py, "_format_sort_fields").
        {QStringLiteral("_format_sort_fields"),
         QJsonArray{"quality", "res", "fps", "hdr:12", "source", "vcodec", "channels", "acodec", "lang", "proto"}},
        {QStringLiteral("formats"), formats},
    };
    const Run result = run(info);
    // On failure the message shows what yt-dlp wrote to standard error.
    QVERIFY2(result.exitCode == 0, qPrintable(result.stderrText));
    // Only the first Choice event is compared; any later ones are ignored.
    const auto choice = std::find_if(result.events.begin(), result.events.end(),
                                     [](const auto &event) { return event.kind == YtDlpOutput::Event::Kind::Choice; });
    QVERIFY2(choice != result.events.end(), qPrintable(result.stderrText));
    QCOMPARE(choice->choice.chosen.id, chosen);
    QCOMPARE(VideoSelection::substitutionNote(choice->choice), note);
    // Where it merges, each stream with what it weighs for the band.
    if (chosen.contains(u'+')) {
        // Entries built with a bitrate carry both a filesize and a tbr, so either half of the
        // check can pass for them.
        QCOMPARE(choice->choice.streams.size(), 2);
        for (const YtDlpOutput::Stream &stream : choice->choice.streams)
            QVERIFY2(stream.bytes > 0 || stream.kbps > 0, qPrintable(stream.id));
    }
}

// The info says "live" twice, with is_live and live_status, and has a single complete stream that
// could otherwise be chosen.
void TestVideoSelection::liveStreamIsTurnedAway()
{
    // A stream still running is turned away before anything is chosen, and says why.
    const QJsonObject info{
        {QStringLiteral("id"), QStringLiteral("live")},
        {QStringLiteral("title"), QStringLiteral("Live Now")},
        {QStringLiteral("extractor"), QStringLiteral("generic")},
        {QStringLiteral("extractor_key"), QStringLiteral("Generic")},
        {QStringLiteral("webpage_url"), QStringLiteral("http://127.0.0.1:9/live.html")},
        {QStringLiteral("is_live"), true},
        {QStringLiteral("live_status"), QStringLiteral("is_live")},
        {QStringLiteral("formats"),
         QJsonArray{complete(QStringLiteral("hls-720"), QStringLiteral("mp4"), 720, QStringLiteral("avc1.64001F"),
                             QStringLiteral("mp4a.40.2"), 2000)}},
    };
    // An exit status of zero is expected even though nothing is chosen.
    const Run result = run(info);
    QVERIFY2(result.exitCode == 0, qPrintable(result.stderrText));
    QStringList kinds;
    // Every event that is not Live becomes "other". The comparison therefore demands exactly one
    // event, a Live one with the text "is_live", and in particular no Choice.
    for (const YtDlpOutput::Event &event : result.events)
        kinds += event.kind == YtDlpOutput::Event::Kind::Live ? event.text : QStringLiteral("other");
    QCOMPARE(kinds, QStringList{QStringLiteral("is_live")});
}

// A QCoreApplication is enough, since none of these tests shows anything.
QTEST_GUILESS_MAIN(TestVideoSelection)
#include "tst_videoselection.moc"
