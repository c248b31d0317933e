#include "processtree.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Written by processguard_unix.cpp: the whole of its standard error, with status 127.
const QRegularExpression guardFailure(QStringLiteral("^clipwarden-guard: execve failed with errno (\\d+)\\n$"));

// QProcess names the call that failed: execvp() runs the program where it has no environment
// of its own to give, execve() where it has.
QString failedCall(const QProcess &process, int error)
{
    const bool ownEnvironment = !process.processEnvironment().isEmpty();
    return (ownEnvironment ? QStringLiteral("execve: ") : QStringLiteral("execvp: ")) + qt_error_string(error);
}

QString guardProgram()
{
    static const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/_internal/clipwarden-guard");
    return path;
}

} // namespace

void prepareProcessTree(QProcess &process)
{
#ifdef __linux__
    const pid_t parent = ::getpid();
#endif
    process.setChildProcessModifier([=] {
        // A process group of its own: yt-dlp's FFmpeg children join it, so one signal reaches them all.
        ::setpgid(0, 0);
#ifdef __linux__
        // Until the guard puts a signal of its own in place of this one, it has no children and
        // may simply die with the program.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#endif
    });
}

bool killProcessTree(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return true;
    // ESRCH: the whole group is gone already.
    return ::kill(static_cast<pid_t>(-pid), SIGKILL) == 0 || errno == ESRCH;
}

Result<> startProcessTree(QProcess &process, const QString &program, const QStringList &arguments)
{
    const QString guard = guardProgram();
    if (!QFileInfo(guard).isExecutable())
        return failure(
            QStringLiteral("Clipwarden's helper program %1 is missing or cannot be run; reinstall Clipwarden").arg(guard));
    // The guard runs what it is given; a bare name is looked up on PATH here, as QProcess does.
    QString path = program;
    if (!program.contains(u'/')) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return failure(failedCall(process, ENOENT));
    }
    process.start(guard, QStringList{path} + arguments, QIODevice::ReadOnly);
    return Result<>();
}

QString processTreeStartFailure(const QProcess &process, const QByteArray &stderrBytes)
{
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 127)
        return {};
    const QRegularExpressionMatch match = guardFailure.match(QString::fromUtf8(stderrBytes));
    return match.hasMatch() ? failedCall(process, match.captured(1).toInt()) : QString();
}
