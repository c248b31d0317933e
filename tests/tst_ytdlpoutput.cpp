/*
 * Exercises, with Qt Test and no GUI, the reading of the tagged "[clipwarden]" lines that yt-dlp
 * prints, the turning of per-stream progress into one overall percent, the shortening of yt-dlp's
 * error output and the hint about an old yt-dlp. Each test slot has a matching _data slot that
 * adds columns and named rows. Qt Test runs the slot once per row, and QFETCH pulls that row's
 * values by column name. Event kinds travel as int so that -1 can mark a line that yields no
 * event. Progress lines go through YtDlpOutput::parseLine and then, as Event text and percent,
 * into StreamProgress::advance, so the two are checked working together.
 */
#include <algorithm>

#include <QSet>
#include <QTest>

#include "streamprogress.h"
#include "ytdlpoutput.h"
#include "ytdlpversion.h"

using YtDlpOutput::Event;

// Qt Test finds these private slots through moc, which Q_OBJECT and the .moc include at the end
// make possible; a slot named X_data is run first to supply the rows for X.
class TestYtDlpOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLine_data();
    void parseLine();
    void fragmentProgressRises_data();
    void fragmentProgressRises();
    void choiceLine_data();
    void choiceLine();
    void progressOverTwoStreams_data();
    void progressOverTwoStreams();
    void errorText_data();
    void errorText();
    void outdatedHint_data();
    void outdatedHint();
};

