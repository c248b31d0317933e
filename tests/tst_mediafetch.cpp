/*
 * Runs the media fetch end to end through runRequest, with the yt-dlp and FFmpeg found from the
 * program folder, against a local HTTP server that serves generated clips and pages. initTestCase
 * must run first: it locates the tools, builds the clips and pages in m_media and starts m_server.
 * Each test then calls fetch or fetchWith, which copies the RequestRun into an Outcome, and checks
 * the failure text, the titles of the boxes shown, the saved file and what the folder holds. m_out
 * is shared by every test, so each test gives its output its own subfolder name, and tests that
 * need an empty or pre-filled folder make their own QTemporaryDir.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "folders.h"
#include "localhttpserver.h"
#include "mediafetch.h"
#include "mediafixtures.h"
#include "recordingmessages.h"
#include "requestrun.h"

namespace {

// Title of clip.html; tests check that saved names start with it rather than equal it, because
// yt-dlp may append a number.
const QString clipTitle = QStringLiteral("Clipwarden Test Clip");
// yt-dlp's generic extractor numbers the videos it finds on a page: the first is "Title (1)".
const QString namedTitle = QStringLiteral("Named Clip (1)");

// The fields of a RequestRun that the tests read, copied by fetchWith.
struct Outcome
{
    bool finished = false;
    QString failure; // empty on success
    QString details; // yt-dlp's own words behind the failure
    QString savedFile;
    // Tests compare this list whole, so both the order and the count of boxes matter, e.g. the MP4
    // road shows "Download Complete" before "Success".
    QStringList boxes; // every box's title
};

// Returns the first stream in an ffprobe-style JSON whose codec_type matches. An empty object
// means no such stream, which tests use to assert that a stream is absent.
QJsonObject streamOfType(const QJsonObject &probe, const QString &type)
{
    for (const auto &stream : probe.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    return {};
}

// Hidden files are listed too, so a leftover dot-file would raise the count that tests compare
// with 1.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// A stand-in for FFmpeg that answers yt-dlp's version check and reads files through, but fails
// every conversion.
QString brokenFfmpegFolder(const QTemporaryDir &dir)
{
    // The script pads its joined arguments with spaces so that the first and last arguments can
    // match too. Arguments containing " -f null " fall through to the real ffmpeg on PATH,
    // arguments containing " -i " fail with exit code 1, and anything else, such as a version
    // query, also goes through.
    const QString folder = dir.filePath(QStringLiteral("broken-ffmpeg"));
    QDir().mkpath(folder);
    QFile script(folder + QStringLiteral("/ffmpeg"));
    if (script.open(QIODevice::WriteOnly)) {
        script.write("#!/bin/sh\n"
                     "case \" $* \" in *' -f null '*) ;; *' -i '*) echo 'Conversion failed!' >&2; exit 1;; esac\n"
                     "exec ffmpeg \"$@\"\n");
        script.close();
        // Without the owner-execute bit, yt-dlp could not start the script.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    // The real ffprobe is linked next to the script so that the folder still offers both tools.
    QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), folder + QStringLiteral("/ffprobe"));
    return folder;
}

} // namespace

// QTest runs these slots in the declared order, feeding each one from the rows of its matching
// _data slot.
class TestMediaFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roads_data();
    void roads();
    void videoRoadCreatesNestedFolder();
    void videoRoadIntoAFileFails();
    void failuresCreateNoFolder_data();
    void failuresCreateNoFolder();
    void folderIsAPlaceNotATemplate_data();
    void folderIsAPlaceNotATemplate();
    void addressIsNeverAnOption();
    void oneVideoPerRequest();
    void userConfigurationIsIgnored();
    void titleBeyondAscii();
    void titleTooLongForAFileName();
    void everyRequestAddsAFileAndChangesNoOther();
    void takenNamesStayUntouched();
    void failureLeavesTheFolderAsItWas_data();
    void failureLeavesTheFolderAsItWas();
    void failedConversionKeepsTheDownload();
    void fullDiskIsSaidPlainly_data();
    void fullDiskIsSaidPlainly();

private:
    Outcome fetch(const QString &url, const QString &folder, const QString &format);
    Outcome fetchWith(const ToolPaths &tools, const QString &url, const QString &folder, const QString &format);

    // Holds the fixture clips and pages; it is also the root that m_server serves, so
    // "missing.html" answers 404.
    QTemporaryDir m_media;
    // Shared output root; it is removed with everything in it when the test object is destroyed.
    QTemporaryDir m_out;
    std::unique_ptr<LocalHttpServer> m_server;
    // Filled once by initTestCase; fetchWith can take a changed copy instead, as the broken-FFmpeg
    // test does.
    ToolPaths m_tools;
};

void TestMediaFetch::initTestCase()
{
    // The program folder's own lookup: yt-dlp, and FFmpeg in _internal/.
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    // Runs after setCurrent because the lookup starts from the current directory.
    m_tools = ToolPaths::locate();
#ifdef Q_OS_WIN
    // No package manager brings them on Windows: this runs where they were put into the program
    // folder (yt-dlp.exe may also be on PATH).
    if (m_tools.ytDlp.isEmpty() || !m_tools.hasFfmpeg())
        QSKIP("needs yt-dlp.exe, and ffmpeg.exe and ffprobe.exe in the program folder's _internal");
#endif
    QVERIFY2(!m_tools.ytDlp.isEmpty(), "yt-dlp is not installed");
    // The failure message is the folder that was searched, so a missing FFmpeg says where it was
    // looked for.
    QVERIFY2(m_tools.hasFfmpeg(), qPrintable(m_tools.ffmpegDir));

    using MediaFixtures::Clip;
    QString error;
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("small.mp4")), Clip{320, 240}, &error), qPrintable(error));
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("medium.mp4")), Clip{640, 480}, &error), qPrintable(error));
    // The highest resolution of all, but without sound: never the MP4 choice.
    QVERIFY2(MediaFixtures::makeClip(m_media.filePath(QStringLiteral("picture-only.mp4")),
                                     Clip{1280, 720, 1.0, true, false}, &error), qPrintable(error));

    const MediaFixtures::Source small{QStringLiteral("small.mp4"), 240};
    const MediaFixtures::Source medium{QStringLiteral("medium.mp4"), 480};
    const MediaFixtures::Source pictureOnly{QStringLiteral("picture-only.mp4"), 720, QStringLiteral("avc1.64001F")};
    // Three sources for one video; the MP4 road must pick medium (480 lines), since the 720-line
    // source has no sound.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("clip.html")), clipTitle, {{small, pictureOnly, medium}});
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("silent.html")), QStringLiteral("Silent"), {{pictureOnly}});
    // Two videos of one source each, used to show that only one of them is fetched.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("two.html")), QStringLiteral("Two Videos"), {{small}, {medium}});
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("named.html")), QStringLiteral("Named Clip"), {{medium}});
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("unicode.html")), QStringLiteral("Café Ñandú 日本 – $1 50%"), {{small}});
    // 99 Japanese characters, 297 bytes: more than a file name may hold.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("long-title.html")), QString(99, QChar(0x65E5)), {{small}});

    // Must listen before any test builds a URL with m_server->url.
    m_server = std::make_unique<LocalHttpServer>(m_media.path());
    QVERIFY(m_server->listen());
}

Outcome TestMediaFetch::fetch(const QString &url, const QString &folder, const QString &format)
{
    // Uses the located tools; only fetchWith lets a test pass others.
    return fetchWith(m_tools, url, folder, format);
}

Outcome TestMediaFetch::fetchWith(const ToolPaths &tools, const QString &url, const QString &folder,
                                  const QString &format)
{
    // A single blocking run with 60000 passed as its limit; finished, failure, details, savedFile
    // and boxes are read from it.
    const RequestRun run = runRequest(tools, url, folder, format, 60000);
    Outcome outcome;
    outcome.finished = run.finished;
    outcome.failure = run.failure;
    outcome.details = run.details;
    outcome.savedFile = run.savedFile;
    outcome.boxes = run.boxes;
    return outcome;
}

void TestMediaFetch::roads_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QStringList>("boxes");

    // The audio roads expect only "Success"; WAV is checked by its decoded codec, pcm_s16le,
    // rather than by its extension.
    QTest::newRow("mp3") << "mp3" << "mp3" << QStringList{"Success"};
    QTest::newRow("wav") << "wav" << "pcm_s16le" << QStringList{"Success"};
    QTest::newRow("mp4") << "mp4" << "h264" << QStringList{"Download Complete", "Success"};
}

void TestMediaFetch::roads()
{
    QFETCH(QString, format);
    QFETCH(QString, codec);
    QFETCH(QStringList, boxes);

    // A separate folder for each row, so earlier rows in the shared m_out cannot break the
    // one-file count.
    const QString folder = m_out.filePath(QStringLiteral("road-") + format);
    const Outcome outcome = fetch(m_server->url(QStringLiteral("clip.html")), folder, format);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(outcome.boxes, boxes);

    // One file, in the folder, named after the title.
    const QStringList files = filesIn(folder);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].startsWith(clipTitle), qPrintable(files[0]));
    QCOMPARE(QFileInfo(files[0]).suffix(), format);
    // Canonical paths are compared so that a difference in separators or symlinks in savedFile
    // does not fail the check.
    QCOMPARE(QFileInfo(outcome.savedFile).canonicalFilePath(), QFileInfo(folder + u'/' + files[0]).canonicalFilePath());

    const QJsonObject probe = MediaFixtures::probe(outcome.savedFile);
    if (format == u"mp4") {
        // The 480-line stream: the 720-line one has no sound.
        const QJsonObject video = streamOfType(probe, QStringLiteral("video"));
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), codec);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 480);
        QVERIFY(!streamOfType(probe, QStringLiteral("audio")).isEmpty());
        // Not encoded again: the same packets, in a container that now carries tags.
        QCOMPARE(MediaFixtures::streamHashes(outcome.savedFile),
                 MediaFixtures::streamHashes(m_media.filePath(QStringLiteral("medium.mp4"))));
    } else {
        const QJsonObject audio = streamOfType(probe, QStringLiteral("audio"));
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), codec);
        QVERIFY(streamOfType(probe, QStringLiteral("video")).isEmpty());
        if (format == u"mp3")
            QCOMPARE(audio.value(QStringLiteral("bit_rate")).toString().toInt(), 192000);
    }
}

void TestMediaFetch::videoRoadCreatesNestedFolder()
{
    // Three levels, none of which exist yet, so the MP4 road must create the whole chain.
    const QString folder = m_out.filePath(QStringLiteral("nested/one/two"));
    const Outcome outcome = fetch(m_server->url(QStringLiteral("clip.html")), folder, QStringLiteral("mp4"));
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(filesIn(folder).size(), 1);
}

void TestMediaFetch::videoRoadIntoAFileFails()
{
    const QString notAFolder = m_out.filePath(QStringLiteral("a-file"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    // The target is an existing regular file; the run must end in a single "Error" box.
    const Outcome outcome = fetch(m_server->url(QStringLiteral("clip.html")), notAFolder, QStringLiteral("mp4"));
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.failure.isEmpty());
    QCOMPARE(outcome.boxes, QStringList{QStringLiteral("Error")});
    QVERIFY(QFileInfo(notAFolder).isFile());
    // Seven bytes is "keep me", so the file was neither replaced nor truncated.
    QCOMPARE(QFileInfo(notAFolder).size(), qint64(7));
}

void TestMediaFetch::failuresCreateNoFolder_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");

    // The first row fails at the server, with 404; the second fails at format choice. The expected
    // text may be in either failure or details.
    QTest::newRow("no such address") << "missing.html" << "404";
    QTest::newRow("a picture without sound") << "silent.html" << "not offered with both picture and sound";
}

void TestMediaFetch::failuresCreateNoFolder()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);

    // Two levels that must not exist after the run; checking the outer level "never" at the end
    // covers both.
    const QString folder = m_out.filePath(QStringLiteral("never/made"));
    const Outcome outcome = fetch(m_server->url(page), folder, QStringLiteral("mp4"));
    QVERIFY(outcome.finished);
    QVERIFY2((outcome.failure + outcome.details).contains(expected), qPrintable(outcome.failure));
    // The error comes first; an offer of a current yt-dlp may follow it.
    QCOMPARE(outcome.boxes.value(0), QStringLiteral("Error"));
    // Guards against a "Success" appearing anywhere after the leading "Error".
    QVERIFY(!outcome.boxes.contains(QStringLiteral("Success")));
    QVERIFY(!QFileInfo::exists(m_out.filePath(QStringLiteral("never"))));
}

void TestMediaFetch::folderIsAPlaceNotATemplate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");

    // Percent signs, template fields, shell variables and a tilde must all become literal folder
    // names, on the audio road and the video road alike.
    QTest::newRow("percent") << "50%" << "mp4";
    QTest::newRow("template field") << "a%(id)s" << "mp4";
    QTest::newRow("doubled percent") << "100%%" << "mp4";
    QTest::newRow("variable") << "$HOME" << "mp4";
    QTest::newRow("braced variable") << "x${PATH}y" << "mp4";
    QTest::newRow("tilde") << "~" << "mp4";
    QTest::newRow("variable, audio road") << "$HOME%" << "mp3";
    QTest::newRow("not ASCII") << "Música 日本" << "mp4";
#ifndef Q_OS_WIN
    // Windows allows none of these in a name.
    QTest::newRow("line break, quotes, backslash") << "line\nbreak \"quoted\" back\\slash" << "mp3";
#endif
}

void TestMediaFetch::folderIsAPlaceNotATemplate()
{
    QFETCH(QString, name);
    QFETCH(QString, format);

    // A fresh parent for each row, so its listing shows only this row's folder.
    QTemporaryDir parent;
    const QString folder = parent.filePath(name);
    const Outcome outcome = fetch(m_server->url(QStringLiteral("clip.html")), folder, format);
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));

    // Exactly one entry, spelled exactly as given, proves nothing was expanded and no second
    // folder was made.
    const QStringList made = QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(made, QStringList{name});
    const QStringList files = filesIn(folder);
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].startsWith(clipTitle));
}

void TestMediaFetch::addressIsNeverAnOption()
{
    const QString hijacked = m_out.filePath(QStringLiteral("hijacked"));
    const QString folder = m_out.filePath(QStringLiteral("dash"));
    // A URL that starts with "--paths=" would redirect output if it were read as an option. The
    // run must report it in details and create neither folder.
    const Outcome outcome = fetch(QStringLiteral("--paths=") + hijacked, folder, QStringLiteral("mp4"));
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.details.contains(QStringLiteral("--paths=")), qPrintable(outcome.failure));
    QVERIFY(!QFileInfo::exists(hijacked));
    QVERIFY(!QFileInfo::exists(folder));
}

void TestMediaFetch::oneVideoPerRequest()
{
    const QString folder = m_out.filePath(QStringLiteral("one-of-two"));
    // two.html holds two videos; a single saved file and the MP4 boxes show that only one was
    // taken.
    const Outcome outcome = fetch(m_server->url(QStringLiteral("two.html")), folder, QStringLiteral("mp4"));
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(filesIn(folder).size(), 1);
    QCOMPARE(outcome.boxes, (QStringList{QStringLiteral("Download Complete"), QStringLiteral("Success")}));
}

void TestMediaFetch::userConfigurationIsIgnored()
{
    // A configuration that would make yt-dlp write nothing at all.
    QTemporaryDir config;
    // yt-dlp looks under XDG_CONFIG_HOME/yt-dlp/config, so this file would apply if user
    // configuration were read.
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("yt-dlp")));
    QFile file(config.filePath(QStringLiteral("yt-dlp/config")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("--simulate\n--format worst\n");
    file.close();

    // Saved so that it can be restored; isNull tells an unset variable from an empty one, and the
    // first case is unset again rather than set empty.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString folder = m_out.filePath(QStringLiteral("configured"));
    const Outcome outcome = fetch(m_server->url(QStringLiteral("clip.html")), folder, QStringLiteral("mp4"));
    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);

    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    const QJsonObject probe = MediaFixtures::probe(outcome.savedFile);
    // With "--format worst" the 240-line clip would be chosen, and with "--simulate" nothing would
    // be saved; 480 lines shows the configuration was not used.
    QCOMPARE(streamOfType(probe, QStringLiteral("video")).value(QStringLiteral("height")).toInt(), 480);
}

void TestMediaFetch::titleBeyondAscii()
{
    // The saved path comes back through yt-dlp's output: it must survive the round trip.
    const QString folder = m_out.filePath(QStringLiteral("unicode"));
    // The title also holds "$" and "%", so the path is checked as it comes back as well as for its
    // non-ASCII characters.
    const Outcome outcome = fetch(m_server->url(QStringLiteral("unicode.html")), folder, QStringLiteral("mp3"));
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    // The only file in the folder must be the one named in savedFile.
    QCOMPARE(filesIn(folder), QStringList{QFileInfo(outcome.savedFile).fileName()});
    QVERIFY2(outcome.savedFile.contains(QStringLiteral("Café Ñandú 日本 – $1 50%")), qPrintable(outcome.savedFile));
}

void TestMediaFetch::titleTooLongForAFileName()
{
#ifdef Q_OS_WIN
    // Wine exports wine_get_version from ntdll, and native Windows does not, so this tells the two
    // apart.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        QSKIP("Wine keeps a name in 255 bytes of UTF-8 on the Unix disk, and cuts a longer one short");
#endif
    const QString folder = m_out.filePath(QStringLiteral("long-title"));
    const Outcome outcome = fetch(m_server->url(QStringLiteral("long-title.html")), folder, QStringLiteral("mp3"));
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    // The long title is cut differently per platform: below, 255 UTF-16 units on Windows and 255
    // bytes elsewhere.
    const QString name = QFileInfo(outcome.savedFile).fileName();
#ifdef Q_OS_WIN
    // Windows counts a name in UTF-16 units, 255 of them: the whole title fits, with the number
    // yt-dlp's generic extractor gives the page's first video.
    QCOMPARE(name, QString(99, QChar(0x65E5)) + QStringLiteral(" (1).mp3"));
#else
    // As much of the title as fits in 255 bytes with the extension, cut between characters.
    QCOMPARE(name, QString(83, QChar(0x65E5)) + QStringLiteral(".mp3"));
#endif
    QCOMPARE(filesIn(folder), QStringList{name});
}

void TestMediaFetch::everyRequestAddsAFileAndChangesNoOther()
{
    // The MP4 of a video, then its MP3, then the MP3 once more: each request adds its own file.
    const QString folder = m_out.filePath(QStringLiteral("again"));
    const QString url = m_server->url(QStringLiteral("named.html"));
    // Pairs of format and expected name. An MP3 does not clash with the MP4, so it keeps the plain
    // name; a repeat of either format gets " (2)".
    const QList<QPair<QString, QString>> requests{
        {QStringLiteral("mp4"), namedTitle + QStringLiteral(".mp4")},
        {QStringLiteral("mp3"), namedTitle + QStringLiteral(".mp3")},
        {QStringLiteral("mp3"), namedTitle + QStringLiteral(" (2).mp3")},
        {QStringLiteral("mp4"), namedTitle + QStringLiteral(" (2).mp4")},
    };
    for (const auto &[format, expected] : requests) {
        // Snapshot taken before each request; after the request, removing the one expected entry
        // must leave exactly the snapshot, so no other file was added, changed or removed.
        const auto before = folderContents(folder);
        const Outcome outcome = fetch(url, folder, format);
        QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
        QCOMPARE(QFileInfo(outcome.savedFile).fileName(), expected);
        auto after = folderContents(folder);
        QVERIFY(after.remove(expected) == 1);
        QCOMPARE(after, before);
    }
    // The first MP4 must still be a readable media file after the later requests.
    QVERIFY(!MediaFixtures::probe(m_out.filePath(QStringLiteral("again/") + namedTitle + QStringLiteral(".mp4"))).isEmpty());
}

void TestMediaFetch::takenNamesStayUntouched()
{
    // Another program's files hold every name the download could take, and those of yt-dlp's
    // own pieces.
    QTemporaryDir folder;
    // The plain name is taken for every output extension and for yt-dlp's partial, .ytdl and
    // temporary pieces, so any reuse or cleanup of them would show in the comparison below.
    for (const char *suffix : {".mp3", ".mp4", ".webm", ".m4a", ".mp4.part", ".mp4.ytdl", ".temp.mp3"})
        QVERIFY(writeFile(folder.filePath(namedTitle + QLatin1String(suffix)), QByteArray("not yours ") + suffix));
    const auto before = folderContents(folder.path());

    for (const QString format : {QStringLiteral("mp3"), QStringLiteral("mp4")}) {
        const Outcome outcome = fetch(m_server->url(QStringLiteral("named.html")), folder.path(), format);
        QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
        // The plain name is taken, so each download moves on to " (2)" with its own extension.
        QCOMPARE(QFileInfo(outcome.savedFile).fileName(), namedTitle + QStringLiteral(" (2).") + format);
        QVERIFY(!MediaFixtures::probe(outcome.savedFile).isEmpty());
    }
    auto after = folderContents(folder.path());
    // Once the two new files are removed, the folder must equal its earlier snapshot, so no file
    // of the other program was altered.
    after.remove(namedTitle + QStringLiteral(" (2).mp3"));
    after.remove(namedTitle + QStringLiteral(" (2).mp4"));
    QCOMPARE(after, before);
}

void TestMediaFetch::failureLeavesTheFolderAsItWas_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("format");

    QTest::newRow("no such address, audio") << "missing.html" << "mp3";
    QTest::newRow("no complete MP4 stream") << "silent.html" << "mp4";
}

void TestMediaFetch::failureLeavesTheFolderAsItWas()
{
    QFETCH(QString, page);
    QFETCH(QString, format);

    QTemporaryDir folder;
    // A file that already exists must survive the failure, with no leftovers added beside it.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Earlier.mp3")), "earlier"));
    const auto before = folderContents(folder.path());
    const Outcome outcome = fetch(m_server->url(page), folder.path(), format);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.failure.isEmpty());
    QCOMPARE(folderContents(folder.path()), before);
}

void TestMediaFetch::failedConversionKeepsTheDownload()
{
#ifdef Q_OS_WIN
    QSKIP("its broken FFmpeg is a shell script");
#endif
    QTemporaryDir tools;
    ToolPaths broken = m_tools;
    // Only FFmpeg is swapped; yt-dlp still downloads normally, so only the conversion to MP3
    // fails.
    broken.ffmpegDir = brokenFfmpegFolder(tools);
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Earlier.mp3")), "earlier"));

    const Outcome outcome = fetchWith(broken, m_server->url(QStringLiteral("named.html")), folder.path(), QStringLiteral("mp3"));
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.details.contains(QStringLiteral("Conversion failed")), qPrintable(outcome.failure));
    // FFmpeg is at fault here, and the box says where the download went.
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("FFmpeg could not convert")), qPrintable(outcome.failure));
    // The failure names the kept file, here "Named Clip (1).mp4".
    QVERIFY2(outcome.failure.contains(QStringLiteral("kept as “%1.mp4”").arg(namedTitle)), qPrintable(outcome.failure));
    // What was downloaded before the conversion failed is kept, under the title; nothing else.
    QCOMPARE(folderContents(folder.path()).keys(), (QStringList{QStringLiteral("Earlier.mp3"), namedTitle + QStringLiteral(".mp4")}));
    // Same size as the served source, so the download was kept whole.
    QCOMPARE(QFileInfo(folder.filePath(namedTitle + QStringLiteral(".mp4"))).size(),
             QFileInfo(m_media.filePath(QStringLiteral("medium.mp4"))).size());
}

void TestMediaFetch::fullDiskIsSaidPlainly_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("audio") << "mp3";
    QTest::newRow("video") << "mp4";
}

void TestMediaFetch::fullDiskIsSaidPlainly()
{
    QFETCH(QString, format);
#ifdef Q_OS_LINUX
    // A disk with room for the staging folder and little else.
    QTemporaryDir mountPoint;
    // A 48 KiB tmpfs; a nonzero exit, usually for lack of privilege, skips the test instead of
    // failing it.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=48k"), QStringLiteral("clipwarden-test"),
                                                    mountPoint.path()}) != 0)
        QSKIP("mounting a small tmpfs needs root (or CAP_SYS_ADMIN)");
    // Unmounts on every exit, including an early return from a failed QVERIFY, before mountPoint
    // is removed.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint.path()}); });
    const QString folder = mountPoint.filePath(QStringLiteral("music"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/Earlier.mp3"), "earlier"));
    // The whole mount is snapshotted so that staging files left anywhere on it are caught, not
    // just those in the save folder.
    const auto before = folderContents(mountPoint.path());

    const Outcome outcome = fetch(m_server->url(QStringLiteral("clip.html")), folder, format);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("The disk that holds the save folder is full")), qPrintable(outcome.failure));
    QCOMPARE(folderContents(mountPoint.path()), before);
#else
    QSKIP("mounts a tmpfs, which only Linux has");
#endif
}

// No GUI application is created; the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_GUILESS_MAIN(TestMediaFetch)
#include "tst_mediafetch.moc"
