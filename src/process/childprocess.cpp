#include "childprocess.h"

#include <QMetaObject>

#include "processtree.h"

namespace {
// yt-dlp may print many warnings; the end of standard error is what explains a failure.
constexpr qsizetype maxStderrBytes = 256 * 1024;
constexpr int reapTimeoutMs = 5000;
}

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    prepareProcessTree(m_process);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ChildProcess::readStdout);
    connect(&m_process, &QProcess::readyReadStandardError, this, &ChildProcess::readStderr);
    connect(&m_process, &QProcess::finished, this, &ChildProcess::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &ChildProcess::onErrorOccurred);
}

ChildProcess::~ChildProcess()
{
    stop();
}

void ChildProcess::setWorkingDirectory(const QString &directory)
{
    m_process.setWorkingDirectory(directory);
}

void ChildProcess::setProcessEnvironment(const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
}

void ChildProcess::start(const QString &program, const QStringList &arguments)
{
    Q_ASSERT(m_process.state() == QProcess::NotRunning && !m_reported);
    if (const Result<> started = startProcessTree(m_process, program, arguments); !started)
        reportFailedStart(started.reason());
}

bool ChildProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_reported = true;
    m_process.disconnect(this);
    const bool treeEnded = killProcessTree(m_process);
    bool reaped = m_process.waitForFinished(reapTimeoutMs);
    if (!reaped) {
        m_process.kill();
        reaped = m_process.waitForFinished(reapTimeoutMs);
    }
    return reaped && treeEnded;
}

bool ChildProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ChildProcess::readStdout()
{
    m_stdoutBuffer += m_process.readAllStandardOutput();
    // Progress may end in '\r' rather than '\n'; either ends a line.
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_stdoutBuffer.size(); ++i) {
        const char c = m_stdoutBuffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        if (i > start)
            Q_EMIT stdoutLine(QString::fromUtf8(m_stdoutBuffer.mid(start, i - start)));
        start = i + 1;
    }
    m_stdoutBuffer.remove(0, start);
}

void ChildProcess::flushStdout()
{
    readStdout();
    if (!m_stdoutBuffer.isEmpty()) {
        Q_EMIT stdoutLine(QString::fromUtf8(m_stdoutBuffer));
        m_stdoutBuffer.clear();
    }
}

void ChildProcess::readStderr()
{
    m_stderr += m_process.readAllStandardError();
    if (m_stderr.size() > maxStderrBytes)
        m_stderr.remove(0, m_stderr.size() - maxStderrBytes);
}

void ChildProcess::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_reported)
        return;
    m_reported = true;
    flushStdout();
    readStderr();

    const QString notStarted = processTreeStartFailure(m_process, m_stderr);
    if (!notStarted.isEmpty()) {
        reportFailedStart(notStarted);
        return;
    }

    ProcessResult result;
    result.status = exitStatus == QProcess::NormalExit ? ProcessResult::Status::Finished
                                                       : ProcessResult::Status::Crashed;
    result.exitCode = exitCode;
    result.errorString = m_process.errorString();
    // A Windows program's text output ends its lines in "\r\n".
    result.stderrText = QString::fromUtf8(m_stderr).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Q_EMIT finished(result);
}

void ChildProcess::onErrorOccurred(QProcess::ProcessError error)
{
    // A child that never started emits no finished(); every other error is followed by it.
    if (error != QProcess::FailedToStart || m_reported)
        return;
    reportFailedStart(m_process.errorString());
}

void ChildProcess::reportFailedStart(const QString &reason)
{
    m_reported = true;
    ProcessResult result;
    result.status = ProcessResult::Status::FailedToStart;
    result.errorString = reason;
    QMetaObject::invokeMethod(
        this, [this, result] { Q_EMIT finished(result); }, Qt::QueuedConnection);
}
