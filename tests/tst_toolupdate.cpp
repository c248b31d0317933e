/*
 * Exercises ToolUpdate against a ReleaseHost served from this process: fetching yt-dlp releases
 * and Deno's npm package, checking signatures and digests, unpacking into a hidden fetch folder
 * and installing into the first writable tool folder. init gives each test a fresh tree with old
 * tools in program/_internal and an empty user/tools, and setupFor aims a ToolUpdateSetup at the
 * host with small limits. Most tests compare snapshots of the tree to show that a failed,
 * cancelled or destroyed fetch left nothing behind. main also runs as a child that fetches until
 * killed.
 */
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QRegularExpression>
#include <QSslKey>
#include <QTest>
#include <QThread>

#include "childprocess.h"
#include "npmpackage.h"
#include "npmsigner.h"
#include "hashes.h"
#include "toolpaths.h"
#include "toolsource.h"
#include "releasehost.h"
#include "releasesignature.h"
#include "testsigner.h"
#include "toolupdate.h"
#include "zipfixtures.h"

using Behaviour = ReleaseHost::Behaviour;
using ZipFixtures::Entry;

namespace {

using ZipFixtures::ToolBehaviour;

const QString ytDlpProject = QStringLiteral("yt-dlp");
const QString ytDlpTag = QStringLiteral("2099.01.02");
const QString denoVersion = QStringLiteral("2.9.6");
// The platform's own files and names: "yt-dlp_linux.zip" holding "yt-dlp_linux", or
// "yt-dlp_win.zip" holding "yt-dlp.exe"; the package "@deno/linux-x64-glibc" holding
// "package/deno", or "@deno/win32-x64" holding "package/deno.exe".
const QString ytDlpZip = ytDlpReleaseAsset();
// Only the file name of the release program: the name of the program entry inside the zip.
const QString ytDlpProgramName = QFileInfo(ytDlpReleaseProgram()).fileName();
const QString denoPackageName = denoPackage().package;
// The archive name for Deno at 2.9.6. The host serves it under the npm project, at the path
// uncheckedDenoNeverRuns checks.
const QString denoArchive = packageArchiveName(denoPackageName, denoVersion);
const QString npmProject = QStringLiteral("npm"); // the release host's name for the registry's files
// 512 kB, which setupFor uses as maxDownloadBytes. The too-large rows halve it to 256 kB, the
// figure their messages name.
constexpr qint64 testDownloadLimit = 512 * 1024;
// As large as the largest real release: hashing it takes about a second, unpacking it a fraction.
constexpr qint64 largeBytes = 200LL * 1024 * 1024;
// The large noise entry's path inside the release folder. The large-release tests measure it after
// unpacking, or watch it grow while unpacking.
const QString largeEntry = QStringLiteral("_internal/large.bin");
// The slow yt-dlp release holds the stand-in program besides its noise; on Windows that is a copy
// of the stand-in's executable, some 400 kB packed.
constexpr qint64 slowReleaseLimit = 4 * testDownloadLimit;

// Zips script as the platform's release program beside an "_internal" folder holding new-part.txt.
// installsBothAndLookupFindsThem checks that this file replaces init's old-part.txt.
QByteArray ytDlpRelease(const QByteArray &script)
{
    // The program without executable bits: the fetcher must make it runnable itself.
    return ZipFixtures::zip({{ytDlpProgramName, script, Entry::Kind::File, 0644},
                             {QStringLiteral("_internal/"), {}, Entry::Kind::Folder, 0755},
                             {QStringLiteral("_internal/new-part.txt"), "new\n"}});
}

// As npm packs Deno's build: the program (without executable bits) among the package's other files.
QByteArray denoRelease(const QByteArray &program)
{
    // The program sits at denoPackage().entry between two other package files, so the fetcher has
    // to pick it out by that path.
    return ZipFixtures::tarGz({{QStringLiteral("package/README.md"), "Deno\n"},
                               {denoPackage().entry, program, Entry::Kind::File, 0644},
                               {QStringLiteral("package/package.json"), "{\"name\": \"" + denoPackageName.toUtf8() + "\"}\n"}});
}

// A program that answers with a Deno version text for version, followed by v8 and typescript
// lines. Given runLog, it also notes each run in that file.
QByteArray denoProgramPrinting(const QString &version, const QString &runLog = {})
{
    return ZipFixtures::toolProgram(QStringLiteral("deno %1 (stable, release, x86_64-unknown-linux-gnu)\nv8 14.0\ntypescript 5.9").arg(version),
                                    ToolBehaviour::Quiet, runLog);
}

// Every file, folder and link below root with what it holds, hidden ones included: two equal
// snapshots mean nothing was changed, added or left behind.
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    // Links are described by their target and not followed, so a link leading out of root adds
    // nothing from outside.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString what;
        if (info.isSymLink()) {
            what = QStringLiteral("link to ") + info.symLinkTarget();
        } else if (info.isDir()) {
            what = QStringLiteral("folder");
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            // A file is told apart by its permission bits in hex and by the SHA-256 of its
            // content. A lost execute bit therefore shows as a change.
            what = QStringLiteral("file %1 %2").arg(QString::number(int(info.permissions()), 16),
                                                    QString::fromLatin1(sha256Hex(file.readAll())));
        }
        // Keys are relative to root and kept sorted by QMap, so two snapshots compare equal
        // whatever order the walk took.
        entries.insert(QDir(root).relativeFilePath(info.filePath()), what);
    }
    return entries;
}

// Creates parent folders as needed; only the owner's execute bit is ever added.
void writeFile(const QString &path, const QByteArray &content, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

QByteArray noise(qsizetype size)
{
    // Random bytes do not shrink in the zip.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->generate());
    return bytes;
}

// The fetch folder in toolFolder into which a download of file has begun; empty while none has.
QString partialFetchIn(const QString &toolFolder, const QString &file)
{
    // Hidden folders matching the fetch-folder pattern, directly inside the tool folder.
    const auto folders = QDir(toolFolder).entryInfoList({QStringLiteral(".clipwarden-fetch-*")},
                                                        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders)
        if (!folder.isSymLink() && QFileInfo(folder.filePath() + u'/' + file).size() > 0)
            return folder.filePath();
    return {};
}

// A certificate for 127.0.0.1, made now with openssl; it is its own authority.
bool makeLoopbackCertificate(QSslCertificate *certificate, QSslKey *key)
{
    // Key and certificate are written into a temporary folder and read back; the folder goes when
    // keys leaves scope.
    QTemporaryDir keys;
    QProcess openssl;
    openssl.setWorkingDirectory(keys.path());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Allows openssl 30 seconds. If openssl is missing, times out or exits nonzero, the result is
    // false and the caller's QVERIFY fails.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    const auto certificates = QSslCertificate::fromPath(keys.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(keys.filePath(QStringLiteral("key.pem")));
    if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = certificates.first();
    *key = QSslKey(&keyFile, QSsl::Ec);
    // A key that could not be read as EC is null, which also gives false.
    return !key->isNull();
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The server closes as it leaves scope, leaving
    // that port with nothing listening.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// What a ToolUpdate left when it ended, gathered by waitFor. error stays empty unless the result's
// status is Failed, so a cancel shows as cancelled with no error.
struct Outcome
{
    bool finished = false;
    QList<ToolUpdate::Installed> installed;
    QString error;
    bool cancelled = false;
};

// A finished signal already counted is taken at once; otherwise it waits up to 30 seconds. The
// other fields are read either way, so a timeout shows as finished false with whatever the update
// held then.
Outcome waitFor(ToolUpdate &update, QSignalSpy &finished)
{
    Outcome outcome;
    outcome.finished = finished.count() == 1 || finished.wait(30000);
    outcome.installed = update.installed();
    outcome.cancelled = update.result().cancelled();
    if (update.result().status == JobResult::Status::Failed)
        outcome.error = update.result().errorText;
    return outcome;
}

} // namespace

class TestToolUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installsBothAndLookupFindsThem();
    void installsIntoTheFirstFolderThatCanBeWritten();
    void readOnlyToolFolder();
    void failuresLeaveToolsAsTheyWere_data();
    void failuresLeaveToolsAsTheyWere();
    void uncheckedDenoNeverRuns_data();
    void uncheckedDenoNeverRuns();
    void cancelHalfWayLeavesToolsAsTheyWere_data();
    void cancelHalfWayLeavesToolsAsTheyWere();
    void overTlsTheCertificateIsChecked_data();
    void overTlsTheCertificateIsChecked();
    void leftoverUpdateFoldersGoOnlyWhenTheirOwnerDied();
    void fullDiskIsNamed_data();
    void fullDiskIsNamed();
    void standardRuleRefusesPlainHttp_data();
    void standardRuleRefusesPlainHttp();
    void endlessRedirectBodiesAreNotRead_data();
    void endlessRedirectBodiesAreNotRead();
    void relativeLatestLocation_data();
    void relativeLatestLocation();
    void largeReleaseLeavesTheEventLoopFree();
    void stopWhileCheckingOrUnpacking_data();
    void stopWhileCheckingOrUnpacking();
    void releaseTrustsTheMaintainersKeyAlone();
    void cleanupTestCase();

private:
    void publishGoodReleases(ReleaseHost &host);
    bool publishLargeRelease(ReleaseHost &host);
    ToolUpdateSetup setupFor(const ReleaseHost &host) const;

    // A yt-dlp release of largeBytes, made once on disk for the tests that need one.
    std::unique_ptr<QTemporaryDir> m_largeDir;
    // The large zip's SHA-256 from writeLargeZip; empty means the zip could not be written.
    QByteArray m_largeSha256;

    // A new temporary tree for each test, made in init; assigning it deletes the one before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_internal; // the program folder's tool folder, holding the earlier tools
    // The second tool folder, created empty in init.
    QString m_userTools;
};