void TestYtDlpOutput::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind"); // -1: not ours or unreadable
    // The percent the event carries; -1 where no share of the whole can be worked out.
    QTest::addColumn<int>("percent");
    // The event's text: a decoded path, title, tag value or stream id, empty where the line
    // carries none.
    QTest::addColumn<QString>("text");

    // Cast once so that every row can put its kind in the int column.
    const int progress = int(Event::Kind::Progress);
    const int saved = int(Event::Kind::Saved);
    // With both counts known, the percent is downloaded over total: 512 of 1024 gives 50.
    QTest::newRow("known size") << "[clipwarden] progress 512 1024 NA NA NA" << progress << 50 << "";
    // With no total, the estimate in the third field stands in: 15360 of 37788.0 is 40.6%, and the
    // row expects 40, so the share is truncated, not rounded.
    QTest::newRow("estimate only") << "[clipwarden] progress 15360 NA 37788.0 NA NA" << progress << 40 << "";
    QTest::newRow("size unknown") << "[clipwarden] progress 300 NA NA NA NA" << progress << -1 << "";
    // A total of 0 counts as unknown and the estimate takes over: 512 of 2048 gives 25.
    QTest::newRow("zero size, estimate used") << "[clipwarden] progress 512 0 2048 NA NA" << progress << 25 << "";
    QTest::newRow("zero size, no estimate") << "[clipwarden] progress 512 0 NA NA NA" << progress << -1 << "";
    // A zero total and a zero estimate give no percent rather than a division by zero.
    QTest::newRow("zero size, zero estimate") << "[clipwarden] progress 0 0 0 NA NA" << progress << -1 << "";
    // 2048 of 1024 would be 200; the share is capped at 100.
    QTest::newRow("overshoot is capped") << "[clipwarden] progress 2048 1024 NA NA NA" << progress << 100 << "";
    // Fields that are not numbers drop the whole line.
    QTest::newRow("unreadable progress") << "[clipwarden] progress many of them" << -1 << -1 << "";
    // Fragments (HLS): done and in all. Where they are counted, the share done stands, whatever
    // the estimated size says.
    QTest::newRow("fragments, estimate says less") << "[clipwarden] progress 53016 NA 424128.0 1 4" << progress << 25 << "";
    QTest::newRow("fragments, all done") << "[clipwarden] progress 211500 NA 264328.0 4 4" << progress << 100 << "";
    // More fragments done than counted is capped, as with bytes: 5 of 4 gives 100.
    QTest::newRow("fragments done beyond count") << "[clipwarden] progress 512 NA 1024 5 4" << progress << 100 << "";
    // A fragment total of 0 means none counted, so the bytes decide: 512 of 2048 gives 25.
    QTest::newRow("no fragments counted") << "[clipwarden] progress 512 NA 2048 0 0" << progress << 25 << "";
    // Unreadable fragment fields are ignored rather than rejecting the line, so the size still
    // gives 512 of 1024, which is 50.
    QTest::newRow("fragments unreadable") << "[clipwarden] progress 512 1024 NA -1 x" << progress << 50 << "";
    // The path is a JSON string, and the event's text holds it decoded, without its quotes.
    QTest::newRow("downloaded") << R"([clipwarden] downloaded "/tmp/x/media.webm")"
                                << int(Event::Kind::Downloaded) << -1 << "/tmp/x/media.webm";
    QTest::newRow("title, with what looks like a tag") << R"([clipwarden] title "Caf\u00e9\n[clipwarden] saved \"/x\"")"
                                                       << int(Event::Kind::Title) << -1 << "Café\n[clipwarden] saved \"/x\"";
    // A kind with nothing after it yields no event.
    QTest::newRow("downloaded, missing field") << "[clipwarden] downloaded " << -1 << -1 << "";
    // Only lines that begin with the tag are read; yt-dlp's own progress lines are left alone.
    QTest::newRow("yt-dlp's own progress") << "[download]  42.0% of 1.00MiB" << -1 << -1 << "";
    // The tag counts only at the start of a line, not where a title happens to contain it.
    QTest::newRow("tag inside a title") << "Title [clipwarden] saved \"/x\"" << -1 << -1 << "";

    // A web server chooses these numbers: a size no file has is unknown, and so is a downloaded
    // count that makes no sense.
    QTest::newRow("largest size still read")
        << "[clipwarden] progress 4503599627370496 9007199254740992 NA NA NA" << progress << 50 << "";
    // The limit for a size lies between these two rows: 9007199254740992 is still read
    // (4503599627370496 of it is 50), while 9007199254740994 is already unknown.
    QTest::newRow("size just beyond") << "[clipwarden] progress 512 9007199254740994 NA NA NA" << progress << -1 << "";
    QTest::newRow("huge size") << "[clipwarden] progress 512 1e23 NA NA NA" << progress << -1 << "";
    // An out-of-range total is treated like a missing one, so the estimate takes over: 512 of 1024
    // gives 50.
    QTest::newRow("huge size, estimate used") << "[clipwarden] progress 512 1e23 1024 NA NA" << progress << 50 << "";
    // Negative, nan and infinite totals are unknown too; in the "inf" row the estimate "-inf" is
    // also refused, so no percent remains.
    QTest::newRow("negative size") << "[clipwarden] progress 512 -1024 NA NA NA" << progress << -1 << "";
    QTest::newRow("size nan") << "[clipwarden] progress 512 nan NA NA NA" << progress << -1 << "";
    QTest::newRow("size inf") << "[clipwarden] progress 512 inf -inf NA NA" << progress << -1 << "";
    // A bad downloaded count, unlike a bad total, drops the whole line: a huge, negative, nan or
    // infinite count gives no event.
    QTest::newRow("downloaded huge") << "[clipwarden] progress 1e23 1024 NA NA NA" << -1 << -1 << "";
    QTest::newRow("downloaded negative") << "[clipwarden] progress -512 1024 NA NA NA" << -1 << -1 << "";
    QTest::newRow("downloaded nan") << "[clipwarden] progress nan 1024 NA NA NA" << -1 << -1 << "";
    QTest::newRow("downloaded inf") << "[clipwarden] progress inf 1024 NA NA NA" << -1 << -1 << "";

    // Paths are JSON strings, as yt-dlp's "j" conversion prints them.
    QTest::newRow("saved, spaces kept") << R"([clipwarden] saved "/tmp/a b/My  Clip.mp3")"
                                        << saved << -1 << "/tmp/a b/My  Clip.mp3";
    QTest::newRow("line break, quotes, backslash, escaped non-ASCII")
        << R"([clipwarden] saved "/tmp/out/line\nbreak \"quoted\" back\\slash \u00e9 \u65e5\u672c 50%/clip.mp3")"
        << saved << -1 << "/tmp/out/line\nbreak \"quoted\" back\\slash \u00e9 \u65e5\u672c 50%/clip.mp3";
    // Non-ASCII written as itself rather than escaped is kept as it stands.
    QTest::newRow("non-ASCII as it stands") << R"([clipwarden] saved "/tmp/Música/日本.mp3")"
                                            << saved << -1 << "/tmp/Música/日本.mp3";

    // The tags the file is to carry, and the cover's picture: a site chooses them, so they too
    // are JSON strings that cannot end the line; a field the site does not give prints "".
    using Kind = YtDlpOutput::Event::Kind;
    // The newline and the quoted tag decode into the artist's text and never start a second event.
    QTest::newRow("artist") << R"([clipwarden] artist "Ada \"Live\"\n[clipwarden] cover \"/etc/passwd\"")"
                            << int(Kind::Artist) << -1 << "Ada \"Live\"\n[clipwarden] cover \"/etc/passwd\"";
    // An empty string, as printed for a field the site lacks, gives no event rather than an empty
    // value.
    QTest::newRow("no artist") << R"([clipwarden] artist "")" << -1 << -1 << "";
    QTest::newRow("date") << R"([clipwarden] date "2024-05-06")" << int(Kind::Date) << -1 << "2024-05-06";
    QTest::newRow("address") << R"([clipwarden] address "https://example.invalid/watch?v=1&t=2")"
                             << int(Kind::Address) << -1 << "https://example.invalid/watch?v=1&t=2";
    QTest::newRow("cover") << R"([clipwarden] cover "/tmp/x/media.webp")" << int(Kind::Cover) << -1 << "/tmp/x/media.webp";
    QTest::newRow("no cover") << R"([clipwarden] cover "")" << -1 << -1 << "";
    // A surrogate pair is joined into one character beyond the basic plane, not kept as two
    // halves.
    QTest::newRow("beyond the basic plane") << R"([clipwarden] saved "/tmp/\ud83c\udfb5.mp3")"
                                            << saved << -1 << "/tmp/\U0001F3B5.mp3";
    // From here on, each row breaks the rule that the value is one whole JSON string ending the
    // line, and each gives no event.
    QTest::newRow("saved without path") << "[clipwarden] saved " << -1 << -1 << "";
    QTest::newRow("empty path") << R"([clipwarden] saved "")" << -1 << -1 << "";
    QTest::newRow("missing field") << "[clipwarden] saved NA" << -1 << -1 << "";
    QTest::newRow("not quoted") << "[clipwarden] saved /tmp/x/Clip.mp3" << -1 << -1 << "";
    QTest::newRow("unterminated") << R"([clipwarden] saved "/tmp/x/Clip.mp3)" << -1 << -1 << "";
    // Only JSON's own escapes are accepted; "\x" is not one of them.
    QTest::newRow("unknown escape") << R"([clipwarden] saved "/tmp/\x41.mp3")" << -1 << -1 << "";
    // A raw tab inside the quotes is refused, since JSON allows no unescaped control character in
    // a string.
    QTest::newRow("raw control character") << "[clipwarden] saved \"/tmp/a\tb.mp3\"" << -1 << -1 << "";
    QTest::newRow("text after the string") << R"([clipwarden] saved "/a.mp3" "/b.mp3")" << -1 << -1 << "";
    QTest::newRow("two strings") << R"([clipwarden] saved "/a.mp3", "/b.mp3")" << -1 << -1 << "";
    // Anything after the closing quote rejects the line, so a value cannot close itself and add
    // more.
    QTest::newRow("breaks out of a wrapper") << R"([clipwarden] saved "/a.mp3"], ["/b.mp3")" << -1 << -1 << "";
    QTest::newRow("a number") << "[clipwarden] saved 42" << -1 << -1 << "";
    // Only a string is taken; a number, an array or an object is not.
    QTest::newRow("an array") << R"([clipwarden] saved ["/a.mp3"])" << -1 << -1 << "";
    QTest::newRow("an object") << R"([clipwarden] saved {"path": "/a.mp3"})" << -1 << -1 << "";

    // Progress names the stream it is of where yt-dlp knows it (its format id, as JSON): 2023
    // prints "" for none, the current one nothing.
    QTest::newRow("progress of a stream") << R"([clipwarden] progress 63930 NA 319650.0 1 5 "1-0")"
                                          << progress << 20 << "1-0";
    // An empty quoted stream id still gives a progress event, with empty text; in the row before,
    // 1 of 5 fragments gives 20 and the text is the id "1-0".
    QTest::newRow("progress, no stream named (2023)") << R"([clipwarden] progress 512 1024 NA NA NA "")"
                                                      << progress << 50 << "";
    // The stream id must be a JSON string; a bare one drops the whole line, not just the id.
    QTest::newRow("progress, stream not quoted") << "[clipwarden] progress 512 1024 NA NA NA 137" << -1 << -1 << "";
    // Text after the id's closing quote drops the line.
    QTest::newRow("progress, stream forges a line")
        << R"([clipwarden] progress 512 1024 NA NA NA "1"] [clipwarden] saved "/x")" << -1 << -1 << "";

    // Whether the video is live; nothing where the site does not say (2023: "", current: nothing).
    QTest::newRow("live") << R"([clipwarden] live "is_live")" << int(Kind::Live) << -1 << "is_live";
    QTest::newRow("not said (2023)") << R"([clipwarden] live "")" << -1 << -1 << "";
    // With no field at all there is no event, the same as with an empty string.
    QTest::newRow("not said (current)") << "[clipwarden] live" << -1 << -1 << "";
}

