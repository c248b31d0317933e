/*
 * Drives whole requests through a local HTTP server, yt-dlp and FFmpeg. Each test checks that a
 * request ends either with a whole file saved or with a plain sentence and the save folder as it
 * was. initTestCase makes the source clips, gives each misbehaving page its own copy and behaviour
 * on the server, writes the pages, and starts listening; fetch then runs one request against a
 * page. Tests compare a folderContents snapshot taken before with the folder afterwards, or use
 * newFiles to see what was added. The tests that need a small tmpfs, a file size limit, FUSE disks
 * or Linux's path limit run only on Linux, and the mounting ones skip without the rights or the
 * disks.
 */
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>

#include <sys/resource.h>
#endif

#include "folders.h"
#include "localhttpserver.h"
#include "mediafetch.h"
#include "mediafixtures.h"
#include "requestrun.h"
#ifdef Q_OS_LINUX
#include "fusedisk.h"
#endif

// "Success" only for a whole file, on any disk: downloads cut short, disks that fill or refuse a
// name or a size, sites that fail or stop, and paths the system cannot hold, through the real
// roads with yt-dlp and FFmpeg.

using Behaviour = LocalHttpServer::Behaviour;
using Stage = MediaFetch::Stage;

namespace {

// The files in folder that were not there before.
QStringList newFiles(const QMap<QString, QByteArray> &before, const QString &folder)
{
    // Only names are compared. A file that changed, or one that went away, is not reported here.
    QStringList added;
    const auto after = folderContents(folder);
    for (auto entry = after.begin(); entry != after.end(); ++entry)
        if (!before.contains(entry.key()))
            added += entry.key();
    return added;
}

double lengthOf(const QString &file)
{
    return MediaFixtures::probe(file).value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
}

} // namespace

// m_media holds the clips, their copies and the pages, and m_server serves from it. Both must
// outlive every test, so they are members.
class TestWholeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void incompleteDownloadIsNeverSaved_data();
    void incompleteDownloadIsNeverSaved();
    void mp4WithoutPictureIsNotSaved();
    void siteFailuresAreSaidPlainly_data();
    void siteFailuresAreSaidPlainly();
    void stalledSiteIsSaidAtOnce();
    void fullDiskWhileConverting_data();
    void fullDiskWhileConverting();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void namesOnFuseDisks_data();
    void namesOnFuseDisks();
    void longFolderPaths_data();
    void longFolderPaths();

private:
    RequestRun fetch(const QString &page, const QString &folder, const QString &format);

    QTemporaryDir m_media;
    std::unique_ptr<LocalHttpServer> m_server;
    ToolPaths m_tools;
};

