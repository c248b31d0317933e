#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// Installs the build into a temporary prefix, as `cmake --install build --prefix P` does, and
// checks what a desktop needs of it and that the installed launcher starts the program.
class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void programFolderIsLaidOut();
    void desktopFilesNameEachOther();
    void launcherStartsWhereItIsStarted();
    void launcherPassesOnTheExitStatus();

private:
    QString path(const QString &relative) const { return m_prefix.filePath(relative); }
    QString programDir() const { return path(QStringLiteral("lib/clipwarden")); }

    // A space and a quote in the prefix: the launcher must quote its program folder.
    QTemporaryDir m_prefix{QDir::tempPath() + QStringLiteral("/clipwarden it's installed-XXXXXX")};
    const QString m_id = QStringLiteral(CLIPWARDEN_APP_ID);
};

namespace {

// Key=value lines of a desktop entry's main group.
QHash<QString, QString> readDesktopEntry(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QHash<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(in.readAll()).split(u'\n');
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

QString firstMatch(const QString &file, const QString &pattern)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QRegularExpression(pattern).match(QString::fromUtf8(in.readAll())).captured(1);
}

} // namespace

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND_PATH),
                  {QStringLiteral("--install"), QStringLiteral(CLIPWARDEN_BUILD_DIR),
                   QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void TestInstall::programFolderIsLaidOut()
{
    // The program folder is build/dist/ again: the program and its pictures, the guard its
    // children run under, FFmpeg from the system.
    QVERIFY(QFileInfo(path(QStringLiteral("lib/clipwarden/clipwarden"))).isExecutable());
    for (const QString &folder : {programDir(), QStringLiteral(CLIPWARDEN_DIST_DIR)}) {
        const QFileInfo guard(folder + QStringLiteral("/_internal/clipwarden-guard"));
        QVERIFY2(guard.isExecutable() && !guard.isSymLink(), qPrintable(guard.filePath()));
    }
    for (const QString &picture : {QStringLiteral("background.png"), QStringLiteral("icon.png")}) {
        QFile installed(path(QStringLiteral("lib/clipwarden/_internal/") + picture));
        QFile built(QStringLiteral(CLIPWARDEN_DIST_DIR "/_internal/") + picture);
        QVERIFY2(installed.open(QIODevice::ReadOnly), qPrintable(installed.fileName()));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QVERIFY2(installed.readAll() == built.readAll(), qPrintable(picture));
    }
    for (const QString &tool : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}) {
        const QFileInfo link(path(QStringLiteral("lib/clipwarden/_internal/") + tool));
        QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
        QCOMPARE(link.symLinkTarget(), QStringLiteral(CLIPWARDEN_INSTALL_FFMPEG_DIR "/") + tool);
    }
    // The tool-update module, which a fetch of tools loads.
    QVERIFY(QFileInfo(path(QStringLiteral("lib/clipwarden/_internal/clipwarden-toolupdate.so"))).isFile());
    QVERIFY(QFileInfo(path(QStringLiteral("bin/clipwarden"))).isExecutable());

    for (int size : {48, 64, 128, 256}) {
        const QString icon = path(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(m_id));
        QCOMPARE(QImage(icon).size(), QSize(size, size));
    }
}

void TestInstall::desktopFilesNameEachOther()
{
    const QString desktopFile = m_id + QStringLiteral(".desktop");
    const auto entry = readDesktopEntry(path(QStringLiteral("share/applications/") + desktopFile));
    QVERIFY(!entry.isEmpty());
    // The menu entry starts the installed launcher, shows the installed icon and claims the window
    // by its class, which Qt takes from the executable's name.
    QVERIFY(QFileInfo(path(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec")))).isExecutable());
    QCOMPARE(entry.value(QStringLiteral("Icon")), m_id);
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QStringLiteral("clipwarden"));

    const QString metainfo = path(QStringLiteral("share/metainfo/") + m_id + QStringLiteral(".metainfo.xml"));
    QCOMPARE(firstMatch(metainfo, QStringLiteral("<id>([^<]*)</id>")), m_id);
    QCOMPARE(firstMatch(metainfo, QStringLiteral("<launchable type=\"desktop-id\">([^<]*)<")), desktopFile);
}

void TestInstall::launcherStartsWhereItIsStarted()
{
    QTemporaryDir elsewhere;
    QProcess program;
    program.setWorkingDirectory(elsewhere.path());
    // The platform comes as an argument, so the window opens only if the launcher passes it on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(environment);
    program.start(path(QStringLiteral("bin/clipwarden")), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(program.waitForStarted());
    // Still up after a moment: the window opened and the event loop runs.
    QVERIFY2(!program.waitForFinished(2000), program.readAllStandardError().constData());

    // The launcher replaced itself with the program, which runs where it was started: a relative
    // save folder is the user's, not one inside the program folder.
    const QString proc = QStringLiteral("/proc/%1/").arg(program.processId());
    QCOMPARE(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget(),
             QFileInfo(programDir() + QStringLiteral("/clipwarden")).canonicalFilePath());
    QCOMPARE(QFileInfo(proc + QStringLiteral("cwd")).symLinkTarget(), QFileInfo(elsewhere.path()).canonicalFilePath());

    // SIGTERM closes the window as the user would, and the program ends well.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestInstall::launcherPassesOnTheExitStatus()
{
    // Without its icon the program stops at once with status 1, naming the file it looked for.
    const QString icon = QFileInfo(programDir()).canonicalFilePath() + QStringLiteral("/_internal/icon.png");
    const QString away = icon + QStringLiteral(".away");
    QVERIFY(QFile::rename(icon, away));
    const auto restore = qScopeGuard([&] { QFile::rename(away, icon); });

    QTemporaryDir elsewhere;
    QProcess program;
    program.setWorkingDirectory(elsewhere.path());
    program.start(path(QStringLiteral("bin/clipwarden")), {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("clipwarden: cannot read the picture ") + icon), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
