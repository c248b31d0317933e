#include <memory>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "childprocess.h"

namespace {

// A process that is gone, or a zombie no one has reaped yet, has ended.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName > 0 && line.mid(afterName + 2, 1) != "Z";
}

ProcessResult resultOf(const QSignalSpy &spy)
{
    return spy.at(0).at(0).value<ProcessResult>();
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void failedStartIsReportedLater();
    void outcomes_data();
    void outcomes();
    void ownerEndsWholeTree_data();
    void ownerEndsWholeTree();
};

void TestChildProcess::init()
{
    qRegisterMetaType<ProcessResult>();
}

void TestChildProcess::cleanup()
{
    for (const char *name : {"FAKE_YTDLP_MODE", "FAKE_YTDLP_STDERR", "FAKE_YTDLP_EXIT", "FAKE_YTDLP_TITLE"})
        qunsetenv(name);
}

void TestChildProcess::failedStartIsReportedLater()
{
    ChildProcess child;
    QSignalSpy finished(&child, &ChildProcess::finished);
    child.start(QStringLiteral("/nonexistent/yt-dlp"), {});
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
    const ProcessResult result = resultOf(finished);
    QCOMPARE(result.status, ProcessResult::Status::FailedToStart);
    QVERIFY(!result.succeeded());
    QVERIFY(!result.errorString.isEmpty());
}

void TestChildProcess::outcomes_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedExit");
    QTest::addColumn<bool>("succeeded");

    QTest::newRow("status 0") << QByteArray("exit") << QByteArray("0") << int(ProcessResult::Status::Finished) << 0 << true;
    QTest::newRow("status 3") << QByteArray("fail") << QByteArray("3") << int(ProcessResult::Status::Finished) << 3 << false;
    QTest::newRow("crash") << QByteArray("crash") << QByteArray() << int(ProcessResult::Status::Crashed) << -1 << false;
}

void TestChildProcess::outcomes()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, exitCode);
    QFETCH(int, status);
    QFETCH(int, expectedExit);
    QFETCH(bool, succeeded);

    qputenv("FAKE_YTDLP_MODE", mode);
    qputenv("FAKE_YTDLP_EXIT", exitCode);
    qputenv("FAKE_YTDLP_STDERR", "ERROR: said on stderr\n");

    ChildProcess child;
    QSignalSpy lines(&child, &ChildProcess::stdoutLine);
    QSignalSpy finished(&child, &ChildProcess::finished);
    child.start(QStringLiteral(FAKE_YTDLP), {QStringLiteral("--"), QStringLiteral("x")});
    QVERIFY(finished.wait(10000));

    const ProcessResult result = resultOf(finished);
    QCOMPARE(int(result.status), status);
    if (expectedExit >= 0)
        QCOMPARE(result.exitCode, expectedExit);
    QCOMPARE(result.succeeded(), succeeded);
    // Standard error is kept apart from the lines of standard output.
    QCOMPARE(result.stderrText, QStringLiteral("ERROR: said on stderr\n"));
    QCOMPARE(lines.count(), 0);
}

void TestChildProcess::ownerEndsWholeTree_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("owner destroyed") << true;
    QTest::newRow("stopped") << false;
}

void TestChildProcess::ownerEndsWholeTree()
{
    QFETCH(bool, destroy);
    qputenv("FAKE_YTDLP_MODE", "hang");

    auto child = std::make_unique<ChildProcess>();
    QSignalSpy lines(child.get(), &ChildProcess::stdoutLine);
    QSignalSpy finished(child.get(), &ChildProcess::finished);
    child->start(QStringLiteral(FAKE_YTDLP), {});
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, 10000);

    const QStringList words = lines.at(0).at(0).toString().split(u' ');
    QCOMPARE(words.value(1), QStringLiteral("pids"));
    const qint64 pid = words.value(2).toLongLong();
    const qint64 grandchild = words.value(3).toLongLong();
    QVERIFY(processRuns(pid));
    QVERIFY(processRuns(grandchild));

    if (destroy) {
        child.reset();
    } else {
        child->stop();
        QVERIFY(!child->isRunning());
    }
    QVERIFY(!processRuns(pid));
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(grandchild), 2000);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