void TestWholeFile::initTestCase()
{
    // Registered because Stage travels as an argument of MediaFetch's progress signal.
    qRegisterMetaType<MediaFetch::Stage>();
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
    // Any failure fills error, which each QVERIFY2 below prints.
    const auto clip = [&](const QString &name, const Clip &clip) {
        return MediaFixtures::makeClip(m_media.filePath(name), clip, &error);
    };
    // Twenty seconds each: a half is far shorter than any format's own slack.
    QVERIFY2(clip(QStringLiteral("source-index-last.mp4"), Clip{320, 240, 20.0, true, true, false}), qPrintable(error));
    QVERIFY2(clip(QStringLiteral("source-index-first.mp4"), Clip{320, 240, 20.0}), qPrintable(error));
    QVERIFY2(clip(QStringLiteral("source-sound.mp4"), Clip{0, 0, 20.0, false, true}), qPrintable(error));
    // Two seconds long: the length namesOnFuseDisks expects of what it saves.
    QVERIFY2(clip(QStringLiteral("source-small.mp4"), Clip{160, 120, 2.0}), qPrintable(error));

    // One page a misbehaving file, each under a name of its own.
    const QList<std::tuple<QString, QString, Behaviour>> pages{
        {QStringLiteral("half-index-last"), QStringLiteral("source-index-last.mp4"), Behaviour::HalfLength},
        {QStringLiteral("half-index-first"), QStringLiteral("source-index-first.mp4"), Behaviour::HalfLength},
        {QStringLiteral("over-announced"), QStringLiteral("source-index-first.mp4"), Behaviour::OverAnnounced},
        {QStringLiteral("closed-midway"), QStringLiteral("source-index-first.mp4"), Behaviour::CloseMidway},
        {QStringLiteral("stall"), QStringLiteral("source-index-first.mp4"), Behaviour::Stall},
        {QStringLiteral("sound"), QStringLiteral("source-sound.mp4"), Behaviour::Serve},
        // Offered as a video, without saying which codecs it holds.
        {QStringLiteral("no-picture"), QStringLiteral("source-sound.mp4"), Behaviour::Serve},
        {QStringLiteral("small"), QStringLiteral("source-small.mp4"), Behaviour::Serve},
    };
    // The server serves files from m_media by name. Behaviours are set on those names before it
    // starts listening.
    m_server = std::make_unique<LocalHttpServer>(m_media.path());
    for (const auto &[name, file, behaviour] : pages) {
        // A copy for each page, so pages built on the same source can behave differently.
        const QString copy = name + QStringLiteral(".mp4");
        QVERIFY(QFile::copy(m_media.filePath(file), m_media.filePath(copy)));
        MediaFixtures::writePage(m_media.filePath(name + QStringLiteral(".html")), QStringLiteral("Clip"),
                                 {{{copy, 240}}});
        m_server->setBehaviour(copy, behaviour);
    }
    // A page naming no files, whose own request fails, so the error comes before any media is
    // asked for.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("server-error.html")), QStringLiteral("Clip"), {});
    m_server->setBehaviour(QStringLiteral("server-error.html"), Behaviour::ServerError);
    // Titles that some disks refuse.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("accents.html")), QStringLiteral("Café Ñandú 日本"),
                             {{{QStringLiteral("small.mp4"), 240}}});
    // A title of 240 "L"s, longer than most disks allow in a file name once the extension is
    // added.
    MediaFixtures::writePage(m_media.filePath(QStringLiteral("long-title.html")), QString(240, u'L'),
                             {{{QStringLiteral("small.mp4"), 240}}});
    // Started last, after every page and behaviour is in place.
    QVERIFY(m_server->listen());
}

RequestRun TestWholeFile::fetch(const QString &page, const QString &folder, const QString &format)
{
    // Blocks until the request ends and returns all it reported.
    return runRequest(m_tools, m_server->url(page), folder, format);
}

void TestWholeFile::incompleteDownloadIsNeverSaved_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("format");

    // An MP4 whose index comes last cannot be read at all without its end; one whose index comes
    // first says it is twenty seconds long and holds ten.
    QTest::newRow("MP4, index last") << "half-index-last.html" << "mp4";
    // The MP3 and WAV rows below expect the same sentence as the MP4 ones: conversion must not
    // mask a short download.
    QTest::newRow("MP4, index first") << "half-index-first.html" << "mp4";
    QTest::newRow("MP3 from an MP4 with its index last") << "half-index-last.html" << "mp3";
    QTest::newRow("MP3 from an MP4 with its index first") << "half-index-first.html" << "mp3";
    QTest::newRow("WAV from an MP4 with its index first") << "half-index-first.html" << "wav";
}

void TestWholeFile::incompleteDownloadIsNeverSaved()
{
    QFETCH(QString, page);
    QFETCH(QString, format);

    QTemporaryDir folder;
    // A file already in the folder, which the failed request must leave as it is. folderContents
    // maps each name to its bytes, so contents are compared as well as names.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Earlier.mp3")), "earlier"));
    const auto before = folderContents(folder.path());
    const RequestRun outcome = fetch(page, folder.path(), format);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.saved());
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("The site sent less than it announced")),
             qPrintable(outcome.failure));
    // Not FFmpeg's fault, and nothing of it is kept.
    QVERIFY(!outcome.failure.contains(QStringLiteral("FFmpeg")));
    QCOMPARE(folderContents(folder.path()), before);
}

void TestWholeFile::mp4WithoutPictureIsNotSaved()
{
    QTemporaryDir folder;
    const auto before = folderContents(folder.path());
    // The sound-only clip, offered through a page as if it were a video.
    const RequestRun outcome = fetch(QStringLiteral("no-picture.html"), folder.path(), QStringLiteral("mp4"));
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("The video the site offered as MP4 holds no picture")),
             qPrintable(outcome.failure));
    QCOMPARE(folderContents(folder.path()), before);
}