// Runs before each test. It registers Tool so spied progress arguments can be read back with
// value<Tool>(), and makes a new tree. It puts a 2020.01.01 yt-dlp release with old-part.txt and a
// 2.0.0 Deno into program/_internal, a folder writeFile creates on the way.
void TestToolUpdate::init()
{
    qRegisterMetaType<Tool>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_internal = m_dir->filePath(QStringLiteral("program/_internal"));
    m_userTools = m_dir->filePath(QStringLiteral("user/tools"));
    QVERIFY(QDir().mkpath(m_userTools));
    writeFile(m_internal + u'/' + ytDlpReleaseProgram(), ZipFixtures::toolProgram(QStringLiteral("2020.01.01")), true);
    writeFile(m_internal + u'/' + ytDlpReleaseFolder() + QStringLiteral("/_internal/old-part.txt"), "old\n", false);
    writeFile(m_internal + u'/' + denoProgram(), ZipFixtures::toolProgram(QStringLiteral("deno 2.0.0")), true);
}

// A yt-dlp release whose program answers where-is-deno, and Deno's package at 2.9.6. Tests then
// spoil single files or behaviours on top of these.
void TestToolUpdate::publishGoodReleases(ReleaseHost &host)
{
    host.publishRelease(ytDlpProject, ytDlpTag, ytDlpZip,
                        ytDlpRelease(ZipFixtures::toolProgram(ytDlpTag, ToolBehaviour::WhereIsDeno)));
    host.publishPackage(denoPackageName, denoVersion, denoRelease(denoProgramPrinting(denoVersion)));
}

// Uses both tool folders in order, a 512 kB cap, a 0.5 s stall window and 10 s for running fetched
// programs, and trusts the host's own keys. The 0.5 s is the figure the stall messages name.
ToolUpdateSetup TestToolUpdate::setupFor(const ReleaseHost &host) const
{
    ToolUpdateSetup setup;
    setup.ytDlpReleases = host.releases(ytDlpProject);
    setup.denoRegistry = host.registry();
    setup.toolFolders = {m_internal, m_userTools};
    setup.maxDownloadBytes = testDownloadLimit;
    setup.stallTimeoutMs = 500;
    setup.runTimeoutMs = 10000;
    setup.allowLoopbackHttp = true;
    setup.ytDlpSigningKey = host.signer().signingKey();
    setup.npmRegistryKey = host.npmSigner().registryKey();
    return setup;
}

void TestToolUpdate::installsBothAndLookupFindsThem()
{
    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);

    // Tools are fetched in the order listed, and both installed and the progress reports follow
    // that order.
    ToolUpdate update({Tool::YtDlp, Tool::Deno}, setupFor(host));
    QSignalSpy progress(&update, &ToolUpdate::progress);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QString());

    // Both land in m_internal, the first folder, replacing init's old tools.
    const QString ytDlp = m_internal + u'/' + ytDlpReleaseProgram();
    const QString deno = m_internal + u'/' + denoProgram();
    QCOMPARE(outcome.installed.size(), 2);
    QCOMPARE(outcome.installed[0].tool, Tool::YtDlp);
    QCOMPARE(outcome.installed[0].version, ytDlpTag);
    QCOMPARE(outcome.installed[0].path, ytDlp);
    QCOMPARE(outcome.installed[1].tool, Tool::Deno);
    QCOMPARE(outcome.installed[1].version, QStringLiteral("2.9.6"));
    QCOMPARE(outcome.installed[1].path, deno);

    // The whole release replaced the old one; nothing else was left in the folders.
    const auto after = snapshot(m_dir->path());
    QVERIFY(after.contains(QStringLiteral("program/_internal/%1/_internal/new-part.txt").arg(ytDlpReleaseFolder())));
    QVERIFY(!after.contains(QStringLiteral("program/_internal/%1/_internal/old-part.txt").arg(ytDlpReleaseFolder())));
    // Exactly the Deno program and the yt-dlp release folder remain: no fetch folder is left, and
    // no copy of the old tools.
    QStringList names = QDir(m_internal).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(names, (QStringList{denoProgram(), ytDlpReleaseFolder()}));
    QVERIFY(QDir(m_userTools).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The band saw each tool from "not known yet" to 100%.
    QList<QPair<Tool, int>> seen;
    for (const auto &signal : progress)
        seen += {signal.at(0).value<Tool>(), signal.at(1).toInt()};
    // -1 is the first report, before a percentage is known; the last report is Deno at 100.
    QCOMPARE(seen.first(), qMakePair(Tool::YtDlp, -1));
    QVERIFY(seen.contains(qMakePair(Tool::YtDlp, 100)));
    QVERIFY(seen.contains(qMakePair(Tool::Deno, -1)));
    QCOMPARE(seen.last(), qMakePair(Tool::Deno, 100));

    // Lookup finds both, and yt-dlp runs with the tool folder first on its PATH.
    const ToolPaths tools = ToolPaths::locateIn({m_internal, m_userTools});
    QCOMPARE(tools.ytDlp, ytDlp);
    QCOMPARE(tools.deno, deno);
    ChildProcess child;
    // ytDlpEnvironment is the environment the installed yt-dlp is to run with. Run with
    // where-is-deno, the program prints the Deno it finds on that PATH.
    child.setProcessEnvironment(tools.ytDlpEnvironment());
    QSignalSpy lines(&child, &ChildProcess::stdoutLine);
    QSignalSpy childFinished(&child, &ChildProcess::finished);
    child.start(tools.ytDlp, {QStringLiteral("where-is-deno")});
    QVERIFY(childFinished.wait(10000));
    QCOMPARE(lines.size(), 1);
    // One line, naming the Deno in m_internal.
    QCOMPARE(QDir::fromNativeSeparators(lines.at(0).at(0).toString()), deno);
}

void TestToolUpdate::installsIntoTheFirstFolderThatCanBeWritten()
{
    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);

    // A plain file at the first folder's path, where no folder can be made, so Deno goes to
    // m_userTools.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
    writeFile(blocked, "not a folder\n", false);

    ToolUpdateSetup setup = setupFor(host);
    setup.toolFolders = {blocked, m_userTools};
    ToolUpdate update({Tool::Deno}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.installed.size(), 1);
    QCOMPARE(outcome.installed[0].path, m_userTools + u'/' + denoProgram());
    // locateIn agrees, passing over the blocked path.
    QCOMPARE(ToolPaths::locateIn(setup.toolFolders).deno, m_userTools + u'/' + denoProgram());
}