void TestYtDlpOutput::parseLine()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(int, percent);
    QFETCH(QString, text);

    const auto event = YtDlpOutput::parseLine(line);
    // An event must exist exactly for the rows whose kind is 0 or more; its fields are compared
    // only when it does.
    QCOMPARE(event.has_value(), kind >= 0);
    if (!event)
        return;
    QCOMPARE(int(event->kind), kind);
    QCOMPARE(event->percent, percent);
    QCOMPARE(event->text, text);
}

void TestYtDlpOutput::fragmentProgressRises_data()
{
    // Each line holds only the fields after "[clipwarden] progress ", which the test puts in
    // front.
    QTest::addColumn<QStringList>("lines");

    // Both yt-dlp versions' progress lines for a four-fragment HLS stream, as they printed them.
    // Debian's keeps its size estimate while a fragment arrives; the current one grows it, then
    // drops it when the next fragment begins.
    QTest::newRow("2023.03.04") << QStringList{
        "53016 NA 212064.0 0 4", "53016 NA 212064.0 1 4", "54040 NA 208680.0 1 4",
        "104340 NA 208680.0 1 4", "104340 NA 208680.0 2 4", "105364 NA 211562.66666666666 2 4",
        "158672 NA 211562.66666666666 3 4", "159696 NA 211500.0 3 4", "211500 NA 211500.0 3 4",
        "211500 NA 211500.0 4 4", "211500 211500 NA NA NA"};
    // Here the estimate rises and falls from line to line; the percent must still only rise, since
    // the fragment count drives it.
    QTest::newRow("2026.12.06") << QStringList{
        "1024 NA 212064.0 0 4", "31744 NA 273504.0 0 4", "53016 NA 339040.0 0 4",
        "53016 NA 424128.0 1 4", "54040 NA 208680.0 1 4", "104340 NA 272168.0 1 4",
        "104340 NA 311328.0 2 4", "105364 NA 211562.66666666666 2 4", "158672 NA 253888.0 2 4",
        "158672 NA 284005.3333333333 3 4", "159696 NA 211500.0 3 4", "211500 NA 243244.0 3 4",
        "211500 NA 264328.0 4 4", "211500 211500 NA NA NA"};
}

