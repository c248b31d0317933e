/*
 * Tests that a tool fetch goes through a separately built module whose digest is checked, and
 * which is loaded only once start() is called. One ReleaseHost is set up in initTestCase and
 * publishes a single release archive. sourcesInto points each fetch at that host and at a fresh
 * temporary tool folder. The cases cover a successful fetch, a cancel during the download, damaged
 * or missing modules reported through DownloadManager's error box, a decoy in a haswell subfolder,
 * and a module renamed over after CheckedModule::open has checked it.
 */
#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "builtmodule.h"
#include "downloadmanager.h"
#include "processes.h"
#include "recordingmessages.h"
#include "releasesources.h"
#include "releasehost.h"
#include "testffmpeg.h"
#include "moduletoolupdate.h"
#include "zipfixtures.h"

// A fetch of tools as the program runs it: through the tool-update module in _internal/ (here
// through the link beside the test), loaded on the first fetch and not before, and a clear error
// where the module is missing or broken.

using Box = RecordingMessages::Box;

namespace {

// Tag published by the host and expected back as the installed version.
const QString ytDlpTag = QStringLiteral("2099.01.02");

// Compares only file names, so a library with the same name loaded from any other folder also
// counts as loaded.
bool moduleLoaded(const QString &module)
{
    const QString name = QFileInfo(module).fileName();
    const QStringList files = loadedFiles(QCoreApplication::applicationPid());
    return std::any_of(files.cbegin(), files.cend(),
                       [&name](const QString &file) { return QFileInfo(file).fileName() == name; });
}

// Returns a default ModuleDigest when the file cannot be opened; otherwise the byte count and the
// hex SHA-256 of the whole file.
ModuleDigest digestOf(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = in.readAll();
    return {content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()};
}

// Empty when the standard module cannot be read, and the rows built from it are then empty too.
QByteArray builtModule()
{
    QFile in(ModuleToolUpdate::standardModuleFile());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Hidden entries are included so that dot-prefixed leftovers of a fetch also make the folder count
// as non-empty.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestToolUpdateModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fetchesThroughTheModuleLoadedOnFirstStart();
    void cancelReachesTheModule();
    void brokenModuleIsAFailedFetch_data();
    void brokenModuleIsAFailedFetch();
    void onlyTheCheckedFileIsLoaded();
    void swappedAfterTheCheckNeverRuns_data();
    void swappedAfterTheCheckNeverRuns();

private:
    ToolUpdateSources sourcesInto(const QString &toolFolder) const;

    // Shared by every test function; cancelReachesTheModule changes its behaviour and puts it
    // back.
    ReleaseHost m_host;
    QString m_asset = ytDlpReleaseAsset();
};

void TestToolUpdateModule::initTestCase()
{
    QVERIFY(m_host.listen());
    // The archive holds the program as an executable (mode 0755) and an empty _internal/ folder.
    const QByteArray zip = ZipFixtures::zip(
        {{QFileInfo(ytDlpReleaseProgram()).fileName(), ZipFixtures::toolProgram(ytDlpTag), ZipFixtures::Entry::Kind::File, 0755},
         {QStringLiteral("_internal/"), {}, ZipFixtures::Entry::Kind::Folder, 0755}});
    m_host.publishRelease(QStringLiteral("yt-dlp"), ytDlpTag, m_asset, zip);
}

ToolUpdateSources TestToolUpdateModule::sourcesInto(const QString &toolFolder) const
{
    ToolUpdateSources sources;
    sources.ytDlpReleases = m_host.releases(QStringLiteral("yt-dlp"));
    sources.denoRegistry = m_host.registry();
    sources.toolFolders = {toolFolder};
    // Needed because the host serves plain HTTP on loopback.
    sources.allowLoopbackHttp = true;
    // The keys come from the host's own signers, so signature checks pass against the test keys.
    sources.ytDlpSigningKey = m_host.signer().signingKey().publicKey;
    sources.npmRegistryKeyId = m_host.npmSigner().registryKey().keyId;
    sources.npmRegistryKey = m_host.npmSigner().registryKey().publicKey;
    return sources;
}

void TestToolUpdateModule::fetchesThroughTheModuleLoadedOnFirstStart()
{
    const QString module = ModuleToolUpdate::standardModuleFile();
    QVERIFY2(QFileInfo::exists(module), qPrintable(module));
    QTemporaryDir tools;
    qRegisterMetaType<Tool>();

    // builtModuleDigest() pins the digest that the module file must match before it is loaded.
    ModuleToolUpdate fetch({Tool::YtDlp}, module, builtModuleDigest(), sourcesInto(tools.path()));
    QSignalSpy progress(&fetch, &ModuleToolUpdate::progress);
    QSignalSpy finished(&fetch, &ModuleToolUpdate::finished);
    // Made, not started: the network and archive code is not in the process yet.
    QVERIFY(!moduleLoaded(module));
    fetch.start();
    // start() loads the module synchronously, so the check can follow it directly.
    QVERIFY(moduleLoaded(module));

    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    QVERIFY2(fetch.result().succeeded(), qPrintable(fetch.result().errorText));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).value<Tool>(), Tool::YtDlp);
    // The last progress report must be Tool::YtDlp at 100 percent.
    QCOMPARE(progress.last().at(1).toInt(), 100);
    const QList<ModuleToolUpdate::Installed> installed = fetch.installed();
    QCOMPARE(installed.size(), 1);
    QCOMPARE(installed[0].tool, Tool::YtDlp);
    QCOMPARE(installed[0].version, ytDlpTag);
    // The installed path is the tool folder joined with the program's relative path from the
    // archive.
    QCOMPARE(installed[0].path, QDir(tools.path()).filePath(ytDlpReleaseProgram()));
    QVERIFY(QFileInfo(installed[0].path).isExecutable());
}

