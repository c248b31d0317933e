#pragma once

#include <atomic>
#include <functional>

#include "job.h"
#include "result.h"

class QThread;

// Set once the work is no longer wanted; file work checks it between its blocks and entries.
using StopFlag = std::atomic_bool;

// Runs one piece of a fetch's file work (hashing a download, unpacking it) on a thread of its
// own (QThread::create), so that the event loop, and with it the window and its Cancel, never
// waits for the disk.
//
// The work is given a StopFlag that turns true when the job is cancelled or destroyed: it checks
// it between blocks and returns soon after, with any result. What the work holds (its captures)
// is let go on the work's thread right after it returns, so that a folder it writes into, held
// through a std::shared_ptr whose last holder removes it, can be let go by its owner at any time:
// the folder goes only once the work has stopped writing into it.
//
// The work's failure reason becomes the job's error text. cancel() ends the job at once without
// waiting for the thread; the destructor does wait for it (the moment until the work's next
// check), so that nothing outlives the object.
class WorkerJob : public Job
{
    Q_OBJECT

public:
    using Work = std::function<Result<>(const StopFlag &stop)>;

    explicit WorkerJob(Work work, QObject *parent = nullptr);
    ~WorkerJob() override;

    void start() override;

protected:
    void doCancel() override;

private:
    Work m_work; // moved to the thread by start()
    StopFlag m_stop{false};
    Result<> m_outcome; // written by the thread, read once it has finished
    QThread *m_thread = nullptr;
};