void TestToolUpdate::readOnlyToolFolder()
{
#ifdef Q_OS_WIN
    QSKIP("Windows guards folders with access lists, which QFile::setPermissions does not change");
#else
    if (geteuid() == 0) {
        // Root writes into any folder, so this test runs again as an ordinary user.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root, and setpriv is not there to run this as another user");
        // The build may sit in a folder only root can enter (a checkout in /root): that user runs a
        // copy of this program, with the guard its children start through, from a folder it can read.
        QTemporaryDir copyDir;
        // The copy keeps the guard at the same place relative to itself as the build does.
        const QString copy = copyDir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const QString guard = QStringLiteral("/_internal/clipwarden-guard");
        // rwx for the owner and r-x for group and others, so the other user can enter the folders
        // and run the copies.
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QDir(copyDir.path()).mkdir(QStringLiteral("_internal")));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + guard, copyDir.path() + guard));
        // Each folder and both copies get these bits; QTemporaryDir makes its folder readable by
        // its owner only.
        for (const QString &path : {copyDir.path(), copyDir.path() + QStringLiteral("/_internal"), copy, copyDir.path() + guard})
            QVERIFY(QFile::setPermissions(path, open));
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // setpriv runs the copy under another user and group id with supplementary groups cleared,
        // naming only this test function.
        child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--"), copy,
                              QStringLiteral("readOnlyToolFolder")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // A zero exit also follows a skipped test; the PASS line shows this function ran and
        // passed.
        QVERIFY2(output.contains("PASS   : TestToolUpdate::readOnlyToolFolder()"), output.constData());
        return;
    }

    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    // Read and enter for everyone, write for no one.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_internal, readOnly));
    // Write permission comes back however the test ends, so the temporary tree can be deleted.
    const auto writableAgain = qScopeGuard([this, readOnly] { QFile::setPermissions(m_internal, readOnly | QFile::WriteOwner); });
    const auto before = snapshot(m_dir->path());

    ToolUpdateSetup setup = setupFor(host);
    // With only the read-only folder, the fetch must fail and change nothing.
    setup.toolFolders = {m_internal};
    ToolUpdate refused({Tool::YtDlp}, setup);
    QSignalSpy refusedFinished(&refused, &ToolUpdate::finished);
    refused.start();
    const Outcome failure = waitFor(refused, refusedFinished);
    // The first sentence names the tool; the second gives the folder and the system's reason.
    QCOMPARE(failure.error, QStringLiteral("Clipwarden could not fetch yt-dlp; nothing in its tool folders was "
                                           "changed.\nClipwarden cannot write into its tool folder %1 "
                                           "(Permission denied).")
                                .arg(m_internal));
    QCOMPARE(snapshot(m_dir->path()), before);

    // With m_userTools after it, the same setup installs there instead.
    setup.toolFolders = {m_internal, m_userTools};
    ToolUpdate update({Tool::YtDlp}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QCOMPARE(outcome.error, QString());
    // value(0) gives a default Installed when the list is empty, so a missing install fails the
    // compare rather than crashing. The release folder is named for the program, and the program
    // runs although the zip stored it without execute bits.
    QCOMPARE(outcome.installed.value(0).path, m_userTools + QStringLiteral("/yt-dlp_linux/yt-dlp_linux"));
    QVERIFY(QFileInfo(outcome.installed.value(0).path).isExecutable());
#endif
}

void TestToolUpdate::failuresLeaveToolsAsTheyWere_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("failing");  // what the first sentence names
    QTest::addColumn<QString>("expected"); // a part of the reason

    // Each fault key matches one branch in failuresLeaveToolsAsTheyWere, which spoils one part of
    // the good releases and leaves the rest as published.
    QTest::newRow("yt-dlp hash mismatch") << "ytdlp-hash" << "yt-dlp" << ytDlpZip + " of release 2099.01.02 does not match the SHA-256 checksum";
    QTest::newRow("Deno archive other than signed, after yt-dlp passed") << "deno-other-archive" << "Deno"
                                                                         << denoArchive + " of release 2.9.6 does not match the SHA-512 digest the npm registry signed";
    QTest::newRow("missing from the sums") << "not-listed" << "yt-dlp" << "list no " + ytDlpZip;
    QTest::newRow("404") << "404" << "yt-dlp" << "404 Not Found";
    QTest::newRow("no such package") << "no-package" << "Deno" << "404 Not Found";
    QTest::newRow("connection refused") << "refused" << "yt-dlp" << "Connection refused";
    QTest::newRow("stalled transfer") << "stall" << "yt-dlp" << "stalled: less than 512 bytes arrived in 0.5 seconds";
    // 256 kB is testDownloadLimit halved by the too-large branch. With a length given, the wording
    // is "more than"; without one, the size is reported once the body passes it.
    QTest::newRow("too large, length given") << "too-large" << "yt-dlp" << "more than the 256 kB Clipwarden accepts";
    QTest::newRow("too large, no length given") << "too-large-unsaid" << "yt-dlp" << "is larger than the 256 kB Clipwarden accepts";
    QTest::newRow("program fails") << "exits-1" << "yt-dlp" << "does not run as it should. It stopped with exit code 1";
    QTest::newRow("program prints no version") << "no-version" << "yt-dlp" << "printed no yt-dlp version";
    // 2.2.9 is below the 2.3.0 floor that the Deno version rows in tst_toolpaths also set.
    QTest::newRow("Deno older than any accepted") << "deno-old" << "Deno" << "The newest Deno offered, 2.2.9, is older than 2.3.0, the oldest one yt-dlp uses";
    QTest::newRow("Deno other than signed") << "deno-prints-other" << "Deno"
                                            << "The fetched Deno says it is version 2.9.5, not 2.9.6, the version the npm registry signed";
    // A release is signed whatever its age: an old one handed out as the newest takes no one back.
    QTest::newRow("yt-dlp older than it says") << "ytdlp-prints-older" << "yt-dlp"
                                               << "The fetched yt-dlp says it is version 2021.01.01, not 2099.01.02, the release it came as";
    // The branch makes the installed yt-dlp 2099.06.01, later than the 2099.01.02 on offer.
    QTest::newRow("yt-dlp older than the one in use") << "ytdlp-older-than-in-use" << "yt-dlp"
                                                      << "The newest yt-dlp release offered, 2099.01.02, is older than the yt-dlp in use (2099.06.01)";
    // 2025.11.11 is one day before the floor the message names.
    QTest::newRow("yt-dlp older than any accepted") << "ytdlp-below-floor" << "yt-dlp"
                                                    << "The newest yt-dlp release offered, 2025.11.11, is older than 2025.11.12, the oldest one Clipwarden accepts";
    QTest::newRow("yt-dlp release named no version") << "ytdlp-tag-no-version" << "yt-dlp"
                                                     << "The newest yt-dlp release is named \"nightly\", which is no yt-dlp version";
    QTest::newRow("release without the program") << "no-program" << "yt-dlp" << "holds no program " + ytDlpProgramName;
    QTest::newRow("entry outside its folder") << "escape" << "yt-dlp" << "could reach outside the folder";
    QTest::newRow("redirect to plain http") << "plain-redirect" << "yt-dlp" << "which is not a secure (https) address";
    QTest::newRow("plain http address") << "plain-base" << "yt-dlp" << "http://192.0.2.1/yt-dlp/releases is not a secure (https) address";
    QTest::newRow("stall after a redirect") << "stall-after-redirect" << "yt-dlp" << "stalled: nothing arrived for 0.5 seconds";
    // A byte at a time would keep a transfer that waits only for silence going for hours.
    QTest::newRow("trickle") << "trickle" << "yt-dlp" << "stalled: less than 512 bytes arrived in 0.5 seconds";
    QTest::newRow("redirect without a place, endless") << "endless-nowhere" << "yt-dlp" << "The server answered \"302 Found\" for ";
    QTest::newRow("redirect loop") << "redirect-loop" << "yt-dlp" << "from address to address in a circle and never to the file";
    QTest::newRow("sums contradict themselves") << "two-sums" << "yt-dlp" << "give two different ones for " + ytDlpZip;

    // yt-dlp's checksums count only with its maintainers' signature.
    const QString untrusted = QStringLiteral(", so its files cannot be trusted");
    // damaged is shared by the three rows whose signature cannot be read as one.
    const QString damaged = "The signature of yt-dlp's release 2099.01.02 (SHA2-256SUMS.sig) is damaged or no signature at all" + untrusted;
    QTest::newRow("no signature") << "sig-missing" << "yt-dlp"
                                  << "The signature of yt-dlp's release 2099.01.02 (SHA2-256SUMS.sig) could not be fetched" + untrusted;
    QTest::newRow("signed by someone else") << "sig-stranger" << "yt-dlp"
                                            << "The checksums of yt-dlp's release 2099.01.02 are not signed with its maintainers' key (" + shownFingerprint(TestSigner().signingKey().fingerprint) + ")" + untrusted;
    QTest::newRow("a second signature by someone else") << "sig-also-stranger" << "yt-dlp" << "are not signed with its maintainers' key";
    QTest::newRow("checksums and files replaced") << "sig-other-bytes" << "yt-dlp"
                                                  << "The checksums of yt-dlp's release 2099.01.02 are not the ones its maintainers signed" + untrusted;
    QTest::newRow("signature cut short") << "sig-truncated" << "yt-dlp" << damaged;
    QTest::newRow("empty signature") << "sig-empty" << "yt-dlp" << damaged;
    QTest::newRow("a key in place of the signature") << "sig-is-key" << "yt-dlp" << damaged;
    QTest::newRow("signed over SHA-1") << "sig-sha1" << "yt-dlp" << "are signed over SHA1, a hash too weak to rely on" + untrusted;
    QTest::newRow("expired signature") << "sig-expired" << "yt-dlp" << "The signature of yt-dlp's release 2099.01.02 has expired" + untrusted;
    QTest::newRow("no key to check with") << "sig-no-key" << "yt-dlp" << "Clipwarden's copy of the yt-dlp maintainers' key is damaged";
    // The only row that names both tools: no folder can be written, so neither can be fetched. %1
    // is filled in the branch below.
    QTest::newRow("no folder can be written") << "unwritable" << "yt-dlp and Deno" << "cannot write into its tool folder %1 (a file is in its place)";
}