void TestToolUpdateModule::cancelReachesTheModule()
{
    QTemporaryDir tools;
    // Stall keeps the transfer open so that the cancel lands mid-download. The scope guard
    // restores Serve even when a QVERIFY returns early.
    m_host.setBehaviour(QStringLiteral("yt-dlp"), m_asset, ReleaseHost::Behaviour::Stall);
    const auto restore = qScopeGuard([this] { m_host.setBehaviour(QStringLiteral("yt-dlp"), m_asset, ReleaseHost::Behaviour::Serve); });

    ModuleToolUpdate fetch({Tool::YtDlp}, ModuleToolUpdate::standardModuleFile(), builtModuleDigest(),
                           sourcesInto(tools.path()));
    QSignalSpy finished(&fetch, &ModuleToolUpdate::finished);
    fetch.start();
    // The archive is on its way: something of it sits in the tool folder.
    QTRY_VERIFY_WITH_TIMEOUT(!entriesOf(tools.path()).isEmpty(), 10000);
    fetch.cancel();
    // The module's own words, at once; finished() only from the event loop, once.
    QVERIFY(fetch.result().cancelled());
    QVERIFY2(fetch.result().errorText.contains(QStringLiteral("nothing in Clipwarden's tool folders was changed")),
             qPrintable(fetch.result().errorText));
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(5000));
    // The extra 100 ms would catch a second finished() emission.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
    // A cancelled fetch leaves the tool folder as empty as it found it.
    QCOMPARE(entriesOf(tools.path()), QStringList());
}

