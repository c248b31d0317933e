#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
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
    bool failed() const { return status == Status::Failed; }
    bool cancelled() const { return status == Status::Cancelled; }

    static JobResult success() { return {}; }
    static JobResult failure(const QString &text, const QString &details = {})
    {
        return {Status::Failed, text, details};
    }
    static JobResult cancellation(const QString &text) { return {Status::Cancelled, text, {}}; }
};

// One piece of work that ends later, in the manner of KDE's KJob. What the work needs is given to
// the constructor; start() begins it and does none of it before returning. However the work ends,
// finished() is emitted exactly once, from the event loop: never from inside the call that
// started, cancelled or ended it, so that its handler may delete the job.
//
// Who deletes a finished job: whoever started it, once its finished() handler has read the result,
// with deleteLater(). A job's own parts are started with startChild(), which does exactly that.
class Job : public QObject
{
    Q_OBJECT

public:
    ~Job() override;

    // Begins the work. Called once; a subclass calls setRunning() first.
    virtual void start() = 0;

    // Started, and finished() not yet on its way.
    bool isRunning() const { return m_state == State::Running; }

    // Ends a running job: its work is stopped (doCancel()), and unless that ended it in another way
    // or left a part running whose end it waits for, it finishes as cancelled at once. Does nothing
    // where the job does not run.
    void cancel();

    // Ends a running job at once and says nothing: finished() never comes. For an owner that is
    // going away. Does nothing where the job does not run.
    void abandon();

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

    // Stops the work now: by default, abandons the parts still running. What it wrote goes;
    // emitResult() may be called to end differently. A job may instead cancel a part and end in
    // that part's handler, which then reads the part's cancelled result (a request that tells the
    // user why its part ended, say).
    virtual void doCancel();

    // Abandons the parts still running: they end at once, and their handlers never run.
    void abandonParts();

    // The cancelled job's result; a subclass may add what the user must know.
    virtual JobResult cancelledResult() const;

    // Starts child as a part of this job (its QObject child). then(child) runs when it has finished,
    // and the child is deleted right after, from the event loop. A part still running when this job
    // is cancelled or abandoned is abandoned with it.
    template <typename Child>
    Child *startChild(Child *child, std::function<void(Child &)> then)
    {
        adopt(child, [child, then = std::move(then)] { then(*child); });
        child->start();
        return child;
    }

private:
    enum class State { Idle, Running, Finishing, Finished };

    void adopt(Job *child, std::function<void()> then);

    State m_state = State::Idle;
    bool m_quiet = false; // abandoned: finished() is not to come
    JobResult m_result;
    QList<QPointer<Job>> m_children;
};