void TestWholeFile::siteFailuresAreSaidPlainly_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("sentence");

    // Whether too few bytes arrive or the connection drops, the first words are the same.
    QTest::newRow("announced more than it sent") << "over-announced.html" << "The site broke off";
    QTest::newRow("closed the connection mid-file") << "closed-midway.html" << "The site broke off";
    QTest::newRow("server error") << "server-error.html" << "The site failed with an error of its own";
}

void TestWholeFile::siteFailuresAreSaidPlainly()
{
    QFETCH(QString, page);
    QFETCH(QString, sentence);

    QTemporaryDir folder;
    const auto before = folderContents(folder.path());
    // MP3, so every site failure also passes through the download-then-convert road.
    const RequestRun outcome = fetch(page, folder.path(), QStringLiteral("mp3"));
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.startsWith(sentence), qPrintable(outcome.failure));
    // yt-dlp's own words stay behind the sentence, for reports.
    QVERIFY2(!outcome.details.isEmpty(), qPrintable(outcome.failure));
    QCOMPARE(folderContents(folder.path()), before);
}

void TestWholeFile::stalledSiteIsSaidAtOnce()
{
    QTemporaryDir folder;
    const auto before = folderContents(folder.path());
    // MediaFetch is used directly, not through fetch, so its progress can be watched and the
    // request cancelled while it runs.
    MediaFetch fetch(m_tools, m_server->url(QStringLiteral("stall.html")), folder.path(), QStringLiteral("mp3"));
    QElapsedTimer sinceBytes;
    bool stalled = false;
    // Each Downloading report restarts the clock, so the elapsed time counts from the last bytes
    // seen. Only the first Stalled report is measured.
    connect(&fetch, &MediaFetch::progress, this, [&](Stage stage, int) {
        if (stage == Stage::Downloading)
            sinceBytes.start();
        else if (stage == Stage::Stalled && !stalled) {
            stalled = true;
            // Long before yt-dlp's own wait for the site (20 s) runs out.
            QVERIFY2(sinceBytes.elapsed() < MediaFetch::stallNoticeMs + 2000, qPrintable(QString::number(sinceBytes.elapsed())));
        }
    });
    QSignalSpy finished(&fetch, &MediaFetch::finished);
    fetch.start();
    // Waits for the stall notice, with 15 seconds to spare for yt-dlp to start and the first bytes
    // to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(stalled, MediaFetch::stallNoticeMs + 15000);

    // Cancel stays immediate.
    QElapsedTimer cancelling;
    cancelling.start();
    // Cancel comes while the site is still holding the connection open.
    fetch.cancel();
    QVERIFY(finished.wait(2000));
    QVERIFY(cancelling.elapsed() < 2000);
    QVERIFY(fetch.result().cancelled());
    // Polled for up to QTRY's default five seconds, leaving time for the removal of leftovers
    // after finished.
    QTRY_COMPARE(folderContents(folder.path()), before);
}

void TestWholeFile::fullDiskWhileConverting_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sentence");

    // FFmpeg ends an MP3 that the disk cut short as if all were well, but the copy that puts the
    // tags in fails on the full disk; a WAV's conversion fails itself.
    QTest::newRow("mp3") << "mp3" << "The disk that holds the save folder is full";
    // Both formats must give the same sentence, though they fail at different steps.
    QTest::newRow("wav") << "wav" << "The disk that holds the save folder is full";
}

void TestWholeFile::fullDiskWhileConverting()
{
    QFETCH(QString, format);
    QFETCH(QString, sentence);
#ifdef Q_OS_LINUX
    // Room for the download (20 s of sound, 330 kB) and part of what it becomes.
    QTemporaryDir mountPoint;
    // A tmpfs of 600 kB. A non-zero exit from mount, usually a lack of rights, skips the row
    // rather than failing it.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=600k"), QStringLiteral("clipwarden-test"),
                                                    mountPoint.path()}) != 0)
        QSKIP("mounting a small tmpfs needs root (or CAP_SYS_ADMIN)");
    // Declared after mountPoint, so the unmount runs before the temporary folder is removed, on
    // every way out, including a failed QVERIFY.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint.path()}); });
    QVERIFY(writeFile(mountPoint.filePath(QStringLiteral("Earlier.mp3")), "earlier"));
    const auto before = folderContents(mountPoint.path());

    const RequestRun outcome = fetch(QStringLiteral("sound.html"), mountPoint.path(), format);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.startsWith(sentence), qPrintable(outcome.failure));
    // The download was whole: it is kept, and the box names it.
    const QStringList added = newFiles(before, mountPoint.path());
    QCOMPARE(added.size(), 1);
    // The name appears in the curly quotes the sentence itself uses.
    QVERIFY2(outcome.failure.contains(QStringLiteral("kept as “%1”").arg(added[0])), qPrintable(outcome.failure));
    QCOMPARE(QFileInfo(added[0]).suffix(), QStringLiteral("mp4"));
    QVERIFY(qAbs(lengthOf(mountPoint.filePath(added[0])) - 20.0) < 0.5);
