#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "toolpaths.h"
#include "folders.h"
#include "childprocess.h"
#include "downloadmanager.h"
#include "mediafetch.h"
#include "recordingmessages.h"
#include "stagingfolder.h"
#include "standinytdlp.h"
#include "testffmpeg.h"

// A request's staging folder in a save folder that others may write into: whatever they put at
// its name, before it is made or while yt-dlp writes, nothing outside it is removed or changed.

namespace {

// A folder of the user's own, somewhere else, that a planted link points to.
struct Victim
{
    QTemporaryDir dir;
    QString folder;
    QString file;

    Victim()
        : folder(dir.filePath(QStringLiteral("precious")))
        , file(dir.filePath(QStringLiteral("precious.txt")))
    {
        QDir().mkpath(folder + QStringLiteral("/inner"));
        writeFile(folder + QStringLiteral("/photo.jpg"), "photo");
        writeFile(folder + QStringLiteral("/inner/letter.txt"), "letter");
        writeFile(file, "a file of the user's");
    }
};

// A lock that looks like that of a Clipwarden that died: it names a process that has ended.
bool writeDeadOwnersLock(const QString &folder)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    if (!ended.waitForStarted())
        return false;
    const qint64 pid = ended.processId();
    ended.waitForFinished();
    return writeFile(folder + QStringLiteral("/owner.lock"),
                     QByteArray::number(pid) + "\nclipwarden\n" + QSysInfo::machineHostName().toUtf8() + '\n');
}

} // namespace

class TestStagingFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plantedNamesArePassedOver();
    void swappedWhileYtDlpRuns_data();
    void swappedWhileYtDlpRuns();
    void leftoverThatIsALinkIsLeftAlone();
    void leftoverOfAnotherUserIsLeftAlone();
};

void TestStagingFolder::plantedNamesArePassedOver()
{
    Victim victim;
    const auto before = folderContents(victim.dir.path());
    QTemporaryDir save;
    // Someone who read the names foresaw them: a link to a folder, a link to a file, a folder.
    const QStringList names{QStringLiteral(".clipwarden-1"), QStringLiteral(".clipwarden-2"),
                            QStringLiteral(".clipwarden-3"), QStringLiteral(".clipwarden-4")};
    QVERIFY(QFile::link(victim.folder, save.filePath(names[0])));
    QVERIFY(QFile::link(victim.file, save.filePath(names[1])));
    QVERIFY(QDir(save.path()).mkdir(names[2]));
    qsizetype next = 0;

    auto created = StagingFolder::create(save.path(), [&] { return names[next++]; });
    QVERIFY2(created, qPrintable(reasonOf(created)));
    const std::unique_ptr<StagingFolder> staging = std::move(*created);
    QCOMPARE(next, 4);
    QVERIFY(writeFile(staging->path() + QStringLiteral("/media.mp3.part"), "part"));
    QCOMPARE(staging->entryName(staging->path() + QStringLiteral("/media.mp3.part")), QStringLiteral("media.mp3.part"));
    staging->remove();

    QCOMPARE(folderContents(victim.dir.path()), before);
    QVERIFY(QFileInfo(save.filePath(names[0])).isSymLink());
    QVERIFY(QFileInfo(save.filePath(names[1])).isSymLink());
    QVERIFY(QFileInfo(save.filePath(names[2])).isDir());
    QVERIFY(!QFileInfo::exists(save.filePath(names[3])));
}

void TestStagingFolder::swappedWhileYtDlpRuns_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<QString>("outcome");

    for (const bool toFolder : {true, false}) {
        const char *target = toFolder ? "link to a folder" : "link to a file";
        QTest::addRow("success, %s", target) << QByteArray("save") << toFolder << "success";
        QTest::addRow("failure, %s", target) << QByteArray("fail") << toFolder << "failure";
        QTest::addRow("cancel, %s", target) << QByteArray("hang") << toFolder << "cancel";
    }
}