void TestToolUpdateModule::brokenModuleIsAFailedFetch_data()
{
    QTest::addColumn<QByteArray>("content");   // empty: no file at all
    QTest::addColumn<QString>("copyOf");       // a real library to put there instead
    QTest::addColumn<bool>("expectItself");    // expected as it is, so that the loader has its say
    QTest::addColumn<QString>("reasonSays");   // in the details

    // The module's file name is the reason expected for the missing and not-a-library rows.
    const QString name = QFileInfo(ModuleToolUpdate::standardModuleFile()).fileName();
    const QByteArray built = builtModule();
    QByteArray changed = built;
    // Flips bits in the middle byte. For a 2000-byte module, byte 1000 changes while the size
    // stays 2000, so only the hash can catch it.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x55);
    QTest::newRow("missing") << QByteArray() << QString() << false << name;
    // Loaded, a module cut short dies inside the system's loader instead.
    QTest::newRow("cut short") << built.left(built.size() / 2) << QString() << false
                               << QStringLiteral("bytes long, not the %1").arg(built.size());
    QTest::newRow("one byte changed") << changed << QString() << false << QStringLiteral("contents have changed");
    // expectItself makes the expected digest that of this text, so the digest check passes and the
    // loader rejects the file.
    QTest::newRow("not a library") << QByteArray("MZ? no, just text\n") << QString() << true << name;
    // A real library copied in place that lacks the factory symbol; the details must name that
    // symbol.
    QTest::newRow("no factory") << QByteArray() << QStringLiteral(NO_FACTORY_MODULE) << true
                                << QString::fromLatin1(createToolUpdateBackendSymbol);
}

void TestToolUpdateModule::brokenModuleIsAFailedFetch()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, copyOf);
    QFETCH(bool, expectItself);
    QFETCH(QString, reasonSays);

    // A program folder whose _internal/ lacks the module or holds something else in its place.
    QTemporaryDir programFolder;
    QVERIFY(QDir(programFolder.path()).mkpath(QStringLiteral("_internal")));
    const QString module = programFolder.filePath(QStringLiteral("_internal/")
                                                  + QFileInfo(ModuleToolUpdate::standardModuleFile()).fileName());
    // copyOf takes precedence over content; when both are empty, no file is written.
    if (!copyOf.isEmpty()) {
        QVERIFY(QFile::copy(copyOf, module));
    } else if (!content.isEmpty()) {
        QFile file(module);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // digestOf runs after the file is written, so it sees the final content.
    const ModuleDigest expected = expectItself ? digestOf(module) : builtModuleDigest();

    // As the user meets it: no yt-dlp, the offer, Yes, and the fetch fails with the others' box.
    QTemporaryDir tools;
    const ToolUpdateSources sources = sourcesInto(tools.path());
    // Only the ffmpeg folder is set and the other paths are empty, which leaves tools for the
    // manager to offer.
    const auto locate = [] { return ToolPaths{QString(), testFfmpegFolder(), QString()}; };
    RecordingMessages messages;
    // Answers Yes to the fetch offer.
    messages.answer = true;
    // Captures by value so that every ModuleToolUpdate the manager creates uses this module,
    // digest and sources.
    DownloadManager request(messages, locate, [module, expected, sources](const QList<Tool> &tools) {
        return std::make_unique<ModuleToolUpdate>(tools, module, expected, sources);
    });
    QSignalSpy finished(&request, &DownloadManager::finished);
    QTemporaryDir saveFolder;
    request.download(QStringLiteral("https://example.com/watch"), QStringLiteral("mp4"), saveFolder.path());
    QVERIFY(finished.wait(10000));

    // Exactly two boxes: the offer, then the error.
    QCOMPARE(messages.titles(), (QStringList{"Get current tools", "Error"}));
    const Box &error = messages.boxes[1];
    QCOMPARE(error.kind, Box::Kind::Error);
    // The path is shown with native separators, as the user sees it.
    QVERIFY2(error.text.startsWith(QStringLiteral("Clipwarden cannot fetch tools: a part of its program folder is "
                                                  "missing or damaged (%1).").arg(QDir::toNativeSeparators(module))),
             qPrintable(error.text));
    QVERIFY2(error.text.contains(QStringLiteral("Reinstall Clipwarden")), qPrintable(error.text));
    QVERIFY2(error.details.contains(reasonSays), qPrintable(error.details));
    // A failed module load writes nothing to the tool folder or the save folder.
    QCOMPARE(entriesOf(tools.path()), QStringList());
    QCOMPARE(entriesOf(saveFolder.path()), QStringList());
}