void TestToolUpdate::failuresLeaveToolsAsTheyWere()
{
    QFETCH(QString, fault);
    QFETCH(QString, failing);
    QFETCH(QString, expected);

    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    ToolUpdateSetup setup = setupFor(host);

    // Publishes another zip under the same tag and asset name.
    const auto replaceYtDlp = [&](const QByteArray &zip) { host.publishRelease(ytDlpProject, ytDlpTag, ytDlpZip, zip); };
    // Other checksums, signed as the maintainers would.
    const auto signedSums = [&](const QByteArray &sums) {
        host.addFile(ytDlpProject, QStringLiteral("SHA2-256SUMS"), sums);
        host.addFile(ytDlpProject, QStringLiteral("SHA2-256SUMS.sig"), host.signer().sign(sums));
    };
    // Replaces only the .sig file, leaving the sums as published.
    const auto signature = [&](const QByteArray &sig) { host.addFile(ytDlpProject, QStringLiteral("SHA2-256SUMS.sig"), sig); };
    // The checksum line for the good zip in sha256sum's form: hex digest, two spaces, file name.
    const QByteArray goodSums = sha256Hex(host.fileContent(ytDlpProject, ytDlpZip)) + "  " + ytDlpZip.toUtf8() + '\n';
    // A 64-byte SHA-512 digest repeated 2 × 512 kB / 64 = 16384 times gives 1 MB, four times the
    // 256 kB cap the too-large rows set.
    const QByteArray big = QCryptographicHash::hash("seed", QCryptographicHash::Sha512).repeated(2 * testDownloadLimit / 64);
    if (fault == u"ytdlp-hash") {
        // Signed sums with a wrong digest under the right name.
        signedSums(sha256Hex("something else") + "  " + ytDlpZip.toUtf8() + '\n');
    } else if (fault == u"deno-other-archive") {
        // Only the served Deno archive changes. The expected message shows the registry's signed
        // digest is still the original's.
        host.addFile(npmProject, denoArchive, denoRelease(denoProgramPrinting(QStringLiteral("2.9.7"))));
    } else if (fault == u"not-listed") {
        // The only line names the .sig file, so the zip is missing from the list.
        signedSums(sha256Hex("x") + "  " + ytDlpZip.toUtf8() + ".sig\n");
    } else if (fault == u"404") {
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::Missing);
    } else if (fault == u"no-package") {
        // A registry path where nothing is published, so the package lookup gets 404.
        setup.denoRegistry = host.releases(QStringLiteral("unpublished"));
    } else if (fault == u"refused") {
        // The port closedPort has just let go of.
        setup.ytDlpReleases = QUrl(QStringLiteral("http://127.0.0.1:%1/yt-dlp/releases").arg(closedPort()));
    } else if (fault == u"stall") {
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::Stall);
    } else if (fault == u"too-large" || fault == u"too-large-unsaid") {
        host.addFile(ytDlpProject, ytDlpZip, big, fault == u"too-large" ? Behaviour::Serve : Behaviour::NoLength);
        setup.maxDownloadBytes = testDownloadLimit / 2;
    } else if (fault == u"exits-1") {
        // An empty version with the Broken behaviour: the program exits with code 1.
        replaceYtDlp(ytDlpRelease(ZipFixtures::toolProgram(QString(), ToolBehaviour::Broken)));
    } else if (fault == u"no-version") {
        // Prints usage text in place of a version.
        replaceYtDlp(ytDlpRelease(ZipFixtures::toolProgram(QStringLiteral("Usage: yt-dlp [OPTIONS]"))));
    } else if (fault == u"deno-old") {
        host.publishPackage(denoPackageName, QStringLiteral("2.2.9"), denoRelease(denoProgramPrinting(QStringLiteral("2.2.9"))));
    } else if (fault == u"deno-prints-other") {
        host.publishPackage(denoPackageName, denoVersion, denoRelease(denoProgramPrinting(QStringLiteral("2.9.5"))));
    } else if (fault == u"ytdlp-prints-older") {
        replaceYtDlp(ytDlpRelease(ZipFixtures::toolProgram(QStringLiteral("2021.01.01"))));
    } else if (fault == u"ytdlp-older-than-in-use") {
        // Overwrites init's installed yt-dlp with a later version than the one on offer.
        writeFile(m_internal + u'/' + ytDlpReleaseProgram(), ZipFixtures::toolProgram(QStringLiteral("2099.06.01")), true);
    } else if (fault == u"ytdlp-below-floor" || fault == u"ytdlp-tag-no-version") {
        const QString tag = fault == u"ytdlp-below-floor" ? QStringLiteral("2025.11.11") : QStringLiteral("nightly");
        host.publishRelease(ytDlpProject, tag, ytDlpZip, ytDlpRelease(ZipFixtures::toolProgram(tag)));
    } else if (fault == u"no-program") {
        // The only entry is named plain "yt-dlp", not the platform's program name.
        replaceYtDlp(ZipFixtures::zip({{QStringLiteral("yt-dlp"), ZipFixtures::toolProgram(ytDlpTag), Entry::Kind::File, 0755}}));
    } else if (fault == u"escape") {
        // Unpacked inside the staging folder, this would land in the tool folder itself.
        replaceYtDlp(ZipFixtures::zip({{ytDlpProgramName, ZipFixtures::toolProgram(ytDlpTag), Entry::Kind::File, 0755},
                                       {QStringLiteral("../../escaped"), "outside\n"}}));
    } else if (fault == u"plain-redirect") {
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::RedirectToPlain);
    } else if (fault == u"plain-base") {
        setup.ytDlpReleases = QUrl(QStringLiteral("http://192.0.2.1/yt-dlp/releases"));
    } else if (fault == u"stall-after-redirect") {
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::StallAfterRedirect);
    } else if (fault == u"trickle") {
        // 64 kB sent a little at a time; each window gets too few bytes, so the transfer ends as a
        // stall.
        host.addFile(ytDlpProject, ytDlpZip, big.left(64 * 1024), Behaviour::Trickle);
    } else if (fault == u"endless-nowhere") {
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::EndlessRedirectWithoutLocation);
    } else if (fault == u"redirect-loop") {
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::RedirectLoop);
    } else if (fault == u"two-sums") {
        // The right line first: a list that contradicts itself is not believed in any of its lines.
        signedSums(goodSums + sha256Hex("something else") + "  " + ytDlpZip.toUtf8() + '\n');
    } else if (fault == u"sig-missing") {
        host.setBehaviour(ytDlpProject, QStringLiteral("SHA2-256SUMS.sig"), Behaviour::Missing);
    } else if (fault == u"sig-stranger") {
        // Signs the good sums with another key and puts that signature in place.
        signature(TestSigner(TestSigner::Key::Stranger).sign(host.fileContent(ytDlpProject, QStringLiteral("SHA2-256SUMS"))));
    } else if (fault == u"sig-also-stranger") {
        const QByteArray sums = host.fileContent(ytDlpProject, QStringLiteral("SHA2-256SUMS"));
        // The good signature followed by a stranger's; the expected message still rejects the
        // pair.
        signature(host.signer().sign(sums) + TestSigner(TestSigner::Key::Stranger).sign(sums));
    } else if (fault == u"sig-other-bytes") {
        // Someone who can change the release replaces a file and its checksum, but cannot sign.
        const QByteArray signedBefore = host.fileContent(ytDlpProject, QStringLiteral("SHA2-256SUMS.sig"));
        replaceYtDlp(ytDlpRelease(ZipFixtures::toolProgram(ytDlpTag) + "\n# not the maintainers' build\n"));
        // Puts the earlier signature back over whatever replaceYtDlp published.
        signature(signedBefore);
    } else if (fault == u"sig-truncated") {
        const QByteArray sig = host.fileContent(ytDlpProject, QStringLiteral("SHA2-256SUMS.sig"));
        // Half the signature's bytes.
        signature(sig.left(sig.size() / 2));
    } else if (fault == u"sig-empty") {
        signature(QByteArray());
    } else if (fault == u"sig-is-key") {
        // A public key's bytes where the signature should be.
        signature(host.signer().signingKey().publicKey);
    } else if (fault == u"sig-sha1") {
        signature(host.signer().sign(host.fileContent(ytDlpProject, QStringLiteral("SHA2-256SUMS")), {"SHA1", 0, 0}));
    } else if (fault == u"sig-expired") {
        signature(host.signer().sign(host.fileContent(ytDlpProject, QStringLiteral("SHA2-256SUMS")),
                                     {"SHA256", 365 * 24 * 3600, 60}));
    } else if (fault == u"sig-no-key") {
        // An empty key in the setup.
        setup.ytDlpSigningKey = {};
    } else if (fault == u"unwritable") {
        // Tests run as root, who may write anywhere; no one can make a folder where a file is.
        const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
        writeFile(blocked, "not a folder\n", false);
        setup.toolFolders = {blocked};
        // The message gives the blocked path in native separators.
        expected = expected.arg(QDir::toNativeSeparators(blocked));
    } else {
        QFAIL("unknown fault");
    }

    // The snapshot is taken after the branches above have written their files, such as the newer
    // yt-dlp, so only the update's own changes would show.
    const auto before = snapshot(m_dir->path());
    ToolUpdate update({Tool::YtDlp, Tool::Deno}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    // finished is not emitted inside start, even for a fault found at once; it comes later,
    // through the event loop.
    QCOMPARE(finished.count(), 0);
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    // Exactly one finished signal, after the wait.
    QCOMPARE(finished.count(), 1);
    QVERIFY2(outcome.error.contains(expected), qPrintable(outcome.error));
    QVERIFY2(outcome.error.startsWith(QStringLiteral("Clipwarden could not fetch %1; nothing in its tool folders "
                                                     "was changed.\n")
                                          .arg(failing)),
             qPrintable(outcome.error));
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestToolUpdate::uncheckedDenoNeverRuns_data()
{
    QTest::addColumn<QString>("fault");
    // Whether the host sees a request for the archive: only faults found after the download ask
    // for it.
    QTest::addColumn<bool>("archiveFetched");
    QTest::addColumn<QString>("expected"); // a part of the reason

    const QString untrusted = QStringLiteral(", so it cannot be trusted");
    QTest::newRow("archive other than signed") << "other-archive" << true
                                               << "does not match the SHA-512 digest the npm registry signed";
    QTest::newRow("program under another name") << "other-name" << true
                                                << "The archive holds no " + denoPackage().entry + ".";
    // An empty signatures list; the message names the host's registry key id.
    QTest::newRow("description not signed") << "unsigned" << false
                                            << "The npm registry's description of " + denoPackageName
            + " 2.9.6 is not signed with the registry's key (SHA256:stand-in-registry)" + untrusted;
    QTest::newRow("signed by someone else") << "stranger" << false << "is not signed with the registry's key";
    // A stranger's signature relabelled with the registry's key id. It passes the id match but
    // fails the check itself.
    QTest::newRow("signed by someone else, under the registry's key id") << "stranger-as-registry" << false
                                                                         << "The npm registry's signature does not hold for its description of "
            + denoPackageName + " 2.9.6" + untrusted;
    // The registry's key, but a signature over version 2.9.7.
    QTest::newRow("signature of another version") << "other-version" << false << "signature does not hold";
}

void TestToolUpdate::uncheckedDenoNeverRuns()
{
    QFETCH(QString, fault);
    QFETCH(bool, archiveFetched);
    QFETCH(QString, expected);

    // Each Deno here notes every run of it.
    QTemporaryDir logs;
    const QString runLog = logs.filePath(QStringLiteral("deno-runs"));
    const QByteArray good = denoRelease(denoProgramPrinting(denoVersion, runLog));
    ReleaseHost host;
    QVERIFY(host.listen());
    host.publishPackage(denoPackageName, denoVersion, good);
    // The npm integrity of the good archive, used by each description that describe publishes.
    const QString integrity = npmIntegrity(good);
    // Replaces the package description with one carrying this integrity and the given signatures.
    const auto describe = [&](const QJsonArray &signatures) {
        host.setPackageDescription(denoPackageName, npmDescription(denoPackageName, denoVersion, integrity, signatures));
    };
    const NpmSigner stranger(NpmSigner::Key::Stranger);
    if (fault == u"other-archive") {
        // Another archive under the name the registry signed, so its digest no longer matches.
        host.addFile(npmProject, denoArchive, denoRelease(denoProgramPrinting(denoVersion, runLog) + "# not the registry's\n"));
    } else if (fault == u"other-name") {
        // The program is placed at package/bin/deno in place of the expected entry, with execute
        // bits.
        const QByteArray renamed = ZipFixtures::tarGz({{QStringLiteral("package/bin/deno"), denoProgramPrinting(denoVersion, runLog),
                                                        Entry::Kind::File, 0755}});
        host.publishPackage(denoPackageName, denoVersion, renamed);
    } else if (fault == u"unsigned") {
        describe({});
    } else if (fault == u"stranger") {
        describe({stranger.signatureOf(denoPackageName, denoVersion, integrity)});
    } else if (fault == u"stranger-as-registry") {
        QJsonObject signature = stranger.signatureOf(denoPackageName, denoVersion, integrity);
        signature[QStringLiteral("keyid")] = QString::fromLatin1(host.npmSigner().registryKey().keyId);
        describe({signature});
    } else if (fault == u"other-version") {
        describe({host.npmSigner().signatureOf(denoPackageName, QStringLiteral("2.9.7"), integrity)});
    } else {
        QFAIL("unknown fault");
    }

    const auto before = snapshot(m_dir->path());
    ToolUpdate update({Tool::Deno}, setupFor(host));
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.error.startsWith(QStringLiteral("Clipwarden could not fetch Deno; nothing in its tool folders was changed.\n")),
             qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains(expected), qPrintable(outcome.error));
    // The run log exists only if one of the Deno programs from this host was started.
    QVERIFY2(!QFileInfo::exists(runLog), "the unchecked Deno ran");
    // The archive's path on the host is /npm/<package>/-/<archive>. The description faults must
    // stop before asking for it.
    QCOMPARE(host.requests().contains(QStringLiteral("/npm/%1/-/%2").arg(denoPackageName, denoArchive)), archiveFetched);
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestToolUpdate::cancelHalfWayLeavesToolsAsTheyWere_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("destroy");

    // In the Deno rows only the Deno archive is slowed, so yt-dlp has been fetched and checked
    // before the stop.
    QTest::newRow("cancel during yt-dlp") << ytDlpProject << ytDlpZip << int(Tool::YtDlp) << false;
    QTest::newRow("cancel during Deno, yt-dlp verified") << npmProject << denoArchive << int(Tool::Deno) << false;
    QTest::newRow("destroyed during Deno") << npmProject << denoArchive << int(Tool::Deno) << true;
}

