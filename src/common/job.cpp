#include "job.h"

#include <QMetaObject>
#include <QPointer>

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
    doCancel();
    if (m_state == State::Running)
        emitResult(cancelledResult());
}

JobResult Job::cancelledResult() const
{
    return JobResult::cancellation(QStringLiteral("It was cancelled."));
}

void Job::emitResult(const JobResult &result)
{
    if (m_state == State::Finishing || m_state == State::Finished)
        return;
    m_state = State::Finishing;
    m_result = result;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QPointer<Job> alive(this);
            beforeFinished();
            if (!alive)
                return;
            m_state = State::Finished;
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}