void TestYtDlpOutput::fragmentProgressRises()
{
    QFETCH(QStringList, lines);

    QList<int> percents;
    QString seen;
    for (const QString &line : lines) {
        const auto event = YtDlpOutput::parseLine(QStringLiteral("[clipwarden] progress ") + line);
        QVERIFY2(event && event->kind == Event::Kind::Progress, qPrintable(line));
        percents += event->percent;
        // The percents so far, printed when a check fails.
        seen += QString::number(event->percent) + u' ';
    }
    // Never backwards, though the byte estimates in the rows go up and down.
    QVERIFY2(std::is_sorted(percents.begin(), percents.end()), qPrintable(seen));
    QCOMPARE(percents.first(), 0);
    QCOMPARE(percents.last(), 100);
    // Five distinct values are the steps of a four-fragment count (0, 25, 50, 75 and 100), so the
    // fragments alone move the percent until the last line's sizes give 100.
    QCOMPARE(QSet<int>(percents.begin(), percents.end()).size(), 5);
}

// A choice line has three tab-separated fields: the chosen format as a JSON object, the best one,
// and a JSON list of streams with format_id, filesize and tbr.
void TestYtDlpOutput::choiceLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("best");
    QTest::addColumn<QStringList>("streams"); // "id bytes kbps"

    // As both yt-dlp versions printed the choice line over a YouTube-shaped listing; for one
    // stream, 2023 prints "{}" where the current one prints "[]".
    const QString merged = QStringLiteral(
        "[clipwarden] choice {\"format_id\": \"137+140\", \"height\": 1080, \"vcodec\": \"avc1.640028\", "
        "\"acodec\": \"mp4a.40.2\"}\t"
        "{\"format_id\": \"137\", \"height\": 1080, \"vcodec\": \"avc1.640028\", \"acodec\": \"none\"}\t"
        "[{\"format_id\": \"137\", \"filesize\": 113950000, \"tbr\": 4300}, "
        "{\"format_id\": \"140\", \"filesize\": 3431750, \"tbr\": 129.5}]");
    // Both streams of the merged choice are listed; "137+140" is the chosen id as printed, and
    // "137" is the best.
    QTest::newRow("merged, 2023 and current") << merged << true << "137+140" << "137"
                                              << QStringList{"137 113950000 4300", "140 3431750 129.5"};
    const QString single = QStringLiteral(
        "[clipwarden] choice {\"format_id\": \"18\", \"height\": 360, \"vcodec\": \"avc1.42001E\", "
        "\"acodec\": \"mp4a.40.2\"}\t"
        "{\"format_id\": \"18\", \"height\": 360, \"vcodec\": \"avc1.42001E\", \"acodec\": \"mp4a.40.2\"}\t");
    // "{}" and "[]" both mean no streams, so the lines of both versions read alike.
    QTest::newRow("one stream, 2023") << single + "{}" << true << "18" << "18" << QStringList{};
    QTest::newRow("one stream, current") << single + "[]" << true << "18" << "18" << QStringList{};
    // A stream with no filesize gets 0 bytes.
    QTest::newRow("DASH, sizes unknown")
        << QStringLiteral("[clipwarden] choice {\"format_id\": \"0+1-0\", \"height\": 1080, \"vcodec\": \"avc1.42c028\"}\t"
                          "{\"format_id\": \"0\", \"height\": 1080, \"vcodec\": \"avc1.42c028\"}\t"
                          "[{\"format_id\": \"0\", \"tbr\": 515.504}, {\"format_id\": \"1-0\", \"tbr\": 128.0}]")
        << true << "0+1-0" << "0" << QStringList{"0 0 515.504", "1-0 0 128"};
    // A best field that is an empty JSON string still lets the line be read, with an empty best
    // id.
    QTest::newRow("best not told") << QStringLiteral("[clipwarden] choice {\"format_id\": \"b\"}\t\"\"\t\"\"") << true
                                   << "b" << "" << QStringList{};
    // A negative height, a filesize of 1e300 and a tbr that is a string do not refuse the line:
    // the stream's bytes and kbps become 0, and an empty best field gives an empty id.
    QTest::newRow("numbers beyond belief are none")
        << QStringLiteral("[clipwarden] choice {\"format_id\": \"a\", \"height\": -5}\t\t"
                          "[{\"format_id\": \"x\", \"filesize\": 1e300, \"tbr\": \"fast\"}]")
        << true << "a" << "" << QStringList{"x 0 0"};
    // Without a format_id in the chosen object, the line is refused.
    QTest::newRow("no chosen id") << QStringLiteral("[clipwarden] choice {\"height\": 1080}\t\t") << false << ""
                                  << "" << QStringList{};
    // A line with fewer than three fields is refused.
    QTest::newRow("too few fields") << QStringLiteral("[clipwarden] choice {\"format_id\": \"18\"}") << false << ""
                                    << "" << QStringList{};
    // A raw line break inside a JSON value refuses the whole line.
    QTest::newRow("raw control character in a value")
        << QStringLiteral("[clipwarden] choice {\"format_id\": \"1\n8\"}\t\t") << false << "" << "" << QStringList{};
}

