#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "job.h"
#include "messagepresenter.h"
#include "recordingmessages.h"
#include "result.h"

// The one shape of asynchronous work: a job's result comes once, from the event loop; cancel and
// abandon are the job's; a job's parts are its own, and go once their handler has run.

namespace {

// A job that ends when told to, and counts how it was stopped.
class Step : public Job
{
public:
    using Job::Job;

    void start() override { setRunning(); }
    void end(const JobResult &result) { emitResult(result); }

    int stopped = 0;

protected:
    void doCancel() override { ++stopped; }
};

// A job of two steps, one after the other. cancelPart: its cancel cancels the running step and
// ends in that step's handler, as a request that tells the user does.
class TwoSteps : public Job
{
public:
    explicit TwoSteps(bool cancelPart = false)
        : m_cancelPart(cancelPart)
    {
    }

    void start() override
    {
        setRunning();
        first = startChild<Step>(new Step, [this](Step &step) {
            handled += QStringLiteral("first");
            if (!step.result().succeeded()) {
                emitResult(step.result());
                return;
            }
            second = startChild<Step>(new Step, [this](Step &done) {
                handled += QStringLiteral("second");
                emitResult(done.result());
            });
        });
    }

    QPointer<Step> first;
    QPointer<Step> second;
    QStringList handled;

protected:
    void doCancel() override
    {
        if (!m_cancelPart) {
            abandonParts();
            return;
        }
        for (Step *step : {first.data(), second.data()})
            if (step)
                step->cancel();
    }

private:
    bool m_cancelPart;
};

} // namespace

class TestJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureNeverHasAnEmptyReason_data();
    void failureNeverHasAnEmptyReason();
    void resultComesOnceFromTheEventLoop();
    void cancelEndsItOnce();
    void abandonedJobSaysNothing();
    void handlerMayDeleteTheJob();
    void partsGoOnceHandled();
    void cancelAbandonsParts();
    void cancelCanEndInAPartsHandler();
    void messageJobAnswersBySignal();
};

void TestJob::failureNeverHasAnEmptyReason_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("read");

    QTest::newRow("a sentence") << "The archive holds no deno." << "The archive holds no deno.";
    QTest::newRow("empty") << "" << unknownFailureReason();
    QTest::newRow("null") << QString() << unknownFailureReason();
}

void TestJob::failureNeverHasAnEmptyReason()
{
    QFETCH(QString, given);
    QFETCH(QString, read);
    const Result<int> failed = failure(given);
    QVERIFY(!failed);
    QCOMPARE(failed.error(), read);
}

void TestJob::resultComesOnceFromTheEventLoop()
{
    Step step;
    QSignalSpy finished(&step, &Job::finished);
    step.start();
    step.end(JobResult::failure(QStringLiteral("first")));
    step.end(JobResult::success());
    // Not from inside the call that ended it.
    QCOMPARE(finished.count(), 0);
    QVERIFY(!step.isRunning());
    QVERIFY(finished.wait(1000));
    QTest::qWait(10);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(step.result().errorText, QStringLiteral("first"));
}

void TestJob::cancelEndsItOnce()
{
    Step step;
    QSignalSpy finished(&step, &Job::finished);
    step.start();
    step.cancel();
    step.cancel();
    QCOMPARE(step.stopped, 1);
    QVERIFY(finished.wait(1000));
    QVERIFY(step.result().cancelled());

    // A job that has ended is not cancelled after.
    Step ended;
    ended.start();
    ended.end(JobResult::success());
    ended.cancel();
    QCOMPARE(ended.stopped, 0);
    QTRY_VERIFY(ended.result().succeeded());
}

void TestJob::abandonedJobSaysNothing()
{
    // Abandoned while running, and while its result is on its way.
    Step running;
    Step ending;
    QSignalSpy runningFinished(&running, &Job::finished);
    QSignalSpy endingFinished(&ending, &Job::finished);
    running.start();
    ending.start();
    ending.end(JobResult::success());
    running.abandon();
    ending.abandon();
    QCOMPARE(running.stopped, 1);
    QTest::qWait(50);
    QCOMPARE(runningFinished.count(), 0);
    QCOMPARE(endingFinished.count(), 0);
}

void TestJob::handlerMayDeleteTheJob()
{
    auto *step = new Step;
    QPointer<Step> watched(step);
    connect(step, &Job::finished, this, [step] { delete step; });
    step->start();
    step->end(JobResult::success());
    QTRY_VERIFY(!watched);
}

void TestJob::partsGoOnceHandled()
{
    TwoSteps job;
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QPointer<Step> first = job.first;
    first->end(JobResult::success());
    QTRY_VERIFY(job.second);
    // The first part's handler has run, and the part goes.
    QTRY_VERIFY(!first);
    job.second->end(JobResult::failure(QStringLiteral("second failed")));
    QVERIFY(finished.wait(1000));
    QCOMPARE(job.handled, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(job.result().errorText, QStringLiteral("second failed"));
    QTRY_VERIFY(!job.second);
}

void TestJob::cancelAbandonsParts()
{
    TwoSteps job;
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QPointer<Step> first = job.first;
    job.cancel();
    QCOMPARE(first->stopped, 1);
    QVERIFY(finished.wait(1000));
    QVERIFY(job.result().cancelled());
    // The part's handler never ran, and the part goes all the same.
    QVERIFY(job.handled.isEmpty());
    QTRY_VERIFY(!first);
    QCOMPARE(finished.count(), 1);
}

void TestJob::cancelCanEndInAPartsHandler()
{
    TwoSteps job(true);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    job.cancel();
    // The job waits for its cancelled part, whose handler ends it with the part's result.
    QVERIFY(finished.wait(1000));
    QCOMPARE(job.handled, QStringList{QStringLiteral("first")});
    QVERIFY(job.result().cancelled());
    QCOMPARE(finished.count(), 1);
}

void TestJob::messageJobAnswersBySignal()
{
    RecordingMessages messages;
    for (const bool yes : {true, false}) {
        messages.answer = yes;
        MessageJob asked(messages, Message::question(QStringLiteral("Title"), QStringLiteral("Fetch it?")));
        QSignalSpy finished(&asked, &Job::finished);
        asked.start();
        // The box is open; the answer comes later, by the presenter's signal.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(1000));
        QCOMPARE(asked.answer(), yes);
    }
    QCOMPARE(messages.titles(), (QStringList{QStringLiteral("Title"), QStringLiteral("Title")}));
}

QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