void TestToolUpdateModule::onlyTheCheckedFileIsLoaded()
{
    // Qt's loader would try _internal/haswell/ first on processors with AVX2; a damaged file there
    // must not be what runs.
    QTemporaryDir programFolder;
    const QString name = QFileInfo(ModuleToolUpdate::standardModuleFile()).fileName();
    QVERIFY(QDir(programFolder.path()).mkpath(QStringLiteral("_internal/haswell")));
    const QString module = programFolder.filePath(QStringLiteral("_internal/") + name);
    QVERIFY(QFile::copy(ModuleToolUpdate::standardModuleFile(), module));
    QFile decoy(programFolder.filePath(QStringLiteral("_internal/haswell/") + name));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    // The decoy is only the first 4096 bytes of the module, so a successful fetch shows that the
    // checked file ran.
    decoy.write(builtModule().left(4096));
    decoy.close();

    QTemporaryDir tools;
    ModuleToolUpdate fetch({Tool::YtDlp}, module, builtModuleDigest(), sourcesInto(tools.path()));
    QSignalSpy finished(&fetch, &ModuleToolUpdate::finished);
    fetch.start();
    QVERIFY(finished.wait(30000));
    QVERIFY2(fetch.result().succeeded(), qPrintable(fetch.result().errorText));
    QVERIFY(QFileInfo::exists(QDir(tools.path()).filePath(ytDlpReleaseProgram())));
}

void TestToolUpdateModule::swappedAfterTheCheckNeverRuns_data()
{
    QTest::addColumn<bool>("folder"); // else the file alone
    QTest::newRow("a file renamed over the module") << false;
    QTest::newRow("a folder renamed over the module's folder") << true;
}

void TestToolUpdateModule::swappedAfterTheCheckNeverRuns()
{
    QFETCH(bool, folder);

    // The module checked, and another one waiting beside it under the same name.
    QTemporaryDir programFolder;
    const QString name = QFileInfo(ModuleToolUpdate::standardModuleFile()).fileName();
    const QDir program(programFolder.path());
    QVERIFY(program.mkpath(QStringLiteral("_internal")) && program.mkpath(QStringLiteral("other/_internal")));
    const QString module = program.filePath(QStringLiteral("_internal/") + name);
    const QString other = program.filePath(QStringLiteral("other/_internal/") + name);
    QVERIFY(QFile::copy(ModuleToolUpdate::standardModuleFile(), module));
    QVERIFY(QFile::copy(QStringLiteral(SWAPPED_MODULE), other));
    // Checks the digest and keeps the file for the later load.
    const Result<CheckedModule> checked = CheckedModule::open(module, builtModuleDigest());
    // The error text is formatted only when the check failed.
    QVERIFY2(checked, checked ? "" : qPrintable(checked.error()));

    // Between the check and the load, the other one takes the module's name.
    const auto path = [](const QString &file) { return std::filesystem::path(file.toStdU16String()); };
    std::error_code failed;
    if (folder) {
        // Moves the whole _internal folder away and then moves other/_internal into its place; the
        // second rename runs only if the first worked.
        std::filesystem::rename(path(program.filePath(QStringLiteral("_internal"))), path(program.filePath(QStringLiteral("away"))), failed);
        if (!failed)
            std::filesystem::rename(path(program.filePath(QStringLiteral("other/_internal"))),
                                    path(program.filePath(QStringLiteral("_internal"))), failed);
    } else {
        // Renames the other module directly over the checked file's name.
        std::filesystem::rename(path(other), path(module), failed);
    }
#ifdef Q_OS_WIN
    // Windows keeps the names of a file held open, and of the folders above it, from being taken.
    QVERIFY2(failed, "the module's name was taken while it was held");
#else
    QVERIFY2(!failed, failed.message().c_str());
#endif

    // The load must use the file that was checked. The test reads the environment variable as the
    // sign that the swapped module ran.
    const Result<void *> factory = checked->load(createToolUpdateBackendSymbol);
    QVERIFY2(!qEnvironmentVariableIsSet("CLIPWARDEN_SWAPPED_MODULE_RAN"), "the module swapped in ran");
    QVERIFY2(factory, factory ? "" : qPrintable(factory.error()));
}

// A GUI-less main still runs the event loop that finished() and QSignalSpy::wait rely on.
QTEST_GUILESS_MAIN(TestToolUpdateModule)
#include "tst_toolupdatemodule.moc"
