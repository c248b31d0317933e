#include <memory>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "childprocess.h"
#include "processes.h"
#include "processtree.h"
#include "standinytdlp.h"
#ifdef Q_OS_WIN
#include "processtree_win.h"
#else
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The two pids the stand-in prints in its "hang" mode: its own and its child's.
QPair<qint64, qint64> pidsFrom(const QString &line)
{
    const QStringList words = line.trimmed().split(u' ');
    if (words.size() != 4 || words[1] != u"pids")
        return {0, 0};
    return {words[2].toLongLong(), words[3].toLongLong()};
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
    void failedStartIsReportedLater_data();
    void failedStartIsReportedLater();
    void outcomes_data();
    void outcomes();
    void ownerEndsWholeTree_data();
    void ownerEndsWholeTree();
    void stopNeverWaits();
    void treeHoldsAGrandchildStartedAtOnce();
#ifdef Q_OS_WIN
    void treeWithoutAJobEndsByParentLinks();
#else
    void guardEndsTheGroupWhenItsParentDies();
    void inheritedDescriptorsStayBehind();
#endif
};

void TestChildProcess::init()
{
    qRegisterMetaType<ProcessResult>();
}

void TestChildProcess::failedStartIsReportedLater_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("ownEnvironment");
    QTest::newRow("no such file") << QStringLiteral("/nonexistent/yt-dlp") << false;
    QTest::newRow("no such file, own environment") << QStringLiteral("/nonexistent/yt-dlp") << true;
    QTest::newRow("not executable") << QString() << true;
    QTest::newRow("not on PATH") << QStringLiteral("clipwarden-no-such-program") << false;
}

void TestChildProcess::failedStartIsReportedLater()
{
    QFETCH(QString, program);
    QFETCH(bool, ownEnvironment);
    QTemporaryDir dir;
    if (program.isEmpty()) {
        program = dir.filePath(QStringLiteral("yt-dlp"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ChildProcess child;
    if (ownEnvironment)
        child.setProcessEnvironment(environment);
    QSignalSpy finished(&child, &ChildProcess::finished);
    child.start(program, {});
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
    const ProcessResult result = resultOf(finished);
    QCOMPARE(result.status, ProcessResult::Status::FailedToStart);
    QVERIFY(!result.succeeded());
    // The system's reason, as QProcess gives it when it starts the program itself.
    QProcess direct;
    if (ownEnvironment)
        direct.setProcessEnvironment(environment);
    direct.start(program, {});
    QVERIFY(!direct.waitForStarted(5000));
    QVERIFY(!result.errorString.isEmpty());
    QCOMPARE(result.errorString, direct.errorString());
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

    StandInYtDlp standIn;
    standIn.setMode(mode).setExit(exitCode).setStderr("ERROR: said on stderr\n");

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
    StandInYtDlp standIn;
    standIn.setMode("hang");

    auto child = std::make_unique<ChildProcess>();
    QSignalSpy lines(child.get(), &ChildProcess::stdoutLine);
    QSignalSpy finished(child.get(), &ChildProcess::finished);
    child->start(QStringLiteral(FAKE_YTDLP), {});
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, 10000);

    const auto [pid, grandchild] = pidsFrom(lines.at(0).at(0).toString());
    QVERIFY(pid > 0 && grandchild > 0);
    QVERIFY(processRuns(pid));
    QVERIFY(processRuns(grandchild));

    if (destroy) {
        child.reset();
    } else {
        child->stop();
        QVERIFY(!child->isRunning());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(pid), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(grandchild), 2000);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
}

void TestChildProcess::stopNeverWaits()
{
    StandInYtDlp standIn;
    standIn.setMode("hang");
    ChildProcess child;
    QSignalSpy lines(&child, &ChildProcess::stdoutLine);
    child.start(QStringLiteral(FAKE_YTDLP), {});
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, 10000);
    const qint64 pid = pidsFrom(lines.at(0).at(0).toString()).first;
    const int ending = ChildProcess::stillEnding();

    // What must last until the child has gone (its folder, say) is held for it, not waited for.
    auto folder = std::make_shared<int>(0);
    const std::weak_ptr<int> held = folder;
    QVERIFY(child.stop(std::move(folder)));
    QVERIFY(!child.isRunning());
    QCOMPARE(ChildProcess::stillEnding(), ending + 1);
    QVERIFY(!held.expired());
    // Reaped from the event loop, and only then let go.
    QTRY_VERIFY_WITH_TIMEOUT(held.expired(), 5000);
    QCOMPARE(ChildProcess::stillEnding(), ending);
    // Killed with the group, though the system may take a moment to finish it off on a busy
    // machine: it runs none of its own code meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(pid), 2000);
}

void TestChildProcess::treeHoldsAGrandchildStartedAtOnce()
{
    // The stand-in starts its own child at once, while its owner is still busy with the start
    // (here: until that grandchild runs, or three seconds). The tree must hold the grandchild all
    // the same, so the child may not run before it belongs to the tree.
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    StandInYtDlp standIn;
    standIn.setMode("hang").setReady(ready);

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&process, &QProcess::started, this, [&ready] {
        const QDeadlineTimer busy(3000);
        while (!busy.hasExpired() && !QFileInfo::exists(ready))
            QThread::msleep(20);
    });
    prepareProcessTree(process);
    process.start(QStringLiteral(FAKE_YTDLP), {});
    QVERIFY(process.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
    const auto [pid, grandchild] = pidsFrom(QString::fromUtf8(process.readLine()));
    QVERIFY(pid > 0 && grandchild > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    QVERIFY(processRuns(grandchild));
#ifdef Q_OS_WIN
    QVERIFY(processTreeHolds(process, pid));
    QVERIFY(processTreeHolds(process, grandchild));
#endif

    QVERIFY(killProcessTree(process));
    QVERIFY(process.waitForFinished(5000));
    QVERIFY(!processRuns(pid));
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(grandchild), 2000);
}

#ifdef Q_OS_WIN
void TestChildProcess::treeWithoutAJobEndsByParentLinks()
{
    // Where a child could not join a job, its tree is ended by following parent ids.
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("grandchild-runs"));
    StandInYtDlp standIn;
    standIn.setMode("hang").setReady(ready);

    QProcess process; // not prepared: in no job of ours
    process.start(QStringLiteral(FAKE_YTDLP), {});
    QVERIFY(process.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
    const auto [pid, grandchild] = pidsFrom(QString::fromUtf8(process.readLine()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready), 5000);
    QVERIFY(processRuns(grandchild));

    QVERIFY(killProcessTreeByParentLinks(pid));
    QVERIFY(process.waitForFinished(5000));
    QVERIFY(!processRuns(pid));
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(grandchild), 2000);
}
#endif