#else
    QSKIP("mounts a tmpfs, which only Linux has");
#endif
}

void TestWholeFile::fileSizeLimit_data()
{
    QTest::addColumn<QString>("format");
    // With a 330 kB download, 200,000 bytes stops the download itself, so nothing is kept. 400,000
    // lets the download through but not the 480 kB MP3, and 1,000,000 does the same for the 3.5 MB
    // WAV.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("downloadKept");

    // The download is 330 kB; its MP3 480 kB, its WAV 3.5 MB.
    QTest::newRow("while downloading") << "mp3" << qint64(200000) << false;
    QTest::newRow("while converting to MP3") << "mp3" << qint64(400000) << true;
    QTest::newRow("while converting to WAV") << "wav" << qint64(1000000) << true;
}

void TestWholeFile::fileSizeLimit()
{
    QFETCH(QString, format);
    QFETCH(qint64, limit);
    QFETCH(bool, downloadKept);
#ifdef Q_OS_LINUX
    // As a FAT32 stick stops a file at 4 GB: the limit set here holds for yt-dlp and FFmpeg too.
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Earlier.mp3")), "earlier"));
    const auto before = folderContents(folder.path());
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns a write past the limit into an error (EFBIG) instead of killing the
    // process. Both the limit and the ignored signal carry over to the yt-dlp and FFmpeg processes
    // started during the request.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised back to its saved value afterwards.
    limited.rlim_cur = static_cast<rlim_t>(limit);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    RequestRun outcome;
    {
        // Scoped to the request alone, so the limit and the handler are back before the checks
        // below write or probe anything.
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        outcome = fetch(QStringLiteral("sound.html"), folder.path(), format);
    }
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("The file is larger than the save folder's disk accepts")),
             qPrintable(outcome.failure));
    QVERIFY(outcome.failure.contains(QStringLiteral("FAT32 takes at most 4 GB per file")));
    const QStringList added = newFiles(before, folder.path());
    // When a file is kept, it is the whole download, checked by its twenty seconds.
    QCOMPARE(added.size(), downloadKept ? 1 : 0);
    if (downloadKept)
        QVERIFY(qAbs(lengthOf(folder.filePath(added[0])) - 20.0) < 0.5);
#else
    QSKIP("sets a file size limit, which Windows has not");
#endif
}

void TestWholeFile::namesOnFuseDisks_data()
{
#ifdef Q_OS_LINUX
    QTest::addColumn<int>("disk");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plainer"); // the Success box says that the title's name was refused

    // Named for the rows where the title goes through unchanged and the Success box adds no note.
    const bool title = false;
    // fusefat takes ASCII alone; the title's look-alikes and accents are not.
    QTest::newRow("FAT, accents") << int(FuseDisk::Kind::Fat) << "accents.html" << "Cafe Nandu (1).mp3"
                                  << true;
    QTest::newRow("FAT, long title") << int(FuseDisk::Kind::Fat) << "long-title.html"
                                     << QString(240, u'L') + " (1).mp3" << title;
    // ntfs-3g leaves a stray entry where a rename replaces a placeholder.
    QTest::newRow("NTFS, long title") << int(FuseDisk::Kind::Ntfs) << "long-title.html"
                                      << QString(240, u'L') + " (1).mp3" << title;
    QTest::newRow("NTFS, accents") << int(FuseDisk::Kind::Ntfs) << "accents.html" << "Café Ñandú 日本 (1).mp3" << title;
    QTest::newRow("exFAT, accents") << int(FuseDisk::Kind::ExFat) << "accents.html" << "Café Ñandú 日本 (1).mp3" << title;
#endif
}

