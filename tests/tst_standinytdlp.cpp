#include <optional>
#include <utility>

#include <QTest>

#include "standinytdlp.h"

// The stand-in's settings last exactly as long as their object, so that a test that stops at a
// failed check leaves none of them to the tests after it.

namespace {

std::optional<QByteArray> modeSetting()
{
    return qEnvironmentVariableIsSet("FAKE_YTDLP_MODE") ? std::optional(qgetenv("FAKE_YTDLP_MODE")) : std::nullopt;
}

} // namespace

class TestStandInYtDlp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingGoesBackAsItWas_data();
    void settingGoesBackAsItWas();
    void movedSettingsGoBackOnce();
};

void TestStandInYtDlp::settingGoesBackAsItWas_data()
{
    QTest::addColumn<bool>("setOutside");
    QTest::addColumn<QByteArray>("outside");
    QTest::newRow("as the process had it") << false << QByteArray();
    QTest::newRow("set by an outer object") << true << QByteArray("fail");
#ifndef Q_OS_WIN
    // Empty is not unset: the stand-in prints an empty version, say, in place of its default.
    // (Windows holds no empty variable: setting one to "" removes it.)
    QTest::newRow("set empty by an outer object") << true << QByteArray("");
#endif
}

void TestStandInYtDlp::settingGoesBackAsItWas()
{
    QFETCH(bool, setOutside);
    QFETCH(QByteArray, outside);
    const std::optional<QByteArray> atStart = modeSetting();
    std::optional<StandInYtDlp> outer;
    if (setOutside)
        outer.emplace().setMode(outside);

    {
        StandInYtDlp standIn;
        // Set twice, as a test that changes its mind half-way does.
        standIn.setMode("save");
        QCOMPARE(modeSetting(), std::optional<QByteArray>("save"));
        standIn.setMode("hang");
        QCOMPARE(modeSetting(), std::optional<QByteArray>("hang"));
    }
    QCOMPARE(modeSetting(), setOutside ? std::optional(outside) : atStart);
    outer.reset();
    QCOMPARE(modeSetting(), atStart);
}

void TestStandInYtDlp::movedSettingsGoBackOnce()
{
    // A helper that hands its caller the settings it made: they go back when the caller's
    // object goes, not when the helper's does.
    const std::optional<QByteArray> atStart = modeSetting();
    auto made = std::make_optional<StandInYtDlp>();
    made->setMode("hang");
    {
        const StandInYtDlp taken(std::move(*made));
        made.reset();
        QCOMPARE(modeSetting(), std::optional<QByteArray>("hang"));
    }
    QCOMPARE(modeSetting(), atStart);
}

QTEST_GUILESS_MAIN(TestStandInYtDlp)
#include "tst_standinytdlp.moc"
