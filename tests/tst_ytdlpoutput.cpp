#include <QTest>

#include "ytdlpoutput.h"
#include "ytdlpversion.h"

using YtDlpOutput::Event;

class TestYtDlpOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLine_data();
    void parseLine();
    void errorText_data();
    void errorText();
    void outdatedHint_data();
    void outdatedHint();
};

void TestYtDlpOutput::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind"); // -1: not ours or unreadable
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");

    const int progress = int(Event::Kind::Progress);
    QTest::newRow("known size") << "[clipwarden] progress 512 1024 NA" << progress << 50 << "";
    QTest::newRow("estimate only") << "[clipwarden] progress 300 NA 1200.5" << progress << 25 << "";
    QTest::newRow("size unknown") << "[clipwarden] progress 300 NA NA" << progress << -1 << "";
    QTest::newRow("overshoot is capped") << "[clipwarden] progress 2048 1024 NA" << progress << 100 << "";
    QTest::newRow("unreadable progress") << "[clipwarden] progress many of them" << -1 << -1 << "";
    QTest::newRow("downloaded") << "[clipwarden] downloaded \"/tmp/x/media.webm\""
                                << int(Event::Kind::Downloaded) << -1 << "/tmp/x/media.webm";
    QTest::newRow("saved, spaces kept") << "[clipwarden] saved \"/tmp/a b/My  Clip.mp3\""
                                        << int(Event::Kind::Saved) << -1 << "/tmp/a b/My  Clip.mp3";
    QTest::newRow("saved, line break and quotes") << "[clipwarden] saved \"/tmp/a\\nb/\\\"x\\\".mp3\""
                                                  << int(Event::Kind::Saved) << -1 << "/tmp/a\nb/\"x\".mp3";
    QTest::newRow("title") << "[clipwarden] title \"Caf\\u00e9 [clipwarden] saved /x\""
                           << int(Event::Kind::Title) << -1 << "Café [clipwarden] saved /x";
    QTest::newRow("saved without path") << "[clipwarden] saved " << -1 << -1 << "";
    QTest::newRow("saved, not JSON") << "[clipwarden] saved /tmp/x.mp3" << -1 << -1 << "";
    QTest::newRow("saved, two strings") << "[clipwarden] saved \"/a\", \"/b\"" << -1 << -1 << "";
    QTest::newRow("yt-dlp's own progress") << "[download]  42.0% of 1.00MiB" << -1 << -1 << "";
    QTest::newRow("tag inside a title") << "Title [clipwarden] saved /x" << -1 << -1 << "";
}

void TestYtDlpOutput::parseLine()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(int, percent);
    QFETCH(QString, text);

    const auto event = YtDlpOutput::parseLine(line);
    QCOMPARE(event.has_value(), kind >= 0);
    if (!event)
        return;
    QCOMPARE(int(event->kind), kind);
    QCOMPARE(event->percent, percent);
    QCOMPARE(event->text, text);
}

void TestYtDlpOutput::errorText_data()
{
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("error lines, warnings dropped")
        << "WARNING: [generic] Falling back on generic information extractor\n"
           "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n"
        << "[generic] Unable to download webpage: HTTP Error 404: Not Found";
    QTest::newRow("several errors, repeats once")
        << "ERROR: first\r\nERROR: second\nERROR: first\n" << "first\nsecond";
    QTest::newRow("no error line: the last word it said")
        << "Traceback (most recent call last):\n  File \"x\", line 1\nKeyError: 'title'\n"
        << "KeyError: 'title'";
    QTest::newRow("only warnings") << "WARNING: nothing serious\n" << "";
    QTest::newRow("nothing") << "" << "";
}

void TestYtDlpOutput::errorText()
{
    QFETCH(QString, stderrText);
    QFETCH(QString, expected);
    QCOMPARE(YtDlpOutput::errorText(stderrText), expected);
}

void TestYtDlpOutput::outdatedHint_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("daysOld"); // -1: no hint

    const QDate today(2026, 12, 16);
    QTest::newRow("release, years old") << "2023.03.04\n" << today << 1383;
    QTest::newRow("nightly build") << "2026.09.01.232912" << today << 106;
    QTest::newRow("exactly 90 days") << "2026.09.17" << today << -1;
    QTest::newRow("91 days") << "2026.09.16" << today << 91;
    QTest::newRow("recent") << "2026.12.01" << today << -1;
    QTest::newRow("not a date") << "yt-dlp unknown" << today << -1;
    QTest::newRow("impossible date") << "2023.02.30" << today << -1;
}

void TestYtDlpOutput::outdatedHint()
{
    QFETCH(QString, version);
    QFETCH(QDate, today);
    QFETCH(int, daysOld);

    const QString hint = YtDlpVersion::outdatedHint(version, today);
    if (daysOld < 0) {
        QCOMPARE(hint, QString());
        return;
    }
    QVERIFY2(hint.contains(QStringLiteral("version %1, %2 days old").arg(version.trimmed()).arg(daysOld)), qPrintable(hint));
    QVERIFY(hint.contains(QStringLiteral("Updating yt-dlp")));
    QVERIFY(!hint.contains(u'\n'));
}

QTEST_GUILESS_MAIN(TestYtDlpOutput)
#include "tst_ytdlpoutput.moc"