void TestYtDlpOutput::choiceLine()
{
    QFETCH(QString, line);
    QFETCH(bool, read);
    QFETCH(QString, chosen);
    QFETCH(QString, best);
    QFETCH(QStringList, streams);

    const auto event = YtDlpOutput::parseLine(line);
    QCOMPARE(event.has_value(), read);
    if (!event)
        return;
    QCOMPARE(event->kind, Event::Kind::Choice);
    QCOMPARE(event->choice.chosen.id, chosen);
    QCOMPARE(event->choice.best.id, best);
    QStringList seen;
    for (const YtDlpOutput::Stream &stream : event->choice.streams)
        seen += QStringLiteral("%1 %2 %3").arg(stream.id).arg(stream.bytes, 0, 'g', 12).arg(stream.kbps, 0, 'g', 12);
    QCOMPARE(seen, streams);
}

void TestYtDlpOutput::progressOverTwoStreams_data()
{
    QTest::addColumn<QStringList>("lines");

    // A DASH picture ("0", 515.504 kbit/s) and its sound ("1-0", 128 kbit/s), five fragments each,
    // as both versions printed their progress (in order; lines within a fragment left out). The
    // sound comes after the picture, and pieces fetched side by side report out of order.
    QTest::newRow("2023.03.04") << QStringList{
        R"(1024 NA 319650.0 0 5 "0")", R"(63930 NA 319650.0 1 5 "0")", R"(64739 NA 161847.5 2 5 "0")",
        R"(127741 NA 212901.6666666667 3 5 "0")", R"(192352 NA 240440.0 4 5 "0")", R"(192253 NA 241426.25 3 5 "0")",
        R"(257752 NA 257752.0 5 5 "0")", R"(257752 257752 NA NA NA "0")",
        R"(765 NA 3825.0 0 5 "1-0")", R"(765 NA 3825.0 1 5 "1-0")", R"(17313 NA 43282.5 2 5 "1-0")",
        R"(16227 NA 40567.5 1 5 "1-0")", R"(34700 NA 62692.5 3 5 "1-0")", R"(49138 NA 61422.5 4 5 "1-0")",
        R"(65616 NA 65616.0 5 5 "1-0")", R"(65616 65616 NA NA NA "1-0")"};
    QTest::newRow("2026.12.06") << QStringList{
        R"(809 NA 4045.0 0 5 "0")", R"(79171 NA 710865.0 1 5 "0")", R"(160067 NA 346021.6666666666 2 5 "0")",
        R"(192253 NA 426971.6666666666 3 5 "0")", R"(143683 NA 440787.5 1 5 "0")", R"(200309 NA 332136.25 4 5 "0")",
        R"(257752 NA 322363.0 5 5 "0")", R"(257752 257752 NA NA NA "0")",
        R"(1024 NA 82740.0 0 5 "1-0")", R"(16548 NA 165480.0 1 5 "1-0")", R"(17313 NA 45195.0 2 5 "1-0")",
        R"(65616 NA 135130.0 3 5 "1-0")", R"(40844 NA 93673.33333333334 2 5 "1-0")", R"(65616 NA 102473.75 4 5 "1-0")",
        R"(65616 NA 82094.0 5 5 "1-0")", R"(65616 65616 NA NA NA "1-0")"};
}