void TestStagingFolder::swappedWhileYtDlpRuns()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, toFolder);
    QFETCH(QString, outcome);

    Victim victim;
    const auto before = folderContents(victim.dir.path());
    QTemporaryDir save;
    StandInYtDlp standIn;
    standIn.setMode(mode).setTitle("Swapped").setSwap(toFolder ? victim.folder : victim.file);

    RecordingMessages messages;
    DownloadManager request(messages, [] { return ToolPaths{QStringLiteral(FAKE_YTDLP), testFfmpegFolder()}; });
    QSignalSpy finished(&request, &DownloadManager::finished);
    request.download(QStringLiteral("https://example.invalid/v"), QStringLiteral("mp3"), save.path());
    if (outcome == u"cancel") {
        // The swap is done once a link stands among the save folder's entries.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(save.path()).entryList(QDir::System | QDir::Hidden | QDir::NoDotAndDotDot | QDir::AllEntries)
                                      .filter(QStringLiteral("-moved")).isEmpty(), 5000);
        request.cancel();
    }
    QVERIFY(finished.wait(10000));
    const QString told = outcome == u"success" ? QStringLiteral("Success")
        : outcome == u"cancel"                 ? QStringLiteral("Cancelled")
                                               : QStringLiteral("Error");
    QCOMPARE(messages.titles(), QStringList{told});
    // A cancelled yt-dlp's staging folder goes once it has been seen to end.
    QTRY_COMPARE(ChildProcess::stillEnding(), 0);

    // The user's folder elsewhere is as it was; the swapped-in link is not ours to remove.
    QCOMPARE(folderContents(victim.dir.path()), before);
    const QStringList entries = QDir(save.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
#ifdef Q_OS_LINUX
    // What yt-dlp wrote went into the folder made for it, wherever that was moved, and the
    // finished file came out of it into the save folder.
    QCOMPARE(entries.size(), outcome == u"success" ? 3 : 2);
    if (outcome == u"success")
        QCOMPARE(QFileInfo(messages.boxes.last().file).fileName(), QStringLiteral("Swapped.mp3"));
    for (const QString &entry : entries)
        if (entry.endsWith(QStringLiteral("-moved")))
            QVERIFY2(QDir(save.filePath(entry)).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                     qPrintable(entry));
#else
    Q_UNUSED(entries);
#endif
}

void TestStagingFolder::leftoverThatIsALinkIsLeftAlone()
{
    // The link leads to a folder that looks like a dead program's leftover, lock and all.
    Victim victim;
    QVERIFY(writeDeadOwnersLock(victim.folder));
    const auto before = folderContents(victim.dir.path());
    QTemporaryDir save;
    QVERIFY(QFile::link(victim.folder, save.filePath(QStringLiteral(".clipwarden-0123456789abcdef"))));
    // A real leftover beside it goes.
    const QString leftover = save.filePath(QStringLiteral(".clipwarden-fedcba9876543210"));
    QVERIFY(QDir().mkpath(leftover));
    QVERIFY(writeFile(leftover + QStringLiteral("/media.mp4.part"), "part"));
    QVERIFY(writeDeadOwnersLock(leftover));

    StagingFolder::removeLeftovers(save.path());

    QCOMPARE(folderContents(victim.dir.path()), before);
    QVERIFY(QFileInfo(save.filePath(QStringLiteral(".clipwarden-0123456789abcdef"))).isSymLink());
    QVERIFY(!QFileInfo::exists(leftover));
}

void TestStagingFolder::leftoverOfAnotherUserIsLeftAlone()
{
    // Another user's folder is never ours to judge, whatever its lock says; only root can make one.
    if (::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QTemporaryDir save;
    const QString theirs = save.filePath(QStringLiteral(".clipwarden-0123456789abcdef"));
    QVERIFY(QDir().mkpath(theirs));
    QVERIFY(writeFile(theirs + QStringLiteral("/media.mp4.part"), "theirs"));
    QVERIFY(writeDeadOwnersLock(theirs));
    QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
    const QString ours = save.filePath(QStringLiteral(".clipwarden-fedcba9876543210"));
    QVERIFY(QDir().mkpath(ours));
    QVERIFY(writeDeadOwnersLock(ours));
    const auto before = folderContents(theirs);

    StagingFolder::removeLeftovers(save.path());

    QCOMPARE(folderContents(theirs), before);
    QVERIFY(!QFileInfo::exists(ours));
}

QTEST_GUILESS_MAIN(TestStagingFolder)
#include "tst_stagingfolder.moc"