void TestToolUpdate::cancelHalfWayLeavesToolsAsTheyWere()
{
    QFETCH(QString, project);
    QFETCH(QString, file);
    QFETCH(int, tool);
    QFETCH(bool, destroy);

    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    // Large enough to take a while at the slow pace; its hash no longer matters.
    const QByteArray slow = QCryptographicHash::hash("seed", QCryptographicHash::Sha512).repeated(testDownloadLimit / 2 / 64);
    host.addFile(project, file, slow, Behaviour::Slow);

    const auto before = snapshot(m_dir->path());
    // Held in a unique_ptr so that a row can destroy it in the middle of a fetch.
    auto update = std::make_unique<ToolUpdate>(QList<Tool>{Tool::YtDlp, Tool::Deno}, setupFor(host));
    QSignalSpy finished(update.get(), &ToolUpdate::finished);
    bool halfWay = false;
    // halfWay is set only by the slowed tool reporting a percentage strictly between 0 and 100.
    connect(update.get(), &ToolUpdate::progress, this, [&](Tool which, int percent) {
        if (int(which) == tool && percent > 0 && percent < 100)
            halfWay = true;
    });
    update->start();
    QTRY_VERIFY_WITH_TIMEOUT(halfWay, 20000);
    if (destroy) {
        // Destroying the update ends it without a finished signal. Events are processed once, so
        // anything queued has been delivered before the count is read.
        update.reset();
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
    } else {
        update->cancel();
        // cancel stops it at once: isRunning is false before the event loop runs again.
        QVERIFY(!update->isRunning());
        const Outcome outcome = waitFor(*update, finished);
        QVERIFY(outcome.finished);
        QVERIFY(outcome.cancelled);
    }
    // In all three rows the tree is as before, including the ones where yt-dlp had already passed
    // its checks but was not installed.
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestToolUpdate::overTlsTheCertificateIsChecked_data()
{
    QTest::addColumn<bool>("trustStandIn");
    QTest::newRow("stand-in's certificate trusted") << true;
    QTest::newRow("stand-in's certificate unknown") << false;
}

void TestToolUpdate::overTlsTheCertificateIsChecked()
{
    QFETCH(bool, trustStandIn);

#ifdef Q_OS_WIN
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("needs the openssl program, to make a certificate for the stand-in");
#endif
    QSslCertificate certificate;
    QSslKey key;
    // A new certificate each run.
    QVERIFY(makeLoopbackCertificate(&certificate, &key));

    ReleaseHost host;
    QVERIFY(host.listenTls(certificate, key));
    publishGoodReleases(host);
    ToolUpdateSetup setup = setupFor(host);
    // listenTls gives the host https addresses.
    QCOMPARE(setup.ytDlpReleases.scheme(), QStringLiteral("https"));
    // The certificate is trusted only through extraCaCertificates. Without it the system's store
    // decides, and a certificate made moments ago is not in it.
    if (trustStandIn)
        setup.extraCaCertificates = {certificate};

    const auto before = snapshot(m_dir->path());
    ToolUpdate update({Tool::YtDlp}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    if (trustStandIn) {
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.installed.size(), 1);
        QCOMPARE(outcome.installed[0].version, ytDlpTag);
    } else {
        QVERIFY2(outcome.error.contains(QStringLiteral("could not be downloaded")), qPrintable(outcome.error));
        QCOMPARE(snapshot(m_dir->path()), before);
        // The refused handshake leaves the host's request list empty.
        QCOMPARE(host.requests(), QStringList());
    }
}

void TestToolUpdate::leftoverUpdateFoldersGoOnlyWhenTheirOwnerDied()
{
    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    // A yt-dlp release that takes a few seconds at the host's slow pace.
    const QByteArray slow = ZipFixtures::zip({{ytDlpProgramName, ZipFixtures::toolProgram(ytDlpTag), Entry::Kind::File, 0755},
                                              {QStringLiteral("_internal/noise.bin"), noise(440 * 1024)}});
    host.publishRelease(ytDlpProject, ytDlpTag, ytDlpZip, slow);
    host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::Slow);

    // A program killed half-way through its fetch.
    QProcess killed;
    // This same test program, started with --fetch-until-killed, runs fetchUntilKilled against the
    // host, which this process keeps serving.
    killed.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--fetch-until-killed"), m_internal, host.releases(ytDlpProject).toString()});
    QString leftover;
    // Waits until the child's fetch folder holds part of the zip.
    QTRY_VERIFY_WITH_TIMEOUT(!(leftover = partialFetchIn(m_internal, ytDlpZip)).isEmpty(), 20000);
    // kill gives the child no chance to clean up, so its fetch folder and owner.lock stay.
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    const QString lock = leftover + QStringLiteral("/owner.lock");
    // The lock is a file inside the fetch folder.
    QVERIFY(QFileInfo(lock).isFile());

    // Named like leftovers, but not a dead program's fetch folders: one without a lock, and a link
    // to a folder that holds a stale lock. The leftover itself holds a link to that folder.
    writeFile(m_internal + QStringLiteral("/.clipwarden-fetch-nolock/partial.zip"), "partial", false);
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
#ifndef Q_OS_WIN
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::copy(lock, elsewhere + QStringLiteral("/owner.lock")));
    writeFile(elsewhere + QStringLiteral("/precious.txt"), "kept\n", false);
    // A fetch-named link to elsewhere, which holds a copy of the dead child's lock.
    QVERIFY(QFile::link(elsewhere, m_internal + QStringLiteral("/.clipwarden-fetch-link")));
    // A link inside the leftover pointing out: removing the leftover may remove the link, but not
    // elsewhere's content.
    QVERIFY(QFile::link(elsewhere, leftover + QStringLiteral("/link-out")));