void TestWholeFile::namesOnFuseDisks()
{
#ifdef Q_OS_LINUX
    QFETCH(int, disk);
    QFETCH(QString, page);
    QFETCH(QString, name);
    QFETCH(bool, plainer);

    // Mounts a disk of the given kind. If that cannot be done, the reason is given and the row is
    // skipped.
    const FuseDisk mounted{FuseDisk::Kind(disk)};
    if (!mounted.isMounted())
        QSKIP(qPrintable(mounted.whyNot()));
    QVERIFY(writeFile(mounted.path() + QStringLiteral("/Earlier.mp3"), "earlier"));
    const auto before = folderContents(mounted.path());
    const RequestRun outcome = fetch(page, mounted.path(), QStringLiteral("mp3"));
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.saved(), qPrintable(outcome.failure));
    // True only on FAT with accents, the one row where the title itself had to give way.
    QCOMPARE(outcome.note.contains(QStringLiteral("does not accept every character")), plainer);
    // That one file, and nothing else: no stray entry, no leftover folder.
    QCOMPARE(newFiles(before, mounted.path()), QStringList{name});
    QCOMPARE(QFileInfo(outcome.savedFile).fileName(), name);
    // The small clip's two seconds, so the file saved is whole.
    QVERIFY(qAbs(lengthOf(outcome.savedFile) - 2.0) < 0.5);
#else
    QSKIP("mounts FUSE disks, which only Linux has here");
#endif
}

void TestWholeFile::longFolderPaths_data()
{
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("saves");

    // The system's limit is 4,095 bytes (Linux); a file needs "/video.mp3" at the least. The long
    // title is 240 characters.
    QTest::newRow("room for a shortened title") << 4060 << "long-title.html" << true;
    QTest::newRow("no room for a file name") << 4090 << "small.html" << false;
    QTest::newRow("beyond the limit") << 4239 << "small.html" << false;
}

void TestWholeFile::longFolderPaths()
{
    QFETCH(int, folderLength);
    QFETCH(QString, page);
    QFETCH(bool, saves);
#ifdef Q_OS_LINUX
    QTemporaryDir root;
    QString folder = root.path();
    // Adds "/" and up to 200 "d"s at a time, each piece sized to land exactly on the target. From
    // 4,000 bytes toward 4,060, for example, it adds "/" and 59 "d"s. Each name stays well under
    // the usual 255-byte limit for one name.
    while (folder.toUtf8().size() < folderLength)
        folder += u'/' + QString(std::min<qsizetype>(200, folderLength - folder.toUtf8().size() - 1), u'd');
    QCOMPARE(folder.toUtf8().size(), folderLength);
    // Only the path string is built; no folder is made here. The snapshot is of root, where
    // anything the request left would appear.
    const auto before = folderContents(root.path());

    const RequestRun outcome = fetch(page, folder, QStringLiteral("mp3"));
    QVERIFY(outcome.finished);
    if (saves) {
        QVERIFY2(outcome.saved(), qPrintable(outcome.failure));
        // The saved path, file name included, keeps within Linux's 4,095 bytes.
        QVERIFY2(outcome.savedFile.toUtf8().size() <= 4095, qPrintable(QString::number(outcome.savedFile.toUtf8().size())));
        QVERIFY(QFileInfo(outcome.savedFile).isFile());
        // The cut title keeps its start.
        QVERIFY(QFileInfo(outcome.savedFile).fileName().startsWith(QStringLiteral("LLLL")));
        return;
    }
    QVERIFY2(outcome.failure.startsWith(QStringLiteral("The save folder's path is too long")),
             qPrintable(outcome.failure));
    // The box names the folder without filling the screen.
    QVERIFY2(outcome.failure.size() < 300, qPrintable(outcome.failure));
    QVERIFY(outcome.failure.contains(QChar(0x2026)));
    // Nothing may be left under root, not even part of the folder chain.
    QCOMPARE(folderContents(root.path()), before);
#else
    QSKIP("the limits here are Linux's");
#endif
}

// A QCoreApplication is enough, since none of these tests shows anything.
QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
