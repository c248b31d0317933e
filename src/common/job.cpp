/*
 * Runs a job's life through four states, Idle, Running, Finishing and Finished. emitResult()
 * stores the result and queues finished() on the event loop. cancel() and abandon() stop the work
 * through doCancel() and abandonParts(). adopt() keeps the list of running parts, so that each
 * part's end runs its handler and deletes it later. abandon() sets the quiet flag, so a finished()
 * already queued is dropped.
 */
#include "job.h"

#include <utility>

#include <QMetaObject>

Job::Job(QObject *parent)
    : QObject(parent)
{
}

Job::~Job() = default;

void Job::setRunning()
{
    Q_ASSERT(m_state == State::Idle);
    m_state = State::Running;
}

void Job::cancel()
{
    if (m_state != State::Running)
        return;
    // doCancel() may call emitResult() itself, which moves the state on, so the default cancelled
    // result below is skipped. A part left in m_children means the job waits for that part's
    // handler to end it.
    doCancel();
    // A part left running ends the job in its handler.
    if (m_state == State::Running && m_children.isEmpty())
        emitResult(cancelledResult());
}

void Job::abandon()
{
    if (m_state != State::Running && m_state != State::Finishing)
        return;
    m_quiet = true;
    if (m_state == State::Running) {
        abandonParts();
        doCancel();
    }
    // Finishing is taken here too: the queued lambda sees m_quiet and returns before it would
    // emit.
    m_state = State::Finished;
}

void Job::doCancel()
{
    abandonParts();
}

JobResult Job::cancelledResult() const
{
    return JobResult::cancellation(QStringLiteral("It was cancelled."));
}

void Job::emitResult(const JobResult &result)
{
    if (m_state != State::Running)
        return;
    m_state = State::Finishing;
    m_result = result;
    // Queued with this as context, so a handler may delete the job, and a call still queued is
    // dropped along with the object.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_quiet)
                return;
            m_state = State::Finished;
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}

void Job::adopt(Job *child, std::function<void()> then)
{
    child->setParent(this);
    m_children.append(child);
    connect(child, &Job::finished, this, [this, child, then = std::move(then)] {
        // The child is removed before then() runs, so a cancel() inside the handler sees only the
        // parts still running.
        m_children.removeOne(child);
        then();
        child->deleteLater();
    });
}

void Job::abandonParts()
{
    // The list is swapped out first so it stays unchanged while each child is abandoned;
    // disconnecting keeps each child's finished() handler from running.
    const QList<QPointer<Job>> children = std::exchange(m_children, {});
    for (const QPointer<Job> &child : children) {
        if (!child)
            continue;
        child->disconnect(this);
        child->abandon();
        child->deleteLater();
    }
}