#endif
    // On Windows elsewhere is never made, and both of its snapshots are empty.
    const auto elsewhereBefore = snapshot(elsewhere);

    // The next fetch into the folder removes the leftover.
    ToolUpdateSetup liveSetup = setupFor(host);
    // The child used the same larger limit for the slow release.
    liveSetup.maxDownloadBytes = slowReleaseLimit;
    ToolUpdate live({Tool::YtDlp}, liveSetup);
    QSignalSpy liveFinished(&live, &ToolUpdate::finished);
    bool halfWay = false;
    connect(&live, &ToolUpdate::progress, this, [&](Tool, int percent) { halfWay = halfWay || (percent > 0 && percent < 100); });
    live.start();
    QTRY_VERIFY_WITH_TIMEOUT(halfWay, 20000);
    // Once the live fetch is under way, the dead child's folder is gone.
    QVERIFY(!QFileInfo::exists(leftover));
    const QString liveFolder = partialFetchIn(m_internal, ytDlpZip);
    QVERIFY(!liveFolder.isEmpty());

    // One more fetch meanwhile leaves the running one's folder alone.
    ToolUpdate other({Tool::Deno}, setupFor(host));
    QSignalSpy otherFinished(&other, &ToolUpdate::finished);
    other.start();
    QCOMPARE(waitFor(other, otherFinished).error, QString());
    // Had the slow fetch already ended, the check on its folder below would prove nothing.
    QVERIFY2(live.isRunning(), "the slow fetch ended before the other one; nothing was shown");
    QVERIFY(QFileInfo(liveFolder).isDir());
    const Outcome outcome = waitFor(live, liveFinished);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.installed.value(0).version, ytDlpTag);

    // entryList sorts by name, so the link's name, sorting before "nolock", goes first where it
    // exists.
    QStringList stayed{QStringLiteral(".clipwarden-fetch-nolock"), denoProgram(), ytDlpReleaseFolder()};
#ifndef Q_OS_WIN
    stayed.prepend(QStringLiteral(".clipwarden-fetch-link"));
#endif
    QCOMPARE(QDir(m_internal).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), stayed);
    QFile partial(m_internal + QStringLiteral("/.clipwarden-fetch-nolock/partial.zip"));
    QVERIFY(partial.open(QIODevice::ReadOnly));
    QCOMPARE(partial.readAll(), QByteArray("partial"));
    // elsewhere and its precious.txt are unchanged, so no link was followed.
    QCOMPARE(snapshot(elsewhere), elsewhereBefore);
}

void TestToolUpdate::fullDiskIsNamed_data()
{
    QTest::addColumn<bool>("whileUnpacking"); // else while downloading
    QTest::newRow("download") << false;
    QTest::newRow("unpacking") << true;
}

