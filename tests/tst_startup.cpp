#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "processes.h"

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithBothPictures();
    void startsWithoutNetworkOrArchiveCode();
    void missingOrBrokenPictureStops_data();
    void missingOrBrokenPictureStops();
    void endsWhereTheWindowIsNeverBuilt();
};

namespace {

// A program folder: the executable, and beside it _internal/ less what a case leaves out. Returns
// the executable.
QString layOut(const QString &dir, bool background, const QByteArray &icon)
{
    const QString program = dir + u'/' + QFileInfo(QStringLiteral(CLIPWARDEN_EXE)).fileName();
    QFile::copy(QStringLiteral(CLIPWARDEN_EXE), program);
    if (!background && icon.isEmpty())
        return program;
    QDir(dir).mkpath(QStringLiteral("_internal"));
    const QString source = QStringLiteral(CLIPWARDEN_DIST_DIR "/_internal/");
    if (background)
        QFile::copy(source + QStringLiteral("background.png"), dir + QStringLiteral("/_internal/background.png"));
    if (icon == "real") {
        QFile::copy(source + QStringLiteral("icon.png"), dir + QStringLiteral("/_internal/icon.png"));
    } else if (!icon.isEmpty()) {
        QFile file(dir + QStringLiteral("/_internal/icon.png"));
        file.open(QIODevice::WriteOnly);
        file.write(icon);
    }
    return program;
}

} // namespace

void TestStartup::startsWithBothPictures()
{
    QTemporaryDir dir;
    const QString executable = layOut(dir.path(), true, "real");
    // Started from anywhere, it finds its pictures beside itself.
    QTemporaryDir elsewhere;
    QProcess program;
    program.setWorkingDirectory(elsewhere.path());
    program.start(executable, {});
    QVERIFY(program.waitForStarted());
    // Still up after a moment: it reached its event loop.
    QVERIFY(!program.waitForFinished(1500));
    program.kill();
    program.waitForFinished();
}

void TestStartup::startsWithoutNetworkOrArchiveCode()
{
    // The program folder as built, with the tool-update module in it: started, the program has
    // loaded neither the module nor what only the module needs.
    QTemporaryDir elsewhere;
    QProcess program;
    program.setWorkingDirectory(elsewhere.path());
    program.start(QStringLiteral(CLIPWARDEN_EXE), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(!program.waitForFinished(1500));
    const QStringList loaded = loadedFiles(program.processId());
    program.kill();
    program.waitForFinished();
    // What was read is the list of a running Qt window.
    QVERIFY2(!loaded.filter(QStringLiteral("Qt6Widgets")).isEmpty(), qPrintable(loaded.join(u'\n')));
    for (const QString &part : {QStringLiteral("Qt6Network"), QStringLiteral("archive"), QStringLiteral("rnp"),
                                QStringLiteral("botan"), QStringLiteral("clipwarden-toolupdate")})
        QVERIFY2(loaded.filter(part, Qt::CaseInsensitive).isEmpty(), qPrintable(loaded.filter(part, Qt::CaseInsensitive).join(u'\n')));
}

void TestStartup::missingOrBrokenPictureStops_data()
{
    QTest::addColumn<bool>("background");
    QTest::addColumn<QByteArray>("icon");
    QTest::addColumn<QString>("named");

    QTest::newRow("no _internal at all") << false << QByteArray() << "_internal/background.png";
    QTest::newRow("no icon") << true << QByteArray() << "_internal/icon.png";
    QTest::newRow("icon is not a picture") << true << QByteArray("not a png") << "_internal/icon.png";
}

void TestStartup::missingOrBrokenPictureStops()
{
    QFETCH(bool, background);
    QFETCH(QByteArray, icon);
    QFETCH(QString, named);

    QTemporaryDir dir;
    const QString executable = layOut(dir.path(), background, icon);
    QTemporaryDir elsewhere;
    QProcess program;
    program.setWorkingDirectory(elsewhere.path());
    program.start(executable, {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.exitCode() != 0);
    const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    // One line of ours, naming the file (Qt may add notes of its own).
    const QStringList ours = stderrText.split(u'\n').filter(QRegularExpression(QStringLiteral("^clipwarden: ")));
    QCOMPARE(ours.size(), 1);
    QVERIFY2(ours[0].contains(dir.path() + u'/' + named), qPrintable(stderrText));
}

void TestStartup::endsWhereTheWindowIsNeverBuilt()
{
    // The driven program, given no download to start, returns from main() after QApplication is
    // built and before the window is: the thread started before QApplication must end with it.
    QProcess program;
    program.setWorkingDirectory(QStringLiteral(CLIPWARDEN_DIST_DIR));
    program.start(QStringLiteral(DRIVEN_PROGRAM), {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
