#include "childprocess.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QPointer>

#include "processtree.h"

namespace {
// yt-dlp may print many warnings; the end of standard error is what explains a failure.
constexpr qsizetype maxStderrBytes = 256 * 1024;
// When the application goes: how long a stopped child still gets to be reaped.
constexpr int lastReapMs = 1000;

// Stopped children that have not yet been seen to end, each with what must last until it has.
// Nothing waits for them: each goes once QProcess reports its end from the event loop. What is
// still here when the application goes gets a moment; one that cannot die even then (a process
// stuck on a hung network disk) is let go unreaped, since QProcess's own destructor would wait
// half a minute for it.
class Reaper : public QObject
{
public:
    static Reaper &instance()
    {
        static QPointer<Reaper> reaper;
        if (!reaper)
            reaper = new Reaper(QCoreApplication::instance());
        return *reaper;
    }

    ~Reaper() override
    {
        for (Stopped &stopped : m_stopped) {
            stopped.process->disconnect(this);
            if (stopped.process->state() == QProcess::NotRunning || stopped.process->waitForFinished(lastReapMs))
                delete stopped.process;
        }
    }

    void adopt(std::unique_ptr<QProcess> process, std::shared_ptr<void> keep)
    {
        QProcess *child = process.release();
        if (child->state() == QProcess::NotRunning) {
            delete child;
            return;
        }
        m_stopped.append({child, std::move(keep)});
        connect(child, &QProcess::finished, this, [this, child] {
            m_stopped.removeIf([child](const Stopped &stopped) { return stopped.process == child; });
            child->deleteLater();
        });
    }

    int count() const { return int(m_stopped.size()); }

private:
    using QObject::QObject;

    struct Stopped
    {
        QProcess *process;
        std::shared_ptr<void> keep;
    };
    QList<Stopped> m_stopped;
};

} // namespace

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
    , m_process(std::make_unique<QProcess>())
{
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    prepareProcessTree(*m_process);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ChildProcess::readStdout);
    connect(m_process.get(), &QProcess::readyReadStandardError, this, &ChildProcess::readStderr);
    connect(m_process.get(), &QProcess::finished, this, &ChildProcess::onFinished);
    connect(m_process.get(), &QProcess::errorOccurred, this, &ChildProcess::onErrorOccurred);
}

ChildProcess::~ChildProcess()
{
    stop();
}

void ChildProcess::setWorkingDirectory(const QString &directory)
{
    m_process->setWorkingDirectory(directory);
}

void ChildProcess::setProcessEnvironment(const QProcessEnvironment &environment)
{
    m_process->setProcessEnvironment(environment);
}

void ChildProcess::start(const QString &program, const QStringList &arguments)
{
    Q_ASSERT(m_process && m_process->state() == QProcess::NotRunning && !m_reported);
    if (const Result<> started = startProcessTree(*m_process, program, arguments); !started)
        reportFailedStart(started.error());
}

bool ChildProcess::stop(std::shared_ptr<void> keepUntilEnded)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    m_reported = true;
    m_process->disconnect(this);
    const bool treeEnded = killProcessTree(*m_process);
    Reaper::instance().adopt(std::move(m_process), std::move(keepUntilEnded));
    return treeEnded;
}

int ChildProcess::stillEnding()
{
    return Reaper::instance().count();
}

bool ChildProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void ChildProcess::readStdout()
{
    m_stdoutBuffer += m_process->readAllStandardOutput();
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
    m_stderr += m_process->readAllStandardError();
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

    const QString notStarted = processTreeStartFailure(*m_process, m_stderr);
    if (!notStarted.isEmpty()) {
        reportFailedStart(notStarted);
        return;
    }

    ProcessResult result;
    result.status = exitStatus == QProcess::NormalExit ? ProcessResult::Status::Finished
                                                       : ProcessResult::Status::Crashed;
    result.exitCode = exitCode;
    result.errorString = m_process->errorString();
    // A Windows program's text output ends its lines in "\r\n".
    result.stderrText = QString::fromUtf8(m_stderr).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Q_EMIT finished(result);
}

void ChildProcess::onErrorOccurred(QProcess::ProcessError error)
{
    // A child that never started emits no finished(); every other error is followed by it.
    if (error != QProcess::FailedToStart || m_reported)
        return;
    reportFailedStart(m_process->errorString());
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