void TestToolUpdate::fullDiskIsNamed()
{
    QFETCH(bool, whileUnpacking);
#ifndef Q_OS_LINUX
    QSKIP("needs a small tmpfs, which only Linux mounts");
#else
    if (geteuid() != 0)
        QSKIP("needs root, to mount a small tmpfs as a full disk");
    const QString disk = m_dir->filePath(QStringLiteral("small-disk"));
    QVERIFY(QDir().mkpath(disk));
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    // A 1 MB tmpfs mounted on a folder inside the test tree.
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=1m"), QStringLiteral("tmpfs"), disk});
    // A failed mount skips the test, reporting mount's own output.
    if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("a 1 MB tmpfs could not be mounted: %1%2")
                             .arg(mount.errorString(), QString::fromLocal8Bit(mount.readAll()).trimmed())));
    // Unmounted however the test ends, so that removing the tree is not held up by the mount.
    const auto unmount = qScopeGuard([disk] { QProcess::execute(QStringLiteral("umount"), {disk}); });

    const QString tools = disk + QStringLiteral("/tools");
    // The installed Deno lives on the small disk too, so its tool folder and the fetch folder made
    // there are on that disk.
    writeFile(tools + u'/' + denoProgram(), ZipFixtures::toolProgram(QStringLiteral("deno 2.0.0")), true);
    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    // Twice the disk: random bytes in the download, or what a few kilobytes unpack to.
    const QByteArray program = whileUnpacking
        ? ZipFixtures::toolProgram(QStringLiteral("deno 2.9.6")) + QByteArray(2 * 1024 * 1024, '#')
        : ZipFixtures::toolProgram(QStringLiteral("deno 2.9.6"));
    // In the unpacking row the program carries 2 MB of '#', which packs small but cannot be
    // unpacked onto a 1 MB disk. In the download row the 2 MB noise entry cannot shrink, so the
    // archive itself outgrows the disk.
    QList<Entry> entries{{denoPackage().entry, program, Entry::Kind::File, 0755}};
    if (!whileUnpacking)
        entries += Entry{QStringLiteral("package/noise.bin"), noise(2 * 1024 * 1024)};
    const QByteArray archive = ZipFixtures::tarGz(entries);
    // The unpacking row's archive stays under 64 kB, so its download fits and the failure comes
    // while unpacking.
    QVERIFY(archive.size() < 64 * 1024 || !whileUnpacking);
    host.publishPackage(denoPackageName, denoVersion, archive);

    ToolUpdateSetup setup = setupFor(host);
    setup.toolFolders = {tools};
    // A 4 MB cap, above either archive, so the size limit is not what stops them.
    setup.maxDownloadBytes = 4 * 1024 * 1024;
    const auto before = snapshot(tools);
    ToolUpdate update({Tool::Deno}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    // \w+ matches the fetch folder's varying suffix, and $ requires the sentence to end the error.
    const QRegularExpression sentence(whileUnpacking
        ? QStringLiteral("\\n%1 of release %2 was not used\\. Unpacking %3/\\.clipwarden-fetch-\\w+/%4 failed: the disk is full\\.$")
              .arg(QRegularExpression::escape(denoArchive), denoVersion, QRegularExpression::escape(tools), denoProgram())
        : QStringLiteral("\\n%1/\\.clipwarden-fetch-\\w+/%2 could not be written: the disk is full\\.$")
              .arg(QRegularExpression::escape(tools), QRegularExpression::escape(denoArchive)));
    QVERIFY2(sentence.match(outcome.error).hasMatch(), qPrintable(outcome.error));
    // The small disk's tools are as they were.
    QCOMPARE(snapshot(tools), before);
#endif
}

void TestToolUpdate::standardRuleRefusesPlainHttp_data()
{
    QTest::addColumn<bool>("redirected"); // else the releases address is plain http
    QTest::newRow("plain http release address on this computer") << false;
    QTest::newRow("https redirect to plain http on this computer") << true;
}

void TestToolUpdate::standardRuleRefusesPlainHttp()
{
    QFETCH(bool, redirected);

    ReleaseHost host;
    QSslCertificate certificate;
    if (redirected) {
#ifdef Q_OS_WIN
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("needs the openssl program, to make a certificate for the stand-in");
#endif
        QSslKey key;
        QVERIFY(makeLoopbackCertificate(&certificate, &key));
        QVERIFY(host.listenTls(certificate, key));
    } else {
        QVERIFY(host.listen());
    }
    publishGoodReleases(host);
    // Either the releases address itself is plain http, or the https host redirects the zip to an
    // http address on 127.0.0.1.
    host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::RedirectToLoopbackHttp);

    // The program's own rule, with only the addresses and the folder changed.
    ToolUpdateSetup setup = ToolUpdateSetup::standard();
    setup.ytDlpReleases = host.releases(ytDlpProject);
    setup.toolFolders = {m_internal};
    // An empty certificate in the plain-http row.
    setup.extraCaCertificates = {certificate};
    setup.ytDlpSigningKey = host.signer().signingKey();
    // Five seconds, in place of setupFor's half second.
    setup.stallTimeoutMs = 5000;
    const QString port = QString::number(host.releases(ytDlpProject).port());
    // The redirect row must name the http address the zip was sent to; the other row names the
    // releases address itself.
    const QString expected = redirected
        ? QStringLiteral("sent Clipwarden on to http://127.0.0.1:%1/assets/yt-dlp/%2, which is not a secure (https) address.")
              .arg(port, ytDlpZip)
        : QStringLiteral("\nhttp://127.0.0.1:%1/yt-dlp/releases is not a secure (https) address.").arg(port);

    const auto before = snapshot(m_dir->path());
    ToolUpdate update({Tool::YtDlp}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    QVERIFY2(outcome.error.endsWith(expected), qPrintable(outcome.error));
    QCOMPARE(snapshot(m_dir->path()), before);
    // The http address the zip was sent to was never requested.
    QVERIFY(!host.requests().contains(QStringLiteral("/assets/yt-dlp/") + ytDlpZip));
}

void TestToolUpdate::endlessRedirectBodiesAreNotRead_data()
{
    QTest::addColumn<bool>("latest"); // else the release file's redirect
    QTest::newRow("the newest release's redirect") << true;
    QTest::newRow("a release file's redirect") << false;
}

void TestToolUpdate::endlessRedirectBodiesAreNotRead()
{
    QFETCH(bool, latest);

    // A redirect goes on to its Location at once: a body that never ends holds nothing up.
    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    // Either the lookup of the newest release or the zip's own redirect comes with a body that
    // never ends.
    if (latest)
        host.setLatestBodyEndless();
    else
        host.setBehaviour(ytDlpProject, ytDlpZip, Behaviour::EndlessRedirect);
    ToolUpdate update({Tool::YtDlp}, setupFor(host));
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.installed.value(0).version, ytDlpTag);
}

void TestToolUpdate::relativeLatestLocation_data()
{
    QTest::addColumn<ReleaseHost::Location>("location");
    QTest::newRow("from the root") << ReleaseHost::Location::FromRoot;
    QTest::newRow("from the releases folder") << ReleaseHost::Location::FromReleases;
}

void TestToolUpdate::relativeLatestLocation()
{
    QFETCH(ReleaseHost::Location, location);

    ReleaseHost host;
    QVERIFY(host.listen());
    publishGoodReleases(host);
    // The Location of the newest-release redirect is relative, either from the host's root or from
    // the releases folder.
    host.setLatestLocation(location);
    ToolUpdate update({Tool::YtDlp}, setupFor(host));
    QSignalSpy finished(&update, &ToolUpdate::finished);
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.installed.value(0).version, ytDlpTag);
    // The sums were fetched from the tag's download folder, so the relative Location resolved to
    // the right release.
    QVERIFY(host.requests().contains(QStringLiteral("/yt-dlp/releases/download/%1/SHA2-256SUMS").arg(ytDlpTag)));
}

bool TestToolUpdate::publishLargeRelease(ReleaseHost &host)
{
    // Built once per test run and kept until cleanupTestCase; later tests publish the same file.
    if (!m_largeDir) {
        m_largeDir = std::make_unique<QTemporaryDir>();
        m_largeSha256 = ZipFixtures::writeLargeZip(
            m_largeDir->filePath(ytDlpZip),
            {{ytDlpProgramName, ZipFixtures::toolProgram(ytDlpTag), Entry::Kind::File, 0755},
             {QStringLiteral("_internal/"), {}, Entry::Kind::Folder, 0755}},
            largeEntry, largeBytes);
    }
    // An empty hash means the large zip could not be written.
    if (m_largeSha256.isEmpty())
        return false;
    // The release is served from the file on disk, with the hash that writeLargeZip returned as
    // its checksum.
    host.publish(ytDlpProject, ytDlpTag);
    host.addFileOnDisk(ytDlpProject, ytDlpZip, m_largeDir->filePath(ytDlpZip));
    host.addChecksum(ytDlpProject, ytDlpZip, m_largeSha256);
    return true;
}