#ifndef Q_OS_WIN
void TestChildProcess::guardEndsTheGroupWhenItsParentDies()
{
    // The guard's parent is a shell here, killed outright as the program may be. The guard, the
    // stand-in and its child all carry the folder in their arguments.
    QTemporaryDir dir;
    StandInYtDlp standIn;
    standIn.setMode("hang");
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$@\" & wait"), QStringLiteral("sh"),
                                            QStringLiteral(CLIPWARDEN_GUARD), QStringLiteral(FAKE_YTDLP), dir.path()});
    QTRY_VERIFY_WITH_TIMEOUT(shell.canReadLine(), 10000);
    const auto [pid, grandchild] = pidsFrom(QString::fromUtf8(shell.readLine()));
    QVERIFY(processRuns(pid) && processRuns(grandchild));
    QCOMPARE(processesMentioning(dir.path()).size(), 4);
    // The guard's group, should it outlive the check.
    const pid_t group = ::getpgid(static_cast<pid_t>(pid));
    QVERIFY(group > 1 && group != ::getpgrp());
    const auto leftovers = qScopeGuard([group] { ::kill(-group, SIGKILL); });

    shell.kill();
    QVERIFY(shell.waitForFinished(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(processesMentioning(dir.path()).isEmpty(),
                              qPrintable(processesMentioning(dir.path()).join(u'\n')), 1000);
}
#endif

#ifndef Q_OS_WIN
void TestChildProcess::inheritedDescriptorsStayBehind()
{
    // A descriptor this program holds without close-on-exec, as one it inherited would be;
    // QProcess hands such descriptors on to its child.
    const int stray = 100;
    QVERIFY(::dup2(::open("/dev/null", O_RDONLY), stray) == stray);
    const auto closeStray = qScopeGuard([] { ::close(stray); });

    ChildProcess child;
    QStringList descriptors;
    connect(&child, &ChildProcess::stdoutLine, this, [&](const QString &line) { descriptors += line.trimmed(); });
    QSignalSpy finished(&child, &ChildProcess::finished);
    // The shell's own descriptors, as the program it would be sees them.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd")});
    QVERIFY(finished.wait(10000));
    QVERIFY(resultOf(finished).succeeded());
    QVERIFY2(descriptors.contains(QStringLiteral("2")), qPrintable(descriptors.join(u' ')));
    QVERIFY2(!descriptors.contains(QString::number(stray)), qPrintable(descriptors.join(u' ')));
}
#endif

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
