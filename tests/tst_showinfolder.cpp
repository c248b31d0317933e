#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "filemanagerlauncher.h"

namespace {

const QString fileManagerName = QStringLiteral("org.freedesktop.FileManager1");

// A file manager on the bus as the freedesktop interface describes one: it records what it is
// asked to show, and answers, refuses or never answers as the test wants.
class StandInFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    enum class Answer { Shown, Refused, Never };

    Answer answer = Answer::Shown;
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        shown.append(uris);
        startupIds.append(startupId);
        if (answer == Answer::Refused)
            sendErrorReply(QDBusError::Failed, QStringLiteral("No such folder"));
        else if (answer == Answer::Never)
            setDelayedReply(true);
    }
};

} // namespace

class TestShowInFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void fileManagerShowsTheFileSelected_data();
    void fileManagerShowsTheFileSelected();
    void folderOpensWhereNoFileManagerShowsIt_data();
    void folderOpensWhereNoFileManagerShowsIt();
    void folderOpensWhenTheFileManagerNeverAnswers();

private:
    QTemporaryDir m_busFolder;
    QProcess m_bus;
    StandInFileManager m_fileManager;
    QList<QUrl> m_openedFolders;
};

void TestShowInFolder::initTestCase()
{
    // A session bus of the test's own, which can start no service: only the stand-in is there.
    QVERIFY(m_busFolder.isValid());
    const QString config = m_busFolder.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(m_busFolder.path()).toUtf8());
    file.close();
    m_bus.setProgram(QStringLiteral(DBUS_DAEMON));
    m_bus.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    m_bus.start();
    QVERIFY2(m_bus.waitForStarted(), qPrintable(m_bus.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY2(address.startsWith("unix:"), address.constData());
    // The launcher uses the session bus; nothing in this process has connected to one yet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QDBusConnection standIn = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("stand-in"));
    QVERIFY2(standIn.isConnected(), qPrintable(standIn.lastError().message()));
    QVERIFY(standIn.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                   QDBusConnection::ExportAllSlots));
    // The session bus the launcher will use is this one, not one this process had found before.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(standIn.baseService()));
}

void TestShowInFolder::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    m_bus.terminate();
    if (!m_bus.waitForFinished(5000)) {
        m_bus.kill();
        m_bus.waitForFinished();
    }
}

void TestShowInFolder::init()
{
    m_fileManager.answer = StandInFileManager::Answer::Shown;
    m_fileManager.shown.clear();
    m_fileManager.startupIds.clear();
    m_openedFolders.clear();
    QVERIFY(QDBusConnection(QStringLiteral("stand-in")).registerService(fileManagerName));
}

void TestShowInFolder::cleanup()
{
    QDBusConnection(QStringLiteral("stand-in")).unregisterService(fileManagerName);
}

void TestShowInFolder::fileManagerShowsTheFileSelected_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Clip.mp3";
    // Characters a URI gives a meaning of their own, and ones outside ASCII: still the name.
    QTest::newRow("spaces, # ? %") << "My Video #1? (50%).mp3";
    QTest::newRow("beyond ASCII") << "Café 日本 ⧸ｘ.mp4";
}

void TestShowInFolder::fileManagerShowsTheFileSelected()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    SystemFileManagerLauncher launcher([this](const QUrl &folder) { m_openedFolders += folder; });

    QElapsedTimer took;
    took.start();
    launcher.showFile(file);
    // The call is sent without waiting for its answer.
    QVERIFY(took.elapsed() < 1000);
    QTRY_COMPARE(m_fileManager.shown.size(), 1);
    const QStringList uris = m_fileManager.shown.first();
    QCOMPARE(uris.size(), 1);
    // A URI of plain ASCII that names exactly the file.
    for (const QChar c : uris.first())
        QVERIFY2(c.unicode() > 0x20 && c.unicode() < 0x7f, qPrintable(uris.first()));
    const QUrl uri(uris.first(), QUrl::StrictMode);
    QVERIFY2(uri.isValid() && uri.isLocalFile(), qPrintable(uris.first()));
    QCOMPARE(uri.toLocalFile(), file);
    QCOMPARE(m_fileManager.startupIds, QStringList{QString()});
    // The file manager answered: no folder is opened besides.
    QTest::qWait(200);
    QCOMPARE(m_openedFolders, QList<QUrl>{});
}

void TestShowInFolder::folderOpensWhereNoFileManagerShowsIt_data()
{
    QTest::addColumn<bool>("fileManagerThere");
    QTest::newRow("nobody owns the name") << false;
    QTest::newRow("the file manager refuses") << true;
}

void TestShowInFolder::folderOpensWhereNoFileManagerShowsIt()
{
    QFETCH(bool, fileManagerThere);
    if (fileManagerThere)
        m_fileManager.answer = StandInFileManager::Answer::Refused;
    else
        QVERIFY(QDBusConnection(QStringLiteral("stand-in")).unregisterService(fileManagerName));
    QTemporaryDir dir;
    SystemFileManagerLauncher launcher([this](const QUrl &folder) { m_openedFolders += folder; });

    QElapsedTimer took;
    took.start();
    launcher.showFile(dir.filePath(QStringLiteral("Clip.mp3")));
    // At once, long before the time a file manager is given to answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_openedFolders.size(), 1, 2000);
    QVERIFY(took.elapsed() < SystemFileManagerLauncher::answerTimeoutMs / 2);
    QCOMPARE(m_openedFolders.first(), QUrl::fromLocalFile(dir.path()));
    QCOMPARE(m_fileManager.shown.size(), fileManagerThere ? 1 : 0);
}

void TestShowInFolder::folderOpensWhenTheFileManagerNeverAnswers()
{
    m_fileManager.answer = StandInFileManager::Answer::Never;
    QTemporaryDir dir;
    SystemFileManagerLauncher launcher([this](const QUrl &folder) { m_openedFolders += folder; });

    QElapsedTimer took;
    took.start();
    launcher.showFile(dir.filePath(QStringLiteral("Clip.mp3")));
    QVERIFY(took.elapsed() < 1000);
    QTRY_COMPARE(m_fileManager.shown.size(), 1);
    QVERIFY(m_openedFolders.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_openedFolders.size(), 1, SystemFileManagerLauncher::answerTimeoutMs + 3000);
    // After the time it was given, give or take the bus's timers, which may end a twentieth early.
    QVERIFY2(took.elapsed() >= SystemFileManagerLauncher::answerTimeoutMs * 9 / 10, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(m_openedFolders.first(), QUrl::fromLocalFile(dir.path()));
}

QTEST_MAIN(TestShowInFolder)
#include "tst_showinfolder.moc"