void TestToolUpdate::releaseTrustsTheMaintainersKeyAlone()
{
    // The fingerprint yt-dlp's maintainers publish; the key the program holds must be that one.
    const QByteArray published = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
    const SigningKey pinned = ytDlpSigningKey();
    // The held key's stated fingerprint, the fingerprint computed from its public key, and
    // standard()'s key must all agree with the published one.
    QCOMPARE(pinned.fingerprint, published);
    QCOMPARE(keyFingerprint(pinned.publicKey), published);
    const ToolUpdateSetup standard = ToolUpdateSetup::standard();
    QCOMPARE(standard.ytDlpSigningKey.fingerprint, published);
    QCOMPARE(standard.ytDlpSigningKey.publicKey, pinned.publicKey);
    // A fingerprint is shown in groups of four, with two spaces at the halfway point.
    QCOMPARE(shownFingerprint(published), QStringLiteral("AC0C BBE6 848D 6A87 3464  AF4E 57CF 6593 3B5A 7581"));
}

void TestToolUpdate::cleanupTestCase()
{
    // Deletes the 200 MB zip after the last test.
    m_largeDir.reset();
}

void TestToolUpdate::largeReleaseLeavesTheEventLoopFree()
{
    ReleaseHost host;
    QVERIFY(host.listen());
    QVERIFY(publishLargeRelease(host));
    ToolUpdateSetup setup = setupFor(host);
    // Twice the release's size, so the cap is no obstacle.
    setup.maxDownloadBytes = 2 * largeBytes;
    // 200 MB from a host in this same busy process: it may pause for longer than the stall the
    // other tests provoke.
    setup.stallTimeoutMs = 10000;
    ToolUpdate update({Tool::YtDlp}, setup);
    QSignalSpy finished(&update, &ToolUpdate::finished);

    // From the end of the download to the end of the fetch (hashing, unpacking, running, swapping
    // in), a timer ticks: the longest time between two ticks is how long the window would freeze.
    QTimer ticker;
    ticker.setInterval(20);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    connect(&ticker, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    connect(&update, &ToolUpdate::progress, this, [&](Tool, int percent) {
        // The first 100% report, the end of the download, starts the ticking.
        if (percent == 100 && !ticker.isActive()) {
            sinceTick.start();
            ticker.start();
        }
    });
    connect(&update, &ToolUpdate::finished, this, [&] {
        // The time from the last tick to finished counts as a gap too.
        longestGap = std::max(longestGap, sinceTick.elapsed());
        ticker.stop();
    });
    update.start();
    const Outcome outcome = waitFor(update, finished);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, QString());
    // isValid shows that a 100% report arrived at all.
    QVERIFY(sinceTick.isValid());
    // Hashing and unpacking on the event loop would stop it for seconds; a loaded machine may stop
    // it for a moment all the same.
    QVERIFY2(longestGap < 500, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestGap)));

    const QString large = m_internal + u'/' + ytDlpReleaseFolder() + u'/' + largeEntry;
    QCOMPARE(QFileInfo(large).size(), largeBytes);
    QVERIFY(QFile::remove(large));
}

void TestToolUpdate::stopWhileCheckingOrUnpacking_data()
{
    QTest::addColumn<bool>("unpacking"); // or still hashing
    QTest::addColumn<bool>("destroy");   // or cancel
    QTest::newRow("cancel while hashing") << false << false;
    QTest::newRow("cancel while unpacking") << true << false;
    QTest::newRow("destroyed while unpacking") << true << true;
}

void TestToolUpdate::stopWhileCheckingOrUnpacking()
{
    QFETCH(bool, unpacking);
    QFETCH(bool, destroy);

    ReleaseHost host;
    QVERIFY(host.listen());
    QVERIFY(publishLargeRelease(host));
    ToolUpdateSetup setup = setupFor(host);
    setup.maxDownloadBytes = 2 * largeBytes;
    // 200 MB from a host in this same busy process: it may pause for longer than the stall the
    // other tests provoke.
    setup.stallTimeoutMs = 10000;
    const auto before = snapshot(m_dir->path());
    auto update = std::make_unique<ToolUpdate>(QList<Tool>{Tool::YtDlp}, setup);
    QSignalSpy finished(update.get(), &ToolUpdate::finished);
    QElapsedTimer sinceDownload;
    connect(update.get(), &ToolUpdate::progress, this, [&](Tool, int percent) {
        // Marks, once, the moment the download reached 100%.
        if (percent == 100 && !sinceDownload.isValid())
            sinceDownload.start();
    });
    update->start();

    // Hashing takes about a second: 50 ms after the download it has most of it ahead. Unpacking
    // has begun once the large file has.
    const QString unpacked = ytDlpReleaseFolder() + u'/' + largeEntry;
    QString fetch;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // While unpacking, the fetch folder is found by the large entry having bytes; while
            // hashing, by the zip.
            fetch = unpacking ? partialFetchIn(m_internal, unpacked) : partialFetchIn(m_internal, ytDlpZip);
            // The hashing row also waits 50 ms after the download before stopping.
            return !fetch.isEmpty() && sinceDownload.isValid() && (unpacking || sinceDownload.elapsed() >= 50);
        },
        30000));
    const QString large = fetch + u'/' + unpacked;
    // QFileInfo gives 0 for a file that does not exist, so in the hashing row this is 0.
    const qint64 sizeWhenStopped = QFileInfo(large).size();
    // Under half of 200 MB at the stop means most of the unpacking was still ahead. In the hashing
    // row, the release folder not yet existing means unpacking had not begun.
    if (unpacking)
        QVERIFY2(sizeWhenStopped < largeBytes / 2, "the unpacking was nearly done before it could be stopped");
    else
        QVERIFY2(!QFileInfo::exists(fetch + u'/' + ytDlpReleaseFolder()), "the hashing was done before it could be stopped");

    // The large file's size is watched from a thread of its own, through a destructor that waits too.
    std::atomic<qint64> largestSince = 0;
    std::atomic_bool watching = true;
    const std::unique_ptr<QThread> watcher(QThread::create([&] {
        while (watching) {
            // Keeps the largest size seen; once the file is gone, QFileInfo reports 0.
            largestSince = std::max(largestSince.load(), QFileInfo(large).size());
            QThread::msleep(1);
        }
    }));
    watcher->start();
    // Stops and joins the thread before the locals it reads go out of scope.
    const auto stopWatching = qScopeGuard([&] {
        watching = false;
        watcher->wait();
    });

    QElapsedTimer stopping;
    stopping.start();
    if (destroy) {
        update.reset();
        // The destructor waited for the work, which removed the fetch folder as it let go of it.
        QVERIFY(!QFileInfo::exists(fetch));
        QCOMPARE(finished.count(), 0);
    } else {
        update->cancel();
        // After the cancel, finished must come within a second.
        QVERIFY(finished.wait(1000));
        QVERIFY(update->result().cancelled());
        // At once, not after the rest of the archive (seconds): a loaded machine may take a while
        // to get round to the event loop.
        QVERIFY2(stopping.elapsed() < 500, qPrintable(QStringLiteral("finished after %1 ms").arg(stopping.elapsed())));
    }
    // The work stops at its next block: the large file grows no further, and the folder soon goes,
    // not only once the rest of the archive has been hashed and unpacked.
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(fetch); }, 10000));
    const qint64 stoppedAfter = stopping.elapsed();
    // At most 8 MB more may be written after the stop.
    QVERIFY2(largestSince <= sizeWhenStopped + 8 * 1024 * 1024,
             qPrintable(QStringLiteral("%1 bytes unpacked after the stop").arg(largestSince - sizeWhenStopped)));
    // The folder must be gone within 1.5 seconds of the stop.
    QVERIFY2(stoppedAfter < 1500, qPrintable(QStringLiteral("the work went on for %1 ms").arg(stoppedAfter)));
    QCOMPARE(snapshot(m_dir->path()), before);
}

namespace {

// A fetch of yt-dlp that runs until this process is killed, as a program killed half-way leaves it.
int fetchUntilKilled(const QString &toolFolder, const QString &releases)
{
    // The sig-stranger row shows that TestSigner's default key is the one the host's releases are
    // signed with.
    ToolUpdateSetup setup;
    setup.ytDlpReleases = QUrl(releases);
    setup.toolFolders = {toolFolder};
    setup.maxDownloadBytes = slowReleaseLimit;
    setup.allowLoopbackHttp = true;
    setup.ytDlpSigningKey = TestSigner().signingKey();
    ToolUpdate update({Tool::YtDlp}, setup);
    update.start();
    // Nothing here quits the event loop, so the process keeps running until it is killed, whether
    // or not the fetch ends.
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Three arguments after the program name, the flag first, select the child mode; any other
    // command line runs the tests.
    if (argc == 4 && qstrcmp(argv[1], "--fetch-until-killed") == 0)
        return fetchUntilKilled(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestToolUpdate test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_toolupdate.moc"