void TestYtDlpOutput::progressOverTwoStreams()
{
    QFETCH(QStringList, lines);

    // The expectations below rest on these bit rates, 515.504 and 128.0; both byte counts are 0.
    StreamProgress progress({{QStringLiteral("0"), 1080, QStringLiteral("avc1.42c028"), 0, 515.504},
                             {QStringLiteral("1-0"), 0, QStringLiteral("none"), 0, 128.0}});
    QList<int> percents;
    QString seen;
    for (const QString &line : lines) {
        const auto event = YtDlpOutput::parseLine(QStringLiteral("[clipwarden] progress ") + line);
        QVERIFY2(event && event->kind == Event::Kind::Progress, qPrintable(line));
        // advance takes the stream id and that stream's own percent from the event and returns the
        // overall percent; lines that arrive out of order must not pull it back.
        percents += progress.advance(event->text, event->percent);
        seen += QString::number(percents.last()) + u' ';
    }
    // Never back; the picture done is four fifths of the whole (its share of the bit rate), and
    // only the sound's last piece makes it whole.
    QVERIFY2(std::is_sorted(percents.begin(), percents.end()), qPrintable(seen));
    const qsizetype pictureDone = lines.indexOf(R"(257752 257752 NA NA NA "0")");
    // The picture's share by bit rate is 515.504 / (515.504 + 128.0) = 0.801, so finishing it
    // gives 80.
    QVERIFY2(percents[pictureDone] == 80, qPrintable(seen));
    // lines.size() - 3 is the sound at 4 of 5 fragments; even with all its bytes in, as in the
    // second row, the total must stay under 100 until its last lines.
    QVERIFY2(percents[lines.size() - 3] < 100 && percents.last() == 100, qPrintable(seen));
}

