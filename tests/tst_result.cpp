/*
 * Tests Result, which holds either a value or a failure reason, and Result<> with no type
 * argument, which holds only success or a reason. A success reports an empty reason and exposes
 * its value, which can be changed in place or moved out with take(). A failure made with an empty
 * or null reason reports unknownFailureReason() instead, so its reason is never empty.
 */
#include <memory>

#include <QTest>

#include "result.h"

class TestResult : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void successHoldsItsValue();
    void moveOnlyValueIsTaken();
    void failureKeepsItsReason_data();
    void failureKeepsItsReason();
    void voidResult();
};

void TestResult::successHoldsItsValue()
{
    Result<QString> result(QStringLiteral("/save/Clip.mp3"));
    QVERIFY(result.ok());
    QVERIFY(bool(result));
    QCOMPARE(result.value(), QStringLiteral("/save/Clip.mp3"));
    QVERIFY(result.reason().isEmpty());

    // value() gives a modifiable reference, and the change shows through a const view of the same
    // object.
    result.value() += QStringLiteral(".part");
    const Result<QString> &constant = result;
    QCOMPARE(constant.value(), QStringLiteral("/save/Clip.mp3.part"));
}

void TestResult::moveOnlyValueIsTaken()
{
    Result<std::unique_ptr<int>> result(std::make_unique<int>(7));
    QVERIFY(result.ok());
    // take() moves the value out, leaving a null pointer in the result.
    const std::unique_ptr<int> taken = result.take();
    QVERIFY(taken);
    QCOMPARE(*taken, 7);
    QVERIFY(!result.value());

    auto failed = Result<std::unique_ptr<int>>::failure(QStringLiteral("No folder."));
    QVERIFY(!failed.ok());
    QCOMPARE(failed.reason(), QStringLiteral("No folder."));
}

void TestResult::failureKeepsItsReason_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("read");

    QTest::newRow("a sentence") << "The archive holds no deno." << "The archive holds no deno.";
    QTest::newRow("a clause") << "Permission denied" << "Permission denied";
    // Empty and null reasons both read back as unknownFailureReason().
    QTest::newRow("empty") << "" << unknownFailureReason();
    QTest::newRow("null") << QString() << unknownFailureReason();
}

void TestResult::failureKeepsItsReason()
{
    QFETCH(QString, given);
    QFETCH(QString, read);

    const auto withValue = Result<QString>::failure(given);
    QVERIFY(!withValue.ok());
    QVERIFY(!withValue);
    QCOMPARE(withValue.reason(), read);

    const auto without = Result<>::failure(given);
    QVERIFY(!without.ok());
    QVERIFY(!without);
    QCOMPARE(without.reason(), read);
    // Holds only if unknownFailureReason() itself is not empty.
    QVERIFY(!read.isEmpty());
}

void TestResult::voidResult()
{
    // A default-constructed Result<> counts as success.
    const Result<> made;
    QVERIFY(made.ok());
    QVERIFY(bool(made));
    QVERIFY(made.reason().isEmpty());

    const Result<> success = Result<>::success();
    QVERIFY(success.ok());
    QVERIFY(success.reason().isEmpty());
}

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
