#include "workerjob.h"

#include <QThread>

WorkerJob::WorkerJob(Work work, QObject *parent)
    : Job(parent)
    , m_work(std::move(work))
{
}

WorkerJob::~WorkerJob()
{
    if (!m_thread)
        return;
    m_stop.store(true);
    m_thread->wait();
    delete m_thread;
}

void WorkerJob::start()
{
    setRunning();
    m_thread = QThread::create([this, work = std::move(m_work)]() mutable {
        m_outcome = work(m_stop);
        // What the work held goes here, after it has stopped: possibly the last hold on its folder.
        work = nullptr;
    });
    // Its end is told on this object's thread; the destructor waits for the thread, so a signal
    // still on its way goes with the object.
    connect(m_thread, &QThread::finished, this, [this] {
        emitResult(m_outcome ? JobResult::success() : JobResult::failure(m_outcome.error()));
    });
    m_thread->start();
}

void WorkerJob::doCancel()
{
    m_stop.store(true);
}
