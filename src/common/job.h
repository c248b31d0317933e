#pragma once

#include <QObject>
#include <QString>

// How a piece of work ended. errorText is what the user reads: why it failed, or for a cancelled
// job the sentence that says so, with any note. Empty on success. details, where there are any,
// are an outside program's own words about it, for whoever wants to look further.
struct JobResult
{
    enum class Status { Succeeded, Failed, Cancelled };

    Status status = Status::Succeeded;
    QString errorText;
    QString details;

    bool succeeded() const { return status == Status::Succeeded; }
    bool cancelled() const { return status == Status::Cancelled; }

    static JobResult success() { return {}; }
    static JobResult failure(const QString &text, const QString &details = {})
    {
        return {Status::Failed, text, details};
    }
    static JobResult cancellation(const QString &text) { return {Status::Cancelled, text, {}}; }
};

// One piece of work that ends later, in the manner of KDE's KJob. A subclass's start function
// calls setRunning() and arranges for the work; it does none of it before returning. However the
// work ends, finished() is emitted exactly once, from the event loop: never from inside the call
// that started, cancelled or ended it, so that its handler may delete the job.
class Job : public QObject
{
    Q_OBJECT

public:
    ~Job() override;

    // Started, and finished() not yet on its way.
    bool isRunning() const { return m_state == State::Running; }

    // Ends a running job at once: the subclass stops its work (doCancel()), and unless that ended
    // the job in another way, it finishes as cancelled. Does nothing otherwise.
    void cancel();

    // After finished(): how the job ended.
    JobResult result() const { return m_result; }

Q_SIGNALS:
    void finished();

protected:
    explicit Job(QObject *parent = nullptr);

    void setRunning();

    // Ends the job with result; finished() follows from the event loop. Only the first call of a
    // run counts.
    void emitResult(const JobResult &result);

    // Stops the work now. What it wrote goes; emitResult() may be called to end differently.
    virtual void doCancel() = 0;

    // The cancelled job's result; a subclass may add what the user must know.
    virtual JobResult cancelledResult() const;

    // Runs from the event loop just before finished(). The job may be deleted meanwhile (a box
    // it opens lets the window close): finished() is then not emitted.
    virtual void beforeFinished() {}

private:
    enum class State { Idle, Running, Finishing, Finished };
    State m_state = State::Idle;
    JobResult m_result;
};
