/*
 * Shows one message through the shared presenter and ends on its answered() signal with the answer
 * stored; cancelling only disconnects, so a later answer is ignored.
 */
#include "messagepresenter.h"

MessageJob::MessageJob(MessagePresenter &presenter, const Message &message, QObject *parent)
    : Job(parent)
    , m_presenter(presenter)
    , m_message(message)
{
}

void MessageJob::start()
{
    setRunning();
    connect(&m_presenter, &MessagePresenter::answered, this, [this](bool yes) {
        // The presenter serves later boxes too, and their answers must not reach this job.
        m_presenter.disconnect(this);
        m_answer = yes;
        emitResult(JobResult::success());
    });
    m_presenter.open(m_message);
}

void MessageJob::doCancel()
{
    m_presenter.disconnect(this);
}
