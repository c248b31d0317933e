#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessResult
{
    enum class Status {
        Finished,      // exited on its own; see exitCode
        FailedToStart, // never ran; see errorString
        Crashed,       // ended by a signal or an unhandled fault
    };

    Status status = Status::FailedToStart;
    int exitCode = -1;
    QString errorString;
    QString stderrText; // lines end in '\n' on every platform

    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

// One child process: a program and its argument list, never a shell. Standard output arrives
// line by line; standard error is kept for the result. The child, and every process it started,
// is ended when this object is destroyed or stop() is called, and ended by the system when this
// process dies without doing so (see processtree.h). Nothing here waits for a child: a stopped one
// is reaped from the event loop once it has gone. One object runs one child.
class ChildProcess : public QObject
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    void setWorkingDirectory(const QString &directory);

    // The child's whole environment; without this call it inherits this process's. Must be
    // called before start().
    void setProcessEnvironment(const QProcessEnvironment &environment);

    // finished() is always emitted later from the event loop, never from inside start().
    void start(const QString &program, const QStringList &arguments);

    // Ends the child tree now, and returns without waiting for it to go. finished() is not
    // emitted for a stopped child. keepUntilEnded is held until the child has been seen to end
    // (the folder it writes into, say, which must not go before). Returns false where processes
    // the child started may still be running, because they could not be ended.
    bool stop(std::shared_ptr<void> keepUntilEnded = {});

    // Stopped children of this program not yet seen to end: for tests, which wait until none is.
    static int stillEnding();

    bool isRunning() const;

Q_SIGNALS:
    void stdoutLine(const QString &line);
    void finished(const ProcessResult &result);

private:
    void readStdout();
    void readStderr();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onErrorOccurred(QProcess::ProcessError error);
    void reportFailedStart(const QString &reason);
    void flushStdout();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_stdoutBuffer;
    QByteArray m_stderr;
    bool m_reported = false;
};
