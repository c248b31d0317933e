#include "fetchwork.h"

#include <QMetaObject>
#include <QThread>

namespace {

class WorkThread : public QThread
{
public:
    WorkThread(FetchWork::Work work, const StopFlag &stop, std::function<void(const Result<> &)> done)
        : m_work(std::move(work))
        , m_stop(stop)
        , m_done(std::move(done))
    {
    }

protected:
    void run() override
    {
        const Result<> result = m_work(m_stop);
        // What the work held goes here, after it has stopped: possibly the last hold on its folder.
        m_work = nullptr;
        m_done(result);
    }

private:
    FetchWork::Work m_work;
    const StopFlag &m_stop;
    std::function<void(const Result<> &)> m_done;
};

} // namespace

FetchWork::FetchWork(Work work, QObject *parent)
    : Job(parent)
    , m_work(std::move(work))
{
}

FetchWork::~FetchWork()
{
    if (!m_thread)
        return;
    m_stop.store(true);
    m_thread->wait();
    delete m_thread;
}

void FetchWork::start()
{
    setRunning();
    // The result is posted to this object's thread; the destructor waits for the work thread, so
    // this is alive when it posts, and a result still on its way goes with the object.
    m_thread = new WorkThread(std::move(m_work), m_stop, [this](const Result<> &result) {
        QMetaObject::invokeMethod(this, [this, result] { onDone(result); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void FetchWork::doCancel()
{
    m_stop.store(true);
}

void FetchWork::onDone(const Result<> &result)
{
    emitResult(result ? JobResult::success() : JobResult::failure(result.reason()));
}