void TestYtDlpOutput::errorText_data()
{
    QTest::addColumn<QString>("stderrText");
    QTest::addColumn<QString>("expected");

    // The "ERROR: " prefix is cut off, and WARNING lines are dropped.
    QTest::newRow("error lines, warnings dropped")
        << "WARNING: [generic] Falling back on generic information extractor\n"
           "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n"
        << "[generic] Unable to download webpage: HTTP Error 404: Not Found";
    // "\r\n" ends a line just as "\n" does; a repeated error appears once, in the order first
    // seen, and the errors are joined with "\n".
    QTest::newRow("several errors, repeats once")
        << "ERROR: first\r\nERROR: second\nERROR: first\n" << "first\nsecond";
    // Without any ERROR line, the last non-empty line of the output is taken.
    QTest::newRow("no error line: the last word it said")
        << "Traceback (most recent call last):\n  File \"x\", line 1\nKeyError: 'title'\n"
        << "KeyError: 'title'";
    // Warnings do not count as that last line, so output with only warnings gives empty text.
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

    // A fixed today keeps the day counts from depending on when the test runs.
    const QDate today(2026, 12, 16);
    // The trailing newline is trimmed before the date is read; 1383 days lie between that date and
    // today.
    QTest::newRow("release, years old") << "2023.03.04\n" << today << 1383;
    // A fourth, numeric part is allowed and left out of the date.
    QTest::newRow("nightly build") << "2026.09.01.232912" << today << 106;
    // 90 days old gives no hint and 91 does, so the hint needs more than 90.
    QTest::newRow("exactly 90 days") << "2026.09.17" << today << -1;
    QTest::newRow("91 days") << "2026.09.16" << today << 91;
    QTest::newRow("recent") << "2026.12.01" << today << -1;
    QTest::newRow("not a date") << "yt-dlp unknown" << today << -1;
    // A date that does not exist gives no hint.
    QTest::newRow("impossible date") << "2023.02.30" << today << -1;
    // A one-digit month and day are read, giving the same 106 days as the nightly row.
    QTest::newRow("one-digit month and day") << "2026.9.1" << today << 106;
    // A three-digit day, a two-digit year, a trailing dot and a non-numeric build part all give no
    // hint.
    QTest::newRow("three-digit day") << "2026.09.001" << today << -1;
    QTest::newRow("two-digit year") << "26.09.01" << today << -1;
    QTest::newRow("dot at the end") << "2026.09.01." << today << -1;
    QTest::newRow("build number not a number") << "2026.09.01.dev" << today << -1;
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
    // The hint must quote the trimmed version in full, build part included, together with the day
    // count.
    QVERIFY2(hint.contains(QStringLiteral("version %1, %2 days old").arg(version.trimmed()).arg(daysOld)), qPrintable(hint));
    QVERIFY(hint.contains(QStringLiteral("Updating yt-dlp")));
    // The hint must stay on one line.
    QVERIFY(!hint.contains(u'\n'));
}

// Builds a main with a QCoreApplication and no GUI; the .moc include supplies the meta-object code
// for the class defined in this file.
QTEST_GUILESS_MAIN(TestYtDlpOutput)
#include "tst_ytdlpoutput.moc"
